/*
 * Checks how a finished map of the whole computer reaches the tree file and the database rows, and
 * when a save is queued, delayed, refused or dropped. SavingTest runs a real coordinator on a
 * temporary folder and routes its tree writes through a hook, so a test can look into a commit,
 * hold it at the gate or make it fail. Commits run on another thread, so results are read after
 * waitForPendingSaves, and a closed gate must be opened before that wait. MapLossTest feeds chosen
 * disk readings to the check that refuses a shrunken map.
 */
#include "SessionTestSupport.h"

#include "config/TelemetryTestSupport.h"
#include "persistence/TreeFileReader.h"
#include "platform/MountInfo.h"
#include "support/Gate.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using brackwyn::testing::exists;

// Hands the request to the real writer field by field, so the tests that read the tree back or
// look for it on disk deal with a real file.
std::expected<void, TreeFileWriter::WriteError> realWrite(const TreeWriteRequest& r)
{
    return TreeFileWriter().write(r.tree, r.isComplete, r.rootPath, r.scanDirectory, r.generation, r.volumeUUID,
                                  r.fseventsDatabaseUUID, r.lastFSEventID, r.fullScanDurationMs, r.osBuild,
                                  r.volumes);
}

// One file of `bytes` under the root of a complete map of "/".
std::shared_ptr<ScanStore> completeStoreOf(std::int64_t bytes)
{
    auto store = std::make_shared<ScanStore>(ScanTree(16), 0, "/", false);
    store->withTree([&](ScanTree& t) { Listing().file("all.bin", bytes).into(t, rootID); });
    store->markComplete();
    return store;
}

}  // namespace

// A session saving into a data folder of its own, with the coordinator's
// tree writes passing through a hook the test can hold or fail.
class SavingTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The order matters: the write is recorded, then shown to onWrite, then held at the gate.
        // A test that has seen an arrival therefore knows the record is there and the file is not
        // yet written. The failure flag is read only after the gate.
        environment.writeTree = [this](const TreeWriteRequest& r) -> std::expected<void, TreeFileWriter::WriteError> {
            {
                // The lock ends with this block. Held across the gate, it would block takeWrites
                // for as long as a test keeps the write waiting.
                std::lock_guard lock(writesMutex);
                writes.push_back({r.generation, r.tree.nodeCount()});
            }
            if (onWrite) onWrite(r);
            gate.pass();
            if (failWrites) return std::unexpected(TreeFileWriter::WriteError::withErrno(
                                  TreeFileWriter::WriteError::Kind::writeFailed, ENOSPC));
            return realWrite(r);
        };
        coordinator = std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(dataRoot, dataClock),
                                                               environment);
        persistence = coordinator.get();
        // Made anew now that persistence points at the coordinator; this is the session the tests
        // use.
        session = make();
    }
    // The session's chain uses the coordinator: it goes first.
    void TearDown() override { session.reset(); }

    // Returns only when the save has gone through, so the gate must be open. A test that holds
    // this commit has to spell the steps out itself.
    ScanSummary finishThisComputerScan(std::int64_t bytes = 4096)
    {
        session->startScan(thisMac);
        // One file, 12.3456 s and event ID 77. The duration is stored in whole milliseconds, cut
        // off and not rounded: 12345.6 becomes 12345.
        const ScanSummary summary = engine->last().finish(1, bytes, 12.3456, 77);
        settle();
        session->waitForPendingSaves().get();
        return summary;
    }

    // What a second connection sees.
    std::unique_ptr<MetadataStore> peek() { return std::move(*MetadataStore::create(paths.databasePath())); }
    // Empty when no startup volume is recorded yet as well as when that volume has no state row.
    std::optional<ScanStateRecord> stateRow()
    {
        auto store = peek();
        const auto volume = store->startupVolume();
        if (!volume || !volume->id) return std::nullopt;
        return store->scanState(*volume->id);
    }
    // Counts 0 when there is no startup volume, and stops at 100 rows, far above what a test here
    // writes.
    std::size_t historyCount()
    {
        auto store = peek();
        const auto volume = store->startupVolume();
        return volume && volume->id ? store->recentHistory(*volume->id, 100).size() : 0;
    }

    // What a tree write carried when it reached the hook. The node count shows which state of the
    // tree was copied.
    struct Write {
        std::uint64_t generation;
        std::int64_t nodes;
    };
    // Empties the list under the lock, so the next call returns only the writes made since.
    std::vector<Write> takeWrites()
    {
        std::lock_guard lock(writesMutex);
        return std::exchange(writes, {});
    }

    // Members are built in this order: the folder comes first because dataRoot is a path in it,
    // and paths is built from dataRoot in turn.
    TempDir tmp;
    std::string dataRoot = tmp.file("data");
    DataDirectory paths{dataRoot};
    // The data folder's lock is tried on this clock: no real waiting.
    platform::ManualClock dataClock;
    PersistenceEnvironment environment;
    Gate gate;  // every tree write passes it
    std::function<void(const TreeWriteRequest&)> onWrite;
    // Atomic because the test sets it while the hook reads it on the thread that commits.
    std::atomic<bool> failWrites{false};
    std::mutex writesMutex;
    std::vector<Write> writes;
    // Declared last, so it is destroyed first: its tree writes go through a hook that uses the
    // gate, the flag, the mutex and the list above.
    std::unique_ptr<PersistenceCoordinator> coordinator;
};

