// Construction and start-up: settings, the launch restore, the first volume
// list and its updates, the storage refresh, what the session built here
// remembers, and teardown.

#include "ExplorerTestSupport.h"

#include "persistence/StorageUsage.h"

#include <QSignalSpy>

#include <filesystem>

using namespace brackwyn;
using namespace brackwyn::testing;

TEST_F(ExplorerTest, AFirstLaunchLeavesTheRestoreIdleAndShowsTheTreemap)
{
    openDataFolder();
    makeSession();
    make();
    EXPECT_FALSE(model->hasCompletedScan());
    EXPECT_TRUE(model->launchCoordinator().state().is<LaunchCoordinator::LaunchState::Idle>());
    EXPECT_EQ(model->visualizationMode(), VisualizationMode::treemap);
    EXPECT_EQ(model->diskRoot().name(), "File System");
    EXPECT_EQ(model->diskRoot().path(), "/");
    ASSERT_NE(model->diskRoot().children(), nullptr);
    EXPECT_TRUE(model->diskRoot().children()->empty());
    EXPECT_EQ(model->displayedTarget(), ScanTarget::thisMac());
    EXPECT_EQ(model->history(), std::vector<NavigationLocation>{NavigationLocation(ScanTarget::thisMac(), "/")});
    EXPECT_EQ(model->homeTitle(), "Welcome to Brackwyn");
}

// The launch placeholder ("Opening your last scan…") shows only while a
// saved map is really being opened; then the map, or the prompt to scan.
// Each case is a second launch over the data a first one left.
TEST_F(ExplorerTest, TheRestorePlaceholderShowsOnlyWhileASavedMapOpens)
{
    tree.write("a/one.bin", std::string(8192, 'a'));
    struct Case {
        const char* what;
        std::function<void()> firstLaunch;
        bool opensAMap;
    };
    const Case cases[] = {
        {"a first launch that only scanned a folder",
         [this] {
             make();
             model->scanFolder(tree.path());
             ASSERT_TRUE(waitFor([&] { return session->state(ScanTarget::folder(tree.path())).has_value() &&
                                              !session->isRunning(ScanTarget::folder(tree.path())); }));
             settle();
             ASSERT_TRUE(defaults.boolean("hasCompletedScan").value_or(false));
         },
         false},
        {"a first launch that saved a This Computer map",
         [this] {
             make();
             const ScanTarget folder = ScanTarget::folder(tree.path());
             scanAndWait(folder);
             const TargetState* state = session->states().find(folder);
             ASSERT_TRUE(state && state->completeStore && state->completeSummary);
             ScanSummary summary = *state->completeSummary;
             summary.target = ScanTarget::thisMac();
             session->saveMap(state->completeStore, summary, true);
             session->waitForPendingSaves().get();
             ASSERT_TRUE(persistence->hasSavedTree());
         },
         true},
        {"nothing before", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.reset();
        session.reset();
        persistence.reset();
        std::filesystem::remove_all(data.file("data"));
        defaults.remove("hasCompletedScan");
        openDataFolder();
        (void)persistence->restoreAtLaunch().get();  // the first launch holds its data folder
        makeSession();
        c.firstLaunch();
        model.reset();
        session.reset();
        persistence.reset();

        // The next launch.
        openDataFolder();
        makeSession();
        model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, nullptr,
                                                    PermissionsService{}, defaults, environment());
        QSignalSpy launchMoved(model.get(), &ExplorerViewModel::launchStateChanged);
        EXPECT_EQ(model->isRestoringSavedMap(), c.opensAMap);
        EXPECT_EQ(model->needsScanForDisplayedTarget(), !c.opensAMap);
        ASSERT_TRUE(waitFor([&] {
            const auto& state = model->launchCoordinator().state();
            return !state.is<LaunchCoordinator::LaunchState::Restoring>() &&
                   !state.is<LaunchCoordinator::LaunchState::CheckingForChanges>() &&
                   !state.is<LaunchCoordinator::LaunchState::Updating>();
        }));
        settle();
        EXPECT_FALSE(model->isRestoringSavedMap());
        EXPECT_EQ(session->states().contains(ScanTarget::thisMac()), c.opensAMap);
        EXPECT_EQ(model->needsScanForDisplayedTarget(), !c.opensAMap);
        // The views hear that the road moved on, also when it ended without
        // a map (no map of the session changed then).
        if (defaults.boolean("hasCompletedScan").value_or(false)) EXPECT_GE(launchMoved.count(), 1);
    }
}

