// Complete maps kept current in place: live batches, lost and unwatchable
// changes, finding the map that holds a path, removals after a cleanup, the
// search of a changed map, restored maps, projections with the hidden-space
// figures, expanded rows, folder refreshes and the resident-map rules. The
// maps are real folder trees in temporary directories, read by the engine's
// traversal; scans run through the scripted engine and every delay through
// the manual scheduler.

#include "SessionTestSupport.h"

#include "changes/UpdaterTestSupport.h"
#include "support/AllocatedBytes.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <limits>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

Date seconds(std::int64_t s)
{
    return Date(std::chrono::seconds(s));
}

// The header a save of `store` would have written.
TreeFileHeader headerOf(const ScanStore& store, Date savedAt)
{
    TreeFileHeader header;
    header.generation = 4;
    header.rootPath = store.rootPath();
    header.totalAllocatedBytes = static_cast<std::uint64_t>(store.rootTotalBytes());
    header.fileCount = static_cast<std::uint64_t>(store.rootFileCount());
    header.directoryCount = 3;
    header.unreadableCount = 3;
    header.fullScanDurationMs = 12'500;
    header.lastFSEventID = store.appliedEventID();
    header.lastUpdatedAt = std::chrono::duration<double>(savedAt.time_since_epoch()).count();
    return header;
}

}  // namespace

class LiveMapsTest : public SessionTest {
protected:
    void SetUp() override
    {
        tree.write("a/one.bin", std::string(8192, 'a'));
        tree.write("a/b/two.bin", std::string(4096, 'b'));
        tree.write("c/three.bin", std::string(4096, 'c'));
        other.write("x/four.bin", std::string(4096, 'd'));
        coordinator = std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(data.file("data"), dataClock),
                                                               persistenceEnvironment());
        persistence = coordinator.get();
        session = make();
    }
    void TearDown() override { session.reset(); }

    PersistenceEnvironment persistenceEnvironment()
    {
        PersistenceEnvironment e;
        e.clock = &dataClock;
        return e;
    }

    Date now() const { return scheduler.clock().now(); }

    // This Computer's map, restored from a save of the real tree made
    // `age` ago.
    std::shared_ptr<ScanStore> restoreThisComputer(std::chrono::seconds age = std::chrono::hours(10))
    {
        auto store = scanFolder(tree.path());
        session->installRestoredMap(store, headerOf(*store, now() - age), false);
        settle();
        return store;
    }

    // A folder map of `dir` through a scripted run whose store the real
    // traversal fills, completed `age` ago.
    std::shared_ptr<ScanStore> scanFolderMap(const std::string& dir, std::chrono::seconds age = std::chrono::hours(0))
    {
        const ScanTarget target = ScanTarget::folder(dir);
        session->startScan(target);
        const auto& run = engine->last();
        TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        scanner.overrideWorkerCount(2);
        EXPECT_TRUE(scanner.scan(dir, run.store, {}).has_value());
        ScanSummary summary;
        summary.target = target;
        summary.store = run.store;
        summary.rootNode = DiskNode::item(dir, target.displayName());
        summary.totalBytes = run.store->rootTotalBytes();
        summary.fileCount = run.store->rootFileCount();
        summary.elapsedSeconds = 7.5;
        summary.unreadableCount = 2;
        summary.eventID = platform::ChangeHistory::currentEventID();
        summary.timestamp = now() - age;
        run.stream->send(ScanEvent{ScanEvent::Finished{summary}});
        run.stream->finish();
        settle();
        return run.store;
    }

    std::vector<Change> updatesOf(const std::vector<Change>& all)
    {
        std::vector<Change> out;
        for (const auto& c : all)
            if (c.second == TargetDataChange::updated) out.push_back(c);
        return out;
    }

    TempDir tree;
    TempDir other;
    TempDir data;
    platform::ManualClock dataClock;
    std::unique_ptr<PersistenceCoordinator> coordinator;
};

// --- live batches ------------------------------------------------------------------

TEST_F(LiveMapsTest, ABatchForThisComputerRebuildsTheSummaryKeepingTheScansFiguresAndSchedulesOneSave)
{
    auto store = restoreThisComputer();
    takeChanges();
    tree.write("a/new.bin", std::string(16384, 'n'));
    tree.write("c/also.bin", std::string(4096, 'n'));

    ASSERT_TRUE(await(session->applyLiveBatch(thisMac, {tree.file("a")}, {}, 900)));
    const auto state = session->state(thisMac);
    const auto& summary = state->completeSummary;
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->eventID, 900u);
    EXPECT_EQ(summary->timestamp, now());
    EXPECT_EQ(summary->fileCount, 4);
    EXPECT_EQ(summary->elapsedSeconds, 12.5);  // the builder's 0 replaced by the scan's
    EXPECT_EQ(summary->unreadableCount, 3);
    ASSERT_TRUE(session->summary());
    EXPECT_EQ(session->summary()->fileCount, 4);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{thisMac, TargetDataChange::updated}}));
    EXPECT_TRUE(session->hasDebouncedCommit());

    // A second batch moves the same delayed save on: one save follows, once
    // the quiet interval since the restore (the saved file holds the map as
    // restored) has passed.
    ASSERT_TRUE(await(session->applyLiveBatch(thisMac, {tree.file("c")}, {}, 901)));
    EXPECT_EQ(session->state(thisMac)->completeSummary->fileCount, 5);
    EXPECT_EQ(session->persistedGeneration(), 4u);
    scheduler.advance(ScanSession::quietSaveInterval - 1s);
    EXPECT_TRUE(session->hasDebouncedCommit());
    scheduler.advance(1s);
    EXPECT_FALSE(session->hasDebouncedCommit());
    session->waitForPendingSaves().get();
    EXPECT_EQ(session->persistedGeneration(), 5u);
    EXPECT_EQ(store->appliedEventID(), 901u);
}

