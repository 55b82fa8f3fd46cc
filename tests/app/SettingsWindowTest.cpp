// The Settings window as the application opens it: from File > Settings…
// and Ctrl+, in a test host (no long-lived models) and in a normal start,
// over the test main's temporary defaults; and the main window's
// usage-statistics question.

#include "app/BrackwynApp.h"
#include "config/Analytics.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/UserDefaults.h"
#include "support/LayoutAudit.h"
#include "support/TempDir.h"
#include "ui/kit/Motion.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/SafetySettingsTab.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/StorageSettingsTab.h"
#include "ui/window/AnalyticsConsentBanner.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {

// Fixture for tests that open real windows over a private data folder. The constructor turns
// reduced motion on, and the destructor drains background work and undoes that before the members
// go. Members are destroyed after the destructor body, so late work still finds the defaults and
// the persistence alive.
class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest() { Motion::setReduceMotion(true); }
    ~SettingsWindowTest() override
    {
        // Wait first, process events second: a pool task may post its result to this thread as it
        // ends, and the opposite order would leave that event undelivered.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // The setting is static and outlives the fixture. It goes back to false, not to whatever
        // it was before.
        Motion::setReduceMotion(false);
    }

    // A test host whose Settings window reads this test's own defaults,
    // probes and data folder.
    BrackwynApp::Environment testHost()
    {
        // The variable is set to an empty string because its presence alone makes a test host. The
        // settings lambda captures this and hands out pointers to the fixture's members, so an
        // application built from it must end before the fixture does; each test keeps it as a
        // local.
        BrackwynApp::Environment environment;
        environment.processEnvironment = {{BrackwynApp::testHostVariable, ""}};
        environment.settings = [this] {
            SettingsEnvironment settings;
            settings.defaults = &defaults;
            settings.permissions = PermissionsService{};
            settings.persistence = &persistence;
            settings.links = {};
            return settings;
        };
        return environment;
    }

    // Declared first because the two members below build their paths from it. Destruction runs in
    // reverse, so the folder outlasts both.
    brackwyn::testing::TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
    PersistenceCoordinator persistence{std::make_shared<DataDirectory>(dir.file("data"))};
};

}  // namespace

TEST_F(SettingsWindowTest, ATestHostOpensOneWindowWithTheFiveTabs)
{
    BrackwynApp app(testHost());
    QAction* settings = app.menus()->settingsAction();
    EXPECT_EQ(settings->text(), QString::fromUtf8("Settings\u2026"));
    EXPECT_EQ(settings->shortcut(), QKeySequence("Ctrl+,"));
    ASSERT_TRUE(settings->isEnabled());
    // The window is made on first use: null until the action is triggered.
    EXPECT_EQ(app.settingsWindow(), nullptr);
    settings->trigger();
    SettingsWindow* window = app.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    SettingsView* view = window->view();
    ASSERT_EQ(view->count(), 5);
    const QStringList titles{"General", "Safety & Rules", "Permissions", "Privacy", "Storage"};
    for (int i = 0; i < view->count(); ++i) {
        EXPECT_EQ(view->tabText(i).replace("&&", "&"), titles[i]);  // "&&" shows one "&"
        EXPECT_FALSE(view->tabIcon(i).isNull()) << i;
        // The tab must be current and its events processed before the checks, since a page that
        // was just switched to may still have layout work pending. The size is compared on each
        // round, so switching tabs may not resize the view.
        view->setCurrentIndex(i);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->size(), QSize(560, 500)) << i;
        // Every tab's text shows whole (or shortened with its tooltip) and
        // no control lies over another.
        for (const std::string& problem : brackwyn::testing::layoutProblems(*window))
            ADD_FAILURE() << titles[i].toStdString() << ": " << problem;
    }
    // Without models: no Software Updates section, the chats cannot be cleared.
    EXPECT_EQ(view->findChild<QWidget*>("settings.general.updates"), nullptr);
    auto* chats = view->findChild<QPushButton*>("settings.storage.clearAdvisorChats");
    ASSERT_NE(chats, nullptr);
    EXPECT_FALSE(chats->isEnabled());

    // Closing only hides it; opening again brings back the same window,
    // on the tab it was left on.
    window->close();
    EXPECT_FALSE(window->isVisible());
    settings->trigger();
    EXPECT_EQ(app.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // The loop above ended on index 4, Storage, so that is the tab to come back to.
    EXPECT_EQ(view->currentIndex(), 4);
}

