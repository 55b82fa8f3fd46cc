#include "scan/engine/TraversalScanner.h"

#include "platform/ThreadPriority.h"
#include "scan/engine/ScanWorkerPool.h"
#include "support/TempDir.h"
#include "support/ForkServer.h"
#include "ScanSeams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace brackwyn;
using brackwyn::testing::ForkOptions;
using brackwyn::testing::GateRelease;
using brackwyn::testing::OpenGate;
using brackwyn::testing::runForked;
using brackwyn::testing::TempDir;

namespace {

struct Expected {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t folders = 0;  // below the root
};

// What a du-like walk finds: allocated bytes of unique inodes of everything
// that is not a folder, every non-folder entry, every folder.
Expected walk(const std::string& root)
{
    static Expected* out;
    static std::set<std::pair<dev_t, ino_t>>* seen;
    Expected e;
    std::set<std::pair<dev_t, ino_t>> inodes;
    out = &e;
    seen = &inodes;
    ::nftw(root.c_str(), [](const char*, const struct stat* st, int type, FTW* ftw) -> int {
        if (type == FTW_D || type == FTW_DP) {
            if (ftw->level > 0) ++out->folders;
            return 0;
        }
        ++out->files;
        if (seen->insert({st->st_dev, st->st_ino}).second) out->bytes += st->st_blocks * 512;
        return 0;
    }, 64, FTW_PHYS | FTW_MOUNT);
    return e;
}

void makeSparse(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 200'000'000), 0);
    ASSERT_EQ(::pwrite(fd, "z", 1, 100'000'000), 1);
    ::close(fd);
}

// A tree with every kind of entry that changes a total.
void buildFixture(const TempDir& dir)
{
    dir.write("a.txt", std::string(10000, 'a'));
    dir.write("docs/b.bin", std::string(70000, 'b'));
    dir.write("docs/hard1", std::string(50000, 'h'));
    dir.mkdir("other");
    ASSERT_EQ(::link(dir.file("docs/hard1").c_str(), dir.file("other/hard2").c_str()), 0);
    ASSERT_EQ(::link(dir.file("docs/hard1").c_str(), dir.file("hard3").c_str()), 0);
    makeSparse(dir.file("docs/sparse"));
    ASSERT_EQ(::symlink("a.txt", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("docs", dir.file("dirlink").c_str()), 0);
    dir.write(std::string("caf\xe9\xff-bytes", 10), std::string(5000, 'c'));
    dir.mkdir(std::string("\x80odd-folder", 11));
    dir.write(std::string("\x80odd-folder/inner", 17), std::string(3000, 'i'));
    dir.mkdir("empty");
    std::string deep = "deep";
    for (int i = 0; i < 60; ++i) deep += "/d" + std::to_string(i);
    dir.write(deep + "/bottom", std::string(4097, 'x'));
}

std::shared_ptr<ScanStore> newStore(const std::string& root)
{
    return std::make_shared<ScanStore>(ScanTree(1024), 0, root, false);
}

}  // namespace

TEST(TraversalScanner, ScansARealTreeToExactTotals)
{
    TempDir dir;
    buildFixture(dir);
    const Expected want = walk(dir.path());

    for (int workers : {1, 3, 8}) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(workers);
        auto store = newStore(dir.path());
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        auto result = scanner.scan(dir.path() + "/", store, options);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->get(), store.get());
        EXPECT_EQ(store->rootTotalBytes(), want.bytes) << workers;
        EXPECT_EQ(store->rootFileCount(), want.files) << workers;
        const auto progress = options.ticker->snapshot();
        EXPECT_EQ(progress.filesCount, want.files);
        EXPECT_EQ(progress.directoriesCount, want.folders);
        EXPECT_EQ(progress.unreadableCount, 0);
        EXPECT_TRUE(store->skippedItems().empty());

        store->inspectTree([&](const ScanTree& tree) {
            EXPECT_EQ(tree.nodeCount(), 1 + want.files + want.folders);
            EXPECT_EQ(tree.total(rootID), want.bytes);
            // Names stay bytes; the deep file is found by its path.
            EXPECT_TRUE(tree.nodeID(std::string("caf\xe9\xff-bytes", 10), dir.path()).has_value());
            EXPECT_TRUE(tree.nodeID(std::string("\x80odd-folder/inner", 17), dir.path()).has_value());
            std::string deep = "deep";
            for (int i = 0; i < 60; ++i) deep += "/d" + std::to_string(i);
            const auto bottom = tree.nodeID(deep + "/bottom", dir.path());
            ASSERT_TRUE(bottom.has_value());
            EXPECT_EQ(tree.type(*bottom), ScanNodeType::file);
            // Links are files, never followed.
            const auto dirlink = tree.nodeID("dirlink", dir.path());
            ASSERT_TRUE(dirlink.has_value());
            EXPECT_EQ(tree.type(*dirlink), ScanNodeType::file);
            for (NodeID id = 0; id < tree.nodeCount(); ++id) EXPECT_EQ(tree.outstanding(id), 0);
        });
    }
}

