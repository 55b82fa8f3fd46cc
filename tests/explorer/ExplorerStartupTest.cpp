// Construction and start-up: settings, the launch restore, the first volume
// list and its updates, the storage refresh, what the session built here
// remembers, and teardown.

#include "ExplorerTestSupport.h"

#include "persistence/StorageUsage.h"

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

TEST_F(ExplorerTest, AScanEverCompletedStartsTheRestoreAtConstruction)
{
    defaults.setBool("hasCompletedScan", true);
    openDataFolder();
    makeSession();
    model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, nullptr,
                                                PermissionsService{}, defaults, environment());
    EXPECT_TRUE(model->hasCompletedScan());
    // Nothing was awaited: the restore runs, and the canvas says so.
    EXPECT_TRUE(model->launchCoordinator().state().is<LaunchCoordinator::LaunchState::Restoring>());
    EXPECT_TRUE(model->isRestoringSavedMap());
    EXPECT_FALSE(model->needsScanForDisplayedTarget());
    EXPECT_TRUE(model->volumes().empty());
    EXPECT_EQ(model->currentVolumeId(), "mac");
    EXPECT_FALSE(model->fullDiskAccessStatus());
    // Nothing was saved: the road ends without a map and the prompt shows.
    ASSERT_TRUE(waitFor([&] { return !model->launchCoordinator().state().is<LaunchCoordinator::LaunchState::Restoring>(); }));
    EXPECT_FALSE(model->isRestoringSavedMap());
    EXPECT_TRUE(model->needsScanForDisplayedTarget());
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