TEST_F(LiveMapsTest, ABatchForAFolderMapIsAppliedButNeverSaved)
{
    const ScanTarget folder = ScanTarget::folder(other.path());
    scanFolderMap(other.path());
    takeChanges();
    other.write("x/five.bin", std::string(4096, 'e'));

    ASSERT_TRUE(await(session->applyLiveBatch(folder, {other.file("x")}, {}, 55)));
    EXPECT_EQ(session->state(folder)->completeSummary->fileCount, 2);
    EXPECT_EQ(session->state(folder)->completeSummary->elapsedSeconds, 7.5);
    EXPECT_EQ(session->state(folder)->completeSummary->unreadableCount, 2);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{folder, TargetDataChange::updated}}));
    EXPECT_FALSE(session->hasDebouncedCommit());
}

TEST_F(LiveMapsTest, ABatchDuringARescanOfItsTargetIsDropped)
{
    const ScanTarget folder = ScanTarget::folder(other.path());
    auto store = scanFolderMap(other.path());
    session->startScan(folder);
    takeChanges();
    other.write("x/five.bin", "e");
    const std::uint64_t version = store->version();

    ASSERT_TRUE(await(session->applyLiveBatch(folder, {other.file("x")}, {}, 55)));
    EXPECT_EQ(store->version(), version);
    EXPECT_EQ(store->appliedEventID() == 55u, false);
    EXPECT_TRUE(takeChanges().empty());
}

TEST_F(LiveMapsTest, AFailedBatchAsksForTheRescanWithTheSentenceAndChangesNothingVisible)
{
    const ScanTarget folder = ScanTarget::folder(other.path());
    scanFolderMap(other.path(), std::chrono::hours(24 * 10));
    takeChanges();
    session->blockAutomaticScans();  // so the request raises the notice
    // More folders than the updater takes at once: it refuses.
    PathSet many;
    for (int i = 0; i < 150'000; ++i) many.insert(other.path() + "/gone" + std::to_string(i));
    const std::size_t runs = engine->runs.size();

    ASSERT_TRUE(await(session->applyLiveBatch(folder, many, {other.file("x")}, 56)));
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_TRUE(session->needsUserScan());
    EXPECT_EQ(session->needsUserScanReason(), "Some file changes couldn't be applied to the map.");
    EXPECT_EQ(session->needsUserScanTarget(), folder);
    EXPECT_EQ(engine->runs.size(), runs);
}

// The kernel's queue of notifications overflows beside an open This Computer
// map while changes go on that no notification tells of: a file grown in
// place, a new folder, a removed file. The catch-up in the background makes
// the map what a fresh scan finds, without a rescan or a notice, asks for
// the map's save, and the map is watched again, new folder included.
TEST_F(LiveMapsTest, AfterLostNotificationsTheCatchUpMakesTheMapWhatAFreshScanFinds)
{
    const std::int64_t queued = [] {
        std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
        std::int64_t n = 0;
        in >> n;
        return n;
    }();
    if (queued <= 0 || queued > 65536) GTEST_SKIP() << "the kernel queue is too long to fill here (" << queued << ")";
    (void)coordinator->restoreAtLaunch().get();  // this launch takes the data folder
    auto store = restoreThisComputer();
    session->startMonitoring(thisMac);
    monitor->queue().sync([] {});  // the watches are in place
    ASSERT_TRUE(monitor->status().isRunning);
    settle();

    // The monitor's queue is held while more changes happen than the kernel
    // keeps for it; the changes start only once the hold runs.
    std::mutex gate;
    std::unique_lock hold(gate);
    std::promise<void> holding;
    monitor->queue().async([&] {
        holding.set_value();
        std::lock_guard wait(gate);
    });
    holding.get_future().wait();
    for (std::int64_t i = 0; i <= queued; ++i) tree.write("c/f" + std::to_string(i), "");
    appendBytes(tree.file("a/one.bin"), MiB);
    tree.write("a/b/new/deep.bin", std::string(20000, 'd'));
    ASSERT_EQ(::unlink(tree.file("c/three.bin").c_str()), 0);
    hold.unlock();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return session->overflowCatchUps().ended == 1;
        },
        60'000));
    EXPECT_TRUE(session->overflowCatchUps().lastCaughtUp);
    EXPECT_GT(session->overflowCatchUps().lastSeconds, 0);
    expectSameAsFreshScan(*store, tree.path());
    EXPECT_TRUE(engine->runs.empty()) << "no rescan";
    EXPECT_FALSE(session->needsUserScan());
    EXPECT_FALSE(session->hasDeferredNotice());
    EXPECT_TRUE(session->hasDebouncedCommit());

    // Watched again, the new folder too.
    tree.write("a/b/new/later.bin", std::string(8192, 'l'));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return store->inspectTree([&](const ScanTree& t) {
                return t.nodeID(tree.file("a/b/new/later.bin"), tree.path()).has_value();
            });
        },
        20'000));
}

// Where the catch-up cannot run (the map's root is gone), the road before
// it: the automatic rescan, or the notice once the launch used it.
TEST_F(LiveMapsTest, LostNotificationsTheCatchUpCannotReadStartTheAutomaticRescan)
{
    const ScanTarget folder = ScanTarget::folder(other.path());
    scanFolderMap(other.path());
    ASSERT_EQ(session->monitoredTarget(), folder);
    const std::size_t runs = engine->runs.size();
    monitor->queue().sync([] {});  // the watches are set up
    const std::string away = other.path() + ".away";
    ASSERT_EQ(::rename(other.path().c_str(), away.c_str()), 0);

    monitor->queue().sync([&] {
        monitor->handleEvents({{other.path(), platform::ChangeHistory::EventFlags::kernelDropped, 1}});
    });
    const bool ended = QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return session->overflowCatchUps().ended == 1;
        },
        10'000);
    ASSERT_EQ(::rename(away.c_str(), other.path().c_str()), 0);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(session->overflowCatchUps().lastCaughtUp);
    ASSERT_EQ(engine->runs.size(), runs + 1);
    EXPECT_EQ(engine->last().target, folder);
    EXPECT_TRUE(session->isRunning(folder));
    EXPECT_EQ(session->autoScanPolicy().automaticScansStarted, 1);
}