TEST(TraversalScanner, MergeBuildsChildPathsWithoutDoubledSlashes)
{
    ScanTree tree(16);
    DirectoryListing listing;
    listing.directories.push_back(DirectorySubdirItem{.name = "usr", .fileID = 10});
    listing.directories.push_back(DirectorySubdirItem{.name = "home", .fileID = 11, .isFirmlink = true});
    listing.directories.push_back(DirectorySubdirItem{.name = "proc", .fileID = 12, .isMountPoint = true});
    DirectoryFileItem file;
    file.name = "f";
    file.allocatedSize = 4096;
    listing.files.push_back(file);
    const auto items = TraversalScanner::mergeListing(tree, WorkItem{0, "/", 0, 0}, listing);
    ASSERT_EQ(items.size(), 2u);  // the mount point is not read
    EXPECT_EQ(items[0].path, "/usr");
    EXPECT_EQ(items[0].depth, 1);
    EXPECT_EQ(items[0].volumeIndex, 0);
    EXPECT_EQ(items[1].path, "/home");
    EXPECT_EQ(items[1].volumeIndex, 1);  // reached through a firmlink

    // A refused folder is flagged and completed.
    DirectoryListing refused;
    refused.outcome = DirectoryReadOutcome::unreadable(EACCES);
    EXPECT_TRUE(TraversalScanner::mergeListing(tree, items[0], refused).empty());
    EXPECT_TRUE(tree.flags(items[0].nodeID).contains(ScanNodeFlags::accessDenied));
    EXPECT_FALSE(tree.flags(items[0].nodeID).contains(ScanNodeFlags::readError));
    DirectoryListing gone;
    gone.outcome = DirectoryReadOutcome::unreadable(ENOENT);
    EXPECT_TRUE(TraversalScanner::mergeListing(tree, items[1], gone).empty());
    EXPECT_FALSE(tree.flags(items[1].nodeID).contains(ScanNodeFlags::accessDenied));
    // A folder the file system failed to list is flagged too, marked as no
    // refusal, so that a saved map still tells the two apart.
    const auto more = TraversalScanner::mergeListing(tree, WorkItem{0, "/", 0, 0}, listing);
    ASSERT_FALSE(more.empty());
    DirectoryListing damaged;
    damaged.outcome = DirectoryReadOutcome::unreadable(EUCLEAN);
    EXPECT_TRUE(TraversalScanner::mergeListing(tree, more[0], damaged).empty());
    EXPECT_TRUE(tree.flags(more[0].nodeID).contains(ScanNodeFlags::accessDenied | ScanNodeFlags::readError));
    EXPECT_EQ(tree.unreadableMarks(), (ScanTree::UnreadableMarks{2, 1}));
}

TEST(TraversalScanner, SkippedPathsAreCompletedUnreadButTheRootIsRead)
{
    TempDir dir;
    dir.write("keep/a", std::string(5000, 'a'));
    dir.write("skip/b", std::string(5000, 'b'));
    TraversalScanner scanner(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);

    VolumePlan plan;
    plan.targetPath = dir.path();
    plan.skippedPaths = {dir.file("skip"), dir.path()};
    TraversalScanner::PassOptions options;
    options.plan = plan;
    auto store = newStore(dir.path());
    ASSERT_TRUE(scanner.scan(dir.path(), store, options));
    store->inspectTree([&](const ScanTree& tree) {
        const auto skip = tree.nodeID("skip", dir.path());
        ASSERT_TRUE(skip);
        EXPECT_EQ(tree.firstChild(*skip), noneID);
        EXPECT_TRUE(tree.nodeID("keep/a", dir.path()).has_value());
    });
}


namespace {

// The tree's node for `relative` under `root`, when there is one.
std::optional<NodeID> nodeAt(ScanStore& store, const std::string& relative, const std::string& root)
{
    return store.inspectTree([&](const ScanTree& t) { return t.nodeID(relative, root); });
}

bool flagged(ScanStore& store, const std::string& relative, const std::string& root)
{
    return store.inspectTree([&](const ScanTree& t) {
        const auto id = t.nodeID(relative, root);
        return id && t.flags(*id).contains(ScanNodeFlags::accessDenied);
    });
}

// Checks for the children: each returns an empty text when it holds.

// Run as nobody: a folder that cannot be opened, and one whose names can be
// read but whose entries cannot be examined, both count as unreadable.
std::string checkUnreadableFolders(const std::string& root)
{
    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto store = newStore(root);
    TraversalScanner::PassOptions options;
    options.ticker = std::make_shared<ScanTicker>();
    if (!scanner.scan(root, store, options)) return "pass failed";
    const auto skipped = store->skippedItems();
    std::set<std::string> paths;
    for (const auto& item : skipped) {
        if (item.reason != PermissionDenialReason::posixDenied) return "wrong reason for " + item.path;
        paths.insert(item.path);
    }
    if (paths != std::set<std::string>{root + "/secret", root + "/names"} || skipped.size() != 2)
        return "expected secret and names to be skipped once each, got " + std::to_string(skipped.size());
    if (options.ticker->snapshot().unreadableCount != 2) return "unreadable counter";
    if (!flagged(*store, "secret", root) || !flagged(*store, "names", root)) return "not flagged";
    if (flagged(*store, "open", root)) return "a readable folder was flagged";
    const bool secretEmpty = store->inspectTree([&](const ScanTree& t) {
        const auto id = t.nodeID("secret", root);
        return id && t.firstChild(*id) == noneID;
    });
    if (!secretEmpty) return "secret has children";
    if (store->rootFileCount() != 1) return "expected the one readable file, got " + std::to_string(store->rootFileCount());

    // A root that cannot be opened: one item, the flag on node 0, only the root.
    auto rootStore = newStore(root + "/secret");
    if (!scanner.scan(root + "/secret", rootStore, options)) return "root pass failed";
    const auto rootSkipped = rootStore->skippedItems();
    if (rootSkipped.size() != 1 || rootSkipped[0].reason != PermissionDenialReason::posixDenied) return "root skip";
    const bool rootOnly = rootStore->inspectTree([](const ScanTree& t) {
        return t.nodeCount() == 1 && t.flags(rootID).contains(ScanNodeFlags::accessDenied);
    });
    if (!rootOnly) return "root not flagged alone";
    return {};
}

// Run with a descriptor limit of 10: nothing may be lost. The argument holds
// the root, then the expected bytes, files and folders.
std::string checkExactUnderDescriptorLimit(const std::string& argument)
{
    std::istringstream in(argument);
    std::string root;
    std::int64_t bytes = 0, files = 0, folders = 0;
    std::getline(in, root);
    in >> bytes >> files >> folders;
    for (int workers : {1, 4}) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(workers);
        auto store = newStore(root);
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        if (!scanner.scan(root, store, options)) return "pass failed";
        const auto progress = options.ticker->snapshot();
        if (store->rootTotalBytes() != bytes || store->rootFileCount() != files || progress.directoriesCount != folders)
            return "with " + std::to_string(workers) + " workers: " + std::to_string(store->rootTotalBytes()) + " of "
                + std::to_string(bytes) + " bytes, " + std::to_string(store->rootFileCount()) + " of "
                + std::to_string(files) + " files, " + std::to_string(progress.directoriesCount) + " of "
                + std::to_string(folders) + " folders";
        if (progress.unreadableCount != 0 || !store->skippedItems().empty()) return "a folder counted unreadable";
    }
    return {};
}

