#include "scan/engine/TraversalScanner.h"

#include "scan/engine/ScanWorkerPool.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

using namespace brackwyn;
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
    listing.directories.push_back(DirectorySubdirItem{"usr", 0, {}, 0, 10, false, false, false});
    listing.directories.push_back(DirectorySubdirItem{"home", 0, {}, 0, 11, false, true, false});
    listing.directories.push_back(DirectorySubdirItem{"proc", 0, {}, 0, 12, true, false, false});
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
    DirectoryListing gone;
    gone.outcome = DirectoryReadOutcome::unreadable(ENOENT);
    EXPECT_TRUE(TraversalScanner::mergeListing(tree, items[1], gone).empty());
    EXPECT_FALSE(tree.flags(items[1].nodeID).contains(ScanNodeFlags::accessDenied));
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

TEST(TraversalScanner, AnUnreadableFolderIsRecordedOnceAndFlagged)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.write("open/a", std::string(8000, 'a'));
    dir.write("secret/hidden", std::string(8000, 's'));
    ASSERT_EQ(::chmod(dir.file("secret").c_str(), 0700), 0);
    const std::string root = dir.path();

    const auto result = brackwyn::testing::runInChild([&]() -> std::string {
        // A pool of the child's own: the parent's threads do not exist here.
        ScanWorkerPool pool(4);
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.setPool(&pool);
        auto store = newStore(root);
        TraversalScanner::PassOptions options;
        options.ticker = std::make_shared<ScanTicker>();
        if (!scanner.scan(root, store, options)) return "pass failed";
        const auto skipped = store->skippedItems();
        if (skipped.size() != 1) return "expected one skipped item, got " + std::to_string(skipped.size());
        if (skipped[0].path != root + "/secret") return "wrong path " + skipped[0].path;
        if (skipped[0].reason != PermissionDenialReason::posixDenied) return "wrong reason";
        if (options.ticker->snapshot().unreadableCount != 1) return "unreadable counter";
        const bool flagged = store->inspectTree([&](const ScanTree& t) {
            const auto id = t.nodeID("secret", root);
            return id && t.flags(*id).contains(ScanNodeFlags::accessDenied) && t.firstChild(*id) == noneID;
        });
        if (!flagged) return "secret not flagged";
        if (store->rootFileCount() != 1) return "expected the one readable file";

        // A root that cannot be opened: one item, flag on node 0, only the root.
        auto rootStore = newStore(root + "/secret");
        if (!scanner.scan(root + "/secret", rootStore, options)) return "root pass failed";
        const auto rootSkipped = rootStore->skippedItems();
        if (rootSkipped.size() != 1 || rootSkipped[0].reason != PermissionDenialReason::posixDenied)
            return "root skip";
        const bool rootOnly = rootStore->inspectTree([](const ScanTree& t) {
            return t.nodeCount() == 1 && t.flags(rootID).contains(ScanNodeFlags::accessDenied);
        });
        if (!rootOnly) return "root not flagged alone";
        return {};
    }, true);
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(TraversalScanner, CancellationKeepsWhatWasMerged)
{
    TempDir dir;
    for (int i = 0; i < 300; ++i) dir.write("d" + std::to_string(i) + "/sub/f", "x");
    TraversalScanner scanner(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    scanner.overrideWorkerCount(4);

    // Cancelled before it starts: the pass fails and the tree holds the root.
    {
        std::stop_source stop;
        stop.request_stop();
        auto store = newStore(dir.path());
        auto result = scanner.scan(dir.path(), store, {}, stop.get_token());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), TraversalError::cancelled);
        EXPECT_LE(store->nodeCount(), 1 + 300);
    }
    // Cancelled from another thread while it runs: it ends either way and
    // every merged folder stays.
    {
        std::stop_source stop;
        auto store = newStore(dir.path());
        std::thread canceller([&] {
            while (store->version() < 5) std::this_thread::yield();
            stop.request_stop();
        });
        auto result = scanner.scan(dir.path(), store, {}, stop.get_token());
        canceller.join();
        EXPECT_GE(store->nodeCount(), 1 + 300);
        if (!result) {
            EXPECT_FALSE(store->isComplete());
        }
    }
}
