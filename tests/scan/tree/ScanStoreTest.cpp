/*
 * Checks ScanStore, which holds a ScanTree together with its root path, completion state, skipped
 * items and a version number. Tests build folder listings with Listing and append them inside
 * withTree, then compare the root totals and version the store publishes with the tree read back
 * through tree(), inspectTree or sharedTree. Node identifiers returned by one append are the
 * parents for the next, so the order of the steps matters. A change raises the version once, while
 * reads and simple state leave it alone. The last tests take copies and run writers beside a
 * reader, to show that a tree already handed out never changes.
 */
#include "scan/tree/ScanStore.h"

#include "ListingFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <expected>
#include <thread>

namespace brackwyn {
namespace {

using testing::at;
using testing::Listing;

TEST(ScanStoreState, NewStoreStartsEmptyWithANormalizedRoot)
{
    // The 1024 given to the tree adds no nodes: the count below is 1, the root alone. The slash at
    // the end of the path is dropped on the way in.
    ScanStore store(ScanTree(1024), 0, "/Users/", false);
    EXPECT_EQ(store.version(), 0u);
    EXPECT_EQ(store.rootTotalBytes(), 0);
    EXPECT_EQ(store.rootFileCount(), 0);
    EXPECT_FALSE(store.isComplete());
    EXPECT_TRUE(store.skippedItems().empty());
    EXPECT_EQ(store.rootPath(), "/Users");
    EXPECT_EQ(store.nodeCount(), 1);

    // The root path can never end up empty: an empty one becomes "/", and a run of slashes at the
    // end goes as a whole, so "/a//" gives "/a".
    store.setRootPath("");
    EXPECT_EQ(store.rootPath(), "/");
    store.setRootPath("/a//");
    EXPECT_EQ(store.rootPath(), "/a");
    store.markComplete();
    EXPECT_TRUE(store.isComplete());
    store.setAppliedEventID(77);
    EXPECT_EQ(store.appliedEventID(), 77u);
    EXPECT_EQ(store.version(), 0u) << "simple state does not count as a tree change";
}

// A store built over a tree that already has content must publish its totals at once, without a
// first write. Here that is 10 + 20 + 5 + 600 + 300 + 100 = 1035 bytes in 6 files.
TEST(ScanStoreState, StoreOverAFilledTreeTakesItsTotals)
{
    ScanStore store(testing::sampleTree(), 5, "/", true);
    EXPECT_EQ(store.rootTotalBytes(), 1035);
    EXPECT_EQ(store.rootFileCount(), 6);
    EXPECT_EQ(store.appliedEventID(), 5u);
    EXPECT_TRUE(store.isComplete());
}

TEST(ScanStoreState, SkippedItemsKeepOrderAndTheClocksTime)
{
    // Time moves only when the test advances this clock, so the gap between the two records is
    // exactly 3 seconds and not a matter of how fast the test runs.
    platform::ManualClock clock;
    ScanStore store(ScanTree(), 0, "/", false, clock);
    store.recordSkipped("/private", PermissionDenialReason::posixDenied);
    clock.advance(std::chrono::seconds(3));
    store.recordSkipped("/secret", PermissionDenialReason::tccProtected);
    const auto items = store.skippedItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "/private");
    EXPECT_EQ(items[1].reason, PermissionDenialReason::tccProtected);
    EXPECT_EQ(items[1].timestamp - items[0].timestamp, std::chrono::seconds(3));
    const auto counts = SkippedItem::countByReason(items);
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at(PermissionDenialReason::posixDenied), 1);
}

// The version tells readers that the tree may have changed, so it counts bodies that ran to their
// end, not actual differences. A body can fail in two ways, by throwing or by returning an error
// value, and neither may raise it.
TEST(ScanStoreTree, WithTreeRaisesTheVersionOnlyWhenTheBodySucceeds)
{
    ScanStore store(ScanTree(), 0, "/", false);
    store.withTree([](ScanTree&) {});
    EXPECT_EQ(store.version(), 1u) << "even when nothing changed";

    // The tree holds only its root, so there is no node 42 to append under. The exception has to
    // pass through withTree to the caller, with the version still at 1.
    EXPECT_THROW(store.withTree([](ScanTree& t) { Listing().file("x", 1).into(t, 42); }), ScanTreeException);
    EXPECT_EQ(store.version(), 1u);

    // The return type is written out because the body returns only an unexpected value. withTree
    // must see a std::expected to recognise the failure and pass it on.
    const auto failed = store.withTree([](ScanTree&) -> std::expected<int, ScanTreeError> {
        return std::unexpected(ScanTreeError::capacityExceeded());
    });
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(store.version(), 1u);

    const auto toList = store.withTree([](ScanTree& t) { return Listing().file("f", 4096).dir("d").into(t, rootID); });
    EXPECT_EQ(toList.size(), 1u);
    EXPECT_EQ(store.version(), 2u);
    EXPECT_EQ(store.rootTotalBytes(), 4096);
    EXPECT_EQ(store.rootFileCount(), 1);
}