// How many descriptors this process can still open.
int freeDescriptors()
{
    std::vector<int> taken;
    for (;;) {
        const int fd = ::dup(0);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    for (const int fd : taken) ::close(fd);
    return static_cast<int>(taken.size());
}

// With two descriptors to spare the scan is exact (one folder at a time,
// each opened from its parent); with fewer it cannot open a folder below the
// root at all, and it must end with its sentence instead of waiting for
// descriptors that never come.
std::string checkEndsUnderDescriptorLimit(const std::string& argument)
{
    // The sanitizers of the test build check a type by probing memory
    // through a pipe the first time they meet it, which fails while the
    // process has no descriptor left: the work below is done once with the
    // full limit first so that they meet every type, then the child's low
    // limit comes back.
    struct rlimit low {};
    ::getrlimit(RLIMIT_NOFILE, &low);
    struct rlimit high = low;
    high.rlim_cur = std::min<rlim_t>(high.rlim_max, 1024);
    ::setrlimit(RLIMIT_NOFILE, &high);
    std::string root;
    std::int64_t bytes = 0, files = 0, folders = 0;
    {
        std::istringstream in(argument);
        std::getline(in, root);
        in >> bytes >> files >> folders;
    }
    for (int workers : {1, 4}) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(workers);
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        if (!scanner.scan(root, newStore(root), options)) return "the scan with the full limit failed";
        (void)options.ticker->snapshot();
    }
    ::setrlimit(RLIMIT_NOFILE, &low);
    const int spare = freeDescriptors();
    for (int workers : {1, 4}) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(workers);
        auto store = newStore(root);
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        const auto result = scanner.scan(root, store, options);
        const std::string with = std::to_string(spare) + " spare, " + std::to_string(workers) + " workers: ";
        if (spare < 2) {
            if (result) return with + "the pass completed";
            if (result.error() != TraversalError::tooFewDescriptors) return with + "the pass failed otherwise";
            continue;
        }
        if (!result) return with + "the pass failed";
        const auto progress = options.ticker->snapshot();
        if (store->rootTotalBytes() != bytes || store->rootFileCount() != files || progress.directoriesCount != folders)
            return with + std::to_string(store->rootTotalBytes()) + " of " + std::to_string(bytes) + " bytes, " +
                   std::to_string(store->rootFileCount()) + " of " + std::to_string(files) + " files";
        if (progress.unreadableCount != 0 || !store->skippedItems().empty()) return with + "a folder counted unreadable";
    }
    ::setrlimit(RLIMIT_NOFILE, &high);
    return {};
}

// A chain of folders named "d", `depth` deep, under `root`: every 100th level
// and the last hold a file "f". Paths this deep are far beyond PATH_MAX, so
// it is built (and removed) one descriptor-relative step at a time.
Expected makeChain(const std::string& root, int depth)
{
    Expected e;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        if (::mkdirat(fd, "d", 0755) != 0) break;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        ++e.folders;
        if (level % 100 == 99 || level == depth - 1) {
            const int f = ::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            const std::string data(5000, 'x');
            if (f >= 0 && ::write(f, data.data(), data.size()) == static_cast<ssize_t>(data.size())) {
                ::fsync(f);
                struct stat st {};
                ::fstat(f, &st);
                e.bytes += st.st_blocks * 512;
                ++e.files;
            }
            if (f >= 0) ::close(f);
        }
    }
    if (fd >= 0) ::close(fd);
    return e;
}

// Removes the chain from the top: the top folder's child moves up beside it,
// then the emptied top goes.
void removeChain(const std::string& root)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return;
    for (;;) {
        const int top = ::openat(rootFd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (top < 0) break;
        ::unlinkat(top, "f", 0);
        const bool moved = ::renameat(top, "d", rootFd, "next") == 0;
        ::close(top);
        ::unlinkat(rootFd, "d", AT_REMOVEDIR);
        if (!moved || ::renameat(rootFd, "next", rootFd, "d") != 0) break;
    }
    ::close(rootFd);
}

}  // namespace