TEST_F(LiveMapsTest, AMapTooLargeToWatchHoldsItsNoticeBackAndStartsNoRescan)
{
    LiveChangeMonitorEnvironment environment;
    environment.watchLimit = 2;  // one folder of the budget: the map has two
    monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-small-monitor"),
                                                  std::vector<std::string>{}, 1.0, 2.0, environment);
    session = make();
    const ScanTarget folder = ScanTarget::folder(other.path());
    scanFolderMap(other.path(), std::chrono::hours(1));
    const std::size_t runs = engine->runs.size();

    ASSERT_TRUE(QTest::qWaitFor([&] { return session->hasDeferredNotice(); }, 10'000));
    EXPECT_EQ(session->deferredNoticeTarget(), folder);
    EXPECT_FALSE(session->needsUserScan());
    EXPECT_EQ(engine->runs.size(), runs);
    // Shown once the map is old enough.
    scheduler.advance(std::chrono::hours(71));
    EXPECT_TRUE(session->needsUserScan());
    EXPECT_EQ(session->needsUserScanReason(), std::string(ScanSession::liveUnavailableReason));
}

TEST_F(LiveMapsTest, LiveMonitoringSwitchedOffStartsNothing)
{
    liveMonitoring = false;
    session = make();
    scanFolderMap(other.path());
    EXPECT_FALSE(session->monitoredTarget().has_value());
}

// --- finding the map that holds a path ------------------------------------------------

TEST_F(SessionTest, MapContainingPrefersThisComputerThenTheLongestRoot)
{
    auto finishFolder = [&](const std::string& path) {
        session->startScan(ScanTarget::folder(path));
        engine->last().finish();
        settle();
    };
    finishFolder("/Users/me");
    finishFolder("/Users/me/Projects");

    struct Case {
        std::string path;
        std::optional<std::string> root;
    };
    const std::vector<Case> onlyFolders{
        {"/Users/me/Projects/app", "/Users/me/Projects"},
        {"/Users/me/Projects", "/Users/me/Projects"},
        {"/Users/me/", "/Users/me"},
        {"/Users/me/notes", "/Users/me"},
        {"/Users/meg/file", std::nullopt},
        {"/Users", std::nullopt},
    };
    for (const auto& c : onlyFolders) {
        const auto found = session->mapContaining(c.path);
        ASSERT_EQ(found.has_value(), c.root.has_value()) << c.path;
        if (found) {
            EXPECT_EQ(found->second->rootPath(), *c.root) << c.path;
        }
    }

    session->startScan(thisMac);
    engine->last().finish();
    settle();
    for (const std::string path : {"/Users/me/Projects/app", "/Users/meg/file", "/"}) {
        const auto found = session->mapContaining(path);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->first, thisMac) << path;
    }
}

// --- removals --------------------------------------------------------------------------

TEST(AffectedTargets, OnlyAbsolutePathsStrictlyInsideEachMap)
{
    TempDir dir;
    dir.write("Projects/build/out.o", "o");
    dir.write("Projects/src/main.c", "c");
    dir.write("Projectsold/x", "x");
    dir.write("me/cache/blob", "b");
    const ScanTarget folder = ScanTarget::folder(dir.file("Projects"));
    const ScanTarget computer = ScanTarget::thisMac();

    struct Case {
        std::string name;
        std::vector<std::string> paths;
        bool removesFromProjects;
        bool removesFromComputer;
    };
    const std::string root = dir.path();
    const std::vector<Case> cases{
        {"a folder inside the map", {root + "/Projects/build"}, true, true},
        {"the data volume's prefix is dropped", {"/System/Volumes/Data" + root + "/me/cache"}, false, true},
        {"a step up", {root + "/Projects/../me/cache"}, false, false},
        {"not absolute", {"Projects/build"}, false, false},
        {"a longer name with the root as prefix", {root + "/Projectsold/x"}, false, true},
        {"the map's own root stays", {root + "/Projects", root + "/Projects/"}, false, true},
        {"every path is tried", {root + "/Projects/build", root + "/Projects/src/main.c"}, true, true},
        {"nothing", {}, false, false},
    };
    for (const auto& c : cases) {
        auto projects = scanFolder(dir.file("Projects"));
        auto whole = scanFolder(root);
        const auto affected = ScanSession::affectedTargets(c.paths, {{computer, whole}, {folder, projects}},
                                                           platform::ChangeHistory::Layout::classicDesktop);
        std::vector<ScanTarget> targets;
        for (const auto& [t, s] : affected) targets.push_back(t);
        std::vector<ScanTarget> expected;
        if (c.removesFromComputer) expected.push_back(computer);
        if (c.removesFromProjects) expected.push_back(folder);
        EXPECT_EQ(targets, expected) << c.name;
        if (c.name == "every path is tried") {
            EXPECT_EQ(contents(*projects).count("/src/main.c"), 0u);
        }
        if (c.name == "the map's own root stays") {
            EXPECT_EQ(contents(*projects).size(), 4u);
        }
    }
}

TEST_F(LiveMapsTest, RemovingFromThisComputerRecordsTheBaselineBeforeTheSave)
{
    auto store = restoreThisComputer();
    takeChanges();
    ASSERT_TRUE(await(session->applyRemovals({tree.file("a/b")})));
    EXPECT_EQ(contents(*store).count("/a/b"), 0u);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{thisMac, TargetDataChange::removed}}));
    ASSERT_TRUE(session->mapBaseline());
    EXPECT_EQ(session->mapBaseline()->bytes, store->rootTotalBytes());
    EXPECT_EQ(session->state(thisMac)->completeSummary->totalBytes, store->rootTotalBytes());
    EXPECT_TRUE(session->hasDebouncedCommit());
    // The save that follows is not refused for the bytes removed.
    scheduler.advance(30s);
    session->waitForPendingSaves().get();
    EXPECT_EQ(session->persistedGeneration(), 5u);
    EXPECT_FALSE(session->needsUserScan());
}

