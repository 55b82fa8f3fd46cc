/*
 * Drives a session through whole scan runs and checks what it shows, stores, announces and reports
 * after them. Most tests start a scan, take the run's handle from the fake engine, send events
 * through it, and call settle() before looking, because events wait in a queue until it is
 * drained. Calls on the session itself, such as a cancel, are checked without that step. Time
 * stands still until a test advances the manual scheduler, so stall and hold-back times are exact.
 * takeChanges() hands over the recorded data changes and starts a new list, which is why tests
 * call it just before the step they measure.
 */
#include "SessionTestSupport.h"

#include "config/TelemetryTestSupport.h"

#include <algorithm>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Turns a stage into text, so that one string comparison covers both the kind and its path or
// message. Idle, Scanning and Completed are tested first and the last line takes what is left to
// be Failed; a further stage kind would need its own branch above it.
std::string stageText(const ScanStage& stage)
{
    if (stage.is<ScanStage::Idle>()) return "idle";
    if (const auto* s = stage.get<ScanStage::Scanning>()) return "scanning " + s->target.path();
    if (stage.is<ScanStage::Completed>()) return "completed";
    return "failed: " + stage.get<ScanStage::Failed>()->message;
}

}  // namespace

// --- the end of a run -----------------------------------------------------------

TEST_F(SessionTest, EveryWayARunEndsSettlesStageStateAndActivity)
{
    // The first three endings arrive as events from the engine's run, while cancel and replace are
    // calls on the session.
    enum class Ending { finish, fail, streamEnd, cancel, replace };
    struct Case {
        const char* name;
        Ending ending;
        bool otherRuns;
        std::string stage;
        std::vector<TargetDataChange> changesOfA;
        bool keepsStateOfA;
    };
    // A keeps its state in two cases: a finished run leaves a complete map, and a replacing run is
    // still filling a new one. With another run present, the stage moves on to /data/b instead of
    // showing how A ended, even after a failure.
    const Case cases[] = {
        {"finished", Ending::finish, false, "completed", {TargetDataChange::completed}, true},
        {"finished beside another", Ending::finish, true, "scanning /data/b", {TargetDataChange::completed}, true},
        {"failed", Ending::fail, false, "failed: The folder vanished.", {TargetDataChange::scanEnded}, false},
        {"failed beside another", Ending::fail, true, "scanning /data/b", {TargetDataChange::scanEnded}, false},
        {"stream ended", Ending::streamEnd, false, "idle", {TargetDataChange::scanEnded}, false},
        {"stream ended beside another", Ending::streamEnd, true, "scanning /data/b", {TargetDataChange::scanEnded},
         false},
        {"cancelled", Ending::cancel, false, "idle", {TargetDataChange::scanEnded}, false},
        {"cancelled beside another", Ending::cancel, true, "scanning /data/b", {TargetDataChange::scanEnded}, false},
        {"replaced", Ending::replace, false, "scanning /data/a", {TargetDataChange::scanEnded}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each case, so run and activity numbers start over and the index used for
        // A's activity below stays right.
        engine = std::make_shared<FakeScanService>();
        activity = std::make_shared<FakeActivity>();
        session = make();
        // B starts first, so A is the later run and the one shown. Its end then has to move the
        // target back to B.
        if (c.otherRuns) session->startScan(folderB);
        session->startScan(folderA);
        // Taken before the ending: after a replace, last() would return the new run, and the
        // stream check below would look at the wrong one.
        const auto runA = engine->last();
        takeChanges();
        // Read after the starts, which also raise the generation, so the comparison below measures
        // the ending alone.
        const std::uint64_t generation = session->generation();

        switch (c.ending) {
        case Ending::finish: runA.finish(); break;
        case Ending::fail: runA.fail("The folder vanished."); break;
        case Ending::streamEnd: runA.end(); break;
        case Ending::cancel: session->cancelScan(folderA); break;
        case Ending::replace: session->startScan(folderA); break;
        }
        settle();

        EXPECT_EQ(stageText(session->stage()), c.stage);
        EXPECT_EQ(session->target(), c.otherRuns ? folderB : folderA);
        std::vector<TargetDataChange> ofA;
        // B's changes are left out, so the expected list is the same with and without a second
        // run.
        for (const auto& [target, change] : takeChanges())
            if (target == folderA) ofA.push_back(change);
        EXPECT_EQ(ofA, c.changesOfA);
        EXPECT_EQ(session->states().contains(folderA), c.keepsStateOfA);
        EXPECT_TRUE(runA.stream->isEnded());

        // The first run's activity ended exactly once, whatever the way.
        EXPECT_EQ(activity->open[1 + (c.otherRuns ? 1 : 0)], 1);
        const bool stillRunning = c.ending == Ending::replace;
        EXPECT_EQ(session->runs().contains(folderA), stillRunning);
        EXPECT_EQ(session->runningTargets().size(), (stillRunning ? 1u : 0u) + (c.otherRuns ? 1u : 0u));
        // The conditional covers the whole "or": cancel and replace add 1, while finish, failure
        // and stream end add 0.
        EXPECT_EQ(session->generation(), generation + (c.ending == Ending::cancel || stillRunning ? 1 : 0));
        if (c.ending == Ending::replace) {
            EXPECT_EQ(session->previewPhase(folderA), PreviewPhase::preview);
        }
    }
    // The last case leaves its replacing run active, so the session must go before the activities
    // can balance. The check covers that case's two activities: one ended by the replacement, the
    // other by the destruction.
    session.reset();
    EXPECT_TRUE(activity->allEndedOnce());
}

// Events already queued by a run must not reach the run that takes its place for the same target.
// The old run's 10 files and its store change are waiting when the second start happens.
TEST_F(SessionTest, EventsOfAReplacedRunAreDropped)
{
    session->startScan(folderA);
    const auto first = engine->last();
    first.progress(10, 2, 1.0);
    first.storeChanged(5000);
    // The drain has not run yet when the run is replaced.
    session->startScan(folderA);
    const auto second = engine->last();
    // Discards the scanEnded change of the replaced run, so that anything found after settle()
    // would come from its stale events.
    takeChanges();
    settle();
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(session->progressModel().progress(), ScanProgress{});
    EXPECT_EQ(session->runs().find(folderA)->lastProgress, ScanProgress{});

    // Elapsed time starts over with the new run. 0.5 is below the old run's 1.0, and the progress
    // model drops values older than its last one, so 3 files could not show here if the old value
    // were still in the model.
    second.progress(3, 1, 0.5);
    settle();
    EXPECT_EQ(session->progressModel().progress().filesCount, 3);
    // A replace sends no cancellation.
    EXPECT_EQ(telemetry.usageNames(), (std::vector<std::string>{"scan_started", "scan_started"}));
    EXPECT_EQ(telemetry.eventNames(), (std::vector<std::string>{"brackwyn.scan.started", "brackwyn.scan.started"}));
}

// A finished map and the map being scanned are held side by side. Replacing or cancelling a rescan
// touches the second one and leaves the first in use.
TEST_F(SessionTest, ARescanReplacingARunKeepsTheCompleteMapAndRunsInTheBackground)
{
    session->startScan(folderA);
    const auto finished = engine->last().finish();
    settle();
    const auto completeStore = session->store(folderA);
    ASSERT_EQ(completeStore, finished.store);

    session->startScan(folderA);
    // The phase is background because a complete map exists; a first scan of a folder is in the
    // preview phase instead.
    EXPECT_EQ(session->previewPhase(folderA), PreviewPhase::background);
    session->startScan(folderA);  // replaced while a complete map exists
    EXPECT_EQ(session->store(folderA), completeStore);
    EXPECT_EQ(session->previewPhase(folderA), PreviewPhase::background);
    ASSERT_TRUE(session->states().find(folderA)->scanningStore);
    // Run 0 made the complete map, run 1 was the replaced rescan, and run 2 is the one whose store
    // must be held now.
    EXPECT_EQ(session->states().find(folderA)->scanningStore, engine->runs[2].store);

    // Cancelling drops the scanning store and falls back to the complete map, with no settle()
    // needed.
    session->cancelScan(folderA);
    EXPECT_EQ(session->previewPhase(folderA), PreviewPhase::complete);
    EXPECT_EQ(session->store(folderA), completeStore);
    EXPECT_FALSE(session->states().find(folderA)->scanningStore);
}

// The generation counts calls, not runs: cancelling A gives 1, starting B gives 2, cancelling A
// again gives 3. A cancel that finds no run sends no change and no telemetry, and leaves B's stage
// alone.
TEST_F(SessionTest, CancellingATargetWithoutARunOnlyMovesTheGeneration)
{
    session->cancelScan(folderA);
    EXPECT_EQ(session->generation(), 1u);
    EXPECT_TRUE(session->stage().is<ScanStage::Idle>());

    session->startScan(folderB);
    session->cancelScan(folderA);
    EXPECT_EQ(session->generation(), 3u);
    EXPECT_EQ(stageText(session->stage()), "scanning /data/b");
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_TRUE(telemetry.eventNames() == std::vector<std::string>{"brackwyn.scan.started"});

    // A first scan cancelled leaves no state behind.
    session->cancelScan(folderB);
    EXPECT_FALSE(session->store(folderB));
    EXPECT_FALSE(session->previewPhase(folderB));
}

// The scan of the whole computer stays the shown target when a folder finishes beside it, and its
// map takes precedence in the search index once it exists.
TEST_F(SessionTest, AFolderFinishingWhileThisComputerScansKeepsThisComputerShown)
{
    session->startScan(folderA);
    session->startScan(thisMac);
    const auto thisMacRun = engine->last();
    takeChanges();
    const auto summary = engine->runs[0].finish(12, 8192, 2.0);
    settle();

    EXPECT_EQ(session->target(), thisMac);
    EXPECT_EQ(stageText(session->stage()), "scanning /");
    ASSERT_TRUE(session->summary());
    EXPECT_EQ(session->summary()->target, folderA);
    // Summary and projection come from the folder that just finished, although target and stage
    // still belong to the other run.
    EXPECT_EQ(session->projection(), summary.rootNode);
    EXPECT_EQ(takeChanges(), (std::vector<Change>{{folderA, TargetDataChange::completed}}));

    // No This Computer map yet: the folder's map is indexed.
    ASSERT_TRUE(session->searchIndex());
    EXPECT_EQ(session->searchIndex()->store(), summary.store);

    // This Computer finishes: its map replaces the index; the store is
    // complete and current up to the event of the scan's start.
    const auto mine = thisMacRun.finish(3, 100, 1.0, 4242);
    settle();
    EXPECT_EQ(session->searchIndex()->store(), mine.store);
    EXPECT_TRUE(mine.store->isComplete());
    EXPECT_EQ(mine.store->appliedEventID(), 4242u);
    EXPECT_TRUE(session->stage().is<ScanStage::Completed>());

    // A folder finishing now leaves the index alone.
    session->startScan(folderB);
    engine->last().finish();
    settle();
    // No index build may even be under way here; checking the store alone would miss one that has
    // not delivered yet.
    EXPECT_FALSE(session->isBuildingIndex());
    EXPECT_EQ(session->searchIndex()->store(), mine.store);
}

// B started last and is therefore shown when it fails. The session goes back to A, which is still
// running, and A's stage hides the failure text.
TEST_F(SessionTest, AFailureBesideAnotherRunDoesNotShowItsMessage)
{
    session->startScan(folderA);
    session->startScan(folderB);
    // The fourth figure is the number of unreadable items, read back below through
    // unreadableCount().
    engine->runs[0].progress(7, 1, 1.0, 2);
    engine->runs[1].fail("No such folder.");
    settle();
    EXPECT_EQ(stageText(session->stage()), "scanning /data/a");
    // The other run is shown with its last progress.
    EXPECT_EQ(session->progressModel().progress().filesCount, 7);
    EXPECT_EQ(session->unreadableCount(folderA), 2);
    // The failure is still reported, even though its message never appears as a stage.
    EXPECT_EQ(telemetry.failures, std::vector<CrashReportFailure>{CrashReportFailure::scanEngineFailed});
}

// The callback reads the stage from the session itself, so the word "completed" proves that the
// stage was set before the callback ran.
TEST_F(SessionTest, FinishedScansRunTheFinishCallbackAfterTheirState)
{
    std::vector<std::string> seen;
    session->setOnFinish([&](const ScanSummary& s) {
        seen.push_back(s.target.path() + (session->stage().is<ScanStage::Completed>() ? " completed" : " other"));
    });
    session->startScan(folderA);
    engine->last().finish();
    settle();
    EXPECT_EQ(seen, std::vector<std::string>{"/data/a completed"});
}

// Destruction has to end both streams and both activities and take back scheduled work, which
// would otherwise fire for a session that is gone.
TEST_F(SessionTest, DestroyingTheSessionEndsItsRunsAndCancelsItsTimers)
{
    session->startScan(folderA);
    session->startScan(folderB);
    const auto run = engine->last();
    run.storeChanged(10);
    run.progress(1, 0, 0.1);
    settle();
    // 10 ms later the hold-back times are still running, so the second store change and progress
    // value stay pending. The two asserts below make sure there really is something to cancel.
    scheduler.advance(10ms);
    run.storeChanged(20);  // a refresh held back
    run.progress(2, 0, 0.2);  // a progress value held back
    settle();
    ASSERT_TRUE(session->hasPendingPreviewRefresh());
    ASSERT_TRUE(session->progressModel().pending());
    takeChanges();

    session.reset();
    EXPECT_TRUE(engine->runs[0].stream->isEnded());
    EXPECT_TRUE(run.stream->isEnded());
    EXPECT_TRUE(activity->allEndedOnce());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // Runs well past the hold-back times: a timer that survived would show up as a recorded
    // change.
    scheduler.advance(10s);
    settle();
    EXPECT_TRUE(changes.empty());
}

// --- accessors and construction ------------------------------------------------------

TEST_F(SessionTest, AccessorsReadTheCompleteMapFirst)
{
    // The count has several sources, met here in turn: 0 without a state, the progress of a run
    // shown or not, and finally the summary of a complete map.
    EXPECT_EQ(session->unreadableCount(folderA), 0);  // no state
    session->startScan(folderA);
    engine->last().progress(1, 1, 1.0, 5);
    settle();
    EXPECT_EQ(session->unreadableCount(folderA), 5);  // the shown run's progress
    session->startScan(folderB);
    EXPECT_EQ(session->unreadableCount(folderA), 5);  // the run's last progress
    EXPECT_EQ(session->unreadableCount(folderB), 0);

    // Select shows the other run with its progress; the shown one or one
    // without a run changes nothing.
    session->select(folderA);
    EXPECT_EQ(session->target(), folderA);
    EXPECT_EQ(session->progressModel().progress().unreadableCount, 5);
    int stageChanges = 0;
    // Connected after the first select(), which does change the stage, so the counter sees just
    // the two calls that must do nothing.
    QObject::connect(session.get(), &ScanSession::stageChanged, [&] { ++stageChanges; });
    session->select(folderA);
    session->select(ScanTarget::folder("/nowhere"));
    EXPECT_EQ(stageChanges, 0);

    // A complete map counts its summary's figure, also while it is
    // rescanned.
    engine->runs[0].finish();
    settle();
    // A copy, so the complete store from before the rescan can be compared with the one held
    // during it.
    TargetState state = *session->states().find(folderA);
    session->startScan(folderA);
    EXPECT_EQ(session->store(folderA), state.completeStore);
    // The finished run's summary has 0 unreadable items, which replaces the 5 from its earlier
    // progress and stays in force while the rescan runs.
    EXPECT_EQ(session->unreadableCount(folderA), 0);
    EXPECT_EQ(session->states().find(folderA)->rootPath(), "/data/a");

    const Date before = session->states().find(folderA)->lastAccess;
    // lastAccess follows the scheduler's clock, so marking after 5 s moves it by exactly that
    // much.
    scheduler.manualClock().advance(5s);
    session->markAccessed(folderA);
    EXPECT_EQ(session->states().find(folderA)->lastAccess, before + 5s);
}

// The limits -5, 0 and 0 come out as 0, 1 and 1: the preview size may be zero, but at least one
// tree and one second are kept.
TEST_F(SessionTest, ConstructionClampsItsLimitsAndPropertiesNotifyOnlyOnChange)
{
    auto clamped = std::make_unique<ScanSession>(engine, nullptr, monitor, nullptr, -5, 0, 0, false, 30s, nullptr,
                                                 [] { return true; }, ScanSessionEnvironment{&scheduler, &pool, activity,
                                                                                             telemetry.sink(), {}, {}, {}});
    EXPECT_EQ(clamped->livePreviewBytes(), 0);
    EXPECT_EQ(clamped->maxResidentTrees(), 1);
    EXPECT_EQ(clamped->stallSeconds(), 1);
    EXPECT_EQ(clamped->progressModel().minInterval(), std::chrono::milliseconds(100));
    EXPECT_TRUE(clamped->target() == thisMac);
    EXPECT_EQ(clamped->autoScanPolicy(), AutoScanPolicy(1));

    int stages = 0, callbacks = 0;
    QObject::connect(clamped.get(), &ScanSession::stageChanged, [&] { ++stages; });
    QObject::connect(clamped.get(), &ScanSession::onDataChangedChanged, [&] { ++callbacks; });
    // A new session is already idle, so this sets an equal value and notifies nobody. Stages are
    // compared by content: the second failed("x") below is silent too, which leaves one
    // notification.
    clamped->setStage(ScanStage::idle());
    EXPECT_EQ(stages, 0);
    clamped->setStage(ScanStage::failed("x"));
    clamped->setStage(ScanStage::failed("x"));
    EXPECT_EQ(stages, 1);
    clamped->setOnDataChanged(nullptr);
    clamped->setOnDataChanged(nullptr);
    // Unlike the stage, the callback setter does not compare: setting nullptr twice notifies
    // twice.
    EXPECT_EQ(callbacks, 2);
}

// A negative limit becomes 0 and allows nothing. With a limit of 1, a scan is refused while the
// argument is true, while the policy is blocked, and after one automatic scan has been noted.
// Unblocking lifts the block but does not give back a scan already used.
TEST(AutoScanPolicy, AllowsOneScanPerLaunchUnlessRunningOrBlocked)
{
    AutoScanPolicy policy(-3);
    EXPECT_EQ(policy.maxPerLaunch, 0);
    EXPECT_FALSE(policy.allowsAutomaticScan(false));
    policy = AutoScanPolicy(1);
    EXPECT_TRUE(policy.allowsAutomaticScan(false));
    EXPECT_FALSE(policy.allowsAutomaticScan(true));
    policy.block();
    EXPECT_FALSE(policy.allowsAutomaticScan(false));
    policy.unblock();
    policy.noteAutomaticScan();
    EXPECT_FALSE(policy.allowsAutomaticScan(false));
}

// --- the stall watchdog ------------------------------------------------------------

TEST_F(SessionTest, TheWatchdogFlagsAStallAtItsThresholdAndLogsItOnce)
{
    // Captures the log from before the session exists. The new session gets a stall time of 4 s,
    // the figure that also appears in the expected line.
    CapturedLog log;
    session = make(10'000'000'000, 4);
    session->startScan(folderA);
    session->startScan(folderB);
    // Taken after make(), because the model belongs to the session and the earlier one is gone.
    auto& model = session->progressModel();
    const QString line = "com.Brackwyn.scan-session Scan made no progress for 4 s; a permission prompt may be open";

    scheduler.advance(2s);
    EXPECT_FALSE(model.isStalled());
    scheduler.advance(2s);  // exactly the stall time without movement
    EXPECT_TRUE(model.isStalled());
    // 10 s have now passed without movement, more than twice the stall time, yet the line appears
    // once per stall and not once per tick.
    scheduler.advance(6s);
    EXPECT_EQ(log.count(line), 1);

    // The counts move: the flag clears at once; a new stall logs again.
    engine->runs[1].progress(1, 0, 9.0);
    settle();
    EXPECT_FALSE(model.isStalled());
    // The movement came at 10 s, so the next stall is due at 14 s, counted from the movement and
    // not from the start.
    scheduler.advance(4s);
    EXPECT_TRUE(model.isStalled());
    EXPECT_EQ(log.count(line), 2);

    // Ticking goes on while one run is left, and stops with the last.
    engine->runs[1].finish();
    settle();
    EXPECT_TRUE(session->hasWatchdog());
    EXPECT_EQ(stageText(session->stage()), "scanning /data/a");
    engine->runs[0].end();
    settle();
    EXPECT_FALSE(session->hasWatchdog());
    EXPECT_FALSE(model.isStalled());
    // The finished run leaves a delayed memory return in the scheduler. Once that has run, a count
    // of 0 shows that the watchdog left no timer behind.
    scheduler.advance(ScanSession::memoryReturnDelay);  // the return after the finished run
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// --- telemetry ---------------------------------------------------------------------

TEST_F(SessionTest, RunsReportTheirRootTypeAndBucketedFigures)
{
    struct Case {
        ScanTarget target;
        const char* rootType;
        const char* scanType;
    };
    // The root type tells the home folder from a folder inside it, and the spellings "/home/ann/"
    // and "/home/ann/./" both count as home. The scan type is coarser: a volume is a custom folder
    // there.
    const Case cases[] = {
        {ScanTarget::thisMac(), "startup_disk", "this_mac"},
        {ScanTarget::folder("/home/ann/"), "home", "custom_folder"},
        {ScanTarget::folder("/home/ann/./"), "home", "custom_folder"},
        {ScanTarget::folder("/home/ann/Music"), "selected_folder", "custom_folder"},
        {ScanTarget::volume("/media/usb"), "volume", "custom_folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.path());
        // Cleared before the previous case's session is replaced, with its run still active. The
        // size checks of 1 therefore also show that destroying a session reports no cancellation.
        telemetry = {};
        session = make();
        session->startScan(c.target);
        ASSERT_EQ(telemetry.events.size(), 1u);
        EXPECT_EQ(telemetry.events[0].name(), "brackwyn.scan.started");
        EXPECT_EQ(telemetry.events[0].properties(), (std::map<std::string, std::string>{{"root_type", c.rootType}}));
        ASSERT_EQ(telemetry.usage.size(), 1u);
        EXPECT_EQ(telemetry.usage[0].parameters,
                  (ScanTelemetry::Parameters{{"edition", "direct"}, {"scan_type", c.scanType}}));
    }

    // Three runs in a row, one cancelled, one finished and one failed, to check the order of
    // events and the figures each ending carries.
    telemetry = {};
    session = make();
    session->startScan(folderA);
    engine->last().progress(10, 1, 75.0);
    settle();
    session->cancelScan(folderA);
    session->startScan(folderB);
    engine->last().finish(12'000, 5'000'000'000, 42.0);
    settle();
    session->startScan(folderA);
    engine->last().fail("gone");
    settle();

    EXPECT_EQ(telemetry.eventNames(),
              (std::vector<std::string>{"brackwyn.scan.started", "brackwyn.scan.cancelled", "brackwyn.scan.started",
                                        "brackwyn.scan.completed", "brackwyn.search.index.started",
                                        "brackwyn.search.index.completed", "brackwyn.scan.started",
                                        "brackwyn.scan.failed"}));
    // Event 3 is the completion: 42 s falls in 10s_1m and 12,000 files in 10k_100k. Exact figures
    // are not sent.
    EXPECT_EQ(telemetry.events[3].properties(),
              (std::map<std::string, std::string>{
                  {"root_type", "selected_folder"}, {"duration_bucket", "10s_1m"}, {"file_count_bucket", "10k_100k"}}));
    EXPECT_EQ(telemetry.events[5].properties(), (std::map<std::string, std::string>{{"duration_bucket", "lt_1s"}}));
    // The usage list is shorter than the event list: index builds and the failed run's ending do
    // not appear in it.
    EXPECT_EQ(telemetry.usageNames(), (std::vector<std::string>{"scan_started", "scan_cancelled", "scan_started",
                                                                "scan_completed", "scan_started"}));
    // A cancelled run has no summary, so its duration comes from the last progress value, 75 s.
    EXPECT_EQ(telemetry.usage[1].parameters, (ScanTelemetry::Parameters{
                                                 {"edition", "direct"},
                                                 {"duration_bucket", std::string(BrackwynAnalyticsBuckets::duration(75))}}));
    EXPECT_EQ(telemetry.usage[3].parameters,
              (ScanTelemetry::Parameters{
                  {"edition", "direct"},
                  {"duration_bucket", std::string(BrackwynAnalyticsBuckets::duration(42))},
                  {"items_scanned_bucket", std::string(BrackwynAnalyticsBuckets::count(12'000))},
                  {"bytes_scanned_bucket", std::string(BrackwynAnalyticsBuckets::size(5'000'000'000))}}));
    EXPECT_EQ(telemetry.failures, std::vector<CrashReportFailure>{CrashReportFailure::scanEngineFailed});
    // The reason carries the last part of the path, "a" for /data/a, and not the whole path.
    EXPECT_EQ(activity->reasons.back(), "Brackwyn filesystem scan of a");
}

// The whole computer has no folder name to show, its path being "/", so the reason uses a fixed
// label.
TEST_F(SessionTest, TheActivityReasonNamesThisComputer)
{
    session->startScan(thisMac);
    EXPECT_EQ(activity->reasons, std::vector<std::string>{"Brackwyn filesystem scan of This Computer"});
}