TEST(TraversalScanner, UnreadableFoldersAreCountedFlaggedAndRecordedOnce)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("open/a", std::string(8000, 'a'));
    dir.write("secret/hidden", std::string(8000, 's'));
    ASSERT_EQ(::chmod(dir.file("secret").c_str(), 0700), 0);
    // Others may read the names in here but not examine the entries.
    dir.write("names/one", "1");
    dir.write("names/two", "2");
    ASSERT_EQ(::chmod(dir.file("names").c_str(), 0744), 0);
    ASSERT_EQ(::chmod(dir.file("open").c_str(), 0755), 0);

    const auto result = brackwyn::testing::runForkedAsNobody(checkUnreadableFolders, dir.path());
    if (!result.ran) GTEST_SKIP() << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(TraversalScanner, ADescriptorLimitOfTenLosesNothing)
{
    TempDir dir;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 3; ++c)
                dir.write("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) + "/f",
                          std::string(3000 + 100 * c, 'x'));
    const Expected want = walk(dir.path());
    const std::string argument = dir.path() + "\n" + std::to_string(want.bytes) + " " + std::to_string(want.files)
        + " " + std::to_string(want.folders);

    ForkOptions options;
    options.fileLimit = 10;
    const auto result = runForked(checkExactUnderDescriptorLimit, argument, options);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(TraversalScanner, AScanWithFewDescriptorsAlwaysEnds)
{
    // The limits around the two descriptors a folder below the root needs
    // (its parent's and its own), in a child process of their own.
    TempDir dir;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) dir.write("a" + std::to_string(a) + "/b" + std::to_string(b) + "/f", "x");
    const Expected want = walk(dir.path());
    const std::string argument = dir.path() + "\n" + std::to_string(want.bytes) + " " + std::to_string(want.files) +
                                 " " + std::to_string(want.folders);
    for (const int limit : {4, 5, 6, 7}) {
        ForkOptions options;
        options.fileLimit = limit;
        options.timeLimit = std::chrono::seconds(30);
        auto result = runForked(checkEndsUnderDescriptorLimit, argument, options);
        // The undefined-behaviour sanitizer of the test build checks an
        // object's type through a pipe of its own whenever its small cache
        // of types misses, and with fewer than two descriptors free that
        // check itself fails and ends the child without a word (which types
        // the cache still holds depends on the threads' timing). Such a
        // child is run again; a check that failed says why, and a scan that
        // never ends runs past the time limit, neither of which is retried.
        for (int again = 0; again < 4 && result.ran && result.exitCode == 1 && result.message.empty(); ++again)
            result = runForked(checkEndsUnderDescriptorLimit, argument, options);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(result.exitCode, 0) << "limit " << limit << ": " << result.message;
    }
    EXPECT_EQ(ScanFailure::of(ScanEngineError::tooFewDescriptors).description.find("open-file limit") == std::string::npos,
              false);
}

// A folder listed by its parent is removed or replaced before it is opened
// (through the scan's seam): the map holds what the name holds now, exactly
// as a walk of the tree after the change sees it, and nothing of where a
// link points.
TEST(TraversalScanner, WhatAFoldersNameHoldsWhenItIsOpenedIsWhatTheMapHolds)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& victim, const std::string& outside)> swap;
        std::optional<std::uint8_t> nodeType;  // of "a/victim" in the map; nothing: no node
    };
    const Case cases[] = {
        {"removed", [](const std::string& v, const std::string&) { std::filesystem::remove_all(v); }, std::nullopt},
        {"a file now",
         [](const std::string& v, const std::string&) {
             std::filesystem::remove_all(v);
             std::ofstream(v) << std::string(5000, 'f');
         },
         ScanNodeType::file},
        {"a link to a folder outside",
         [](const std::string& v, const std::string& outside) {
             std::filesystem::remove_all(v);
             ASSERT_EQ(::symlink(outside.c_str(), v.c_str()), 0);
         },
         ScanNodeType::file},
        {"a FIFO",
         [](const std::string& v, const std::string&) {
             std::filesystem::remove_all(v);
             ASSERT_EQ(::mkfifo(v.c_str(), 0600), 0);
         },
         ScanNodeType::file},
    };
    for (const Case& c : cases) {
        for (const int limit : {64, 0}) {
            SCOPED_TRACE(std::string(c.what) + ", descriptor limit " + std::to_string(limit));
            TempDir dir;
            TempDir outsideDir;
            dir.write("a/victim/inner/deep", std::string(7000, 'v'));
            dir.write("a/victim/own", std::string(3000, 'v'));
            dir.write("a/kept/k", std::string(2000, 'k'));
            dir.write("b/other", std::string(1000, 'o'));
            outsideDir.write("outside/secret", std::string(9000, 's'));
            const std::string victim = dir.file("a/victim");
            auto gate = OpenGate::make();
            GateRelease release{gate};
            gate->openAll();
            std::atomic<bool> swapped{false};
            gate->onPass([&](const WorkItem& item) {
                if (item.path == victim && !swapped.exchange(true)) c.swap(victim, outsideDir.file("outside"));
            });
            TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
            scanner.overrideWorkerCount(1);
            scanner.overrideDescriptorLimit(limit);
            scanner.setBeforeOpen(gate->hook());
            auto store = newStore(dir.path());
            TraversalScanner::PassOptions options;
            options.ticker = std::make_shared<ScanTicker>();
            ASSERT_TRUE(scanner.scan(dir.path(), store, options));
            ASSERT_TRUE(swapped);

            const Expected now = walk(dir.path());
            EXPECT_EQ(store->rootTotalBytes(), now.bytes);
            EXPECT_EQ(store->rootFileCount(), now.files);
            store->inspectTree([&](const ScanTree& t) {
                EXPECT_EQ(t.liveCount(), 1 + now.files + now.folders);
                const auto node = t.nodeID("a/victim", dir.path());
                EXPECT_EQ(node.has_value(), c.nodeType.has_value());
                if (node && c.nodeType) EXPECT_EQ(t.type(*node), *c.nodeType);
                EXPECT_FALSE(t.nodeID("a/victim/own", dir.path()).has_value());
                EXPECT_FALSE(t.nodeID("a/victim/secret", dir.path()).has_value());
                EXPECT_TRUE(t.nodeID("a/kept/k", dir.path()).has_value());
                EXPECT_TRUE(t.isStructurallyValid());
            });
            EXPECT_EQ(options.ticker->snapshot().unreadableCount, 0);
            EXPECT_TRUE(store->skippedItems().empty());
        }
    }
}

