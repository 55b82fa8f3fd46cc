#include "app/AppModels.h"
#include "shell/AppEnvironment.h"
#include "persistence/PersistenceCoordinator.h"
#include "services/AppMetadataReader.h"
#include "app/BrackwynApp.h"
#include "shell/UpdateManager.h"
#include "explorer/ExplorerViewModel.h"
#include "assistant/coordinator/AgentCoordinator.h"
#include "collector/CollectorViewModel.h"
#include "config/Analytics.h"
#include "config/CrashReporting.h"
#include "platform/UserDefaults.h"
#include "scan/engine/ScanEngine.h"
#include "ui/advisor/CollectorAdvisorBridge.h"
#include "screens/apps/ApplicationsViewModel.h"
#include "services/VolumeService.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/WindowPlacement.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brackwyn;

namespace {

// A factory whose every step only writes its name down.
AppModelsFactory recordingFactory(std::vector<std::string>& steps, bool reportingStarts)
{
    const auto step = [&steps](std::string name) { return [&steps, name](AppModels&) { steps.push_back(name); }; };
    AppModelsFactory f;
    f.collector = step("collector");
    f.updates = step("updates");
    f.crashReporting = [&steps, reportingStarts](AppModels&) {
        steps.push_back("crashReporting");
        return reportingStarts;
    };
    f.launchEvent = step("launchEvent");
    f.analytics = step("analytics");
    f.volumeService = step("volumeService");
    f.scanEngine = step("scanEngine");
    f.permissions = step("permissions");
    f.explorer = step("explorer");
    f.agentSettings = step("agentSettings");
    f.agent = step("agent");
    f.apps = step("apps");
    f.bridge = step("bridge");
    f.startUpdates = step("startUpdates");
    return f;
}

// The application over a process environment and recording steps.
BrackwynApp::Environment appEnvironment(SettingsMap processEnvironment, std::vector<std::string>& steps)
{
    BrackwynApp::Environment environment;
    environment.processEnvironment = std::move(processEnvironment);
    environment.factory = recordingFactory(steps, false);
    return environment;
}

}  // namespace

TEST(AppModels, BuildsEveryModelOnceInTheFixedOrder)
{
    std::vector<std::string> steps;
    AppModels started(recordingFactory(steps, true));
    EXPECT_TRUE(started.crashReportingStarted);
    EXPECT_EQ(steps, (std::vector<std::string>{"collector", "updates", "crashReporting", "launchEvent", "analytics",
                                               "volumeService", "scanEngine", "permissions", "explorer",
                                               "agentSettings", "agent", "apps", "bridge", "startUpdates"}));

    // The launch event is recorded only when reporting started.
    steps.clear();
    AppModels off(recordingFactory(steps, false));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "launchEvent"), 0);
    EXPECT_EQ(steps.front(), "collector");
    EXPECT_EQ(steps.back(), "startUpdates");
}

TEST(AppModels, TheLiveStepsOnAFreshInstallation)
{
    // Temporary data, config and cache folders (the test main's): no consent
    // was ever given.
    AppModels models;
    EXPECT_FALSE(models.crashReportingStarted);
    EXPECT_FALSE(CrashReportingManager::isStarted());
    EXPECT_FALSE(BrackwynAnalyticsManager::shared().isInitialized());
    ASSERT_NE(models.scanEngine, nullptr);
    EXPECT_EQ(models.scanEngine->targetType(), ScanTargetType::wholeVolume);
    EXPECT_EQ(models.scanEngine->qos(), SchedulingClass::userInitiated);
    EXPECT_EQ(models.agentSettings, AgentConfig::shared());
    ASSERT_NE(models.collector, nullptr);
    EXPECT_TRUE(models.collector->stagedItems().empty());
    ASSERT_NE(models.volumeService, nullptr);
    EXPECT_TRUE(models.volumeService->isWatchingMounts());
    // Started last: no feed is built in, so updates are off for the run.
    ASSERT_NE(models.updates, nullptr);
    EXPECT_EQ(models.updates->state().kind, UpdateManager::State::Kind::unavailable);
    EXPECT_EQ(models.updates->state().message, updatesNotIncludedText());
    EXPECT_TRUE(platform::UserDefaults::standard().string(UpdateManager::lastLaunchedBuildKey).has_value());
    // The assistant, over its settings' copy, with no window to read yet.
    ASSERT_NE(models.agent, nullptr);
    EXPECT_EQ(models.agent->config(), *models.agentSettings);
    EXPECT_EQ(models.agent->parent(), &models);
    // Step 15: the one bridge, over the Collector and the explorer.
    const auto* bridge = dynamic_cast<const CollectorAdvisorBridge*>(models.agent->collector().get());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->collector(), models.collector);
    EXPECT_EQ(bridge->explorer(), models.explorer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return models.agent->hasCheckedAvailability(); }, 30'000));
    // No model is configured here: the device has none.
    EXPECT_EQ(models.agent->availability(), AgentAvailability::deviceNotEligible());
    // The explorer over the volume service and the engine, with its own
    // session over the data folder.
    ASSERT_TRUE(models.permissions.has_value());
    ASSERT_NE(models.explorer, nullptr);
    EXPECT_EQ(models.explorer->parent(), &models);
    EXPECT_EQ(&models.explorer->scanSession().scanService(), models.scanEngine.get());
    EXPECT_EQ(&models.explorer->volumeService(), models.volumeService);
    // The Applications model, idle and empty: no inventory and no running
    // set is read at start-up.
    ASSERT_NE(models.apps, nullptr);
    EXPECT_EQ(models.apps->parent(), &models);
    EXPECT_EQ(models.apps->phase(), ApplicationsPhase::idle);
    EXPECT_TRUE(models.apps->apps().empty());
    EXPECT_TRUE(models.apps->runningPaths().empty());
    EXPECT_GE(models.apps->maxConcurrentMeasurements(), 1);

    // The service container is no part of the start-up: one instance, built
    // on its first read, with a scan engine and a volume service of its own.
    EXPECT_FALSE(AppEnvironment::isLiveBuilt());
    AppEnvironment& services = AppEnvironment::live();
    EXPECT_EQ(&AppEnvironment::live(), &services);
    EXPECT_TRUE(AppEnvironment::isLiveBuilt());
    ASSERT_NE(services.scanService, nullptr);
    ASSERT_NE(services.volumeService, nullptr);
    EXPECT_NE(services.scanService.get(), static_cast<ScanServicing*>(models.scanEngine.get()));
    EXPECT_NE(services.volumeService.get(), static_cast<VolumeProviding*>(models.volumeService));
    ASSERT_NE(services.cleanupService, nullptr);
    ASSERT_NE(services.appUninstaller, nullptr);
    EXPECT_EQ(&services.persistence, &PersistenceCoordinator::shared());
    // No automation target here.
    EXPECT_EQ(services.permissions.automationStatus(false), -600);
}