TEST_F(SavingTest, AFinishedScanOfThisComputerWritesTheTreeAndEveryRow)
{
    std::optional<ScanStateRecord> duringWrite;
    // Reads the rows from inside the tree write, through a second connection. That catches the
    // state between the first row of the save and its last.
    onWrite = [&](const TreeWriteRequest&) { duringWrite = stateRow(); };
    const ScanSummary summary = finishThisComputerScan();

    EXPECT_EQ(session->persistedGeneration(), 1u);
    ASSERT_TRUE(session->mapBaseline().has_value());
    EXPECT_EQ(session->mapBaseline()->bytes, 4096);

    // The first state row marks the save as running: the scan's own start
    // mark counted one attempt, the save another.
    ASSERT_TRUE(duringWrite.has_value());
    EXPECT_EQ(duringWrite->scanStatus, ScanStatus::full);
    EXPECT_EQ(duringWrite->scanAttempts, 2);
    // No tree has been saved before, so the row names no generation while the file is still being
    // written.
    EXPECT_FALSE(duringWrite->treeGeneration.has_value());

    auto store = peek();
    const auto volume = store->startupVolume();
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->name, summary.rootNode.name());
    EXPECT_EQ(volume->role, VolumeRole::startup);
    const auto rootMount = platform::MountInfo::mountHolding("/");
    ASSERT_TRUE(rootMount.has_value());
    EXPECT_EQ(volume->fsType, rootMount->fileSystem) << "the mount's own type, not a fixed one";
    EXPECT_EQ(volume->lastMountPath, "/");
    EXPECT_EQ(volume->capacityBytes, 4096);

    const auto state = store->scanState(*volume->id);
    ASSERT_TRUE(state.has_value());
    // The end of the save takes the mark back: idle, with the two attempts counted above reset to
    // 0.
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    EXPECT_EQ(state->scanAttempts, 0);
    EXPECT_EQ(state->treeGeneration, 1);
    EXPECT_EQ(state->treeFormatVersion, 1);
    EXPECT_EQ(state->lastFSEventID, 77u);
    ASSERT_TRUE(state->fseventsDatabaseUUID.has_value());
    EXPECT_EQ(state->fseventsDatabaseUUID->size(), 16u);
    EXPECT_EQ(state->lastFullScanMs, 12345);
    EXPECT_EQ(state->scannedBytes, 4096);
    EXPECT_EQ(state->fileCount, 1);

    const auto history = store->recentHistory(*volume->id, 10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].scanType, ScanType::full);
    EXPECT_EQ(history[0].initiatedBy, InitiatedBy::user);
    EXPECT_EQ(history[0].scannedBytes, 4096);
    // The history row and the state row must agree on the start. A missing start is compared as
    // -1, so it shows as a mismatch instead of reading an empty optional.
    EXPECT_EQ(history[0].startedAt, state->scanStartedAt.value_or(-1));

    const auto tree = TreeFileReader().read(paths.currentTreePath());
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->header.generation, 1u);
    EXPECT_EQ(tree->header.rootPath, "/");
    EXPECT_EQ(tree->header.lastFSEventID, 77u);
    EXPECT_EQ(tree->header.fullScanDurationMs, 12345u);
    EXPECT_EQ(tree->header.fseventsDatabaseUUID, session->cachedFSEventsDatabaseUUID("/"));
    // The file and the database must name the same volume; the header's form of the UUID is turned
    // into text to compare it with the row.
    EXPECT_EQ(PersistenceCoordinator::uuidText(tree->header.volumeUUID), volume->uuid);
    EXPECT_EQ(tree->tree.total(rootID), 4096);
    EXPECT_TRUE(telemetry.failures.empty());
}