TEST(TraversalScanner, AChainFiveThousandFoldersDeepIsScannedWhole)
{
    TempDir dir;
    const int depth = 5000;
    const Expected want = makeChain(dir.path(), depth);
    ASSERT_EQ(want.folders, depth);

    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto store = newStore(dir.path());
    TraversalScanner::PassOptions options;
    options.ticker = std::make_shared<ScanTicker>();
    const auto result = scanner.scan(dir.path(), store, options);
    removeChain(dir.path());
    ASSERT_TRUE(result);
    EXPECT_EQ(options.ticker->snapshot().directoriesCount, depth);
    EXPECT_EQ(options.ticker->snapshot().unreadableCount, 0);
    EXPECT_EQ(store->rootFileCount(), want.files);
    EXPECT_EQ(store->rootTotalBytes(), want.bytes);
    EXPECT_TRUE(store->skippedItems().empty());
    store->inspectTree([&](const ScanTree& t) {
        EXPECT_EQ(t.nodeCount(), 1 + want.folders + want.files);
        std::string bottom = "d";
        for (int i = 1; i < depth; ++i) bottom += "/d";
        EXPECT_TRUE(t.nodeID(bottom + "/f", dir.path()).has_value());
    });
}

TEST(TraversalScanner, FoldersReachedAgainFromAnAncestorGiveTheSameMap)
{
    // With no descriptor held for later opens, every folder is reached again
    // from the root, one checked step at a time.
    TempDir dir;
    buildFixture(dir);
    const Expected want = walk(dir.path());
    for (int limit : {0, 1, 2}) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(3);
        scanner.overrideDescriptorLimit(limit);
        auto store = newStore(dir.path());
        ASSERT_TRUE(scanner.scan(dir.path(), store, {}));
        EXPECT_EQ(store->rootTotalBytes(), want.bytes) << limit;
        EXPECT_EQ(store->rootFileCount(), want.files) << limit;
        EXPECT_EQ(store->nodeCount(), 1 + want.files + want.folders) << limit;
        EXPECT_TRUE(store->skippedItems().empty()) << limit;
    }
}