// Right after This Computer's map was written (here: restored from its
// save), what the person did is written after the debounce alone; an outside
// change waits until the quiet interval has passed since that write.
TEST_F(LiveMapsTest, ThePersonsOwnChangesAreWrittenAfterTheDebounceOutsideOnesAfterTheQuietInterval)
{
    struct Road {
        const char* name;
        std::function<bool()> change;
        std::chrono::seconds writtenAfter;
    };
    std::uint64_t event = 900;
    const std::vector<Road> roads{
        {"an outside change",
         [&] {
             tree.write("c/outside.bin", std::string(4096, 'o'));
             return await(session->applyLiveBatch(thisMac, {tree.file("c")}, {}, ++event)).has_value();
         },
         ScanSession::quietSaveInterval},
        {"a removal", [&] { return await(session->applyRemovals({tree.file("a/b")})).has_value(); }, 30s},
        {"a re-measured folder",
         [&] {
             tree.write("c/measured.bin", std::string(4096, 'm'));
             return await(session->refreshFolder(tree.file("c"))).value_or(false);
         },
         30s},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        restoreThisComputer();
        const std::uint64_t written = session->persistedGeneration();
        ASSERT_TRUE(road.change());
        ASSERT_TRUE(session->hasDebouncedCommit());
        scheduler.advance(road.writtenAfter - 1s);
        EXPECT_EQ(session->persistedGeneration(), written);
        scheduler.advance(1s);
        EXPECT_EQ(session->persistedGeneration(), written + 1);
        EXPECT_FALSE(session->hasDebouncedCommit());
        session->waitForPendingSaves().get();
    }
}

TEST_F(LiveMapsTest, RemovingFromAMapBeingRescannedCorrectsBothAndTellsOnce)
{
    const ScanTarget folder = ScanTarget::folder(other.path());
    auto complete = scanFolderMap(other.path());
    session->startScan(folder);
    auto growing = engine->last().store;
    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    ASSERT_TRUE(scanner.scan(other.path(), growing, {}).has_value());
    takeChanges();

    ASSERT_TRUE(await(session->applyRemovals({other.file("x/four.bin")})));
    EXPECT_EQ(contents(*complete).count("/x/four.bin"), 0u);
    EXPECT_EQ(contents(*growing).count("/x/four.bin"), 0u);
    EXPECT_EQ(session->state(folder)->completeSummary->fileCount, 0);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{folder, TargetDataChange::removed}}));
    EXPECT_FALSE(session->hasDebouncedCommit());
    EXPECT_FALSE(session->mapBaseline().has_value());
}

TEST_F(LiveMapsTest, RemovingWhatNoMapHoldsSendsNothing)
{
    restoreThisComputer();
    takeChanges();
    ASSERT_TRUE(await(session->applyRemovals({other.file("x/four.bin")})));
    ASSERT_TRUE(await(session->applyRemovals({})));
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_FALSE(session->hasDebouncedCommit());
}

// --- restored maps -----------------------------------------------------------------------

TEST_F(LiveMapsTest, ARestoredMapIsInstalledWithItsHeadersFiguresThenTheTreesOwn)
{
    auto store = std::make_shared<ScanStore>(ScanTree(16), 31, "/", false);
    TreeFileHeader header;
    header.generation = 9;
    header.totalAllocatedBytes = std::numeric_limits<std::uint64_t>::max();
    header.fileCount = std::numeric_limits<std::uint64_t>::max();
    header.directoryCount = 12;
    header.unreadableCount = 6;
    header.fullScanDurationMs = 4'250;
    header.lastFSEventID = 31;
    header.lastUpdatedAt = 1'699'000'000;
    session->installRestoredMap(store, header, true);

    EXPECT_TRUE(store->isComplete());
    EXPECT_EQ(session->persistedGeneration(), 9u);
    const auto state = session->state(thisMac);
    ASSERT_TRUE(state && state->completeSummary);
    const ScanSummary& summary = *state->completeSummary;
    EXPECT_EQ(summary.totalBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(summary.fileCount, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(summary.directoryCount, 12);
    EXPECT_EQ(summary.unreadableCount, 6);
    EXPECT_EQ(summary.elapsedSeconds, 4.25);
    EXPECT_EQ(summary.eventID, 31u);
    EXPECT_EQ(summary.timestamp, seconds(1'699'000'000));
    EXPECT_EQ(summary.rootNode.name(), "This Computer");
    EXPECT_EQ(state->previewPhase, PreviewPhase::complete);
    EXPECT_EQ(session->stage(), ScanStage::completed(seconds(1'699'000'000)));
    EXPECT_TRUE(session->autoScanPolicy().blockedByInterruption);
    EXPECT_EQ(session->mapBaseline(), (ScanSession::MapBaseline{std::numeric_limits<std::int64_t>::max(), {}}));
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{thisMac, TargetDataChange::restored}}));

    // Then the summary from the tree itself, keeping what only the scan knew.
    settle();
    const auto rebuilt = session->state(thisMac)->completeSummary;
    EXPECT_EQ(rebuilt->totalBytes, 0);
    EXPECT_EQ(rebuilt->unreadableCount, 6);
    EXPECT_EQ(rebuilt->elapsedSeconds, 4.25);

    // A lower generation later keeps the higher one.
    header.generation = 5;
    session->installRestoredMap(std::make_shared<ScanStore>(ScanTree(16), 31, "/", false), header, false);
    EXPECT_EQ(session->persistedGeneration(), 9u);
}

TEST_F(LiveMapsTest, RestoringWhileThisComputerIsScannedKeepsTheRunsStageAndStore)
{
    session->startScan(thisMac);
    auto growing = engine->last().store;
    takeChanges();
    auto restored = scanFolder(tree.path());
    session->installRestoredMap(restored, headerOf(*restored, now()), false);

    const auto state = session->state(thisMac);
    EXPECT_EQ(state->completeStore, restored);
    EXPECT_EQ(state->scanningStore, growing);
    EXPECT_EQ(state->previewPhase, PreviewPhase::preview);
    EXPECT_EQ(session->stage(), ScanStage::scanning(thisMac));
    EXPECT_FALSE(session->summary().has_value());
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{thisMac, TargetDataChange::restored}}));
}

TEST_F(LiveMapsTest, ACatchUpWithoutAMapFailsBeforeTheUpdaterRuns)
{
    const auto result = await(session->applyCatchUp({"/x"}, {}, 5, thisMac, 0, IncrementalUpdater()));
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(std::get<IncrementalUpdater::UpdateError>(result->error()).kind,
              IncrementalUpdater::UpdateError::Kind::rootMissing);
}

// --- projections, hidden space, rows and folder refreshes ------------------------------

TEST_F(LiveMapsTest, HiddenSpaceAtThisComputersRootOnlyAndOneUpdateWhenTheCapacityLands)
{
    std::atomic<int> reads{0};
    capacity = std::make_shared<VolumeCapacityCache>(
        "/", [&](const std::string&) {
            ++reads;
            return std::optional<VolumeCapacity>(VolumeCapacity(1'000'000'000, 400'000'000, std::nullopt));
        },
        60.0, scheduler.clock());
    session = make();
    auto store = restoreThisComputer();
    // The restore's own read runs on the volume queue, which settling does
    // not wait for; it is forgotten once it has landed, or it would land
    // after the forgetting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capacity->cached().has_value(); }, 10'000));
    capacity->invalidate();
    takeChanges();

    const ProjectionBudget budget = ProjectionBudget::treemap();
    std::vector<std::optional<FolderSnapshot>> got;
    auto want = [&](std::optional<FolderSnapshot> s) {
        got.push_back(std::move(s));
        return true;
    };
    EXPECT_FALSE(session->hiddenSpaceBreakdown(thisMac, store, tree.path()));
    EXPECT_TRUE(session->needsCapacityRefreshNotice());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->needsCapacityRefreshNotice(); }, 10'000));
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{thisMac, TargetDataChange::updated}}));

    const auto breakdown = session->hiddenSpaceBreakdown(thisMac, store, tree.path() + "/");
    ASSERT_TRUE(breakdown);
    EXPECT_EQ(breakdown->occupiedBytes, 600'000'000);
    EXPECT_EQ(breakdown->representedBytes, store->rootTotalBytes());
    EXPECT_EQ(breakdown->unreadableCount, 3);
    EXPECT_EQ(breakdown->localSnapshotCount, 0);

    const int before = reads.load();
    EXPECT_FALSE(session->hiddenSpaceBreakdown(thisMac, store, tree.file("a")));
    const ScanTarget folder = ScanTarget::folder(other.path());
    auto folderStore = scanFolderMap(other.path());
    EXPECT_FALSE(session->hiddenSpaceBreakdown(folder, folderStore, other.path()));
    settle();
    EXPECT_EQ(reads.load(), before);

    session->requestProjection(thisMac, tree.path(), budget, want);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 10'000));
    ASSERT_TRUE(got.back());
    EXPECT_EQ(session->snapshot(), got.back());
    EXPECT_EQ(session->projection(), got.back()->root);
    EXPECT_TRUE(got.back()->root.children() && std::ranges::any_of(*got.back()->root.children(), [](const DiskNode& n) {
                    return n.id() == HiddenSpaceBreakdown::nodeID;
                }));
}