// A map opened from its saved file still tells which folders its scan could
// not read: the banner counts those refused to this account and the sheet
// lists them; a folder the file system failed to list is no refusal.
TEST_F(ExplorerTest, ARestoredMapStillCountsTheFoldersItsScanCouldNotRead)
{
    const std::string closed = tree.mkdir("closed");
    const std::string damaged = tree.mkdir("damaged");
    tree.write("open/one.bin", std::string(8192, 'a'));
    openDataFolder();
    (void)persistence->restoreAtLaunch().get();
    makeSession();
    make();
    const ScanTarget folder = ScanTarget::folder(tree.path());
    scanAndWait(folder);
    const TargetState* state = session->states().find(folder);
    ASSERT_TRUE(state && state->completeStore && state->completeSummary);
    const std::string root = state->completeStore->rootPath();
    state->completeStore->withTree([&](ScanTree& t) {
        const std::optional<NodeID> id = t.nodeID(closed, root);
        ASSERT_TRUE(id);
        t.insertFlags(*id, ScanNodeFlags::accessDenied);
        const std::optional<NodeID> failed = t.nodeID(damaged, root);
        ASSERT_TRUE(failed);
        t.insertFlags(*failed, ScanNodeFlags::accessDenied | ScanNodeFlags::readError);
    });
    ScanSummary summary = *state->completeSummary;
    summary.target = ScanTarget::thisMac();
    session->saveMap(state->completeStore, summary, true);
    session->waitForPendingSaves().get();
    model.reset();
    session.reset();
    persistence.reset();

    openDataFolder();
    makeSession();
    make();
    ASSERT_TRUE(waitFor([&] { return model->hasCompleteMap() && !model->isRestoringSavedMap(); }));
    ASSERT_FALSE(model->displayedCoverage()) << "a restored map carries no skipped list";
    // Read from the map's marks as it opens: the banner's count and the
    // status bar's are one, the refused folder alone.
    EXPECT_EQ(model->fullDiskAccessSkippedCount(), 1);
    EXPECT_EQ(model->displayedUnreadableCount(), 1);
    // The summary is rebuilt from the map's marks after the restore.
    ASSERT_TRUE(waitFor([&] {
        const TargetState* restored = session->states().find(ScanTarget::thisMac());
        return restored && restored->completeSummary && restored->completeSummary->refusedCount.has_value();
    }));
    EXPECT_EQ(session->unreadableCount(ScanTarget::thisMac()), 2);
    EXPECT_EQ(model->fullDiskAccessSkippedCount(), 1);
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::denied);
    EXPECT_TRUE(model->showsFullDiskAccessBanner());
    std::optional<std::vector<ExplorerViewModel::UnreadableFolder>> folders;
    model->unreadableFolders(8).then(model.get(), [&](auto found) { folders = std::move(found); });
    ASSERT_TRUE(waitFor([&] { return folders.has_value(); }));
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->front().path, closed);
}

TEST_F(ExplorerTest, TheStoredChartModeMustMatchExactly)
{
    const std::vector<std::pair<QJsonValue, VisualizationMode>> cases{
        {QJsonValue("sunburst"), VisualizationMode::sunburst}, {QJsonValue("list"), VisualizationMode::list},
        {QJsonValue("Sunburst"), VisualizationMode::treemap},  {QJsonValue("pie"), VisualizationMode::treemap},
        {QJsonValue(2), VisualizationMode::treemap},
    };
    for (const auto& [stored, mode] : cases) {
        SCOPED_TRACE(stored.toVariant().toString().toStdString());
        defaults.setValue("defaultVisualizationMode", stored);
        make();
        EXPECT_EQ(model->visualizationMode(), mode);
        // Changing the mode leaves the setting alone.
        model->setVisualizationMode(VisualizationMode::list);
        EXPECT_EQ(defaults.value("defaultVisualizationMode"), stored);
        model.reset();
    }
}

TEST_F(ExplorerTest, StartUpChoosesTheStartupVolumeAndUpdatesKeepAVolumeStillMounted)
{
    // Start-up: the startup volume wherever it stands, else the first one.
    volumes->current = {volume("ext", VolumeRole::externalDisk), volume("root", VolumeRole::startup)};
    make();
    EXPECT_EQ(model->currentVolumeId(), "root");
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::granted);
    model.reset();

    volumes->current = {volume("ext", VolumeRole::externalDisk), volume("net", VolumeRole::network)};
    make();
    EXPECT_EQ(model->currentVolumeId(), "ext");
    EXPECT_EQ(model->volumes().size(), 2u);

    // An update that still holds the current volume keeps it, even behind
    // a startup volume.
    volumes->stream->send({volume("root", VolumeRole::startup), volume("ext", VolumeRole::externalDisk)});
    ASSERT_TRUE(waitFor([&] { return model->volumes().size() == 2 && model->volumes()[0].id == "root"; }));
    EXPECT_EQ(model->currentVolumeId(), "ext");

    // One without it moves to the startup volume; an empty one keeps the id.
    volumes->stream->send({volume("net", VolumeRole::network), volume("root", VolumeRole::startup)});
    ASSERT_TRUE(waitFor([&] { return model->currentVolumeId() == "root"; }));
    volumes->stream->send({});
    ASSERT_TRUE(waitFor([&] { return model->volumes().empty(); }));
    EXPECT_EQ(model->currentVolumeId(), "root");
}