TEST(ScanStoreTree, NamedOperationsPublishTotalsAndVersion)
{
    ScanStore store(ScanTree(), 0, "/", false);
    const auto kids = store.withTree([](ScanTree& t) { return Listing().dir("a").dir("b").into(t, rootID); });
    // Committing "a" takes it off the root's outstanding work and leaves 1, for "b". The commit is
    // a change of its own, so the version goes from 1 to 2.
    store.commitDirectory(WorkItem{kids[0], "/a", 1, 0});
    EXPECT_EQ(store.inspectTree([](const ScanTree& t) { return t.outstanding(rootID); }), 1);
    EXPECT_EQ(store.version(), 2u);

    store.withTree([&](ScanTree& t) { Listing().file("x", 10).into(t, kids[1]); });
    // Of the three entries only the first names a file and takes effect. The second names a folder
    // and the third an identifier that does not exist; both are passed over without failing the
    // batch.
    store.applyUpdateTotals({{at(store.tree(), "b/x"), 500}, {kids[0], 999}, {12345, 1}});
    EXPECT_EQ(store.rootTotalBytes(), 10) << "sizes patched, totals not recomputed";
    const ScanTree patched = store.tree();
    EXPECT_EQ(patched.rawSize(at(patched, "b/x")), 500);
    EXPECT_EQ(patched.rawSize(kids[0]), 0) << "folders are not files";

    // The patched size reaches the root only here: its total goes from 10 to 500. Outstanding
    // counts are left as they were, which is what sets this call apart from
    // finalizeAndClearOutstanding below.
    store.finalizeTotals();
    EXPECT_EQ(store.rootTotalBytes(), 500);
    EXPECT_EQ(store.inspectTree([](const ScanTree& t) { return t.outstanding(rootID); }), 1);
    store.finalizeAndClearOutstanding();
    EXPECT_EQ(store.inspectTree([](const ScanTree& t) { return t.outstanding(rootID); }), 0);
    // Two withTree calls, the commit, the size patch and the two finalizing calls make six
    // changes. The inspectTree and tree() reads between them add nothing.
    EXPECT_EQ(store.version(), 6u);
}

TEST(ScanStoreTree, RemoveSubtreeAtPath)
{
    ScanStore store(ScanTree(), 0, "/home/ann", false);
    store.withTree([](ScanTree& t) {
        Listing().dir("a").into(t, rootID);
        Listing().dir("b").file("keep", 100).into(t, at(t, "a"));
        Listing().file("f", 4096).file("g", 1).into(t, at(t, "a/b"));
    });
    const auto v = store.version();
    // The root itself cannot be removed by path; the call answers false just as it does for a path
    // that is not in the map.
    EXPECT_FALSE(store.removeSubtreeAtPath("/home/ann"));
    EXPECT_FALSE(store.removeSubtreeAtPath("/home/ann/missing"));
    EXPECT_EQ(store.version(), v + 2) << "the version rises even when nothing was found";

    // Removing one file must lower each folder above it. With the 4096 of "f" gone, "a/b" keeps 1
    // for "g", and "a" keeps 1 + 100 = 101 in 2 files, which is also what the root publishes.
    EXPECT_TRUE(store.removeSubtreeAtPath("/home/ann/a/b/f"));
    const ScanTree t = store.tree();
    EXPECT_EQ(t.total(at(t, "a/b")), 1);
    EXPECT_EQ(t.total(at(t, "a")), 101);
    EXPECT_EQ(t.fileCount(at(t, "a")), 2u);
    EXPECT_EQ(store.rootTotalBytes(), 101);
    EXPECT_EQ(store.rootFileCount(), 2);

    EXPECT_TRUE(store.removeSubtreeAtPath("/home/ann/a/b"));
    EXPECT_EQ(store.rootTotalBytes(), 100);
    EXPECT_EQ(store.rootFileCount(), 1);
}