TEST_F(LiveMapsTest, ProjectionsWithoutAMapOrUnwantedLeaveTheShownSnapshot)
{
    std::vector<std::optional<FolderSnapshot>> got;
    session->requestProjection(thisMac, "/", ProjectionBudget::treemap(), [&](std::optional<FolderSnapshot> s) {
        got.push_back(std::move(s));
        return true;
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0]);

    restoreThisComputer();
    bool answered = false;
    session->requestProjection(thisMac, tree.path(), ProjectionBudget::treemap(), [&](std::optional<FolderSnapshot>) {
        answered = true;
        return false;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10'000));
    EXPECT_FALSE(session->snapshot());
    EXPECT_FALSE(session->projection());
}

TEST_F(LiveMapsTest, ExpandedRowsAreCachedUntilTheNextProjection)
{
    auto store = restoreThisComputer();
    const auto rows = session->expandedRows(tree.path(), thisMac);
    EXPECT_EQ(rows.size(), 2u);
    ASSERT_EQ(session->expandedRowsCache().size(), 1u);
    EXPECT_EQ(session->expandedRowsCache().begin()->first, "/|" + tree.path());

    // The tree changes underneath; the cached rows are answered until a
    // projection request empties the cache.
    ASSERT_TRUE(store->removeSubtreeAtPath(tree.file("c")));
    EXPECT_EQ(session->expandedRows(tree.path(), thisMac).size(), 2u);
    session->requestProjection(thisMac, tree.path(), ProjectionBudget::treemap(),
                               [](std::optional<FolderSnapshot>) { return false; });
    EXPECT_TRUE(session->expandedRowsCache().empty());
    EXPECT_EQ(session->expandedRows(tree.path(), thisMac).size(), 1u);
    EXPECT_TRUE(session->expandedRows("/nowhere", folderA).empty());
    EXPECT_EQ(session->expandedRowsCache().size(), 1u);
}

TEST_F(LiveMapsTest, RefreshingAFolderRemeasuresItUnlessAScanRuns)
{
    const ScanTarget folder = ScanTarget::folder(other.path());
    scanFolderMap(other.path());
    takeChanges();
    other.write("x/deep/five.bin", std::string(4096, 'e'));

    session->startScan(folderB);
    EXPECT_EQ(await(session->refreshFolder(other.file("x"))), false);
    session->cancelScan(folderB);
    takeChanges();

    EXPECT_EQ(await(session->refreshFolder(other.file("x"))), true);
    EXPECT_EQ(session->state(folder)->completeSummary->fileCount, 2);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{folder, TargetDataChange::updated}}));
    EXPECT_FALSE(session->hasDebouncedCommit());
    EXPECT_EQ(await(session->refreshFolder("/nowhere/at/all")), false);
}

// --- the search follows the map -------------------------------------------------------------

