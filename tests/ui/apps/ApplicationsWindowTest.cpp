// The Applications screen in the main window, offscreen: a fixture desktop
// (AppImages in ~/Applications, a folder app in /opt, a Flatpak and a
// dpkg-owned app) read by the real inventory into the real model, the live
// running-applications service over it with real children (AppImages run
// as children with $APPIMAGE set), the menus over the window's published
// models, and the window's uninstall road up to its confirmation sheet.
// Every timer runs on the test's manual scheduler.

#include "app/ApplicationsCommands.h"
#include "app/Commands.h"
#include "app/ExplorerCommands.h"
#include "app/MainMenus.h"
#include "AppsTestSupport.h"
#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerTestSupport.h"
#include "support/AppInventoryFixture.h"
#include "support/SleepingChild.h"
#include "ui/apps/ApplicationsFiltersPopoverView.h"
#include "ui/apps/ApplicationsTable.h"
#include "services/RunningAppsMonitor.h"
#include "ui/apps/ApplicationsView.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/kit/Motion.h"
#include "ui/review/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/ExplorerToolbar.h"
#include "ui/window/MainExplorerView.h"

#include <QAbstractButton>
#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <signal.h>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;

namespace {

class ApplicationsWindowTest : public ExplorerTest {
protected:
    ApplicationsWindowTest() { Motion::setReduceMotion(true); }
    ~ApplicationsWindowTest() override
    {
        menus = nullptr;
        host.reset();
        apps.reset();
        Motion::setReduceMotion(false);
    }

    MainExplorerView& open()
    {
        make();
        apps = std::make_unique<ApplicationsViewModel>(defaults, fixtureEnvironment(desktop, scheduler));

        host = std::make_unique<QMainWindow>();
        MainExplorerEnvironment environment;
        environment.applications = apps.get();
        environment.scheduler = &scheduler;
        environment.reveal = [](const DiskNode&) {};
        environment.launchApp = [this](const std::string& path) { launched.push_back(path); };
        view = new MainExplorerView(*model, collector, nullptr, environment);
        host->setCentralWidget(view);
        // The menus over the models the window publishes, as the
        // application does.
        explorerCommands = new ExplorerCommands(*model, focused, host.get());
        applicationsCommands = new ApplicationsCommands(*apps, focused, host.get());
        focused.setHasApplicationsScreen(true);
        const auto publish = [this] {
            const bool onApps = model->destination() == SidebarDestination::applications;
            focused.publish(explorerCommands, onApps ? applicationsCommands : nullptr, nullptr);
        };
        publish();
        QObject::connect(model.get(), &ExplorerViewModel::destinationChanged, host.get(), publish);
        menus = new MainMenus(host->menuBar(), focused, nullptr, {});
        host->resize(1240, 820);
        host->show();
        settleView();
        return *view;
    }

    void settleView()
    {
        settle();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }
    QMessageBox* alert()
    {
        settleView();
        return view->alert();
    }

    AppInventoryFixture desktop;
    CollectorViewModel collector;
    std::unique_ptr<ApplicationsViewModel> apps;
    std::unique_ptr<QMainWindow> host;
    MainExplorerView* view = nullptr;
    FocusedValues focused;
    ExplorerCommands* explorerCommands = nullptr;
    ApplicationsCommands* applicationsCommands = nullptr;
    MainMenus* menus = nullptr;
    std::vector<std::string> launched;
};

}  // namespace