TEST_F(SavingTest, SavesQueuedBackToBackCommitInOrderEachCopyingTheTreeWhenItStarts)
{
    const ScanSummary summary = finishThisComputerScan();
    // Drops the write of the scan's own save, so the two saves below are found at 0 and 1.
    takeWrites();
    const std::shared_ptr<ScanStore> store = session->store(thisMac);

    // Closed before both saves are asked for: the first stops inside its tree write and the second
    // stays queued behind it.
    gate.close();
    session->saveMap(store, summary, false);
    session->saveMap(store, summary, false);
    EXPECT_EQ(session->persistedGeneration(), 3u) << "n+1 and n+2, given when asked for";
    gate.waitForArrivals(2);  // the scan's save, then the first of these two
    // The second save was asked for before this change; its commit has not
    // started, so the tree it writes will have the change.
    store->withTree([](ScanTree& t) { Listing().file("later.bin", 10).into(t, rootID); });
    gate.open();
    session->waitForPendingSaves().get();

    const auto written = takeWrites();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].generation, 2u);
    EXPECT_EQ(written[1].generation, 3u);
    // The first write had its node count recorded before it stopped at the gate, so it lacks the
    // added file. The second copied the tree afterwards and has one node more.
    EXPECT_EQ(written[1].nodes, written[0].nodes + 1);
    EXPECT_EQ(stateRow()->treeGeneration, 3);
    // One row for the scan's save and one for each of the two saves asked for here.
    EXPECT_EQ(historyCount(), 3u);
}

TEST_F(SavingTest, NotKeepingTheMapRemovesTheSavedTreeButStillWritesTheRows)
{
    const ScanSummary summary = finishThisComputerScan();
    ASSERT_TRUE(exists(paths.currentTreePath()));
    // Planted by hand: a sentinel and a half-written tree. Removing the saved map has to take
    // these along with the tree file itself.
    std::ofstream(paths.loadingSentinelPath()) << "{}";
    std::ofstream(paths.tmpTreePath()) << "partial";

    // Switched off only after the first save, so that there is a saved tree to remove.
    remembers = false;
    session->saveMap(session->store(thisMac), summary, false);
    session->waitForPendingSaves().get();

    EXPECT_FALSE(exists(paths.currentTreePath()));
    EXPECT_FALSE(exists(paths.loadingSentinelPath()));
    EXPECT_FALSE(exists(paths.tmpTreePath()));
    const auto state = stateRow();
    ASSERT_TRUE(state.has_value());
    // The fields that describe the tree file are emptied with it, so the row does not point to a
    // file that is gone.
    EXPECT_FALSE(state->treeGeneration.has_value());
    EXPECT_FALSE(state->treeFormatVersion.has_value());
    EXPECT_FALSE(state->lastFSEventID.has_value());
    EXPECT_FALSE(state->fseventsDatabaseUUID.has_value());
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    // The save without a tree still adds its history row to that of the scan.
    EXPECT_EQ(historyCount(), 2u);
}