namespace {

std::vector<std::string> hitNames(const std::vector<SearchResults>& stream)
{
    std::vector<std::string> names;
    if (stream.empty()) return names;
    for (const IndexedFile& file : stream.back().files) names.emplace_back(file.name());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A search of This Computer answers what its map holds now: what a cleanup
// removed and what the live monitor found changed or deleted outside show
// at once, the names it gained once an index with them is built.
TEST_F(LiveMapsTest, TheSearchAnswersWhatTheMapHoldsAfterACleanupAndOutsideChanges)
{
    tree.write("downloads/trip.zip", std::string(4096, 't'));
    const std::string replaced = tree.write("downloads/quarterly.zip", std::string(4096, 'q'));
    tree.write("downloads/stale.zip", std::string(4096, 's'));
    const timespec lastYear[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, replaced.c_str(), lastYear, AT_SYMLINK_NOFOLLOW), 0);
    auto store = restoreThisComputer();
    ASSERT_TRUE(session->searchIndex());
    QSignalSpy searchedMapChanged(session.get(), &ScanSession::searchedMapChanged);
    EXPECT_EQ(hitNames(searchFor("zip")), (std::vector<std::string>{"quarterly.zip", "stale.zip", "trip.zip"}));

    // The cleanup road: the item goes, then the maps are told.
    ASSERT_TRUE(std::filesystem::remove(tree.file("downloads/trip.zip")));
    ASSERT_TRUE(await(session->applyRemovals({tree.file("downloads/trip.zip")})));
    EXPECT_EQ(searchedMapChanged.count(), 1);
    EXPECT_EQ(hitNames(searchFor("zip")), (std::vector<std::string>{"quarterly.zip", "stale.zip"}));

    // Outside: one file replaced by a larger one, one deleted, one added;
    // the live batch goes through the updater.
    tree.write("downloads/quarterly.zip", std::string(40'000, 'Q'));
    ASSERT_TRUE(std::filesystem::remove(tree.file("downloads/stale.zip")));
    tree.write("downloads/fresh.zip", std::string(4096, 'f'));
    ASSERT_TRUE(await(session->applyLiveBatch(thisMac, {tree.file("downloads")}, {}, 950)));
    EXPECT_EQ(searchedMapChanged.count(), 2);
    std::vector<SearchResults> results = searchFor("zip");
    ASSERT_EQ(hitNames(results), std::vector<std::string>{"quarterly.zip"});
    // The figures of the map's own list.
    const Seen listed = contents(*store).at("/downloads/quarterly.zip");
    const IndexedFile& hit = results.back().files.front();
    EXPECT_EQ(hit.size(), listed.size);
    EXPECT_EQ(hit.size(), blocksOf(replaced));
    EXPECT_EQ(hit.modified(), Date(std::chrono::seconds(listed.modified)));
    EXPECT_GT(hit.modified(), Date(std::chrono::seconds(1'600'000'000)));

    // Ten seconds after the index was built, a query starts one with the
    // new names and is answered from the old one meanwhile.
    scheduler.advance(10s);
    EXPECT_EQ(hitNames(searchFor("zip")), std::vector<std::string>{"quarterly.zip"});
    settle();
    EXPECT_EQ(searchedMapChanged.count(), 3);
    EXPECT_EQ(session->searchIndex()->generation(), store->version());
    EXPECT_EQ(hitNames(searchFor("zip")), (std::vector<std::string>{"fresh.zip", "quarterly.zip"}));
    // Unchanged since: no new build however old the index is.
    scheduler.advance(30s);
    const auto index = session->searchIndex();
    searchFor("zip");
    settle();
    EXPECT_EQ(session->searchIndex(), index);
}

// --- resident maps and memory pressure ----------------------------------------------------

TEST_F(SessionTest, FinishedScansKeepTheNewestFolderMapsUpToTheLimit)
{
    struct Case {
        std::int64_t limit;
        std::vector<std::string> scanned;  // in order, each finished
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {3, {"/f/1", "/f/2", "/f/3"}, {"/f/1", "/f/2", "/f/3"}},
        {3, {"/f/1", "/f/2", "/f/3", "/f/4"}, {"/f/2", "/f/3", "/f/4"}},
        {1, {"/f/1", "/f/2", "/f/3"}, {"/f/3"}},
    };
    for (const auto& c : cases) {
        maxResidentTrees = c.limit;
        session = make();
        session->startScan(thisMac);
        engine->last().finish();
        for (const auto& path : c.scanned) {
            scheduler.manualClock().advance(1s);
            session->startScan(ScanTarget::folder(path));
            engine->last().finish();
            settle();
        }
        std::vector<std::string> kept;
        for (const auto& [target, state] : session->states())
            if (target != thisMac) kept.push_back(target.path());
        EXPECT_EQ(kept, c.kept) << c.limit;
        EXPECT_TRUE(session->states().contains(thisMac));
    }
}

TEST_F(SessionTest, AMapBeingRescannedNeitherCountsNorGoes)
{
    maxResidentTrees = 1;
    session = make();
    for (const auto& path : {"/f/1", "/f/2"}) {
        scheduler.manualClock().advance(1s);
        session->startScan(ScanTarget::folder(path));
        engine->last().finish();
        settle();
    }
    // /f/1 went; rescanning /f/2 keeps it through the next finish.
    ASSERT_FALSE(session->states().contains(ScanTarget::folder("/f/1")));
    session->startScan(ScanTarget::folder("/f/2"));
    scheduler.manualClock().advance(1s);
    session->startScan(ScanTarget::folder("/f/3"));
    engine->last().finish();
    settle();
    EXPECT_TRUE(session->states().contains(ScanTarget::folder("/f/2")));
    EXPECT_TRUE(session->states().contains(ScanTarget::folder("/f/3")));

}

TEST_F(SessionTest, MemoryPressureDropsEveryMapNobodyLooksAtOrScansAndTheIndex)
{
    session->startScan(thisMac);
    engine->last().finish();
    settle();
    ASSERT_TRUE(session->searchIndex());
    for (const auto& path : {"/f/1", "/f/2", "/f/3"}) {
        session->startScan(ScanTarget::folder(path));
        engine->last().finish();
        settle();
    }
    session->startScan(ScanTarget::folder("/f/4"));  // still scanning, and shown

    // The shown map, one being scanned and This Computer's stay.
    session->evictForMemoryPressure(ScanTarget::folder("/f/2"));
    std::vector<std::string> kept;
    for (const auto& [target, state] : session->states()) kept.push_back(target.path());
    EXPECT_EQ(kept, (std::vector<std::string>{"/", "/f/2", "/f/4"}));
    EXPECT_FALSE(session->searchIndex());

    // The source's report keeps the shown target, here the scanning one.
    ASSERT_EQ(session->target(), ScanTarget::folder("/f/4"));
    pressure->simulate(platform::MemoryPressureSource::Level::warning);
    kept.clear();
    for (const auto& [target, state] : session->states()) kept.push_back(target.path());
    EXPECT_EQ(kept, (std::vector<std::string>{"/", "/f/4"}));

    // A critical event right after changes nothing more.
    pressure->simulate(platform::MemoryPressureSource::Level::critical);
    EXPECT_EQ(session->states().size(), 2u);

    // The teardown cancels the source.
    session.reset();
    EXPECT_TRUE(pressure->isCancelled());
}

// What large work freed goes back to the system once the session is quiet,
// and no more than twice a minute while the map keeps changing; a quiet
// session gives nothing back, and so costs nothing.
TEST_F(LiveMapsTest, MemoryGoesBackAfterLargeWorkOnceTheSessionIsQuiet)
{
    restoreThisComputer();
    scheduler.advance(ScanSession::memoryReturnDelay - 1s);
    settle();
    EXPECT_EQ(*memoryReturns, 0);
    scheduler.advance(1s);
    settle();
    EXPECT_EQ(*memoryReturns, 1) << "after the restored map";
    scheduler.advance(10min);
    settle();
    EXPECT_EQ(*memoryReturns, 1) << "nothing while quiet";

    // A change a second for a minute.
    for (int second = 0; second < 60; ++second) {
        ASSERT_TRUE(await(session->applyLiveBatch(thisMac, {tree.file("a")}, {}, 1000 + second)));
        scheduler.advance(1s);
    }
    settle();
    EXPECT_EQ(*memoryReturns, 3) << "at 30 s and at 60 s";
    EXPECT_FALSE(session->hasPendingMemoryReturn());

    // A map dropped under memory pressure.
    scanFolderMap(other.path());
    scheduler.advance(ScanSession::memoryReturnDelay);
    settle();
    const int before = *memoryReturns;
    session->evictForMemoryPressure(thisMac);
    EXPECT_FALSE(session->states().contains(ScanTarget::folder(other.path())));
    scheduler.advance(ScanSession::memoryReturnDelay);
    settle();
    EXPECT_EQ(*memoryReturns, before + 1);
}

// A map kept live while a folder of it is renamed again and again: each
// rename costs the map one removed node, not a copy of the folder read
// again. Once a larger folder is deleted the removed nodes pass a fifth of
// the map, which is numbered anew without them; the views are told, and a
// search, answered by an index built on the new numbers, names what is on
// disk now.
TEST_F(LiveMapsTest, ALiveMapKeepsRenamedFoldersAndLetsGoOfWhatWasRemoved)
{
    monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-quick-monitor"),
                                                  std::vector<std::string>{}, 1.0, 0.05);
    session = make();
    for (int i = 0; i < 20; ++i) other.write("w/f" + std::to_string(i), std::string(100, 'w'));
    other.write("w/deep/inner.bin", "i");
    for (int i = 0; i < 40; ++i) other.write("big/b" + std::to_string(i), "b");
    auto store = scanFolderMap(other.path());
    monitor->queue().sync([] {});  // the watches are in place
    ASSERT_TRUE(session->searchIndex());
    const std::int64_t nodes = store->nodeCount();
    auto holds = [&](const std::string& relative) {
        return store->inspectTree([&](const ScanTree& t) { return t.nodeID(relative, other.path()).has_value(); });
    };
    auto waitFor = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                pool.waitForDone(10);
                return done();
            },
            20'000);
    };

    std::string name = "w";
    for (int i = 1; i <= 4; ++i) {
        const std::string next = "w" + std::to_string(i);
        ASSERT_EQ(::rename(other.file(name).c_str(), other.file(next).c_str()), 0);
        name = next;
        ASSERT_TRUE(waitFor([&] { return holds(name + "/deep/inner.bin"); })) << name;
    }
    EXPECT_LE(store->nodeCount(), nodes + 4);
    expectSameAsFreshScan(*store, other.path());
    EXPECT_EQ(store->numbering(), 0u);

    takeChanges();
    std::filesystem::remove_all(other.file("big"));
    ASSERT_TRUE(waitFor([&] { return !holds("big") && store->numbering() > 0; }));
    store->inspectTree([](const ScanTree& t) {
        EXPECT_EQ(t.tombstoneCount(), 0);
        EXPECT_EQ(t.nodeCount(), t.liveCount());
    });
    expectSameAsFreshScan(*store, other.path());
    ASSERT_TRUE(waitFor([&] { return !updatesOf(changes).empty(); }));
    ASSERT_TRUE(waitFor([&] { return session->searchIndex()->numbering() == store->numbering(); }));
    const std::vector<SearchResults> found = searchFor("inner");
    ASSERT_FALSE(found.empty());
    std::vector<std::string> paths;
    for (const IndexedFile& file : found.back().files) paths.push_back(file.path());
    EXPECT_EQ(paths, std::vector<std::string>{other.file(name + "/deep/inner.bin")});
}

// A hard link made while the map is live: the kernel names the new link's
// folder and nothing of the file it shares, which the map read with one
// link. The map pairs the two as a scan does, so the used bytes, every
// folder's figures and the map's summary stay what a fresh scan says (the
// disk's usage did not move). When the first name goes, the link counts
// its bytes alone and the map holds it as a file of one link again.
TEST_F(LiveMapsTest, AHardLinkMadeWhileTheMapIsLiveIsCountedOnce)
{
    monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-quick-monitor"),
                                                  std::vector<std::string>{}, 1.0, 0.05);
    session = make();
    other.write("media/film.mkv", std::string(3 * MiB, 'f'));
    other.write("proj/node_modules/keep.js", "k");
    const ScanTarget folder = ScanTarget::folder(other.path());
    auto store = scanFolderMap(other.path());
    monitor->queue().sync([] {});  // the watches are in place
    const std::int64_t used = store->rootTotalBytes();
    auto holds = [&](const std::string& relative) {
        return store->inspectTree([&](const ScanTree& t) { return t.nodeID(relative, other.path()).has_value(); });
    };
    // The map holds the change and the session's summary says what it says.
    auto followed = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                pool.waitForDone(10);
                const auto summary = session->state(folder)->completeSummary;
                return done() && summary && summary->totalBytes == store->rootTotalBytes() &&
                       summary->fileCount == store->rootFileCount();
            },
            20'000);
    };