TEST(AppEnvironment, ItsOwnApplicationIsKnownByItsRootAlone)
{
    const AppMetadataReader byPath(std::nullopt, std::string("/opt/brackwyn"));
    EXPECT_TRUE(byPath.isThisApp("/opt/brackwyn", std::nullopt));
    EXPECT_FALSE(byPath.isThisApp("/opt/other", std::nullopt));
    EXPECT_EQ(AppMetadataReader::ownBundleIdentity().identifier, std::string("com.brackwyn.Brackwyn"));
}

TEST(BrackwynApp, TheTestHostVariable)
{
    EXPECT_FALSE(BrackwynApp::isTestHost({}));
    EXPECT_FALSE(BrackwynApp::isTestHost({{"HOME", "/home/ann"}}));
    EXPECT_TRUE(BrackwynApp::isTestHost({{"XCTestConfigurationFilePath", ""}}));
    EXPECT_TRUE(BrackwynApp::isTestHost({{"HOME", "/home/ann"}, {"XCTestConfigurationFilePath", "/tmp/x"}}));
}

TEST(BrackwynApp, ATestHostBuildsNothingAndShowsRunningTests)
{
    std::vector<std::string> steps;
    BrackwynApp app(appEnvironment({{"XCTestConfigurationFilePath", ""}}, steps));
    EXPECT_EQ(app.models(), nullptr);
    EXPECT_TRUE(steps.empty());
    app.showMainWindow();
    auto* label = app.mainWindow()->findChild<QLabel*>("runningTests");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Running tests");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ThemeColors::textSecondary());

    // Updates are out of reach without a manager; About still opens.
    EXPECT_FALSE(app.menus()->checkForUpdatesAction()->isEnabled());
    app.menus()->aboutAction()->trigger();
    QWidget* about = app.aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "About Brackwyn");
    EXPECT_FALSE(about->testAttribute(Qt::WA_QuitOnClose));
    // A screen reader hears a dialog, not a bare window.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(about)->role(), QAccessible::Dialog);
    // Single instance: the same window comes forward.
    app.openAbout();
    EXPECT_EQ(app.aboutWindow(), about);
    about->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.aboutWindow(), nullptr);
    app.openAbout();
    EXPECT_NE(app.aboutWindow(), nullptr);
    // Escape closes it, as it closes every small window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.aboutWindow()));
    QTest::keyClick(app.aboutWindow(), Qt::Key_Escape);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.aboutWindow(), nullptr);
}

TEST(BrackwynApp, TheMainWindow)
{
    std::vector<std::string> steps;
    BrackwynApp app(appEnvironment({{"HOME", "/home/ann"}}, steps));
    ASSERT_NE(app.models(), nullptr);
    EXPECT_FALSE(steps.empty());
    QMainWindow* window = app.mainWindow();
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_EQ(window->windowTitle(), "Brackwyn");
    // Inside the free area of its screen, where the least size gives way to
    // a smaller screen. No frame was reported yet: none is guessed.
    ASSERT_NE(window->screen(), nullptr);
    const QRect available = window->screen()->availableGeometry();
    const WindowPlacement::Placement placement = WindowPlacement::fit(available, ScreenFit::knownFrame());
    EXPECT_EQ(window->geometry(), placement.geometry);
    EXPECT_EQ(window->minimumSize(), placement.minimum);
    // Shown, it is framed (the test platform's frame is a thin border) and
    // placed again from that frame: inside, and centred.
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return available.contains(window->frameGeometry()); }));
    const QRect frame = window->frameGeometry();
    EXPECT_LE(std::abs((frame.top() - available.top()) - (available.bottom() - frame.bottom())), 1);
    EXPECT_LE(std::abs((frame.left() - available.left()) - (available.right() - frame.right())), 1);
    window->hide();
    EXPECT_TRUE(window->testAttribute(Qt::WA_QuitOnClose));
    window->resize(500, 300);
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_EQ(window->findChild<QLabel*>("runningTests"), nullptr);
}
