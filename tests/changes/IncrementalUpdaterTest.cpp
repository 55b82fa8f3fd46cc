#include "changes/IncrementalUpdater.h"

#include "scan/tree/ListingFixture.h"
#include "support/TempDir.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <stop_token>

using namespace brackwyn;
using namespace brackwyn::testing;
using Report = IncrementalUpdater::UpdateReport;
using UpdateError = IncrementalUpdater::UpdateError;

namespace {

IncrementalUpdater::Result applyTo(const std::shared_ptr<ScanStore>& store, PathSet changed, PathSet recursive = {},
                                   std::uint32_t captureTime = 0, std::uint64_t eventID = 77,
                                   const IncrementalUpdater& updater = IncrementalUpdater())
{
    return updater
        .apply(std::move(changed), std::move(recursive), eventID, store, captureTime, ScanContext::background, false)
        .get();
}

std::optional<UpdateError> errorOf(const IncrementalUpdater::Result& result)
{
    if (result) return std::nullopt;
    if (const auto* e = std::get_if<UpdateError>(&result.error())) return *e;
    return std::nullopt;
}

// A scan of `root` that completes `skipped` (a folder below it) unread.
std::shared_ptr<ScanStore> scanSkipping(const std::string& root, const std::string& skipped)
{
    TraversalScanner::PassOptions options;
    VolumePlan plan;
    plan.targetPath = root;
    plan.skippedPaths = {root + "/" + skipped};
    options.plan = plan;
    return scanFolder(root, options);
}

void grow(const std::string& path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string more(bytes, 'g');
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

}  // namespace

TEST(IncrementalUpdater, ChangedFoldersMatchAFreshScanWithTheReportFigures)
{
    TempDir dir;
    const std::string root = dir.path();
    dir.write("a.txt", std::string(10000, 'a'));
    dir.write("shrink.dat", std::string(10000, 's'));
    dir.write("docs/b.bin", std::string(70000, 'b'));
    dir.write("docs/c.txt", std::string(3000, 'c'));
    dir.write("docs/sub/d.txt", std::string(100, 'd'));
    dir.write("keep/deep/e.txt", std::string(5000, 'e'));
    dir.write("keep/deep/inner/f.txt", std::string(6000, 'f'));
    dir.write("old/x.txt", std::string(2000, 'x'));
    dir.write("gone/y.txt", std::string(9000, 'y'));
    auto store = scanFolder(root);
    const std::uint64_t versionBefore = store->version();
    const NodeID deepBefore = *store->inspectTree([&](const ScanTree& t) { return t.nodeID("keep/deep", root); });
    const NodeID xBefore = *store->inspectTree([&](const ScanTree& t) { return t.nodeID("old/x.txt", root); });

    const std::int64_t aBefore = allocated(dir.file("a.txt"));
    const std::int64_t shrinkBefore = allocated(dir.file("shrink.dat"));
    const std::int64_t cSize = allocated(dir.file("docs/c.txt"));
    const std::int64_t goneSize = allocated(dir.file("gone/y.txt"));

    grow(dir.file("a.txt"), 40000);                                              // grown
    ASSERT_EQ(::truncate(dir.file("shrink.dat").c_str(), 4000), 0);               // shrunk
    dir.write("docs/new1.txt", std::string(5000, 'n'));                           // added
    dir.write("docs/sub/new2.txt", std::string(700, 'n'));                        // added deeper
    ASSERT_EQ(::unlink(dir.file("docs/c.txt").c_str()), 0);                      // deleted
    ASSERT_EQ(::rename(dir.file("old").c_str(), dir.file("renamed").c_str()), 0);  // renamed
    ASSERT_EQ(::rename(dir.file("keep/deep").c_str(), dir.file("docs/deep").c_str()), 0);  // moved, same name
    // The new subtree first: a folder made after "gone" went could take its
    // identity, and is then read as that folder renamed.
    dir.write("fresh/a/b/g.txt", std::string(1234, 'g'));                          // a new subtree
    std::filesystem::remove_all(dir.file("gone"));                                 // vanished

    const auto result = applyTo(store, {root, root + "/docs", root + "/docs/sub", root + "/keep"});
    ASSERT_TRUE(result.has_value()) << describe(result.error());
    expectSameAsFreshScan(*store, root);

    // The renamed folder is neither removed nor added: only its own listing
    // is read again, as the moved one's.
    Report want;
    want.directoriesRescanned = 6;
    want.bytesAdded = (allocated(dir.file("a.txt")) - aBefore) + allocated(dir.file("docs/new1.txt")) +
                      allocated(dir.file("docs/sub/new2.txt")) + allocated(dir.file("fresh/a/b/g.txt"));
    want.bytesRemoved = (shrinkBefore - allocated(dir.file("shrink.dat"))) + cSize + goneSize;
    want.filesAdded = 3;
    want.filesRemoved = 2;
    EXPECT_EQ(*result, want);

    // The moved folder kept its node and subtree, the renamed one its
    // subtree; the store moved on.
    const auto deepAfter = store->inspectTree([&](const ScanTree& t) { return t.nodeID("docs/deep", root); });
    EXPECT_EQ(deepAfter, deepBefore);
    const auto xAfter = store->inspectTree([&](const ScanTree& t) { return t.nodeID("renamed/x.txt", root); });
    EXPECT_EQ(xAfter, xBefore);
    EXPECT_EQ(store->appliedEventID(), 77u);
    EXPECT_GT(store->version(), versionBefore);
}

TEST(IncrementalUpdater, AFolderMovedInLeavesRightTotalsWhereItCameFrom)
{
    // A folder moved: as the live monitor reports it (the folder it left
    // and the one it arrived in), and as the person refreshes the one it
    // arrived in alone, in the foreground: the one it left follows from the
    // move itself. The moved folder's own listing is read again, not the
    // folders below it, and nothing is read or counted twice.
    struct Case {
        const char* name;
        std::vector<std::string> changed;
        ScanContext context;
        Report report;
    };
    const Case cases[] = {
        {"a live batch", {"from", "to"}, ScanContext::background, Report{3, 0, 0, 0, 0}},
        {"a refresh of where it went", {"to"}, ScanContext::foreground, Report{2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("from/deep/e.txt", std::string(5000, 'e'));
        dir.write("from/stays.txt", "s");
        dir.mkdir("to");
        auto store = scanFolder(dir.path());
        ASSERT_EQ(::rename(dir.file("from/deep").c_str(), dir.file("to/deep").c_str()), 0);
        PathSet changed;
        for (const std::string& folder : c.changed) changed.insert(dir.file(folder));
        const auto result = IncrementalUpdater().apply(changed, {}, 77, store, 0, c.context, true).get();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.report);
        expectSameAsFreshScan(*store, dir.path());
    }
}

// A folder renamed or moved, in whatever order the pass meets the folder it
// left and the one it arrived in, keeps its subtree: the files below it keep
// their nodes and the map gains one removed node at most per such folder,
// instead of a copy of the whole subtree read again. What changed inside it
// at the same time still shows.
TEST(IncrementalUpdater, RenamedAndMovedFoldersKeepTheirSubtrees)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        std::vector<std::string> changed;  // relative to the root
        int filesReadAgain = 0;
    };
    const Case cases[] = {
        {"renamed in place", "a/F", "a/G", {"a", "a/G"}},
        {"moved to a folder read after the one it left", "a/F", "b/F", {"a", "b", "b/F"}},
        {"moved and renamed", "a/F", "b/G", {"a", "b"}},
        {"moved deeper than it was", "a/F", "b/c/d/F", {"a", "b/c/d"}},
        // Its own files went with its old place; its folders wait for it.
        {"found gone at its own path, its old folder not reported", "a/F", "b/c/d/F", {"a/F", "b/c/d"}, 1},
        {"moved above where it was", "b/c/d/F", "F", {"", "b/c/d"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string root = dir.path();
        const std::string from = c.from;
        dir.write(from + "/one.txt", std::string(3000, '1'));
        dir.write(from + "/S/two.txt", std::string(5000, '2'));
        dir.write(from + "/S/T/three.txt", std::string(7000, '3'));
        dir.mkdir("a");
        dir.mkdir("b/c/d");
        auto store = scanFolder(root);
        auto nodeOf = [&](const std::string& path) {
            return store->inspectTree([&](const ScanTree& t) { return t.nodeID(path, root); });
        };
        const auto deepBefore = nodeOf(from + "/S/T/three.txt");
        ASSERT_TRUE(deepBefore) << c.name;
        const std::int64_t nodesBefore = store->nodeCount();

        ASSERT_EQ(::rename(dir.file(c.from).c_str(), dir.file(c.to).c_str()), 0) << c.name;
        dir.write(std::string(c.to) + "/added.txt", std::string(100, 'n'));  // its own listing changed too
        PathSet changed;
        for (const std::string& p : c.changed) changed.insert(p.empty() ? root : dir.file(p));
        const auto result = applyTo(store, changed);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << describe(result.error());
        SCOPED_TRACE(c.name);
        expectSameAsFreshScan(*store, root);
        EXPECT_EQ(nodeOf(std::string(c.to) + "/S/T/three.txt"), deepBefore) << c.name;
        EXPECT_EQ(result->filesAdded, 1 + c.filesReadAgain) << c.name;
        EXPECT_LE(store->nodeCount(), nodesBefore + 2 + c.filesReadAgain)
            << c.name << ": the added file and a new name at most";
    }
}

TEST(IncrementalUpdater, VanishedChangedFolderKeepsItsNodeButNotItsChildren)
{
    TempDir dir;
    dir.write("gone/y.txt", std::string(9000, 'y'));
    dir.write("gone/z/w.txt", std::string(100, 'w'));
    dir.write("stay.txt", "s");
    auto store = scanFolder(dir.path());
    const std::int64_t goneTotal = allocated(dir.file("gone/y.txt")) + allocated(dir.file("gone/z/w.txt"));
    std::filesystem::remove_all(dir.file("gone"));

    const auto result = applyTo(store, {dir.file("gone")});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (Report{1, 0, goneTotal, 0, 2}));
    const auto seen = contents(*store);
    EXPECT_TRUE(seen.contains("/gone"));
    EXPECT_FALSE(seen.contains("/gone/y.txt"));
    EXPECT_EQ(store->rootTotalBytes(), allocated(dir.file("stay.txt")));

    // Its parent's own listing then removes it, counting nothing twice.
    const auto parent = applyTo(store, {dir.path()});
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(parent->bytesRemoved, 0);
    EXPECT_EQ(parent->filesRemoved, 0);
    expectSameAsFreshScan(*store, dir.path());
}

TEST(IncrementalUpdater, RecursiveFoldersAreReadWholeWithinTheCap)
{
    TempDir dir;
    const std::string root = dir.path();
    for (const char* f : {"r/a/1.txt", "r/a/deep/2.txt", "r/b/3.txt", "r/c/d/e/4.txt", "other/5.txt"})
        dir.write(f, std::string(3000, 'x'));
    auto store = scanFolder(root);
    // Changes three levels down that no changed folder names.
    dir.write("r/c/d/e/more.txt", std::string(8000, 'm'));
    ASSERT_EQ(::unlink(dir.file("r/a/deep/2.txt").c_str()), 0);
    dir.write("other/unseen.txt", "u");

    // r holds 7 folders (itself included) and 2 folders are changed: a cap
    // of 9 fits, 8 does not.
    const PathSet changed{root + "/other/none", root + "/missing"};
    const std::uint64_t appliedBefore = store->appliedEventID();
    const auto tooMany = applyTo(store, changed, {root + "/r/"}, 0, 1, IncrementalUpdater(8));
    EXPECT_EQ(errorOf(tooMany), UpdateError::subtreeTooLarge(root + "/r"));
    EXPECT_EQ(errorOf(tooMany)->description(), "Too many folders to refresh under " + root + "/r");
    EXPECT_EQ(errorOf(tooMany)->fullScanReason(), FullScanReason::tooManyChanges);
    EXPECT_EQ(store->appliedEventID(), appliedBefore);

    const auto fits = applyTo(store, changed, {root + "/r/"}, 0, 2, IncrementalUpdater(9));
    ASSERT_TRUE(fits.has_value());
    expectTotalsWhole(*store);
    EXPECT_EQ(fits->directoriesRescanned, 7);
    const auto seen = contents(*store);
    EXPECT_TRUE(seen.contains("/r/c/d/e/more.txt"));
    EXPECT_FALSE(seen.contains("/r/a/deep/2.txt"));
    EXPECT_FALSE(seen.contains("/other/unseen.txt"));  // not asked for

    // The root as a recursive folder: only its own listing is read.
    dir.write("top.txt", "t");
    const auto rootOnly = applyTo(store, {}, {root}, 0, 3, IncrementalUpdater(1));
    ASSERT_TRUE(rootOnly.has_value());
    EXPECT_EQ(rootOnly->directoriesRescanned, 1);
    EXPECT_TRUE(contents(*store).contains("/top.txt"));
    EXPECT_FALSE(contents(*store).contains("/other/unseen.txt"));
}

TEST(IncrementalUpdater, ExpansionCapIsTheMaximumLessTheChangedFolders)
{
    // 150,000 less 10 changed folders leaves 149,990: a subtree of exactly
    // that many folders (itself included) fits, one more does not.
    for (const std::int64_t folders : {149'990, 149'991}) {
        ScanTree tree(folders + 16);
        Listing().dir("r").into(tree, rootID);
        Listing many;
        for (std::int64_t i = 0; i + 1 < folders; ++i) many.dir("d" + std::to_string(i));
        many.into(tree, at(tree, "r"));
        const std::int64_t budget = IncrementalUpdater::defaultMaxRecursiveDirectories - 10;
        const auto result = IncrementalUpdater::expandRecursiveFolder(tree, "/r", "/", budget);
        EXPECT_EQ(result.has_value(), folders == 149'990) << folders;
        if (result) {
            EXPECT_EQ(static_cast<std::int64_t>(result->size()), folders);
        }
    }
    ScanTree tree;
    Listing().file("f", 1).into(tree, rootID);
    EXPECT_EQ(IncrementalUpdater::expandRecursiveFolder(tree, "/f", "/", 10), PathSet{});
    EXPECT_EQ(IncrementalUpdater::expandRecursiveFolder(tree, "/none", "/", 10), PathSet{});
}

TEST(IncrementalUpdater, MergeRules)
{
    // A folder "/p" with a.txt 10,000, b.txt 50, sub/ (with c.txt 7) and two
    // children both named "dup".
    auto build = [] {
        ScanTree tree;
        Listing().dir("p", {.fileID = 1}).into(tree, rootID);
        Listing()
            .file("a.txt", {.size = 10'000, .modified = 100})
            .file("b.txt", 50)
            .file("dup", 3)
            .dir("sub", {.fileID = 2})
            .into(tree, at(tree, "p"));
        Listing().file("c.txt", 7).into(tree, at(tree, "p/sub"));
        Listing().file("dup", 4).into(tree, at(tree, "p"));
        tree.recomputeTotals();
        return tree;
    };
    const std::string invalid1("name\xff", 5), invalid2("name\xfe", 5);

    struct Case {
        const char* name;
        Listing listing;
        bool complete;
        std::int64_t added, removed, filesAdded, filesRemoved;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {"shrunk file, complete listing removes the rest",
         Listing().file("a.txt", {.size = 4'000, .modified = 200}), true, 0, 6'000 + 50 + 7 + 4 + 3, 0, 4,
         {"p/a.txt"}, {"p/b.txt", "p/sub", "p/dup"}},
        {"partial listing adds and updates, removes nothing but a duplicate",
         Listing().file("a.txt", 12'000).file("new.txt", 30).dir("more"), false, 2'000 + 30, 3, 1, 1,
         {"p/a.txt", "p/b.txt", "p/sub", "p/sub/c.txt", "p/new.txt", "p/more", "p/dup"}, {}},
        {"names differing only in invalid bytes stay apart",
         Listing().file("a.txt", 10'000).file("b.txt", 50).file("dup", 3).dir("sub").file(invalid1, 1)
             .file(invalid2, 2),
         true, 3, 4, 2, 1, {"p/" + invalid1, "p/" + invalid2}, {}},
        {"a file that became a folder is replaced",
         Listing().file("a.txt", 10'000).file("dup", 3).dir("sub").dir("b.txt"), true, 0, 50 + 4, 0, 2,
         {"p/b.txt"}, {}},
    };
    for (const auto& c : cases) {
        ScanTree tree = build();
        std::optional<IncrementalUpdater::DirectoryIndex> index;
        const auto r = IncrementalUpdater::mergeListing(tree, at(tree, "p"), "/p", c.listing, c.complete, index);
        EXPECT_EQ(r.bytesAdded, c.added) << c.name;
        EXPECT_EQ(r.bytesRemoved, c.removed) << c.name;
        EXPECT_EQ(r.filesAdded, c.filesAdded) << c.name;
        EXPECT_EQ(r.filesRemoved, c.filesRemoved) << c.name;
        for (const auto& p : c.present) EXPECT_TRUE(tree.nodeID(p, "/")) << c.name << ": " << p;
        for (const auto& p : c.absent) EXPECT_FALSE(tree.nodeID(p, "/")) << c.name << ": " << p;
        EXPECT_EQ(tree.liveChildCount(at(tree, "p")),
                  static_cast<std::int64_t>(c.listing.listing().files.size() + c.listing.listing().directories.size() +
                                            (c.complete ? 0 : 3)))
            << c.name;
    }

    // The shrunk file takes its new date; a folder listed under a new parent
    // with its identity and name moves with its subtree.
    ScanTree tree = build();
    std::optional<IncrementalUpdater::DirectoryIndex> index = IncrementalUpdater::buildDirectoryIndex(tree);
    Listing().dir("q").into(tree, rootID);
    const auto moved =
        IncrementalUpdater::mergeListing(tree, at(tree, "q"), "/q", Listing().dir("sub", {.fileID = 2}), true, index);
    EXPECT_TRUE(moved.newFolders.empty());
    EXPECT_TRUE(tree.nodeID("q/sub/c.txt", "/"));
    EXPECT_FALSE(tree.nodeID("p/sub", "/"));
    (void)IncrementalUpdater::mergeListing(tree, at(tree, "p"), "/p",
                                           Listing().file("a.txt", {.size = 4'000, .modified = 200}), false, index);
    EXPECT_EQ(tree.modified(at(tree, "p/a.txt")), 200u);
    EXPECT_EQ(tree.rawSize(at(tree, "p/a.txt")), 4'000);

    // A second link adds nothing while the file has other links, and takes
    // the size once it is the only one left.
    ScanTree links;
    Listing().dir("a").dir("b").into(links, rootID);
    Listing().file("x", {.size = 8'192, .links = 2, .fileID = 9}).into(links, at(links, "a"));
    Listing().file("x", {.size = 8'192, .links = 2, .fileID = 9}).into(links, at(links, "b"));
    const NodeID second = at(links, "b/x");
    ASSERT_EQ(links.rawSize(second), 0);
    std::optional<IncrementalUpdater::DirectoryIndex> none;
    auto shared = IncrementalUpdater::mergeListing(links, at(links, "b"), "/b",
                                                   Listing().file("x", {.size = 8'192, .links = 2, .fileID = 9}), true,
                                                   none);
    EXPECT_EQ(shared.bytesAdded, 0);
    EXPECT_EQ(links.rawSize(second), 0);
    auto alone = IncrementalUpdater::mergeListing(links, at(links, "b"), "/b",
                                                  Listing().file("x", {.size = 8'192, .links = 1, .fileID = 9}), true,
                                                  none);
    EXPECT_EQ(alone.bytesAdded, 8'192);
    EXPECT_EQ(links.rawSize(second), 8'192);
    EXPECT_FALSE(links.flags(second).contains(ScanNodeFlags::hardLinkDuplicate));
}

// The bytes of a file with several links in the map go to the link whose
// path sorts first; when it goes, by an update or a removal from the map,
// the next one takes them.
TEST(IncrementalUpdater, TheLinkThatSortsFirstCarriesTheBytesAndPassesThemOn)
{
    TempDir dir;
    const std::string root = dir.path();
    dir.write("c/x", std::string(20000, 'x'));
    dir.mkdir("a");
    dir.mkdir("b");
    ASSERT_EQ(::link(dir.file("c/x").c_str(), dir.file("b/x").c_str()), 0);
    ASSERT_EQ(::link(dir.file("c/x").c_str(), dir.file("a/x").c_str()), 0);
    // A file whose other link lies outside the map counts whole, as before.
    dir.write("outside/y", std::string(9000, 'y'));
    dir.write("in/filler", "f");
    ASSERT_EQ(::link(dir.file("outside/y").c_str(), dir.file("in/y").c_str()), 0);
    const std::int64_t bytes = allocated(dir.file("c/x"));
    const std::int64_t yBytes = allocated(dir.file("in/y"));
    const std::int64_t filler = allocated(dir.file("in/filler"));

    auto store = scanSkipping(root, "outside");
    auto carrier = [&] {
        return store->inspectTree([&](const ScanTree& tree) {
            std::map<std::string, std::int64_t> out;
            for (const char* folder : {"a", "b", "c"}) {
                const auto id = tree.nodeID(folder, root);
                if (id && tree.isLive(*id)) out[folder] = tree.total(*id);
            }
            return out;
        });
    };
    using Totals = std::map<std::string, std::int64_t>;
    EXPECT_EQ(carrier(), (Totals{{"a", bytes}, {"b", 0}, {"c", 0}}));
    store->inspectTree([&](const ScanTree& tree) {
        const NodeID y = *tree.nodeID("in/y", root);
        EXPECT_EQ(tree.rawSize(y), yBytes);
        EXPECT_FALSE(tree.flags(y).contains(ScanNodeFlags::hardLinkDuplicate));
        EXPECT_EQ(tree.total(*tree.nodeID("in", root)), yBytes + filler);
        EXPECT_TRUE(tree.flags(*tree.nodeID("b/x", root)).contains(ScanNodeFlags::hardLinkDuplicate));
    });

    // The carrying link is deleted: the update gives the bytes to b/x.
    ASSERT_EQ(::unlink(dir.file("a/x").c_str()), 0);
    const auto result = applyTo(store, {root + "/a"});
    ASSERT_TRUE(result.has_value()) << describe(result.error());
    EXPECT_EQ(carrier(), (Totals{{"a", 0}, {"b", bytes}, {"c", 0}}));
    expectTotalsWhole(*store);
    store->inspectTree([&](const ScanTree& tree) {
        EXPECT_FALSE(tree.flags(*tree.nodeID("b/x", root)).contains(ScanNodeFlags::hardLinkDuplicate));
        EXPECT_TRUE(tree.flags(*tree.nodeID("c/x", root)).contains(ScanNodeFlags::hardLinkDuplicate));
    });

    // The folder holding the carrier is removed from the map: c/x takes them.
    ASSERT_TRUE(store->removeSubtreeAtPath(root + "/b"));
    EXPECT_EQ(carrier(), (Totals{{"a", 0}, {"c", bytes}}));
    expectTotalsWhole(*store);
    EXPECT_EQ(store->rootTotalBytes(), bytes + yBytes + filler);
}

TEST(IncrementalUpdater, HardLinkPolicy)
{
    HardLinkIndex index;
    index.insert({2, 77, 4096});
    using HardLinkPolicy::evaluate;
    using Result = HardLinkPolicy::PolicyResult;
    EXPECT_EQ(evaluate(0, 5, 1, 10, 1000, index), Result::ok());
    EXPECT_EQ(evaluate(2, 77, 2, 10, 1000, index), Result::ok());
    EXPECT_EQ(evaluate(0, 5, 2, 1000, 1000, index), Result::ok());
    EXPECT_EQ(evaluate(0, 5, 2, 10, 0, index), Result::ok());
    EXPECT_EQ(evaluate(0, 77, 2, 10, 1000, index),
              Result::hardLinkConflict("Untracked multi-link file (inode 77, linkCount 2) predates capture"));
}

TEST(IncrementalUpdater, HardLinksOnAGraftVolumeUseThatVolumesIndex)
{
    // A further volume grafted on at "vol": the main pass completes it
    // unread, a second pass reads it with volume index 2 (as a scan of the
    // whole computer does for a separate /home).
    TempDir dir;
    const std::string root = dir.path();
    dir.write("vol/sub/h1", std::string(5000, 'h'));
    ASSERT_EQ(::link(dir.file("vol/sub/h1").c_str(), dir.file("vol/sub/h2").c_str()), 0);
    ASSERT_EQ(::link(dir.file("vol/sub/h1").c_str(), dir.file("vol/h3").c_str()), 0);
    dir.write("main.txt", "m");

    auto store = scanSkipping(root, "vol");
    const NodeID vol = *store->inspectTree([&](const ScanTree& t) { return t.nodeID("vol", root); });
    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    TraversalScanner::PassOptions graft;
    graft.initialNodeID = vol;
    graft.initialVolumeIndex = 2;
    VolumePlan graftPlan;
    graftPlan.targetPath = root + "/vol";
    graft.plan = graftPlan;
    ASSERT_TRUE(scanner.scan(root + "/vol", store, graft).has_value());

    // Every file predates the capture time, so only links the map holds
    // under their own volume pass.
    const std::uint32_t capture = static_cast<std::uint32_t>(::time(nullptr)) + 3600;
    dir.write("vol/sub/new.txt", "n");
    const auto result = applyTo(store, {root + "/vol", root + "/vol/sub"}, {}, capture);
    ASSERT_TRUE(result.has_value()) << describe(result.error());
    EXPECT_EQ(result->filesAdded, 1);
    expectTotalsWhole(*store);
    EXPECT_EQ(store->rootTotalBytes(), allocated(dir.file("vol/sub/h1")) + allocated(dir.file("main.txt")) +
                                           allocated(dir.file("vol/sub/new.txt")));

    // A multi-link file the map never saw, older than the capture, is a
    // conflict; nothing of the pass reaches the store.
    dir.write("outside/x", std::string(100, 'x'));
    ASSERT_EQ(::link(dir.file("outside/x").c_str(), dir.file("vol/sub/x").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("vol/sub/x").c_str(), &st), 0);
    const std::uint64_t version = store->version();
    const auto conflict = applyTo(store, {root + "/vol/sub"}, {}, capture, 99);
    ASSERT_TRUE(errorOf(conflict));
    EXPECT_EQ(errorOf(conflict)->description(), "Hard link conflict: Untracked multi-link file (inode " +
                                                    std::to_string(st.st_ino) + ", linkCount 2) predates capture");
    EXPECT_EQ(errorOf(conflict)->fullScanReason(), FullScanReason::hardLinkConflict);
    EXPECT_EQ(store->version(), version);
    EXPECT_NE(store->appliedEventID(), 99u);
    // A live batch (capture time 0) takes it.
    EXPECT_TRUE(applyTo(store, {root + "/vol/sub"}, {}, 0).has_value());
}

TEST(IncrementalUpdater, ConcurrentWritersForceRetriesThenTheDirectPass)
{
    TempDir dir;
    dir.write("a/one.txt", std::string(4000, '1'));
    auto store = scanFolder(dir.path());
    dir.write("a/two.txt", std::string(6000, '2'));

    // A writer that changes the live store during every attempt on a copy.
    IncrementalUpdater updater;
    std::vector<std::pair<int, bool>> attempts;
    updater.setBeforePublish([&](int attempt, bool onCopy) {
        attempts.emplace_back(attempt, onCopy);
        store->withTree([](ScanTree&) {});
    });
    const auto result = applyTo(store, {dir.file("a")}, {}, 0, 5, updater);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(attempts, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}, {4, false}}));
    EXPECT_EQ(result->filesAdded, 1);
    EXPECT_EQ(store->appliedEventID(), 5u);
    expectSameAsFreshScan(*store, dir.path());

    // One lost attempt: the second publishes its copy.
    dir.write("a/three.txt", "3");
    attempts.clear();
    updater.setBeforePublish([&](int attempt, bool onCopy) {
        attempts.emplace_back(attempt, onCopy);
        if (attempt == 1) store->withTree([](ScanTree&) {});
    });
    ASSERT_TRUE(applyTo(store, {dir.file("a")}, {}, 0, 6, updater).has_value());
    EXPECT_EQ(attempts, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
    expectSameAsFreshScan(*store, dir.path());
}

TEST(IncrementalUpdater, CancelledAndMissingStores)
{
    TempDir dir;
    dir.write("a/one.txt", "1");
    auto store = scanFolder(dir.path());
    dir.write("a/two.txt", "2");
    const std::uint64_t version = store->version();
    const std::uint64_t applied = store->appliedEventID();

    std::stop_source stop;
    stop.request_stop();
    auto cancelled =
        IncrementalUpdater().apply({dir.file("a")}, {}, 9, store, 0, ScanContext::background, false, stop.get_token());
    const auto cancelledResult = cancelled.get();
    ASSERT_FALSE(cancelledResult.has_value());
    EXPECT_TRUE(std::holds_alternative<platform::TaskCancelled>(cancelledResult.error()));
    EXPECT_EQ(store->version(), version);
    EXPECT_EQ(store->appliedEventID(), applied);

    const auto missing = IncrementalUpdater().apply({}, {}, 1, nullptr, 0, ScanContext::background, false).get();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(std::get<UpdateError>(missing.error()), UpdateError::rootMissing());
    EXPECT_EQ(UpdateError::rootMissing().description(), "Root directory missing in tree");
    EXPECT_EQ(UpdateError::outOfBounds().description(), "Tree index out of bounds");
    EXPECT_EQ(UpdateError::outOfBounds().fullScanReason(), FullScanReason::hardLinkConflict);

    // Nothing changed still recomputes totals and advances the event.
    const auto empty = applyTo(store, {}, {}, 0, 123);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, Report{});
    EXPECT_EQ(store->appliedEventID(), 123u);
    EXPECT_GT(store->version(), version);
}

TEST(IncrementalUpdater, LargeFilesAreMeasuredAgainForDrift)
{
    TempDir dir;
    dir.mkdir("other");
    dir.write("data/small.txt", "s");
    const std::string big = dir.file("data/big.bin");
    const auto reserve = [&](off_t bytes) {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const bool done = fd >= 0 && ::posix_fallocate(fd, 0, bytes) == 0;
        if (fd >= 0) ::close(fd);
        return done;
    };
    if (!reserve(64 << 20)) GTEST_SKIP() << "this file system cannot reserve space";
    auto store = scanFolder(dir.path());

    // Its folder did not change: only the drift check sees the file grow,
    // whatever else the pass was asked to read.
    off_t size = 64 << 20;
    for (const PathSet& changed : {PathSet{}, PathSet{dir.file("other")}}) {
        size += 16 << 20;
        ASSERT_TRUE(reserve(size));
        const auto result = applyTo(store, changed);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bytesAdded, 0);
        EXPECT_EQ(store->rootTotalBytes(), allocated(big) + allocated(dir.file("data/small.txt")));
        expectTotalsWhole(*store);
    }
}

// A folder above a changed one is swapped for a link to a decoy outside the
// map after the scan: reading the changed folder by its path would follow
// the link and put the decoy's contents into the map. Read as the scan
// reads (from the root, each step relative to the one above, never through
// a link, checked against the map), it is not reached; with its parent in
// the batch too, the map ends as a fresh scan sees the tree.
TEST(IncrementalUpdater, AFolderAboveSwappedForALinkLeadsNowhereOutsideTheMap)
{
    struct Case {
        const char* what;
        bool withParent;  // the folder holding the swapped one is in the batch too
    };
    for (const Case c : {Case{"the changed folder alone", false}, Case{"with the swapped folder's parent", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir outside;
        dir.write("top/a/b/c/own.txt", std::string(3000, 'o'));
        dir.write("top/keep.txt", std::string(2000, 'k'));
        outside.write("decoy/b/c/decoy-secret.txt", std::string(9000, 'd'));
        auto store = scanFolder(dir.path());
        const auto before = contents(*store);

        ASSERT_EQ(::rename(dir.file("top/a").c_str(), outside.file("moved-a").c_str()), 0);
        ASSERT_EQ(::symlink(outside.file("decoy").c_str(), dir.file("top/a").c_str()), 0);
        PathSet changed{dir.file("top/a/b/c")};
        if (c.withParent) changed.insert(dir.file("top"));
        ASSERT_TRUE(applyTo(store, changed).has_value());

        store->inspectTree([&](const ScanTree& t) {
            std::string scratch;
            for (NodeID id = 0; id < t.nodeCount(); ++id)
                if (t.isLive(id)) EXPECT_EQ(t.nameView(id, scratch).find("decoy"), std::string_view::npos);
        });
        if (c.withParent) expectSameAsFreshScan(*store, dir.path());
        else EXPECT_EQ(contents(*store), before) << "what could not be reached is left as it was";
    }
}

// A changed folder whose name holds another folder now (moved in over it)
// is not read into the old folder's node: with its parent in the batch, the
// map ends as a fresh scan sees the tree.
TEST(IncrementalUpdater, AFolderReplacedByAnotherIsReadAsTheOtherOne)
{
    TempDir dir;
    dir.write("top/x/old.txt", std::string(3000, 'o'));
    dir.write("top/y/new.txt", std::string(5000, 'n'));
    dir.write("top/y/deeper/more.txt", std::string(1000, 'm'));
    auto store = scanFolder(dir.path());
    std::filesystem::remove_all(dir.file("top/x"));
    ASSERT_EQ(::rename(dir.file("top/y").c_str(), dir.file("top/x").c_str()), 0);
    ASSERT_TRUE(applyTo(store, PathSet{dir.file("top"), dir.file("top/x")}).has_value());
    expectSameAsFreshScan(*store, dir.path());
}

// Folders deeper than PATH_MAX are read as the scan reads them.
TEST(IncrementalUpdater, FoldersPastPathMaxAreReadAgain)
{
    TempDir dir;
    // 400 levels of a 20-byte name: a path of about 8,400 bytes.
    const std::string name(20, 'd');
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string bottom = dir.path();
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        bottom += "/" + name;
    }
    ASSERT_GT(bottom.size(), static_cast<std::size_t>(PATH_MAX));
    auto store = scanFolder(dir.path());
    const int file = ::openat(fd, "new.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "new", 3), 3);
    ::close(file);
    ASSERT_TRUE(applyTo(store, PathSet{bottom}).has_value());
    struct stat st {};
    ASSERT_EQ(::fstatat(fd, "new.txt", &st, AT_SYMLINK_NOFOLLOW), 0);
    ::close(fd);
    EXPECT_EQ(store->rootFileCount(), 1);
    EXPECT_EQ(store->rootTotalBytes(), static_cast<std::int64_t>(st.st_blocks) * 512);
    store->inspectTree([&](const ScanTree& t) {
        std::string path;
        for (int i = 0; i < 400; ++i) path += (i ? "/" : "") + name;
        EXPECT_TRUE(t.nodeID(path + "/new.txt", dir.path()).has_value());
    });
    // The tree is removed one level at a time: no path reaches the bottom.
    std::vector<int> levels{::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < 400 && levels.back() >= 0; ++i)
        levels.push_back(::openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ::unlinkat(levels.back(), "new.txt", 0);
    for (std::size_t i = levels.size() - 1; i > 0; --i) {
        ::close(levels[i]);
        ::unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(levels.front());
}