TEST_F(SavingTest, AFailingTreeWriteIsLoggedAndReportedAndLeavesNoHistoryRow)
{
    CapturedLog log;
    // Set before the scan, so its very first save fails, after the first state row but before a
    // tree file exists.
    failWrites = true;
    finishThisComputerScan();

    EXPECT_EQ(log.count("Commit failed: " + QString::fromStdString(TreeFileWriter::WriteError::withErrno(
                                                TreeFileWriter::WriteError::Kind::writeFailed, ENOSPC)
                                                                         .description())),
              1);
    ASSERT_EQ(telemetry.failures, std::vector<CrashReportFailure>{CrashReportFailure::commitFailed});
    const ReportedError& error = telemetry.errors.at(0);
    EXPECT_EQ(error.domain, "Brackwyn.TreeFile");
    // The system's error code travels as the underlying error, below the one from the tree file's
    // own domain.
    ASSERT_TRUE(error.underlying);
    EXPECT_EQ(error.underlying->domain, "posix");
    EXPECT_EQ(error.underlying->code, ENOSPC);
    EXPECT_TRUE(CrashReportingManager::isExpectedError(error)) << "a full disk is no fault of ours";

    const auto state = stateRow();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->scanStatus, ScanStatus::full) << "the next launch sees the save cut off";
    // The row stays as the start of the save left it: one attempt from the scan's start mark and
    // one from the save, with no reset to 0.
    EXPECT_EQ(state->scanAttempts, 2);
    EXPECT_EQ(historyCount(), 0u);
    EXPECT_FALSE(exists(paths.currentTreePath()));
    // The number counts saves asked for, not saves that landed. Generation 1 is used up by the
    // failure, so the next save writes 2.
    EXPECT_EQ(session->persistedGeneration(), 1u);
    EXPECT_TRUE(session->store(thisMac)->isComplete()) << "the map in memory is untouched";

    // The chain goes on: the next save writes.
    failWrites = false;
    // Resuming asks for a save by itself; no saveMap call is needed for generation 2 to be
    // written.
    session->resumeSavingMap();
    session->waitForPendingSaves().get();
    EXPECT_EQ(stateRow()->treeGeneration, 2);
    EXPECT_EQ(historyCount(), 1u);
}

TEST_F(SavingTest, AReadOnlyCoordinatorWritesNothingAndLogsNothing)
{
    // Uses the same folder as the fixture's coordinator and is restored first, so it gets the lock
    // and the other one ends up read-only.
    PersistenceCoordinator holder(std::make_shared<DataDirectory>(dataRoot, dataClock));
    (void)holder.restoreAtLaunch().get();  // the other instance, holding the folder
    ASSERT_TRUE(holder.dataDirectory().holdsLock());
    (void)coordinator->restoreAtLaunch().get();
    ASSERT_TRUE(coordinator->isReadOnly());

    // Captured only after both restores, so the log holds just what the scans and their saves
    // cause.
    CapturedLog log;
    finishThisComputerScan();
    // A start and a cancel also queue the scan's marks in the rows, which must be left unwritten
    // just like the save.
    session->startScan(thisMac);
    session->cancelScan(thisMac);
    session->waitForPendingSaves().get();

    EXPECT_FALSE(exists(paths.currentTreePath()));
    EXPECT_FALSE(peek()->startupVolume().has_value());
    EXPECT_TRUE(telemetry.failures.empty());
    for (const QString& line : log.all()) EXPECT_FALSE(line.contains("scan-session")) << line.toStdString();
    EXPECT_EQ(session->persistedGeneration(), 1u) << "the save itself was asked for";
}

TEST_F(SavingTest, ScanStartAndIdleMarksGoThroughTheChain)
{
    session->startScan(thisMac);
    // The marks are queued like the saves, so the row is read only after the queue has drained.
    session->waitForPendingSaves().get();
    auto state = stateRow();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->scanStatus, ScanStatus::full);
    EXPECT_EQ(state->scanAttempts, 1);

    session->cancelScan(thisMac);
    session->waitForPendingSaves().get();
    state = stateRow();
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    // Going idle also clears the start time, so the row does not look like a scan still under way.
    EXPECT_FALSE(state->scanStartedAt.has_value());

    // A folder scan marks nothing.
    session->startScan(folderA);
    session->waitForPendingSaves().get();
    EXPECT_EQ(stateRow()->scanStatus, ScanStatus::idle);
}