TEST_F(ExplorerTest, AnEmptyListAtStartUpKeepsTheVolumeIdAndAFinishedScanReadsTheVolumesAgain)
{
    make();
    EXPECT_EQ(model->currentVolumeId(), "mac");
    EXPECT_EQ(volumes->reads, 1);

    volumes->current = {volume("root", VolumeRole::startup)};
    scanAndWait(ScanTarget::folder(tree.path()));
    EXPECT_EQ(volumes->reads, 2);
    EXPECT_EQ(model->volumes(), volumes->current);
}

TEST_F(ExplorerTest, StorageRefreshesAreSpacedAndANewOneReplacesTheOneInFlight)
{
    make();
    volumes->hold = true;
    const std::vector<Volume> first{volume("a", VolumeRole::startup)};
    const std::vector<Volume> second{volume("b", VolumeRole::startup)};

    model->refreshStorage(std::chrono::seconds(2));
    EXPECT_EQ(volumes->pending.size(), 1u);
    scheduler.advance(std::chrono::seconds(1));
    model->refreshStorage(std::chrono::seconds(2));
    EXPECT_EQ(volumes->pending.size(), 1u);

    // Zero forces one, and the one still in flight is dropped.
    model->refreshStorage(std::chrono::milliseconds(0));
    EXPECT_EQ(volumes->pending.size(), 2u);
    volumes->release(first);
    settle();
    EXPECT_TRUE(model->volumes().empty());
    volumes->release(second);
    settle();
    EXPECT_EQ(model->volumes(), second);

    // Past the interval a refresh runs; an empty answer changes nothing.
    scheduler.advance(std::chrono::seconds(2));
    model->refreshStorage(std::chrono::seconds(2));
    volumes->release({});
    settle();
    EXPECT_EQ(model->volumes(), second);
}

TEST_F(ExplorerTest, TheSessionBuiltHereAsksTheModelsDefaultsEveryTime)
{
    openDataFolder();
    struct Case {
        std::optional<QJsonValue> stored;
        bool persistTree;
        bool remembers;
    };
    const std::vector<Case> cases{
        {std::nullopt, true, true},        {QJsonValue(false), true, false}, {QJsonValue(true), true, true},
        {QJsonValue("false"), true, true}, {QJsonValue(true), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.persistTree) + " " +
                     (c.stored ? c.stored->toVariant().toString().toStdString() : "absent"));
        if (c.stored)
            defaults.setValue(ScanPersistencePreference::key, *c.stored);
        else
            defaults.remove(ScanPersistencePreference::key);
        ExplorerEnvironment e = environment();
        e.persistTree = c.persistTree;
        ExplorerViewModel built(volumes, std::make_shared<FakeScanService>(), nullptr, persistence.get(), nullptr,
                                PermissionsService{}, defaults, e);
        EXPECT_EQ(built.scanSession().remembersMap()(), c.remembers);
        EXPECT_EQ(built.scanSession().persistence(), persistence.get());
        settle();
    }
    // The setting is read at every call, not once.
    defaults.setValue(ScanPersistencePreference::key, true);
    ExplorerViewModel built(volumes, std::make_shared<FakeScanService>(), nullptr, persistence.get(), nullptr,
                            PermissionsService{}, defaults, environment());
    EXPECT_TRUE(built.scanSession().remembersMap()());
    defaults.setValue(ScanPersistencePreference::key, false);
    EXPECT_FALSE(built.scanSession().remembersMap()());
    settle();
}

TEST_F(ExplorerTest, TeardownDropsWhatIsInFlightAndUnhooksTheSession)
{
    make();
    volumes->hold = true;
    model->refreshStorage(std::chrono::milliseconds(0));
    model->setDiskRoot(ExplorerViewModel::initialDiskRoot(Date{}));
    model.reset();
    EXPECT_FALSE(session->onDataChanged());
    EXPECT_FALSE(session->onFinish());
    // Late answers and stream lists reach nothing.
    volumes->release({volume("late", VolumeRole::startup)});
    volumes->stream->send({volume("late", VolumeRole::startup)});
    settle();
    session->setInterruptedFirstScan(true);
}