    ASSERT_EQ(::link(other.file("media/film.mkv").c_str(), other.file("proj/node_modules/film.mkv").c_str()), 0);
    ASSERT_TRUE(followed([&] { return holds("proj/node_modules/film.mkv"); }));
    expectCountedAsFreshScan(*store, other.path());
    EXPECT_EQ(store->rootTotalBytes(), used);
    EXPECT_EQ(session->state(folder)->completeSummary->totalBytes, used);

    ASSERT_EQ(::unlink(other.file("media/film.mkv").c_str()), 0);
    ASSERT_TRUE(followed([&] { return !holds("media/film.mkv"); }));
    expectCountedAsFreshScan(*store, other.path());
    EXPECT_EQ(store->rootTotalBytes(), used) << "the link holds the file's bytes alone";
    store->inspectTree([&](const ScanTree& t) {
        const NodeID film = *t.nodeID("proj/node_modules/film.mkv", other.path());
        EXPECT_FALSE(t.hardLink(film).has_value());
        EXPECT_EQ(t.rawSize(film), allocated(other.file("proj/node_modules/film.mkv")));
    });
}

// The data folder is left out of the watch, so that saving the map does
// not wake the monitor for its own file: after each save the folder's
// figures in the map are read again from the disk instead, new files and
// all, and that asks for no save of its own.
TEST_F(LiveMapsTest, AfterEachSaveTheDataFoldersFiguresInTheMapAreThoseOnDisk)
{
    const std::string dataFolder = tree.file("home/.local/share/brackwyn");
    session.reset();
    coordinator = std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(dataFolder, dataClock),
                                                           persistenceEnvironment());
    persistence = coordinator.get();
    monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-quick-monitor"),
                                                  std::vector<std::string>{dataFolder}, 1.0, 0.05);
    (void)coordinator->restoreAtLaunch().get();  // this launch takes the data folder
    session = make();
    auto store = restoreThisComputer();
    session->startMonitoring(thisMac);
    monitor->queue().sync([] {});  // the watches are in place
    ASSERT_TRUE(monitor->status().isRunning);
    const auto figures = [&](const ScanStore& map) {
        return map.inspectTree([&](const ScanTree& t) {
            const auto id = t.nodeID(dataFolder, map.rootPath());
            return id ? std::pair(t.total(*id), static_cast<std::int64_t>(t.fileCount(*id)))
                      : std::pair(std::int64_t(-1), std::int64_t(-1));
        });
    };
    const auto onDisk = [&] { return figures(*scanFolder(tree.path())); };
    // The folders made just before the watches count as changed since the
    // map: their batch asks for a save, made here first.
    QTest::qWait(300);
    settle();
    session->saveUnsavedChanges();
    session->waitForPendingSaves().get();
    ASSERT_FALSE(session->hasDebouncedCommit());

    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        const std::uint64_t generation = session->persistedGeneration();
        session->resumeSavingMap();
        session->waitForPendingSaves().get();
        ASSERT_EQ(session->persistedGeneration(), generation + 1);
        const auto saved = onDisk();
        ASSERT_GT(saved.second, 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                pool.waitForDone(10);
                return figures(*store) == saved;
            },
            20'000))
            << "map " << figures(*store).first << " bytes, disk " << saved.first;
        settle();
        EXPECT_FALSE(session->hasDebouncedCommit());
        expectTotalsWhole(*store);
    }
}