// A complete map whose removed nodes pass the ratio is numbered anew
// without them, as a new version: every path, total and folder identity
// stays; a map still being scanned, or one below the ratio, is left alone.
TEST(ScanStoreTree, CompactingASparseMapKeepsWhatItHoldsUnderNewNumbers)
{
    auto fill = [](ScanStore& store) {
        store.withTree([](ScanTree& t) {
            Listing().dir("keep", {.fileID = 7}).dir("gone").into(t, rootID);
            Listing().file("a", 4096).dir("sub", {.fileID = 8}).into(t, at(t, "keep"));
            Listing().file("b", {.size = 8192, .links = 2, .fileID = 9}).into(t, at(t, "keep/sub"));
            Listing gone;
            for (int i = 0; i < 8; ++i) gone.file("g" + std::to_string(i), 100);
            gone.into(t, at(t, "gone"));
            t.recomputeTotals();
        });
    };
    // 14 nodes; removing "gone" leaves 9 of them removed.
    ScanStore store(ScanTree(), 0, "/m", true);
    fill(store);
    EXPECT_FALSE(store.compactIfSparse(0.2)) << "nothing removed yet";
    ASSERT_TRUE(store.removeSubtreeAtPath("/m/gone"));
    const ScanTree before = store.tree();
    const std::uint64_t version = store.version();
    // 9 / 14 is about 0.643, so this threshold lies just above the share of removed nodes and the
    // one used further down, 0.2, well below it. A refusal must leave numbers and version
    // untouched.
    EXPECT_FALSE(store.compactIfSparse(0.65)) << "9 of 14 is not above 0.65";
    EXPECT_EQ(store.numbering(), 0u);

    {
        // A writer that carries identifiers from one step to the next.
        const ScanStore::NumberingHold hold(store);
        // The ratio alone would allow compacting here; only the living hold prevents it.
        // Renumbering would shrink the map from 14 numbers to 5, and identifiers the writer
        // carries would then name other nodes or none.
        EXPECT_FALSE(store.compactIfSparse(0.2));
        EXPECT_EQ(store.version(), version);
    }
    // The same call succeeds once the hold has gone out of scope. Numbering and version both rise
    // by one, so whoever kept identifiers can tell that they no longer apply.
    ASSERT_TRUE(store.compactIfSparse(0.2));
    EXPECT_EQ(store.numbering(), 1u);
    EXPECT_EQ(store.version(), version + 1);
    const ScanTree after = store.tree();
    EXPECT_EQ(after.tombstoneCount(), 0);
    // Only the living nodes get a number: 14 - 9 = 5, for the root, keep, keep/a, keep/sub and
    // keep/sub/b.
    EXPECT_EQ(after.nodeCount(), before.liveCount());
    EXPECT_TRUE(after.isStructurallyValid());
    for (const char* path : {"keep", "keep/a", "keep/sub", "keep/sub/b"}) {
        // Nodes are matched by path, each looked up in its own tree, because an identifier from
        // before the compaction means nothing after it.
        const auto was = before.nodeID(path, "/m");
        const auto now = after.nodeID(path, "/m");
        ASSERT_TRUE(was && now) << path;
        EXPECT_EQ(after.total(*now), before.total(*was)) << path;
        EXPECT_EQ(after.fileCount(*now), before.fileCount(*was)) << path;
        EXPECT_EQ(after.directoryFileID(*now), before.directoryFileID(*was)) << path;
        EXPECT_EQ(after.hardLink(*now), before.hardLink(*was)) << path;
    }
    EXPECT_FALSE(after.nodeID("gone", "/m"));
    EXPECT_EQ(store.rootTotalBytes(), 4096 + 8192);
    EXPECT_FALSE(store.compactIfSparse(0.2)) << "nothing removed since";

    // The tree a scan is still filling keeps its numbers.
    ScanStore growing(ScanTree(), 0, "/m", false);
    fill(growing);
    ASSERT_TRUE(growing.removeSubtreeAtPath("/m/gone"));
    EXPECT_FALSE(growing.compactIfSparse(0.2));
    EXPECT_EQ(growing.numbering(), 0u);
    EXPECT_EQ(growing.tree().tombstoneCount(), 9);
}