TEST(TraversalScanner, AFolderSwappedAfterItsListingIsNeverEntered)
{
    // After "top" was listed and before its sub-folders are opened, either
    // "top/inner" or "top" itself is replaced: by a link to a decoy folder
    // outside the scan, or by the decoy folder itself. Nothing of the decoy
    // may enter the map, whether the sub-folders are opened from the held
    // descriptor of "top" or reached again from the root (limit 0).
    struct Case {
        const char* name;
        bool swapTop;          // else "top/inner"
        bool link;             // else the decoy folder itself
        int descriptorLimit;
        int unreadable;        // folders counted unreadable
        bool innerRead;        // the real contents of "top/inner" are in the map
    };
    const Case cases[] = {
        // A link where the folder was: it is gone. Another folder: unreadable.
        {"inner: link, held", false, true, 64, 0, false},
        {"inner: link, re-opened", false, true, 0, 0, false},
        {"inner: folder, held", false, false, 64, 1, false},
        {"inner: folder, re-opened", false, false, 0, 1, false},
        // Opened from the held descriptor, the sub-folders are those of the
        // real "top" wherever it went; reached again through the new "top",
        // they are gone (a link) or not the folders listed (a folder).
        {"top: link, held", true, true, 64, 0, true},
        {"top: link, re-opened", true, true, 0, 0, false},
        {"top: folder, held", true, false, 64, 0, true},
        {"top: folder, re-opened", true, false, 0, 2, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TempDir decoyDir;
        dir.write("top/inner/own", std::string(4000, 'o'));
        dir.write("top/inner/deeper/own2", std::string(4000, 'o'));
        dir.write("top/sibling/keep", std::string(4000, 'k'));
        decoyDir.write("decoy/decoy-secret", std::string(9000, 'd'));
        decoyDir.write("decoy/inner/decoy-inner", std::string(9000, 'd'));
        decoyDir.write("decoy/sibling/decoy-sibling", std::string(9000, 'd'));
        const std::string top = dir.file("top");
        const std::string victim = c.swapTop ? top : dir.file("top/inner");
        const std::string decoy = decoyDir.file("decoy");

        auto gate = OpenGate::make();
        GateRelease release{gate};
        gate->openAll();
        std::atomic<bool> swapped{false};
        gate->onPass([&](const WorkItem& item) {
            const bool trigger = c.swapTop ? item.path.rfind(top + "/", 0) == 0 && item.depth == 2
                                           : item.path == victim;
            if (!trigger || swapped.exchange(true)) return;
            ASSERT_EQ(::rename(victim.c_str(), dir.file("moved-away").c_str()), 0);
            if (c.link) {
                ASSERT_EQ(::symlink(decoy.c_str(), victim.c_str()), 0);
            }
            else ASSERT_EQ(::rename(decoy.c_str(), victim.c_str()), 0);
        });
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(1);
        scanner.overrideDescriptorLimit(c.descriptorLimit);
        scanner.setBeforeOpen(gate->hook());
        auto store = newStore(dir.path());
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        ASSERT_TRUE(scanner.scan(dir.path(), store, options)) << c.name;
        ASSERT_TRUE(swapped) << c.name;

        store->inspectTree([&](const ScanTree& t) {
            std::string scratch;
            for (NodeID id = 0; id < t.nodeCount(); ++id) {
                const auto name = t.nameView(id, scratch);
                EXPECT_EQ(name.find("decoy"), std::string_view::npos) << c.name << ": " << name;
            }
            EXPECT_EQ(t.nodeID("top/inner/own", dir.path()).has_value(), c.innerRead) << c.name;
        });
        EXPECT_EQ(options.ticker->snapshot().unreadableCount, c.unreadable) << c.name;
        EXPECT_EQ(flagged(*store, "top/inner", dir.path()), c.unreadable > 0) << c.name;
        // What was not read is in the coverage, as a folder on a failing
        // disk is, so the map's missing space is accounted for.
        const auto skipped = store->skippedItems();
        EXPECT_EQ(skipped.size(), static_cast<std::size_t>(c.unreadable)) << c.name;
        for (const auto& item : skipped) EXPECT_EQ(item.reason, PermissionDenialReason::volumeUnavailable) << c.name;
        if (!c.swapTop && c.link) {
            // The name holds a link now: the map holds that link as it is.
            store->inspectTree([&](const ScanTree& t) {
                const auto inner = t.nodeID("top/inner", dir.path());
                ASSERT_TRUE(inner.has_value()) << c.name;
                EXPECT_EQ(t.type(*inner), ScanNodeType::file) << c.name;
            });
        }
    }
}

TEST(TraversalScanner, AFolderThatVanishedBeforeItsReadingIsSimplyAbsent)
{
    TempDir dir;
    dir.write("gone/a", "a");
    dir.write("kept/b", "b");
    auto gate = OpenGate::make();
    GateRelease release{gate};
    gate->openAll();
    const std::string gone = dir.file("gone");
    gate->onPass([&](const WorkItem& item) {
        if (item.path == gone) std::filesystem::remove_all(gone);
    });
    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    scanner.setBeforeOpen(gate->hook());
    auto store = newStore(dir.path());
    TraversalScanner::PassOptions options;
    options.ticker = std::make_shared<ScanTicker>();
    ASSERT_TRUE(scanner.scan(dir.path(), store, options));
    EXPECT_FALSE(flagged(*store, "gone", dir.path()));
    EXPECT_EQ(options.ticker->snapshot().unreadableCount, 0);
    EXPECT_TRUE(store->skippedItems().empty());
    EXPECT_TRUE(nodeAt(*store, "kept/b", dir.path()).has_value());
}

// du's move-while-traversing case: fifty chains T/U/3/a/b/c/N/x/y/f, each
// ending in a file, and a file beside them; when the scan opens chain 14, T
// moves into d2, which is read only after that. The moved folder is met at
// its old name (its chains go on from the descriptors the pass holds, or are
// reached again by name and are gone) and at its new one: the map holds it
// once, where it is now, and the coverage says it moved.
TEST(TraversalScanner, AFolderMovedDuringTheScanIsCountedOnceWhereItIsNow)
{
    for (const int limit : {64, 0}) {
        SCOPED_TRACE("descriptor limit " + std::to_string(limit));
        TempDir dir;
        dir.write("top", std::string(4096, 't'));
        dir.mkdir("d2");
        for (int n = 1; n <= 50; ++n) dir.write("T/U/3/a/b/c/" + std::to_string(n) + "/x/y/f", std::string(4096, 'f'));
        const std::string chain14 = dir.file("T/U/3/a/b/c/14");
        const std::string d2 = dir.file("d2");

        std::mutex mutex;
        std::condition_variable changed;
        bool moved = false;
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(4);
        scanner.overrideDescriptorLimit(limit);
        scanner.setBeforeOpen([&](const WorkItem& item) {
            if (item.path == chain14) {
                std::lock_guard lock(mutex);
                if (!moved) moved = ::rename(dir.file("T").c_str(), dir.file("d2/T").c_str()) == 0;
                changed.notify_all();
            } else if (item.path == d2) {
                // d2 is listed once T is in it.
                std::unique_lock lock(mutex);
                changed.wait_for(lock, brackwyn::testing::kDeadline, [&] { return moved; });
            }
        });
        auto store = newStore(dir.path());
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        ASSERT_TRUE(scanner.scan(dir.path(), store, options));
        ASSERT_TRUE(moved);

        const Expected now = walk(dir.path());
        ASSERT_EQ(now.files, 51);
        EXPECT_EQ(store->rootFileCount(), 51);
        EXPECT_EQ(store->rootTotalBytes(), now.bytes);
        store->inspectTree([&](const ScanTree& t) {
            EXPECT_EQ(t.liveCount(), 1 + now.files + now.folders);
            EXPECT_FALSE(t.nodeID("T", dir.path()).has_value());
            for (int n = 1; n <= 50; ++n)
                EXPECT_TRUE(t.nodeID("d2/T/U/3/a/b/c/" + std::to_string(n) + "/x/y/f", dir.path()).has_value()) << n;
            EXPECT_TRUE(t.isStructurallyValid());
        });
        EXPECT_EQ(store->movedFolders(), (std::vector<MovedFolder>{{dir.file("T"), dir.file("d2/T")}}));
        EXPECT_EQ(options.ticker->snapshot().unreadableCount, 0);
        EXPECT_TRUE(store->skippedItems().empty());
    }
}

TEST(TraversalScanner, ARootThatIsNoFolderFailsThePass)
{
    TempDir dir;
    ASSERT_TRUE(brackwyn::testing::makeNonFolders(dir));
    struct Case {
        std::string path;
        TraversalError error;
    };
    const Case cases[] = {{dir.file("missing"), TraversalError::targetMissing},
                          {dir.file("plain"), TraversalError::targetNotAFolder},
                          {dir.file("fifo"), TraversalError::targetNotAFolder},  // and never blocks
                          {dir.file("alias"), TraversalError::targetNotAFolder}};
    for (const auto& c : cases) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        auto store = newStore(c.path);
        const auto result = scanner.scan(c.path, store, {});
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error(), c.error) << c.path;
        EXPECT_EQ(store->nodeCount(), 1) << c.path;
        EXPECT_EQ(store->version(), 0u) << c.path;  // nothing merged, nothing finalized
    }
}