TEST_F(SavingTest, ForgettingWhileACommitRunsClearsOnlyAfterIt)
{
    // Closed before the scan, because its finish queues the save. The steps are written out here
    // since finishThisComputerScan would wait for a commit that cannot end.
    gate.close();
    session->startScan(thisMac);
    const ScanSummary summary = engine->last().finish();
    settle();
    // One arrival means the commit is inside its tree write, past the point where forgetting could
    // simply drop it.
    gate.waitForArrivals(1);

    auto forgotten = session->forgetSavedMap();
    // The flag changes at once, while the removal of the files waits in the queue behind the
    // running commit.
    EXPECT_TRUE(session->savedMapCleared());
    EXPECT_FALSE(forgotten.isReady()) << "waits for the commit in progress";
    gate.open();
    const PersistenceResult result = forgotten.get();
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(exists(paths.currentTreePath())) << "cleared after the commit wrote it";
    // Forgetting removes the tree but keeps the history row the commit has written.
    EXPECT_EQ(historyCount(), 1u);

    // Saves meanwhile keep no tree file, until saving is resumed.
    session->saveMap(session->store(thisMac), summary, false);
    session->waitForPendingSaves().get();
    EXPECT_FALSE(exists(paths.currentTreePath()));
    // Lifts the flag at once and queues a save, which brings the tree file back without a further
    // saveMap call.
    session->resumeSavingMap();
    EXPECT_FALSE(session->savedMapCleared());
    session->waitForPendingSaves().get();
    EXPECT_TRUE(exists(paths.currentTreePath()));
}