// Removing a folder that held the carrying links of two shared files hands
// each file's bytes to its next link; a file that lost no link keeps its
// owner, and every total stays the sum of its carriers.
TEST(ScanStoreTree, RemovingCarryingLinksMovesEachFilesBytesToItsNextLink)
{
    ScanStore store(ScanTree(), 0, "/", false);
    const auto x = testing::FileSpec{.size = 8'192, .links = 2, .fileID = 9};
    const auto y = testing::FileSpec{.size = 4'096, .links = 2, .fileID = 5};
    const auto z = testing::FileSpec{.size = 1'024, .links = 2, .fileID = 7};
    store.withTree([&](ScanTree& t) {
        Listing().dir("a").dir("b").dir("c").dir("d").into(t, rootID);
        Listing().file("x", x).file("y", y).into(t, at(t, "a"));
        Listing().file("x", x).into(t, at(t, "b"));
        Listing().file("y", y).file("z", z).into(t, at(t, "c"));
        Listing().file("z", z).into(t, at(t, "d"));
        // Each shared file gets one carrying link before the totals are computed; its other link
        // counts 0 bytes. Without this step the starting totals checked below would not be
        // settled.
        t.recomputeTotals(t.settleHardLinkOwners());
    });
    auto totals = [&] {
        return store.inspectTree([](const ScanTree& t) {
            std::map<std::string, std::int64_t> out;
            for (const char* folder : {"b", "c", "d"}) out[folder] = t.total(at(t, folder));
            return out;
        });
    };
    using Totals = std::map<std::string, std::int64_t>;
    ASSERT_EQ(store.rootTotalBytes(), 8'192 + 4'096 + 1'024);
    ASSERT_EQ(totals(), (Totals{{"b", 0}, {"c", 1'024}, {"d", 0}})) << "a/x, a/y and c/z carry the bytes";

    EXPECT_TRUE(store.removeSubtreeAtPath("/a"));
    // "b/x" takes over 8192 and "c/y" 4096, while "c/z" keeps its 1024 because no link of z was
    // removed. The root total stays the same, since each file still has a link in the map.
    EXPECT_EQ(totals(), (Totals{{"b", 8'192}, {"c", 4'096 + 1'024}, {"d", 0}}));
    EXPECT_EQ(store.rootTotalBytes(), 8'192 + 4'096 + 1'024);

    // The last link of a file goes with its bytes.
    EXPECT_TRUE(store.removeSubtreeAtPath("/c/z"));
    EXPECT_EQ(totals(), (Totals{{"b", 8'192}, {"c", 4'096}, {"d", 1'024}}));
    EXPECT_TRUE(store.removeSubtreeAtPath("/d/z"));
    EXPECT_EQ(store.rootTotalBytes(), 8'192 + 4'096);
}

TEST(ScanStoreTree, UnreadableFoldersAreCountedAllButListedUpToTheLimit)
{
    ScanStore store(ScanTree(), 0, "/", false);
    store.withTree([](ScanTree& t) {
        Listing listing;
        // Starting at 100 keeps the names at three digits, so their alphabetical order is also the
        // order of the identifiers. The first two are removed below, which leaves d102 to d131,
        // and the first 25 of those end at d126.
        for (int i = 0; i < 32; ++i) listing.dir("d" + std::to_string(100 + i));
        const auto kids = listing.into(t, rootID);
        for (NodeID id : kids) t.insertFlags(id, ScanNodeFlags::accessDenied);
        t.removeSubtree(kids[0]);
        t.removeSubtree(kids[1]);
    });
    const auto result = store.unreadableFolders(25);
    EXPECT_EQ(result.total, 30);
    ASSERT_EQ(result.paths.size(), 25u);
    EXPECT_TRUE(std::is_sorted(result.paths.begin(), result.paths.end()));
    EXPECT_EQ(result.paths.front(), "/d102") << "the first by identifier, removed ones left out";
    EXPECT_EQ(result.paths.back(), "/d126");
}

TEST(ScanStoreTree, ProjectionsReadTheLiveTree)
{
    ScanStore store(testing::sampleTree(), 0, "/Volumes/X", false);
    auto snap = store.folderSnapshot("/Volumes/X/", std::nullopt, ProjectionBudget{100, 3, 0, 500}, 1, 2, std::nullopt);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->root.name(), "X");
    EXPECT_EQ(snap->totalBytes, 1035);
    EXPECT_FALSE(store.folderSnapshot("/Volumes/X/nope", std::nullopt, ProjectionBudget{}, 0, 0, std::nullopt));
    // A subfolder's folder count is made after the lock, from the same tree.
    const auto docs = store.folderSnapshot("/Volumes/X/docs", std::nullopt, ProjectionBudget{100, 3, 0, 500}, 0, 0,
                                           std::nullopt);
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->directoryCount, 2);
    EXPECT_EQ(docs->fileCount, 3);
    // The folder count includes the folder asked for: the root, docs, docs/old and media make 4,
    // as docs and docs/old made 2 above.
    EXPECT_EQ(snap->directoryCount, 4);

    const auto rows = store.projection("/Volumes/X/media");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id(), "/Volumes/X/media/clip.mov");

    const auto folded = store.foldedItems("/Volumes/X/", 2, 1000);
    ASSERT_TRUE(folded) << "the root path followed by / is the root";
    // The chart showed the largest child; the two smaller are folded.
    ASSERT_EQ(folded->items.size(), 2u);
    EXPECT_EQ(folded->items[0].name(), "top.zip");
    EXPECT_EQ(folded->totalCount, 2);
    // The total covers the folded children alone: 100 for top.zip and 35 for docs, with the 900 of
    // media left out.
    EXPECT_EQ(folded->totalBytes, 135);
    EXPECT_FALSE(store.foldedItems("/Volumes/X/gone", 1, 10));
    EXPECT_FALSE(store.foldedItems("/Volumes/X/top.zip", 1, 10));
    EXPECT_EQ(store.version(), 0u) << "reading changes nothing";
}

TEST(ScanStoreTree, StoreOverAnEmptyTreeAnswersNothing)
{
    ScanTree moved;
    ScanTree keep = std::move(moved);  // a tree without rows
    ScanStore store(std::move(moved), 0, "/", false);
    // Not even a root is left, unlike in a new tree, which counts 1 node. The queries below must
    // therefore cope with a missing root and answer empty.
    EXPECT_EQ(store.nodeCount(), 0);
    EXPECT_FALSE(store.folderSnapshot("/", std::nullopt, ProjectionBudget{}, 0, 0, std::nullopt));
    EXPECT_TRUE(store.projection("/").empty());
    EXPECT_FALSE(store.foldedItems("/", 0, 10));
    EXPECT_EQ(store.unreadableFolders(5).total, 0);
    (void)keep;
}

// --- copies and threads ---------------------------------------------------------------------

TEST(ScanStoreCopies, ACopyTakenBeforeAnAppendIsUnchanged)
{
    ScanStore store(testing::sampleTree(), 0, "/", false);
    const ScanTree before = store.tree();
    const auto paths = [](const ScanTree& t) {
        std::vector<std::string> out;
        t.walkPreorder(rootID, [&](NodeID id) {
            out.push_back(*t.path(id, "/"));
            return true;
        });
        return out;
    };
    const auto beforePaths = paths(before);
    store.withTree([](ScanTree& t) {
        Listing().file("new", 5).into(t, at(t, "docs"));
        t.removeChildren(at(t, "media"));
    });
    EXPECT_EQ(paths(before), beforePaths);
    EXPECT_EQ(before.total(rootID), 1035);
    EXPECT_EQ(store.rootTotalBytes(), 140);
    // The sample has 10 nodes. One file is added and the two inside media are removed, while media
    // itself stays, which makes 9.
    EXPECT_EQ(store.readTree([](const ScanTree& t) { return t.liveCount(); }), 9);
}

TEST(ScanStoreCopies, TheSharedTreeServesEveryReaderUntilAWriterComes)
{
    ScanStore store(testing::sampleTree(), 0, "/", true);
    // Readers share one copy by pointer. The store may hand out the same one only until the next
    // write, after which it has to make a new one, and the old one lives on as long as a reader
    // holds it.
    const std::shared_ptr<const ScanTree> first = store.sharedTree();
    EXPECT_EQ(store.sharedTree(), first) << "no writer in between: one copy for all";
    store.withTree([](ScanTree& t) { t.removeChildren(at(t, "media")); });
    const std::shared_ptr<const ScanTree> second = store.sharedTree();
    EXPECT_NE(second, first);
    EXPECT_EQ(first->total(rootID), 1035) << "a reader's tree never changes under it";
    EXPECT_EQ(second->total(rootID), 135);
    EXPECT_TRUE(store.tryWithTree([](ScanTree& t) { Listing().file("new", 5).into(t, at(t, "docs")); }));
    EXPECT_EQ(store.sharedTree()->total(rootID), store.rootTotalBytes());
    EXPECT_EQ(second->total(rootID), 135);
}

TEST(ScanStoreThreads, EightWritersWhileReadersSnapshotAndCopy)
{
    // Each writer fills its own folder of the root, one listing per hold of
    // the lock, as scan workers do; a reader takes snapshots and copies.
    constexpr int kWriters = 8;
    constexpr int kFoldersPerWriter = 40;
    constexpr int kFilesPerFolder = 12;
    ScanStore store(ScanTree(), 0, "/", false);
    const auto tops = store.withTree([](ScanTree& t) {
        Listing listing;
        for (int w = 0; w < kWriters; ++w) listing.dir("w" + std::to_string(w));
        return listing.into(t, rootID);
    });
    ASSERT_EQ(tops.size(), static_cast<std::size_t>(kWriters));

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    // Failed assertions here return from this lambda only, so the writers still finish and both
    // joins are reached. Comparing each copy with a full recomputation shows that totals kept up
    // during appends are right at any moment between two writes.
    std::thread reader([&] {
        std::int64_t lastBytes = 0;
        while (!done.load()) {
            auto snap = store.folderSnapshot("/", std::nullopt, ProjectionBudget{200, 3, 0.0005, 500}, 0, 0, std::nullopt);
            ASSERT_TRUE(snap);
            ASSERT_GE(snap->totalBytes, lastBytes) << "totals only grow while appending";
            lastBytes = snap->totalBytes;
            const ScanTree copy = store.tree();
            const auto count = copy.nodeCount();
            ScanTree fresh = copy;
            fresh.recomputeTotals();
            ASSERT_EQ(fresh.total(rootID), copy.total(rootID));
            ASSERT_EQ(copy.nodeCount(), count);
            const std::shared_ptr<const ScanTree> shared = store.sharedTree();
            ScanTree fromShared = *shared;
            fromShared.recomputeTotals();
            ASSERT_EQ(fromShared.total(rootID), shared->total(rootID));
            (void)store.rootTotalBytes();
            ++snapshots;
        }
    });

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Each writer goes one level deeper per listing, so an append has to carry its bytes
            // up an ever longer chain to the root. The identifier stays valid between holds of the
            // lock because nothing in this test renumbers the tree.
            NodeID parent = tops[static_cast<std::size_t>(w)];
            for (int f = 0; f < kFoldersPerWriter; ++f) {
                Listing listing;
                for (int i = 0; i < kFilesPerFolder; ++i)
                    listing.file("f" + std::to_string(i), testing::FileSpec{.size = 1 + i, .links = i == 0 ? 2u : 1u,
                                                                            .fileID = static_cast<std::uint64_t>(w * 1000 + f)});
                listing.dir("sub");
                const auto next = store.withTree([&](ScanTree& t) { return listing.into(t, parent); });
                parent = next.at(0);
            }
        });
    }
    for (auto& t : writers) t.join();
    // Set only after the writers have joined, so the reader keeps running beside them to the end.
    // It must be joined in turn before the locals it refers to go away.
    done = true;
    reader.join();

    // Sizes run from 1 to 12, so a folder holds 12 * 13 / 2 = 78 bytes. The first file of each
    // claims two links, but its file identifier occurs once in the map, so it counts in full.
    const std::int64_t perFolder = kFilesPerFolder * (kFilesPerFolder + 1) / 2;
    EXPECT_EQ(store.rootTotalBytes(), kWriters * kFoldersPerWriter * perFolder);
    EXPECT_EQ(store.rootFileCount(), kWriters * kFoldersPerWriter * kFilesPerFolder);
    EXPECT_EQ(store.version(), 1u + kWriters * kFoldersPerWriter);
    // The root, 8 top folders and 320 listings of 12 files and one subfolder give 1 + 8 + 320 * 13
    // = 4169 nodes. A lost or doubled append would show here.
    EXPECT_EQ(store.nodeCount(), 1 + kWriters + kWriters * kFoldersPerWriter * (kFilesPerFolder + 1));
    EXPECT_GT(snapshots.load(), 0);
    store.finalizeTotals();
    EXPECT_EQ(store.rootTotalBytes(), kWriters * kFoldersPerWriter * perFolder);
}

}  // namespace
}  // namespace brackwyn