TEST(TraversalScanner, ReadsAreJudgedByWhatFailed)
{
    using O = DirectoryReadOutcome;
    using R = PermissionDenialReason;
    struct Row {
        O outcome;
        int entryErrors;
        int entryError;
        FolderReadVerdict want;
    };
    const Row rows[] = {
        {O::ok(), 0, 0, {}},
        {O::crossesDevice(7), 0, 0, {}},
        {O::unreadable(ENOENT), 0, 0, {true, false, {}}},
        {O::unreadable(ENOTDIR), 0, 0, {true, false, {}}},
        {O::unreadable(EACCES), 0, 0, {false, true, R::posixDenied}},
        {O::unreadable(EPERM), 0, 0, {false, true, R::systemProtected}},
        {O::unreadable(EIO), 0, 0, {false, true, R::volumeUnavailable}},
        {O::unreadable(ENOTCONN), 0, 0, {false, true, R::volumeUnavailable}},
        // Not the folder its parent listed (or a folder on the way): it is
        // there but unread, so the coverage names it, as a failing disk.
        {O::unreadable(ELOOP), 0, 0, {false, true, R::volumeUnavailable}},
        {O::unreadable(ESTALE), 0, 0, {false, true, R::volumeUnavailable}},
        {O::partial(EIO), 0, 0, {false, true, R::volumeUnavailable}},
        {O::partial(ENOENT), 0, 0, {}},  // removed while it was read: what was read stays
        {O::ok(), 2, EACCES, {false, true, R::posixDenied}},
        // Every other failure leaves the folder unread too, and says so.
        {O::unreadable(EUCLEAN), 0, 0, {false, true, R::readFailed}},
        {O::unreadable(EOVERFLOW), 0, 0, {false, true, R::readFailed}},
        {O::unreadable(EINVAL), 0, 0, {false, true, R::readFailed}},
        {O::unreadable(ENOMEM), 0, 0, {false, true, R::readFailed}},
        {O::unreadable(EMFILE), 0, 0, {false, true, R::readFailed}},
        {O::unreadable(ENFILE), 0, 0, {false, true, R::readFailed}},
        {O::partial(EUCLEAN), 0, 0, {false, true, R::readFailed}},
        {O::ok(), 1, EOVERFLOW, {false, true, R::readFailed}},
        {O::ok(), 1, 0, {false, true, R::volumeUnavailable}},  // a record that failed validation
        {O::skippedByPolicy(SkipReason::needsFullDiskAccess), 0, 0, {false, true, R::needsFullDiskAccess}},
        {O::skippedByPolicy(SkipReason::backgroundSuppressed), 0, 0, {false, false, R::backgroundSuppressed}},
        {O::skippedByPolicy(SkipReason::other), 0, 0, {}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const FolderReadVerdict verdict = FolderReadVerdict::of(r.outcome, r.entryErrors, r.entryError, "/home/a");
        EXPECT_EQ(verdict, r.want) << "row " << i;
        // A folder counted unreadable is always recorded as skipped.
        if (verdict.unreadable) EXPECT_TRUE(verdict.skipReason.has_value()) << "row " << i;
    }
}

TEST(TraversalScanner, ListedBytesStopAtTheLargestTotal)
{
    DirectoryListing listing;
    DirectoryFileItem f;
    f.allocatedSize = 1'000'000'000'000'000'000;  // the largest size a record may carry
    for (int i = 0; i < 10; ++i) listing.files.push_back(f);
    EXPECT_EQ(TraversalScanner::listedBytes(listing), std::numeric_limits<std::int64_t>::max());
    listing.files.resize(2);
    EXPECT_EQ(TraversalScanner::listedBytes(listing), 2'000'000'000'000'000'000);
}

TEST(TraversalScanner, WorkersRunAtTheirSchedulingClass)
{
    TempDir dir;
    dir.write("a/f", "x");
    const auto base = platform::ThreadPriority::currentThread();
    ASSERT_TRUE(base);
    struct Row {
        SchedulingClass qos;
        int nice;
        platform::ThreadPriority::IoClass io;
    };
    using platform::ThreadPriority::IoClass;
    const Row rows[] = {{SchedulingClass::userInitiated, base->nice, base->ioClass},
                        {SchedulingClass::utility, std::min(base->nice + 10, 19), IoClass::bestEffort},
                        {SchedulingClass::background, 19, IoClass::idle}};
    for (const auto& r : rows) {
        std::mutex mutex;
        std::vector<platform::ThreadPriority::Current> seen;
        TraversalScanner scanner(ScanTargetType::singleFolder, r.qos);
        scanner.setBeforeOpen([&](const WorkItem&) {
            const auto now = platform::ThreadPriority::currentThread();
            std::lock_guard lock(mutex);
            if (now) seen.push_back(*now);
        });
        ASSERT_TRUE(scanner.scan(dir.path(), newStore(dir.path()), {}));
        ASSERT_FALSE(seen.empty());
        for (const auto& s : seen) {
            EXPECT_EQ(s.nice, r.nice) << static_cast<int>(r.qos);
            EXPECT_EQ(s.ioClass, r.io) << static_cast<int>(r.qos);
        }
    }
}

TEST(TraversalScanner, CancellingTakesNoFurtherFolderAndKeepsWhatWasMerged)
{
    TempDir dir;
    for (int i = 0; i < 20; ++i) dir.write("d" + std::to_string(i) + "/sub/f", std::string(1000, 'x'));
    auto gate = OpenGate::make();
    GateRelease release{gate};
    TraversalScanner scanner(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    scanner.overrideWorkerCount(2);
    scanner.setBeforeOpen(gate->hook());
    auto store = newStore(dir.path());
    std::stop_source stop;

    std::expected<std::shared_ptr<ScanStore>, TraversalError> result;
    std::thread pass([&] { result = scanner.scan(dir.path(), store, {}, stop.get_token()); });
    // The root and three folders below it are read; the next two wait at
    // the door when the pass is cancelled.
    gate->allow(4);
    ASSERT_TRUE(gate->waitForPassed(4));
    ASSERT_TRUE(gate->waitForWaiting(2));
    stop.request_stop();
    gate->openAll();
    pass.join();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), TraversalError::cancelled);
    // The two held at the door were taken before the cancellation; nothing
    // was taken after it.
    const auto passed = gate->passed();
    EXPECT_EQ(passed.size(), 6u);
    // Every folder read before the cancellation is in the tree, with its
    // contents; the folders let through after it were not read.
    store->inspectTree([&](const ScanTree& t) {
        EXPECT_EQ(t.liveChildCount(rootID), 20);
        int read = 0;
        for (std::size_t i = 1; i < 4; ++i) {
            const auto id = t.nodeID(passed[i], dir.path());
            ASSERT_TRUE(id);
            if (t.firstChild(*id) != noneID) ++read;
        }
        EXPECT_EQ(read, 3);
        for (std::size_t i = 4; i < passed.size(); ++i) {
            const auto id = t.nodeID(passed[i], dir.path());
            ASSERT_TRUE(id);
            EXPECT_EQ(t.firstChild(*id), noneID) << passed[i];
        }
    });
}

