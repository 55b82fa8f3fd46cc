// The reaction to every change of map data, the Home / empty state, and the
// scan phase read from the session.

#include "ExplorerTestSupport.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// One change and what it must cause. `displayed` picks whether the change concerns the target on
// screen or another one, `traced` lists the expected operations in order as "name@delay", and the
// three last flags stand for a folder reload, a recorded first scan and one more reading of the
// volumes.
struct ChangeRow {
    const char* name;
    bool displayed;
    SidebarDestination destination;
    TargetDataChange change;
    std::vector<std::string> traced;
    bool reloads;
    bool recordsScan;
    bool refreshesStorage;
};

}  // namespace

TEST_F(ExplorerTest, EachChangeRefreshesAndReloadsAsItsRowSays)
{
    tree.write("docs/a.txt", std::string(5000, 'a'));
    tree.write("docs/b.txt", std::string(9000, 'b'));
    make();
    const ScanTarget shown = ScanTarget::folder(tree.path());
    // This target lies inside the shown one and is scanned too, so the "elsewhere" rows concern a
    // target that has a map of its own.
    const ScanTarget other = ScanTarget::folder(tree.path() + "/docs");
    scanAndWait(shown);
    scanAndWait(other);
    model->setDisplayedTarget(shown);
    model->setCurrentPath(tree.path());

    using D = SidebarDestination;
    using C = TargetDataChange;
    const std::string later = "@3000";
    // On Applications, `updated` and `removed` still refresh the highlights and the filter but
    // reload nothing, while `restored` reloads. For a target that is not displayed, `completed`
    // alone has an effect: it records the scan and leaves the view as it is.
    const std::vector<ChangeRow> rows{
        {"preview", true, D::disk, C::preview, {}, true, false, false},
        {"previewFinished", true, D::disk, C::previewFinished, {}, true, false, false},
        {"preview on Applications", true, D::applications, C::preview, {}, false, false, false},
        {"completed", true, D::disk, C::completed, {"refreshHighlights@0", "refreshFilter@0"}, true, true, false},
        {"restored on Applications", true, D::applications, C::restored, {"refreshHighlights@0", "refreshFilter@0"},
         true, true, false},
        {"updated", true, D::disk, C::updated, {"scheduleHighlightRefresh" + later, "refreshFilter" + later}, true,
         false, true},
        {"updated on Applications", true, D::applications, C::updated,
         {"scheduleHighlightRefresh" + later, "refreshFilter" + later}, false, false, true},
        {"removed", true, D::disk, C::removed, {"refreshHighlights@0", "refreshFilter@0"}, true, false, true},
        {"removed on Applications", true, D::applications, C::removed, {"refreshHighlights@0", "refreshFilter@0"},
         false, false, true},
        {"scanEnded with a map", true, D::disk, C::scanEnded, {}, true, false, false},
        {"completed elsewhere", false, D::disk, C::completed, {}, false, true, false},
        {"updated elsewhere", false, D::disk, C::updated, {}, false, false, false},
        {"scanEnded elsewhere", false, D::disk, C::scanEnded, {}, false, false, false},
    };
    for (const ChangeRow& row : rows) {
        SCOPED_TRACE(row.name);
        model->setDestination(row.destination);
        // Every row starts from the same state. The load state goes to idle because leaving idle
        // is how a reload is recognised below, and the stored key is removed so that a value found
        // afterwards was written by this row.
        model->setSnapshot(std::nullopt);
        model->setDiskRoot(model->placeholderFolderNode(tree.path()));
        model->setLoadState(FolderLoadState::idle);
        defaults.remove("hasCompletedScan");
        model->setHasCompletedScan(false);
        // Far enough from the last refresh that the spacing lets one run.
        scheduler.advance(std::chrono::seconds(10));
        // The count is taken and the trace emptied after the clock has moved, so work set off by
        // the advance is not charged to the change.
        const int reads = volumes->reads;
        trace.clear();

        model->handleDataChange(row.displayed ? shown : other, row.change);

        std::vector<std::string> got;
        for (const Traced& t : trace) got.push_back(t.operation + "@" + std::to_string(t.delay.count()));
        EXPECT_EQ(got, row.traced);
        EXPECT_EQ(model->loadState() != FolderLoadState::idle, row.reloads);
        EXPECT_EQ(model->hasCompletedScan(), row.recordsScan);
        // A row that records no scan must leave the key absent, not store false.
        EXPECT_EQ(defaults.value("hasCompletedScan"),
                  row.recordsScan ? std::optional<QJsonValue>(QJsonValue(true)) : std::nullopt);
        EXPECT_EQ(volumes->reads - reads, row.refreshesStorage ? 1 : 0);
        // Lets a reload started by this row finish before the next row resets the model.
        settle();
    }
}