TEST_F(SettingsWindowTest, ChangesShowAfterReopeningAndWrongTypesReadAsDefaults)
{
    {
        // The inner scope closes the file, which flushes it to disk before the reload.
        QFile file(defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each value has the wrong type for its key: text where a boolean belongs, a number where
        // text belongs. The controls must then show Treemap, checked and checked.
        file.write(R"({"alwaysPreferTrash": "no", "defaultVisualizationMode": 5, "rememberLastScan": "x"})");
    }
    // The fixture built its defaults before this file existed, so they have to read it again.
    defaults.reload();
    BrackwynApp app(testHost());
    app.openSettings();
    SettingsView* view = app.settingsWindow()->view();
    auto* picker = view->findChild<QComboBox*>("settings.general.defaultView");
    auto* trash = view->findChild<QCheckBox*>("settings.safety.preferTrash");
    auto* remember = view->findChild<QCheckBox*>("settings.storage.rememberLastScan");
    ASSERT_TRUE(picker && trash && remember);
    EXPECT_EQ(picker->currentText(), "Treemap");
    EXPECT_TRUE(trash->isChecked());
    EXPECT_TRUE(remember->isChecked());

    // Emitting the signal stands in for a user's choice, but doesn't itself move the combo box's
    // index. The stored value is therefore checked first, and the shown text only after reopening.
    emit picker->activated(1);
    trash->click();
    EXPECT_EQ(defaults.string("defaultVisualizationMode"), QString("list"));
    EXPECT_EQ(defaults.boolean("alwaysPreferTrash"), false);
    app.settingsWindow()->close();
    app.openSettings();
    // The control pointers found earlier are still good here, as closing hides the window without
    // destroying its widgets.
    EXPECT_EQ(picker->currentText(), "List View");
    EXPECT_FALSE(trash->isChecked());
}

TEST_F(SettingsWindowTest, CtrlCommaOpensAndRaisesTheWindow)
{
    BrackwynApp app(testHost());
    app.showMainWindow();
    app.mainWindow()->activateWindow();
    // A shortcut works only in an active window, so the key press has to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow()));
    QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(app.settingsWindow(), nullptr);
    SettingsWindow* window = app.settingsWindow();
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(app.settingsWindow(), window);
    // Escape closes it; Ctrl+, brings the same window back.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    app.mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow()));
    QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(app.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

// Unlike the other tests, this one runs a normal start over the process-wide defaults, not the
// fixture's own.
TEST_F(SettingsWindowTest, TheUsageQuestionShowsUntilItIsAnswered)
{
    platform::UserDefaults& standard = platform::UserDefaults::standard();
    // An answer left by an earlier test would keep the banner away, so both keys are cleared
    // first.
    standard.remove(BrackwynAnalyticsManager::promptAnsweredKey);
    standard.remove(BrackwynAnalyticsManager::consentGrantedKey);
    // A build without an analytics host sends nothing, so it asks nothing.
    if (!BrackwynAnalyticsManager::shared().isConfigured()) {
        BrackwynApp app;
        ASSERT_NE(app.explorerView(), nullptr);
        EXPECT_EQ(app.explorerView()->findChild<AnalyticsConsentBanner*>("banner.analytics"), nullptr);
        GTEST_SKIP() << "statistics are not configured in this build; the window asks nothing";
    }
    {
        BrackwynApp app;
        ASSERT_NE(app.explorerView(), nullptr);
        auto* banner = app.explorerView()->findChild<AnalyticsConsentBanner*>("banner.analytics");
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->toggle()->isChecked());
        EXPECT_TRUE(banner->isEnableProminent());
        banner->declineButton()->click();  // the toggle is on: still a no
        // Answered and granted are separate keys: declining stores true for the first and false
        // for the second.
        EXPECT_EQ(standard.boolean(BrackwynAnalyticsManager::promptAnsweredKey), true);
        EXPECT_EQ(standard.boolean(BrackwynAnalyticsManager::consentGrantedKey), false);
        EXPECT_TRUE(banner->isHidden());  // at once
        // A deferred delete normally waits for the event loop, which doesn't run here, so it is
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(app.explorerView()->findChild<AnalyticsConsentBanner*>("banner.analytics"), nullptr);
    }
    // The first application has ended with its scope, so this one can know of the answer only
    // through the stored defaults.
    BrackwynApp again;
    EXPECT_EQ(again.explorerView()->findChild<AnalyticsConsentBanner*>("banner.analytics"), nullptr);
}