TEST_F(SavingTest, TheDebouncedSaveComesAfterTheLastChangeUnlessAScanStartsFirst)
{
    finishThisComputerScan();
    ASSERT_EQ(session->persistedGeneration(), 1u);
    scheduler.advance(ScanSession::quietSaveInterval);  // the scan's save is long past

    session->scheduleDebouncedCommit();  // a change at 0 s
    scheduler.advance(20s);
    session->scheduleDebouncedCommit();  // another at 20 s
    // The second change moves the due time from 30 s to 20 + 30 = 50 s; this stops 1 ms short of
    // it.
    scheduler.advance(29'999ms);
    EXPECT_EQ(session->persistedGeneration(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(session->persistedGeneration(), 2u) << "one save, 30 s after the last change";
    EXPECT_FALSE(session->hasDebouncedCommit());

    using enum ScanSession::SaveCause;
    // Own changes do not wait for the quiet interval, although generation 2 was written just now.
    // The save would be due at 50 s, so its absence at 60 s can only come from the scan that
    // starts at 40 s.
    session->scheduleDebouncedCommit(ownChange);
    scheduler.advance(20s);
    session->scheduleDebouncedCommit(ownChange);
    scheduler.advance(20s);
    session->startScan(thisMac);  // at 40 s
    scheduler.advance(20s);
    EXPECT_EQ(session->persistedGeneration(), 2u) << "the scan dropped the pending save";
    session->waitForPendingSaves().get();
}

// A computer that never settles: outside changes every 20 s for an hour
// write the map whole once per quiet interval, counted from the scan's save.
TEST_F(SavingTest, OutsideChangesThatNeverStopAreWrittenOncePerQuietInterval)
{
    finishThisComputerScan();
    ASSERT_EQ(ScanSession::quietSaveInterval, 15min);
    takeWrites();
    std::vector<int> savedAt;  // seconds after the scan's save
    // Changes 20 s apart leave no gap of 30 s, so the debounce alone would put the save off again
    // and again. It comes once 900 s have passed since the last save, and as 900 is a multiple of
    // 20, at the exact end of a step.
    for (int second = 0; second < 3600; second += 20) {
        session->scheduleDebouncedCommit();
        const std::uint64_t before = session->persistedGeneration();
        scheduler.advance(20s);
        if (session->persistedGeneration() != before) savedAt.push_back(second + 20);
    }
    EXPECT_EQ(savedAt, (std::vector<int>{900, 1800, 2700, 3600}));
    session->waitForPendingSaves().get();
    EXPECT_EQ(takeWrites().size(), 4u) << "each save writes the tree once";

    // A lone change long after the last save waits for the debounce alone.
    scheduler.advance(ScanSession::quietSaveInterval);
    session->scheduleDebouncedCommit();
    scheduler.advance(30s);
    // Generation 1 is the scan's, 2 to 5 came during the hour, and 6 is this change.
    EXPECT_EQ(session->persistedGeneration(), 6u);
    session->waitForPendingSaves().get();
}

// What the person did, a quit and a scan are written without waiting for
// the quiet interval.
TEST_F(SavingTest, OwnChangesAndTheQuitAreWrittenWithoutWaitingForTheQuietInterval)
{
    using enum ScanSession::SaveCause;
    finishThisComputerScan();  // generation 1, just written

    // A removal right after a save: the debounce alone.
    session->scheduleDebouncedCommit(ownChange);
    // Stops 1 ms before the debounce ends, to show that an own change still waits its 30 s.
    scheduler.advance(29'999ms);
    EXPECT_EQ(session->persistedGeneration(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(session->persistedGeneration(), 2u);

    // Outside changes wait; a removal among them brings their save forward.
    session->scheduleDebouncedCommit(outsideChange);
    // Twice the debounce, yet no save: generation 2 is only a minute old, and outside changes wait
    // for the quiet interval.
    scheduler.advance(60s);
    EXPECT_EQ(session->persistedGeneration(), 2u);
    session->scheduleDebouncedCommit(ownChange);
    session->scheduleDebouncedCommit(outsideChange);  // a later outside change keeps it
    // The save comes 30 s after the removal and 60 + 30 = 90 s after generation 2, well within the
    // 15 minutes that the outside changes alone would have waited.
    scheduler.advance(30s);
    EXPECT_EQ(session->persistedGeneration(), 3u);

    // The next outside change waits again, until the application quits.
    session->scheduleDebouncedCommit(outsideChange);
    scheduler.advance(5min);
    EXPECT_EQ(session->persistedGeneration(), 3u);
    ASSERT_TRUE(session->hasDebouncedCommit());
    // Saves the waiting change at once and drops its timer, so the same change is not written a
    // second time later.
    session->saveUnsavedChanges();
    EXPECT_EQ(session->persistedGeneration(), 4u);
    EXPECT_FALSE(session->hasDebouncedCommit());
    session->waitForPendingSaves().get();
}

TEST_F(SavingTest, ARefusedSaveAsksForTheRescanThenForTheNotice)
{
    finishThisComputerScan(400'000'000'000);
    // The map loses 100 billion bytes against a baseline of 400 billion, whose allowance is a
    // twentieth, 20 billion. It would pass only if the disk had freed at least 80 billion.
    const std::shared_ptr<ScanStore> shrunk = completeStoreOf(300'000'000'000);
    // A copy of the finished scan's summary with the smaller store put in, so that the summary and
    // the store given to saveMap belong together.
    ScanSummary summary = session->states().find(thisMac)->completeSummary.value();
    summary.store = shrunk;

    CapturedLog log;
    session->saveMap(shrunk, summary, false);
    EXPECT_EQ(session->persistedGeneration(), 1u) << "nothing queued";
    EXPECT_EQ(log.count("Refused to save the map: it lost far more than the disk freed since the last full scan"), 1);
    // The first refusal starts a rescan by itself and leaves the person alone, so no notice is
    // raised yet.
    EXPECT_EQ(session->autoScanPolicy().automaticScansStarted, 1) << "the launch's automatic rescan";
    EXPECT_TRUE(session->runs().contains(thisMac));
    EXPECT_FALSE(session->needsUserScan());
    // Ends the automatic rescan, so that a run found after the second refusal could only be a new
    // one.
    session->cancelScan(thisMac);

    // The second refusal of the launch raises the notice at once instead.
    ASSERT_TRUE(session->isMapLossExcessive(*shrunk));
    session->saveMap(shrunk, summary, false);
    EXPECT_FALSE(session->runs().contains(thisMac));
    EXPECT_TRUE(session->needsUserScan());
    EXPECT_EQ(session->needsUserScanReason(), std::string(ScanSession::mapLossRescanReason));
    EXPECT_EQ(session->needsUserScanTarget(), thisMac);
    EXPECT_EQ(session->persistedGeneration(), 1u);
    EXPECT_EQ(session->mapBaseline()->bytes, 400'000'000'000) << "a refused save keeps the baseline";
    session->waitForPendingSaves().get();
}

// --- the map-loss check ------------------------------------------------------------

class MapLossTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The reader returns whatever the test has put into reading, and runs on the scheduler's
        // clock, so the real disk plays no part.
        capacity = std::make_shared<VolumeCapacityCache>(
            "/", [this](const std::string&) { return reading; }, 60.0, scheduler.clock());
        session = make();
    }

    // The startup volume's occupied bytes, as the cache reads them next.
    void occupiedNow(std::optional<std::int64_t> occupied)
    {
        // Far larger than the occupied sizes in the table, so the free space, size minus occupied,
        // stays positive.
        constexpr std::int64_t size = 1'000'000'000'000'000;
        reading = occupied ? std::optional<VolumeCapacity>(VolumeCapacity(size, size - *occupied, std::nullopt))
                           : std::nullopt;
        if (occupied) {
            // Waits for the refresh, so the cache holds the new reading before the session looks
            // at it.
            capacity->refresh().get();
        } else {
            // Drops the value cached by an earlier case; otherwise the check would still see an
            // old reading instead of none.
            capacity->invalidate();
        }
    }

    std::optional<VolumeCapacity> reading;
};

TEST_F(MapLossTest, TheAllowanceAndWhatTheDiskFreed)
{
    constexpr std::int64_t G = 1'000'000'000;
    struct Case {
        const char* name;
        std::int64_t baseline;
        std::optional<std::int64_t> occupiedAtBaseline;  // none: the cache held nothing
        std::int64_t mapNow;
        std::optional<std::int64_t> occupiedNow;
        bool excessive;
    };
    // A map is refused when lost minus freed exceeds the larger of ten billion and a twentieth of
    // the baseline. In the first case 30 G are lost and 5 G freed, which leaves 25 G, exactly 500
    // G / 20, so it passes. Freed space counts from 0 up: in the disk that filled up, 15 G lost
    // meets an allowance of 15 G, and counting the 50 G of growth would wrongly refuse it.
    const Case cases[] = {
        {"lost minus freed is the allowance", 500 * G, 100 * G, 470 * G, 95 * G, false},
        {"one byte more lost", 500 * G, 100 * G, 470 * G - 1, 95 * G, true},
        {"below 200 GB: ten billion", 199'999'999'999, 0, 189'999'999'999, 0, false},
        {"below 200 GB: one byte more", 199'999'999'999, 0, 189'999'999'998, 0, true},
        {"at 200 GB: B / 20 is ten billion", 200 * G, 0, 190 * G, 0, false},
        {"at 200 GB: one byte more", 200 * G, 0, 190 * G - 1, 0, true},
        {"400 GB: twenty billion", 400 * G, 0, 380 * G, 0, false},
        {"400 GB: one byte more", 400 * G, 0, 380 * G - 1, 0, true},
        {"a map that grew", 10 * G, 5 * G, 11 * G, 900 * G, false},
        {"installed map, catch-up lost too much", 300 * G, std::nullopt, 284 * G, 50 * G, true},
        {"installed map, catch-up within", 300 * G, std::nullopt, 285 * G, 50 * G, false},
        {"the disk filled up: freed is 0, not negative", 300 * G, 100 * G, 285 * G, 150 * G, false},
        {"no capacity now: nothing counts as freed", 300 * G, 100 * G, 284 * G, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before recordMapBaseline, which takes the occupied bytes from the cache as
        // they are at that moment. Only then is the reading changed to the later one.
        occupiedNow(c.occupiedAtBaseline);
        session->recordMapBaseline(c.baseline);
        EXPECT_EQ(session->mapBaseline()->occupied, c.occupiedAtBaseline);
        occupiedNow(c.occupiedNow);
        EXPECT_EQ(session->isMapLossExcessive(*completeStoreOf(c.mapNow)), c.excessive);
    }
}

TEST_F(MapLossTest, NoBaselineNeverRefuses)
{
    EXPECT_FALSE(session->mapBaseline().has_value());
    // Even an empty map passes, since without a baseline there is nothing to measure a loss
    // against.
    EXPECT_FALSE(session->isMapLossExcessive(*completeStoreOf(0)));
}

// Runs on the plain fixture, with no coordinator set up. A finished scan uses up no generation,
// and the calls for saving do nothing.
TEST_F(SessionTest, WithoutPersistenceNothingIsSavedOrQueued)
{
    session->startScan(thisMac);
    engine->last().finish();
    settle();
    EXPECT_EQ(session->persistedGeneration(), 0u);
    EXPECT_FALSE(session->mapBaseline().has_value());
    session->scheduleDebouncedCommit();
    EXPECT_FALSE(session->hasDebouncedCommit());
    EXPECT_TRUE(session->waitForPendingSaves().isReady());
    // Answers at once and with success, so a caller can forget the map the same way whether or not
    // anything is saved.
    auto forgotten = session->forgetSavedMap();
    ASSERT_TRUE(forgotten.isReady());
    EXPECT_TRUE(forgotten.get().has_value());
}