// Two folders of links to the same files (as `cp -al` makes them), read by
// eight workers: which folder counts the shared bytes must not depend on
// which worker met a link first.
TEST(TraversalScanner, TwinTreesOfHardLinksGiveTheSameTotalsOnEveryScan)
{
    TempDir dir;
    for (int d = 0; d < 6; ++d) {
        for (int f = 0; f < 12; ++f) {
            const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f);
            dir.write("twin-b/" + name, std::string(4096 * (1 + f), 'x'));
        }
    }
    for (int d = 0; d < 6; ++d) {
        dir.mkdir("twin-a/d" + std::to_string(d));
        for (int f = 0; f < 12; ++f) {
            const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f);
            ASSERT_EQ(::link(dir.file("twin-b/" + name).c_str(), dir.file("twin-a/" + name).c_str()), 0);
        }
    }
    const Expected want = walk(dir.path());

    std::optional<std::map<std::string, std::int64_t>> first;
    for (int round = 0; round < 10; ++round) {
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(8);
        auto store = newStore(dir.path());
        ASSERT_TRUE(scanner.scan(dir.path(), store, {}));
        std::map<std::string, std::int64_t> totals;
        store->inspectTree([&](const ScanTree& tree) {
            tree.walkPreorder(rootID, [&](NodeID id) {
                const std::string path = *tree.path(id, "");
                totals[path] = tree.total(id);
                if (tree.type(id) == ScanNodeType::file) {
                    // The link under twin-a sorts first and carries the bytes.
                    const bool owner = path.starts_with("/twin-a/");
                    EXPECT_EQ(tree.rawSize(id) != 0, owner) << path;
                    EXPECT_EQ(tree.flags(id).contains(ScanNodeFlags::hardLinkDuplicate), !owner) << path;
                    EXPECT_TRUE(tree.hardLink(id).has_value()) << path;
                }
                return true;
            });
        });
        EXPECT_EQ(totals.at("/twin-a"), want.bytes);
        EXPECT_EQ(totals.at("/twin-b"), 0);
        if (!first) first = totals;
        else EXPECT_EQ(totals, *first) << "round " << round;
    }
}