TEST_F(ApplicationsWindowTest, GoApplicationsShowsTheScreenWithItsChrome)
{
    const std::string tool = desktop.appImage("Tool.AppImage", 300'000);
    const std::string editor = desktop.folderApp("opt/Editor");
    const std::string owned = desktop.folderApp("opt/vendor");
    desktop.dir.write("var/lib/dpkg/info/vendor.list", "/opt\n" + owned + "\n" + owned + "/run\n");
    desktop.dir.mkdir("var/lib/flatpak/app/org.example.Viewer/current");
    MainExplorerView& v = open();

    // Before: the explorer, with View As on.
    QAction* go = menus->action(Command::applications);
    EXPECT_EQ(go->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    EXPECT_TRUE(go->isEnabled());
    EXPECT_TRUE(v.sidebarView()->applicationsRow()->isEnabled());
    EXPECT_EQ(v.applicationsView(), nullptr);
    EXPECT_TRUE(menus->action(Command::viewTreemap)->isEnabled());

    go->trigger();
    settleView();
    EXPECT_EQ(model->destination(), SidebarDestination::applications);
    ASSERT_NE(v.applicationsView(), nullptr);
    EXPECT_TRUE(v.applicationsView()->isVisible());
    EXPECT_TRUE(v.sidebarView()->applicationsRow()->isSelected());
    EXPECT_FALSE(v.canvas()->isVisible());
    EXPECT_TRUE(v.appsStatusBar()->isVisible());
    for (const Command command : {Command::back, Command::forward, Command::enclosingFolder})
        EXPECT_FALSE(menus->action(command)->isEnabled());
    // A chart mode leads back to the map.
    for (const Command command : {Command::viewTreemap, Command::viewList, Command::viewSunburst})
        EXPECT_TRUE(menus->action(command)->isEnabled());
    EXPECT_TRUE(go->isEnabled());
    ASSERT_TRUE(waitFor([&] { return apps->phase() == ApplicationsPhase::loaded; }));
    ASSERT_TRUE(waitFor([&] { return !apps->isMeasuring(); }));
    settleView();
    EXPECT_EQ(apps->apps().size(), 4u);
    EXPECT_EQ(v.applicationsView()->shownContent(), ApplicationsView::Content::list);
    EXPECT_EQ(v.applicationsView()->table()->tableModel()->rowCount(), 4);

    // The status bar: the apps' size, no matching volume (only what the
    // Collector freed), the number of apps.
    StatusBarView::Inputs figures = v.appsStatusBar()->inputs();
    EXPECT_EQ(figures.path.size(), 1u);
    EXPECT_EQ(figures.path.front().name(), "Applications");
    EXPECT_EQ(figures.usedBytes, apps->totalAppSize());
    EXPECT_EQ(figures.availableBytes, collector.lastReclaimedBytes());
    EXPECT_EQ(figures.itemCount, 4);
    EXPECT_EQ(figures.itemCountLabel, "items");
    Volume current;
    current.id = model->currentVolumeId();
    current.availableCapacity = 5'000'000'000;
    model->setVolumes({current});
    settleView();
    // The capacity read after the last batch already holds what it freed.
    EXPECT_EQ(v.appsStatusBar()->inputs().availableBytes, 5'000'000'000);
    // This computer over two disks: the system disk's free space, where
    // the applications are, not the sum.
    current.mountPoint = "/";
    current.availableCapacity = 3'490'000'000;
    current.disks = {{"File System", "/", 50'000'000'000, 40'000'000'000, 2'000'000'000, 0, false},
                     {"home", "/home", 23'000'000'000, 21'370'000'000, 1'490'000'000, 0, true}};
    model->setVolumes({current});
    settleView();
    EXPECT_EQ(v.appsStatusBar()->inputs().availableBytes, 2'000'000'000);

    // The inspector follows the first selected app.
    apps->setSelection({editor, tool});
    const std::vector<InstalledApp> selected = apps->selectedApps();
    ASSERT_TRUE(model->selectedNode());
    EXPECT_EQ(model->selectedNode()->id(), selected.front().path);
    apps->setSelection({});
    EXPECT_FALSE(model->selectedNode());

    // Quick Look and Uninstall follow the selection; a protected app alone
    // cannot be uninstalled; the filter field's focus turns Uninstall off.
    apps->setSelection({owned});
    EXPECT_FALSE(menus->action(Command::uninstall)->isEnabled());
    EXPECT_TRUE(menus->action(Command::quickLook)->isEnabled());
    apps->setSelection({owned, tool, editor});
    EXPECT_EQ(menus->action(Command::uninstall)->text(), QString::fromUtf8("Uninstall 2 Apps\u2026"));
    EXPECT_TRUE(menus->action(Command::uninstall)->isEnabled());
    apps->setIsEditingFilter(true);
    EXPECT_FALSE(menus->action(Command::uninstall)->isEnabled());
    apps->setIsEditingFilter(false);

    // The Filters button opens the apps' popover there.
    EXPECT_EQ(v.toolbar()->filtersButton()->toolTip(), "Filter apps by size and recent use");
    v.toolbar()->filtersButton()->click();
    settleView();
    ASSERT_NE(v.toolbar()->appsFiltersPopoverContent(), nullptr);
    EXPECT_EQ(v.toolbar()->filtersPopoverContent(), nullptr);
    v.toolbar()->appsFiltersPopoverContent()->chooseMinimumSize(2);
    EXPECT_EQ(apps->minimumSizeGB(), 2);
    EXPECT_EQ(v.toolbar()->filtersButton()->symbol(), "line.3.horizontal.decrease.circle.fill");
    model->setIsFilterPopoverPresented(false);
    settleView();
    apps->clearFilters();

    // Open from the menu starts the app through the window.
    const std::optional<InstalledApp> toolApp = apps->app(tool);
    ASSERT_TRUE(toolApp);
    v.makeApplicationActions().openApp(*toolApp);
    EXPECT_EQ(launched, (std::vector<std::string>{tool}));
    // Staging from the screen opens the drawer; the checkbox follows.
    v.makeApplicationActions().toggleStage(*toolApp);
    EXPECT_TRUE(v.makeApplicationActions().isStaged(*toolApp));
    EXPECT_TRUE(model->isCollectorVisible());
    v.makeApplicationActions().unstage({*toolApp});
    EXPECT_FALSE(v.makeApplicationActions().isStaged(*toolApp));

    // Back on the disk: the explorer, the Applications screen hidden and its
    // monitor stopped.
    model->setDestination(SidebarDestination::disk);
    settleView();
    EXPECT_FALSE(v.applicationsView()->isVisible());
    EXPECT_FALSE(v.applicationsView()->monitor().isStarted());
    EXPECT_TRUE(menus->action(Command::viewTreemap)->isEnabled());
}

TEST_F(ApplicationsWindowTest, RunningAppsAreFollowedAndQuitBeforeTheUninstallSheet)
{
    const std::string tool = desktop.appImage("Tool.AppImage", 100'000);
    MainExplorerView& v = open();
    menus->action(Command::applications)->trigger();
    settleView();
    ASSERT_TRUE(waitFor([&] { return apps->phase() == ApplicationsPhase::loaded; }));
    ASSERT_TRUE(waitFor([&] { return !apps->isMeasuring(); }));
    const std::int64_t generation = apps->generation();

    // A listed app starts: the monitor's next read marks it running.
    SleepingChild child(tool);
    ASSERT_TRUE(child.waitUntilStarted());
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(1000ms);
        settleView();
        return apps->runningPaths().contains(tool);
    }));
    EXPECT_TRUE(v.makeApplicationActions().isRunning(*apps->app(tool)));

    // An unlisted app starts: read again 0.35 s after the monitor saw it.
    const std::string late = desktop.appImage("Late.AppImage", 50'000);
    SleepingChild lateChild(late);
    ASSERT_TRUE(lateChild.waitUntilStarted());
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(1000ms);
        settleView();
        return apps->hasInventoryRefreshTask();
    }));
    scheduler.advance(350ms);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return apps->app(late).has_value();
    }));
    // It ends: the running mark goes without a reload.
    const std::int64_t afterLate = apps->generation();
    ::kill(lateChild.pid, SIGTERM);
    EXPECT_EQ(lateChild.endingSignal(), SIGTERM);
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(1000ms);
        settleView();
        return !apps->runningPaths().contains(late);
    }));
    EXPECT_EQ(apps->generation(), afterLate);
    EXPECT_GE(afterLate, generation);

    // Ctrl+Backspace on the running app: the quit alert, then sheet 5.
    apps->setSelection({tool});
    QAction* uninstall = menus->action(Command::uninstall);
    EXPECT_EQ(uninstall->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    ASSERT_TRUE(uninstall->isEnabled());
    uninstall->trigger();
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Quit Before Uninstalling?");
    QAbstractButton* quit = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QString::fromUtf8("Quit \u201cTool\u201d")) quit = b;
    ASSERT_NE(quit, nullptr);
    quit->click();
    settleView();
    EXPECT_EQ(child.endingSignal(), SIGTERM);
    scheduler.advance(200ms);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return qobject_cast<PurgeConfirmationSheet*>(v.presentedDialog()) != nullptr;
    }));
    auto* sheet = qobject_cast<PurgeConfirmationSheet*>(v.presentedDialog());
    EXPECT_EQ(sheet->titleLabel()->text(), QString::fromUtf8("Uninstall \u201cTool\u201d?"));
    sheet->reject();
    settleView();
}