// A change the live monitor applied to This Computer's map while the
// debounce still held its save back reaches the disk when the application
// quits: the next launch opens the map with it.
TEST_F(LiveMapsTest, AChangeWaitingForItsSaveIsSavedWhenTheApplicationQuits)
{
    monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-quick-monitor"),
                                                  std::vector<std::string>{}, 1.0, 0.05);
    (void)coordinator->restoreAtLaunch().get();  // this launch takes the data folder
    session = make();
    auto store = restoreThisComputer();
    session->startMonitoring(thisMac);
    monitor->queue().sync([] {});  // the watches are in place
    const std::string grown = tree.file("a/one.bin");
    auto sizeIn = [&](const ScanTree& t) {
        const auto id = t.nodeID(grown, tree.path());
        return id ? t.rawSize(*id) : -1;
    };
    const int fd = ::open(grown.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string more(500 * 1024, 'g');
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
    const std::int64_t onDisk = allocated(grown);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pool.waitForDone(10);
            return store->inspectTree(sizeIn) == onDisk && session->hasDebouncedCommit();
        },
        20'000));
    const std::uint64_t generation = session->persistedGeneration();

    // Quitting ends the event loop; the session goes with the application.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(session->hasDebouncedCommit());
    EXPECT_EQ(session->persistedGeneration(), generation + 1);
    session.reset();
    coordinator.reset();

    PersistenceCoordinator relaunched(std::make_shared<DataDirectory>(data.file("data"), dataClock),
                                      persistenceEnvironment());
    RestoreResult restored = relaunched.restoreAtLaunch().get();
    const auto* loaded = restored.as<RestoreResult::Loaded>();
    ASSERT_TRUE(loaded) << "a saved map, not case " << restored.value.index();
    EXPECT_EQ(sizeIn(loaded->tree), onDisk);
}