// The highlights, the filter's results and the kind figures each walk the
// whole map. Outside changes that keep coming reach all three within a few
// seconds, or after a rest of many times what their last walk cost, without
// a walk for every change; what the person removed leaves all three at once.
TEST_F(ExplorerTest, DerivedResultsFollowOutsideChangesAtTheirPaceAndTheRemovalAtOnce)
{
    // Together 3 × 20,000 = 60,000 bytes, the figure the opening wait wants the kind sums to
    // exceed.
    for (int i = 0; i < 3; ++i) tree.write("dl/a" + std::to_string(i) + ".zip", std::string(20'000, 'z'));
    tree.write("busy/log.txt", "0");
    // Each reading moves the reading thread's processor clock on by a step:
    // a pass, read at its start and end, costs one step.
    std::atomic<std::int64_t> processorStep{0};
    // The clock is per thread, so passes on different threads do not add to each other's cost:
    // with a step of 20 a fresh thread reads 20, then 40, a difference of 20 ms. The step is
    // atomic because the test changes it while other threads may read it.
    processorTime = [&] {
        thread_local std::int64_t ms = 0;
        ms += processorStep.load();
        return std::chrono::nanoseconds(std::chrono::milliseconds(ms));
    };
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    model->setSearchQuery("zip");
    scheduler.advance(RefreshPace::soonest);
    const auto contains = [](const std::vector<std::string>& paths, const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    const auto inHighlights = [&](const std::string& path) {
        return contains(pathsOf(model->highlightReport().stat(DevBloatFilter::archives).matches), path);
    };
    // The filter has no result until a pass has delivered one; that counts as not containing the
    // path.
    const auto inFilter = [&](const std::string& path) {
        const auto& result = model->filterResult();
        return result && contains(pathsOf(result->result.nodes), path);
    };
    // The kind figures name no files, so a new file is recognised by their sum growing and a
    // removed one by it shrinking.
    const auto kindBytes = [&] {
        std::int64_t sum = 0;
        for (const auto& [kind, bytes] : model->kindBreakdown()) sum += bytes;
        return sum;
    };
    // Settles inside the polled condition, because finished work has to be delivered before the
    // model can report that it is idle.
    const auto quiet = [&] {
        return waitFor([&] {
            settle();
            return !model->isComputingHighlights() && model->loadState() == FolderLoadState::ready;
        });
    };
    // All three results must know the first archives before anything is timed; otherwise the
    // opening passes could be taken for reactions to a later change.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return quiet() && inHighlights(tree.file("dl/a2.zip")) && inFilter(tree.file("dl/a2.zip")) &&
               kindBytes() > 60'000;
    }));
    const auto liveBatch = [&](const std::string& folder) {
        applyLiveBatch(target, folder);
        ASSERT_TRUE(quiet());
    };
    // The second of the outside changes (a log written every second) at
    // which the highlights, the filter and the kind figures first show
    // `path`; none when one never did.
    using Seen = std::tuple<std::optional<int>, std::optional<int>, std::optional<int>>;
    // Second 0 is looked at before any time passes; each later second moves the clock by 1000 ms,
    // rewrites the log and applies its batch. The first sighting is kept, so a path found at
    // second 3 and still there at second 4 gives 3. `bytesBefore` has to be read before the new
    // file is written, or its growth would be missed.
    const auto follow = [&](const std::string& path, std::int64_t bytesBefore, int seconds) {
        Seen seen;
        // Bound by reference, so filling these three names fills `seen`.
        auto& [highlights, filter, kinds] = seen;
        for (int second = 0; second <= seconds; ++second) {
            if (second > 0) {
                scheduler.advance(1000ms);
                settle();
                tree.write("busy/log.txt", std::to_string(second));
                liveBatch(tree.file("busy"));
            }
            if (!highlights && inHighlights(path)) highlights = second;
            if (!filter && inFilter(path)) filter = second;
            if (!kinds && kindBytes() > bytesBefore) kinds = second;
        }
        return seen;
    };
    // Long enough after the passes of the opening that none of them rests.
    scheduler.advance(RefreshPace::latest);
    ASSERT_TRUE(quiet());

    // Passes that cost nothing: a new archive shows a few seconds after it
    // came, though the log changes every second.
    const int soonest = static_cast<int>(RefreshPace::soonest / 1s);
    std::int64_t before = kindBytes();
    const std::string first = tree.write("dl/first.zip", std::string(30'000, 'f'));
    liveBatch(tree.file("dl"));
    // Equal numbers in all three places show that the highlights, the filter and the kind figures
    // keep the same pace.
    EXPECT_EQ(follow(first, before, 5), (Seen{soonest, soonest, soonest}));

    // Passes that cost 20 ms of processor rest 20 s after they end.
    scheduler.advance(RefreshPace::latest);
    ASSERT_TRUE(quiet());
    // Raised only after the model is quiet, so the passes that follow are the first to cost 20 ms.
    processorStep = 20;
    before = kindBytes();
    const std::string costly = tree.write("dl/costly.zip", std::string(30'000, 'c'));
    liveBatch(tree.file("dl"));
    // The wait before these passes is no longer than for free ones: a cost delays the passes that
    // come after it, not the one that incurs it.
    EXPECT_EQ(follow(costly, before, 4), (Seen{soonest, soonest, soonest}));
    // One second after those passes a second archive comes: it waits out
    // their rest.
    before = kindBytes();
    const std::string rested = tree.write("dl/rested.zip", std::string(30'000, 'r'));
    liveBatch(tree.file("dl"));
    // The rest is 20 s and one second of it has gone by when the archive arrives, so 20 - 1 = 19
    // seconds remain. `follow` runs one second further, to 20, so a pass that came a second late
    // would be reported with its number.
    const int rest = static_cast<int>(20ms * RefreshPace::restFactor / 1s) - 1;
    EXPECT_EQ(follow(rested, before, rest + 1), (Seen{rest, rest, rest}));

    // The person removes one: it leaves everything before any time passes.
    const std::string removed = tree.file("dl/a0.zip");
    const std::int64_t beforeRemoval = kindBytes();
    // The file leaves the disk first, then the session is told. The scheduler is not advanced from
    // here on, so a removal that waited for the pace would not show.
    ASSERT_TRUE(std::filesystem::remove(removed));
    bool applied = false;
    session->applyRemovals({removed}).then(model.get(), [&](Done) { applied = true; });
    // `applied` is part of the condition because the model may still be quiet from before the
    // removal reached it.
    ASSERT_TRUE(waitFor([&] { return applied && quiet() && kindBytes() < beforeRemoval; }));
    EXPECT_FALSE(inHighlights(removed));
    // The other archive must stay, which tells a removal from results that were merely emptied.
    EXPECT_TRUE(inHighlights(rested));
    EXPECT_FALSE(inFilter(removed));
    EXPECT_TRUE(inFilter(rested));
}

TEST_F(ExplorerTest, AScanThatEndedWithoutAMapLeavesAPlaceholderRoot)
{
    make();
    const ScanTarget gone = ScanTarget::folder("/nowhere/Projects");
    model->setDisplayedTarget(gone);
    model->setCurrentPath("/nowhere/Projects");
    // Planted so that the handler has a snapshot to drop; without it the check for none would
    // prove nothing.
    model->setSnapshot(snapshotOf("/nowhere/Projects"));
    trace.clear();
    model->handleDataChange(gone, TargetDataChange::scanEnded);
    // With no map left the highlights are refreshed, unlike `scanEnded` with a map in the table
    // above, which traces no operation.
    EXPECT_EQ(traced(), std::vector<std::string>{"refreshHighlights"});
    EXPECT_FALSE(model->snapshot());
    // A folder's placeholder takes the last part of its path as name and the whole path as id.
    EXPECT_EQ(model->diskRoot().name(), "Projects");
    EXPECT_EQ(model->diskRoot().id(), "/nowhere/Projects");
    EXPECT_EQ(model->diskRoot().category(), StorageCategory::other);
    EXPECT_EQ(model->loadState(), FolderLoadState::noData);

    // This Computer's placeholder is named after the root volume.
    model->setDisplayedTarget(ScanTarget::thisMac());
    model->setCurrentPath("/");
    model->handleDataChange(ScanTarget::thisMac(), TargetDataChange::scanEnded);
    EXPECT_EQ(model->diskRoot().name(), "File System");
    EXPECT_EQ(model->currentFolderNode().name(), "File System");
}

TEST_F(ExplorerTest, ABackgroundScanReloadsOnlyWhenItsPreviewEnds)
{
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine, 1000);
    make();
    const ScanTarget thisMac = ScanTarget::thisMac();
    session->startScan(thisMac);
    settle();
    engine->last().storeChanged(5000);
    settle();
    // Fatal, because the rows below hold for a scan in its background phase.
    ASSERT_EQ(session->previewPhase(thisMac), PreviewPhase::background);
    EXPECT_FALSE(model->needsScanForDisplayedTarget());

    // On Disk, `preview`, `updated` and `removed` reload in the earlier table; during a background
    // scan they must not, and `restored` does not either. Only the end of the preview or of the
    // scan brings the folder in again.
    for (const auto& [change, reloads] : std::vector<std::pair<TargetDataChange, bool>>{
             {TargetDataChange::preview, false},
             {TargetDataChange::updated, false},
             {TargetDataChange::removed, false},
             {TargetDataChange::restored, false},
             {TargetDataChange::previewFinished, true},
             {TargetDataChange::scanEnded, true}}) {
        SCOPED_TRACE(static_cast<int>(change));
        model->setSnapshot(std::nullopt);
        model->setDiskRoot(model->placeholderFolderNode("/"));
        model->setLoadState(FolderLoadState::idle);
        // The load state was put back to idle just before, so any other state afterwards means
        // this change started a reload.
        model->handleDataChange(thisMac, change);
        EXPECT_EQ(model->loadState() != FolderLoadState::idle, reloads);
        settle();
    }
}

TEST_F(ExplorerTest, TheHomeStateSpeaksOfTheFirstRuleThatApplies)
{
    struct Row {
        const char* name;
        bool requiresThisMac;
        bool interrupted;
        bool completed;
        ScanTarget target;
        std::string title;
        std::optional<std::string> message;
        std::string button;
    };
    const std::string homeMessage = "Scan This Computer to build a complete map. Home will open from that scan.";
    // The rows overlap on purpose to fix the precedence. The first sets every flag and the Home
    // rule wins; the second is also without a completed scan, yet the interruption wins over the
    // welcome; the last names a folder but is still welcomed. The target decides the title once a
    // scan has completed, and the slash at the end of "Projects/" does not reach it.
    const std::vector<Row> rows{
        {"home first", true, true, true, ScanTarget::thisMac(), "Scan This Computer to View Home", homeMessage,
         "Scan This Computer"},
        {"interrupted", false, true, false, ScanTarget::thisMac(), "Your last scan didn't finish", std::nullopt,
         "Scan Now"},
        {"first launch", false, false, false, ScanTarget::thisMac(), "Welcome to Brackwyn", std::nullopt, "Scan Now"},
        {"this computer", false, false, true, ScanTarget::thisMac(), "Scan This Computer", std::nullopt, "Scan Now"},
        {"a folder", false, false, true, ScanTarget::folder("/Users/a/Projects/"), "Scan \u201CProjects\u201D",
         std::nullopt, "Scan Now"},
        {"a folder before any scan", false, false, false, ScanTarget::folder("/Users/a/Projects"),
         "Welcome to Brackwyn", std::nullopt, "Scan Now"},
    };
    make();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->setRequiresThisMacScanForHome(row.requiresThisMac);
        session->setInterruptedFirstScan(row.interrupted);
        model->setHasCompletedScan(row.completed);
        model->setDisplayedTarget(row.target);
        EXPECT_EQ(model->homeTitle(), row.title);
        EXPECT_EQ(model->homeMessage(), row.message);
        EXPECT_EQ(model->homeButtonTitle(), row.button);
        // No row has run a scan, so the answer stays true whatever `completed` claims: the flag is
        // no substitute for a map.
        EXPECT_TRUE(model->needsScanForDisplayedTarget());
    }
}

TEST_F(ExplorerTest, TheScanPhaseEstimatesProgressFromTheVolumeWhenTheEngineCannot)
{
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine);
    volumes->current = {volume("root", VolumeRole::startup, 1000)};
    make();
    EXPECT_EQ(model->scanPhase(), ScanPhase::idle());
    session->startScan(ScanTarget::thisMac());
    settle();
    ASSERT_TRUE(model->isScanning());
    ASSERT_TRUE(model->isScanningDisplayedTarget());

    struct Row {
        std::optional<double> fraction;
        std::int64_t bytes;
        std::string volumeId;
        double progress;
    };
    // Against the volume's 1000, 250 bytes give 0.25. One byte would be 0.001 and is raised to
    // 0.01, 5000 would be 5 and is held at 0.99, while zero bytes or an unknown volume give 0. A
    // fraction from the engine goes first, so 0.5 beats the single byte, but a fraction of 0.0
    // counts as unknown and 500 bytes give 0.5.
    const std::vector<Row> rows{
        {std::nullopt, 500, "elsewhere", 0},  {std::nullopt, 0, "root", 0},      {std::nullopt, 1, "root", 0.01},
        {std::nullopt, 5000, "root", 0.99},   {std::nullopt, 250, "root", 0.25}, {0.5, 1, "root", 0.5},
        {0.0, 500, "root", 0.5},
    };
    double elapsed = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        model->setCurrentVolumeId(row.volumeId);
        ScanProgress p;
        p.filesCount = 7;
        p.directoriesCount = 3;
        p.totalBytes = row.bytes;
        p.currentPath = "/usr/lib";
        p.fractionCompleted = row.fraction;
        // Grows by one with each row, so no two reports carry the same time.
        p.elapsedSeconds = elapsed++;
        session->progressModel().publish(p);
        // The item count is files and folders together: 7 + 3 = 10.
        EXPECT_EQ(model->scanPhase(), ScanPhase::scanning(row.progress, "/usr/lib", 10));
    }
}

TEST_F(ExplorerTest, CountsOfZeroReadAsNone)
{
    tree.write("a.txt", "a");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->setDisplayedTarget(target);
    EXPECT_TRUE(model->hasCompleteMap());
    // These two are empty when there is nothing to count, whereas the skipped count below is a
    // plain 0.
    EXPECT_FALSE(model->datalessCount());
    EXPECT_FALSE(model->displayedUnreadableCount());
    EXPECT_EQ(model->fullDiskAccessSkippedCount(), 0);
    EXPECT_FALSE(model->primarySkipReason());
    // The test does not set this flag itself: it follows from the finished scan, both in the model
    // and in the stored defaults.
    EXPECT_TRUE(model->hasCompletedScan());
    EXPECT_EQ(defaults.value("hasCompletedScan"), std::optional<QJsonValue>(QJsonValue(true)));
}
