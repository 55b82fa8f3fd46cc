// The window's uninstall road end to end, offscreen: a fixture desktop
// (AppImages in ~/Applications) read by the real inventory into the real
// Applications model, the live running-applications service over it with
// real children, the real uninstaller moving into a Trash under a
// temporary XDG_DATA_HOME, a scripted owner authenticator, and the main
// window over a real explorer, scan and Collector. The quit alert and the
// uninstall sheet are saved as PNGs ($BRACKWYN_TEST_SHOTS when set).

#include "../apps/AppsTestSupport.h"
#include "shell/AppEnvironment.h"
#include "collector/CollectorViewModel.h"
#include "config/Formatting.h"
#include "explorer/ExplorerTestSupport.h"
#include "removal/AccessPreflight.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupService.h"
#include "scan/tree/ScanStore.h"
#include "services/RealStorageScanner.h"
#include "support/AppInventoryFixture.h"
#include "support/Gate.h"
#include "support/LayoutAudit.h"
#include "support/ScriptedAuthenticator.h"
#include "support/SleepingChild.h"
#include "support/TempDir.h"
#include "support/TestScreens.h"
#include "support/WindowFixture.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ScreenFit.h"
#include "ui/nodes/NodeContextMenu.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/WindowPlacement.h"
#include "ui/settings/PermissionsSettingsTab.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QDir>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using brackwyn::testing::exists;

// Builds the road from the fixture's desktop to the window. The tests that use the window write
// their AppImages into `desktop` first, then call open(), then loadInventory(). The view gets raw
// pointers to `apps`, `services`, `preflight` and `batchPool`, so these must outlive it; the
// destructor and the order of the fields keep to that.
class UninstallRoadTest : public WindowFixture {
protected:
    // Takes the parts down in the order of their use: first what may block a worker, then the view
    // that points at the rest, then the pool, and last the model the batch reports to.
    ~UninstallRoadTest() override
    {
        // A removal may still be waiting in the step hook when a test ends early. Without this,
        // waitForDone() below would wait for it forever.
        gate.open();
        // The view is a child of `window` and also owned by a unique_ptr. It has to go first,
        // because deleting the window would delete its children and leave the pointer to delete
        // the view a second time.
        view.reset();
        window.reset();
        batchPool.waitForDone();
        apps.reset();
    }

    // Creates the whole window over the files written so far and returns the view, which stays
    // owned by the fixture. The inventory isn't loaded here: a test chooses that moment itself
    // with loadInventory().
    MainExplorerView& open()
    {
        make();
        // The model reads the fixture's desktop and runs its delays on the test's scheduler. Its
        // analytics events go into `events`, where a test can count them.
        apps = std::make_unique<ApplicationsViewModel>(
            defaults, fixtureEnvironment(desktop, scheduler, [this](BrackwynAnalyticsEvent event,
                                                                    BrackwynAnalyticsManager::Parameters) {
                events.push_back(event);
            }));

        // The real uninstaller over the fixture's reader; each application
        // passes the gate when its folder is open.
        const AppUninstallReader reader = desktop.reader().uninstallReader();
        RemovalEnvironment removal;
        // The hook holds a removal at one known point. Steps other than `parentOpened` return at
        // once, so a closed gate stops an application after its folder is open and before the
        // removal goes on.
        removal.stepHook = [this](RemovalStep step, const DiskNode&) {
            if (step != RemovalStep::parentOpened) return;
            // Counted before the gate, so a removal that is being held is already in the number.
            ++removals;
            gate.pass();
        };
        // The strategies and the uninstaller share one reader, so both see the fixture's desktop
        // in place of the machine's own applications.
        auto uninstaller = std::make_shared<AppUninstaller>(AppRemovalStrategies::standard(reader, removal), reader);
        services = std::make_unique<AppEnvironment>(std::make_shared<RealStorageScanner>(), scanService,
                                                    std::make_shared<CleanupService>(), uninstaller,
                                                    PermissionsService{}, volumes, *persistence);
        window = std::make_unique<QWidget>();
        MainExplorerEnvironment environment;
        environment.applications = apps.get();
        environment.services = services.get();
        environment.preflight = preflight.get();
        // Batches run on the fixture's pool, which lets the destructor wait for them.
        environment.batchPool = &batchPool;
        environment.reveal = [](const DiskNode&) {};
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, environment, window.get());
        window->resize(1200, 760);
        window->show();
        settleView();
        return *view;
    }

    // Asks for the inventory and waits until it is loaded. A failed ASSERT here leaves this helper
    // but not the calling test, which then goes on to fail at its own checks.
    void loadInventory()
    {
        apps->appear();
        ASSERT_TRUE(waitFor([&] { return apps->phase() == ApplicationsPhase::loaded; }));
    }

    // Scans the fixture's Applications folder onto the canvas.
    void scanApplications() { scanOntoCanvas(desktop.applications); }
    bool mapped(const std::string& path) { return WindowFixture::mapped(desktop.applications, path); }
    // The node menu's entry with `title`, as the treemap would build it now.
    std::optional<NodeContextMenu::Entry> menuEntry(const DiskNode& node, const QString& title)
    {
        // The actions are made anew for each call, so a test can look up the same node before and
        // after the inventory has loaded and compare the two menus.
        for (NodeContextMenu::Entry& entry : NodeContextMenu::entries(node, view->makeNodeActions()))
            if (entry.title == title) return entry;
        return std::nullopt;
    }

    // The window's alert after pending events have run, or null if none is up.
    QMessageBox* alert()
    {
        settleView();
        return view->alert();
    }
    // Finds a button by its exact text, typographic quotes included. Null means the alert has no
    // such button.
    QAbstractButton* button(QMessageBox& box, const QString& text)
    {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == text) return b;
        return nullptr;
    }

    // Saves what the person sees of `widget`.
    void shoot(QWidget& widget, const std::string& name)
    {
        // An empty variable counts as unset. The pictures then land in the test's own data folder.
        const char* folder = std::getenv("BRACKWYN_TEST_SHOTS");
        const std::string path = (folder && *folder ? std::string(folder) : data.path()) + "/" + name;
        // QImage and QPixmap don't create folders when saving, so the parent is made first:
        // section('/', 0, -2) cuts the last part, turning "/shots/a.png" into "/shots".
        QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(path), "PNG")) << path;
    }

    // Confirms the sheet in its Trash mode once its items are measured.
    void confirm(PurgeConfirmationSheet& s)
    {
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return s.confirmButton()->isEnabled();
        }));
        // The click is what asks the owner, so the scripted answer has to come after it.
        s.confirmButton()->click();
        authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    }

    AppInventoryFixture desktop;
    ScriptedAuthenticator authenticator;
    // Built from `authenticator`, which therefore has to be declared above it.
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    Gate gate;
    // Atomic because the step hook raises it on the thread that runs the batch while the test
    // reads it from its own.
    std::atomic<int> removals{0};
    std::vector<BrackwynAnalyticsEvent> events;
    std::unique_ptr<ApplicationsViewModel> apps;
    std::unique_ptr<AppEnvironment> services;
};

// Follows one app from the menu entry to the result alert while a second one, Other, stays. Each
// place that lists apps is then checked twice: Tool has left it and Other hasn't.
TEST_F(UninstallRoadTest, AnAppImageGoesToTheTrashFromItsNodeMenu)
{
    const std::string tool = desktop.appImage("Tool.AppImage", 300'000);
    const std::string other = desktop.appImage("Other.AppImage", 100'000);
    MainExplorerView& v = open();
    // The canvas is scanned before the inventory is read, so that the same node can be seen first
    // without the uninstall entry and then with it.
    scanApplications();
    const std::optional<DiskNode> node = tile("Tool.AppImage");
    ASSERT_TRUE(node);
    // The treemap offers the uninstall once the inventory lists the app.
    EXPECT_FALSE(menuEntry(*node, QString::fromUtf8("Uninstall\u2026")));
    loadInventory();
    const std::optional<NodeContextMenu::Entry> uninstall = menuEntry(*node, QString::fromUtf8("Uninstall\u2026"));
    ASSERT_TRUE(uninstall);
    // For an app in the inventory the uninstall takes the place of the plain move to the Trash.
    EXPECT_FALSE(menuEntry(*node, QString::fromUtf8("Move to Trash\u2026")));
    // Both are selected so that the end can show the selection losing just the removed path:
    // {Tool, Other} becomes {Other}.
    apps->setSelection({tool, other});
    // Measured, so that the sheet shows the app's size.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<InstalledApp> app = apps->app(tool);
        return app && app->size;
    }));

    uninstall->trigger();
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->titleLabel()->text(), QString::fromUtf8("Uninstall \u201cTool\u201d?"));
    EXPECT_EQ(s->model().context(), CleanupOrigin::uninstall);
    EXPECT_TRUE(s->model().allowsPermanentDeletion());
    // Two apps are selected, yet the menu entry acts on its own node: one item, not two.
    ASSERT_EQ(s->model().items().size(), 1u);
    EXPECT_EQ(s->model().items().front().node.path(), tool);
    EXPECT_FALSE(s->model().items().front().node.isDirectory());
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return s->confirmButton()->isEnabled();
    }));
    shoot(*s, "uninstall-sheet.png");

    // The uninstaller waits at the app's folder: the batch is seen running.
    gate.close();
    // The flag is up for as long as the gate holds the worker: set before the batch starts and
    // taken back just before the gate opens.
    batchHeld = true;
    confirm(*s);
    // Once a removal has arrived at the gate, the batch is certain to be under way and can't
    // finish, so the checks below don't race with it.
    ASSERT_TRUE(waitFor([&] { return gate.arrivals() >= 1; }));
    settleView();
    EXPECT_TRUE(v.isUninstalling());
    ASSERT_EQ(sheet(), s);
    EXPECT_TRUE(s->model().isCleaning());
    EXPECT_FALSE(s->confirmButton()->isEnabled());
    // A second confirmation while it runs starts nothing.
    v.confirmUninstall(PurgeMode::trash, s->model().items());
    batchHeld = false;
    gate.open();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return v.runningBatches() == 0;
    }));
    // One passage through the hook proves that the second confirmation started no batch of its
    // own.
    EXPECT_EQ(removals.load(), 1);

    EXPECT_FALSE(exists(tool));
    // As the freedesktop Trash specification lays down, the file goes to `files` and its record to
    // `info`, under the same name with ".trashinfo" added.
    EXPECT_TRUE(exists(xdg + "/Trash/files/Tool.AppImage"));
    EXPECT_TRUE(exists(xdg + "/Trash/info/Tool.AppImage.trashinfo"));
    EXPECT_FALSE(apps->app(tool));
    EXPECT_TRUE(apps->app(other));
    EXPECT_EQ(apps->selection(), (std::set<std::string>{other}));
    EXPECT_TRUE(apps->pendingUninstall().empty());
    EXPECT_FALSE(apps->isUninstallSheetPresented());
    EXPECT_FALSE(mapped(tool));
    EXPECT_TRUE(mapped(other));
    EXPECT_EQ(std::count(events.begin(), events.end(), BrackwynAnalyticsEvent::uninstallCompleted), 1);
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Uninstall Complete");
    EXPECT_EQ(collector.lastPurgeOrigin(), CleanupOrigin::uninstall);
}

// An AppImage leaves with its launcher in the person's applications
// folder: the sheet lists the launcher under it, each row with its folder,
// and counts the launcher's bytes, so the sheet's total is the size the
// result reports as moved to the Trash.
TEST_F(UninstallRoadTest, TheSheetListsTheLauncherThatLeavesWithTheApp)
{
    const std::string tool = desktop.appImage("Tool.AppImage", 300'000);
    const std::string launcher = desktop.dir.write("home/ann/.local/share/applications/tool.desktop",
                                                   "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + tool + "\n");
    struct stat st {};
    ASSERT_EQ(::lstat(launcher.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, so this is the space taken on disk and not the length
    // of the text. On a file system with 4 KiB blocks this short entry takes 8 units, or 4,096
    // bytes.
    const std::int64_t launcherBytes = static_cast<std::int64_t>(st.st_blocks) * 512;
    MainExplorerView& v = open();
    loadInventory();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<InstalledApp> app = apps->app(tool);
        return app && app->size;
    }));
    // Read before the uninstall, because the app leaves the model with it.
    const std::int64_t appBytes = *apps->app(tool)->size;

    v.makeNodeActions().uninstall(apps->app(tool)->asDiskNode());
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return s->confirmButton()->isEnabled();
    }));
    // Two rows for one app: the launcher has a row of its own although the summary below doesn't
    // count it as an item.
    ASSERT_EQ(s->list()->model()->rowCount(), 2);
    const QModelIndex app = s->list()->model()->index(0, 0);
    const QModelIndex entry = s->list()->model()->index(1, 0);
    EXPECT_EQ(app.data(Qt::DisplayRole).toString(), "Tool.AppImage");
    EXPECT_EQ(app.data(PurgeItemListModel::locationRole).toString(), QString::fromStdString(desktop.applications));
    EXPECT_EQ(entry.data(Qt::DisplayRole).toString(), "tool.desktop");
    EXPECT_EQ(entry.data(PurgeItemListModel::locationRole).toString(),
              QString::fromStdString(desktop.dataHome + "/applications"));
    EXPECT_EQ(s->model().totalBytes(), appBytes + launcherBytes);
    const QString total = QString::fromStdString(ByteFormatter::format(appBytes + launcherBytes));
    // The app is the one item; its launcher is named apart, and why it goes.
    EXPECT_EQ(s->summaryLabel()->text(), QString::fromUtf8("1 item and 1 launcher \u00B7 ") + total);
    EXPECT_TRUE(s->explanationLabel()->text().contains(
        QString::fromUtf8("With \u201CTool.AppImage\u201D goes its launcher (its menu entry), which would start "
                          "nothing once it is gone.")))
        << s->explanationLabel()->text().toStdString();
    shoot(*s, "uninstall-sheet-launcher.png");

    confirm(*s);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return v.runningBatches() == 0;
    }));
    EXPECT_FALSE(exists(tool));
    EXPECT_FALSE(exists(launcher));
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    // Two files went, but the text speaks of one app. Its total is the very string the sheet
    // showed, launcher included.
    EXPECT_TRUE(box->informativeText().startsWith("Moved 1 app to the Trash (" + total + ")."))
        << box->informativeText().toStdString();
}

// On a laptop's screen the uninstall sheet opens inside the screen's free
// area, its frame included, with nothing in it cut or overlapping.
TEST_F(UninstallRoadTest, TheSheetOpensInsideALaptopsScreen)
{
    const std::string tool = desktop.appImage("Tool.AppImage", 300'000);
    desktop.dir.write("home/ann/.local/share/applications/tool.desktop",
                      "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + tool + "\n");
    MainExplorerView& v = open();
    loadInventory();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<InstalledApp> app = apps->app(tool);
        return app && app->size;
    }));
    // The sheet is rejected at the end of each round, so the app is still installed and serves
    // both screens.
    for (const char* name : {"1024x600", "1366x768"}) {
        SCOPED_TRACE(name);
        QScreen* screen = testScreen(name);
        // Skipping returns from the test, so a platform without the first screen doesn't try the
        // second either.
        if (!screen) GTEST_SKIP() << "the platform has no screen " << name;
        window->setScreen(screen);
        const WindowPlacement::Placement placement =
            WindowPlacement::fit(screen->availableGeometry(), ScreenFit::reportedFrame(*window));
        // The minimum goes before the geometry. Qt keeps a widget at least as large as its minimum
        // size, so a larger one left from the previous screen would stretch the window past its
        // place.
        window->setMinimumSize(placement.minimum);
        window->setGeometry(placement.geometry);
        settleView();

        v.makeNodeActions().uninstall(apps->app(tool)->asDiskNode());
        PurgeConfirmationSheet* s = sheet();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return s->confirmButton()->isEnabled();
        }));
        const QRect available = screen->availableGeometry();
        // frameGeometry() includes the window manager's frame, which geometry() leaves out.
        EXPECT_TRUE(available.contains(s->frameGeometry()))
            << "the sheet's frame " << s->frameGeometry().y() << ".." << s->frameGeometry().bottom()
            << " reaches outside the screen's " << available.y() << ".." << available.bottom();
        for (const std::string& problem : layoutProblems(*s)) ADD_FAILURE() << problem;
        s->reject();
        // The next round must find a new sheet and not this one on its way out.
        ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
    }
}

// After an uninstall that worked, the Permissions tab says removing apps
// is allowed. Put back from the Trash outside Brackwyn (the file manager's
// restore renames each item back and drops its information file), the app
// returns to the list with its launcher and a size, with no refresh asked
// for.
TEST_F(UninstallRoadTest, AnAppPutBackFromTheTrashReturnsToTheList)
{
    const std::string tool = desktop.appImage("Tool.AppImage", 300'000);
    const std::string launcher = desktop.dir.write("home/ann/.local/share/applications/tool.desktop",
                                                   "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + tool + "\n");
    MainExplorerView& v = open();
    loadInventory();
    ASSERT_TRUE(waitFor([&] { return apps->app(tool) && apps->app(tool)->size; }));
    // Asked before the uninstall, as the other half of the check further down: the status moves
    // from unknown to granted.
    EXPECT_EQ(PermissionsSettingsTab(PermissionsService{}, defaults).status(AppPermission::appManagement),
              PermissionStatus::unknown);

    v.makeNodeActions().uninstall(apps->app(tool)->asDiskNode());
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    confirm(*s);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return v.runningBatches() == 0;
    }));
    ASSERT_FALSE(exists(tool));
    ASSERT_FALSE(exists(launcher));
    EXPECT_FALSE(apps->app(tool));

    // Both tabs get a fresh PermissionsService. What they have in common is `defaults`, through
    // which the successful uninstall reaches the second one.
    PermissionsSettingsTab tab(PermissionsService{}, defaults);
    EXPECT_EQ(tab.status(AppPermission::appManagement), PermissionStatus::granted);
    auto* row = tab.findChild<QWidget*>("settings.permissions.row.appManagement");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName(), "Removing Apps, Allowed");

    // Each file goes back to the path it came from, and then its record is dropped, the app first
    // and its launcher second.
    for (const auto& [trashed, home] : {std::pair{std::string("Tool.AppImage"), tool},
                                         std::pair{std::string("tool.desktop"), launcher}}) {
        ASSERT_EQ(::rename((xdg + "/Trash/files/" + trashed).c_str(), home.c_str()), 0) << trashed;
        ASSERT_EQ(::unlink((xdg + "/Trash/info/" + trashed + ".trashinfo").c_str()), 0) << trashed;
    }
    // Nothing here asks for a refresh: the wait ends when the model has planned one by itself
    // after the files came back.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return apps->hasInventoryRefreshTask();
    }));
    // The planned refresh waits on the test's scheduler, so moving that on by the delay runs it
    // without real waiting.
    scheduler.advance(ApplicationsViewModel::inventoryRefreshDelay);
    ASSERT_TRUE(waitFor([&] { return apps->app(tool) && apps->app(tool)->size; }));
    EXPECT_EQ(apps->app(tool)->name, "Tool");
}

TEST_F(UninstallRoadTest, ARunningAppIsQuitFirstThroughTheAlert)
{
    const std::string tool = desktop.appImage("Tool.AppImage");
    MainExplorerView& v = open();
    loadInventory();
    SleepingChild child(tool);
    ASSERT_TRUE(child.waitUntilStarted());
    // The child may be started before the running-applications service can see it, so the model is
    // refreshed again on each pass until the path shows up.
    ASSERT_TRUE(waitFor([&] { return apps->refreshRunningApps().contains(tool); }));
    // A copy taken now serves both attempts, the cancelled one and the confirmed one.
    const DiskNode node = apps->app(tool)->asDiskNode();

    // Cancel first: the prompt goes, the app runs on.
    v.makeNodeActions().uninstall(node);
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "alert.quitApps");
    EXPECT_EQ(box->text(), "Quit Before Uninstalling?");
    EXPECT_EQ(box->informativeText().toStdString(), apps->quitPrompt()->message());
    ASSERT_NE(button(*box, QString::fromUtf8("Quit \u201cTool\u201d")), nullptr);
    ASSERT_NE(button(*box, "Cancel"), nullptr);
    // Escape must mean Cancel, so that closing the alert by keyboard can't quit the app.
    EXPECT_EQ(box->escapeButton(), button(*box, "Cancel"));
    box->reject();
    settleView();
    EXPECT_FALSE(apps->quitPrompt());
    EXPECT_EQ(v.alert(), nullptr);
    EXPECT_TRUE(child.isRunning());

    // Confirmed: the app is asked to quit, and once gone the sheet opens.
    v.makeNodeActions().uninstall(node);
    box = alert();
    ASSERT_NE(box, nullptr);
    shoot(*box, "quit-alert.png");
    button(*box, QString::fromUtf8("Quit \u201cTool\u201d"))->click();
    settleView();
    EXPECT_FALSE(apps->quitPrompt());
    // SIGTERM shows that the app was asked to end and not killed outright.
    EXPECT_EQ(child.endingSignal(), SIGTERM);
    // The sheet is looked for after 200 ms on the scheduler, the time in which the model finds
    // that the app has gone.
    scheduler.advance(200ms);
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->titleLabel()->text(), QString::fromUtf8("Uninstall \u201cTool\u201d?"));

    // Cancelling the sheet empties the pending list.
    s->cancelButton()->click();
    settleView();
    EXPECT_FALSE(apps->isUninstallSheetPresented());
    EXPECT_TRUE(apps->pendingUninstall().empty());
    EXPECT_TRUE(exists(tool));
}

TEST_F(UninstallRoadTest, TheQuitButtonNamesOneAppOrCountsThem)
{
    InstalledApp alpha;
    alpha.path = "/opt/Alpha";
    alpha.name = "Alpha";
    // Beta keeps the copied name and differs by its path alone. The title for two apps gives their
    // number, so names play no part in it.
    InstalledApp beta = alpha;
    beta.path = "/opt/Beta";
    const struct {
        std::vector<InstalledApp> open;
        QString title;
    } rows[]{{{alpha}, QString::fromUtf8("Quit \u201cAlpha\u201d")}, {{alpha, beta}, "Quit 2 Apps"}, {{}, "Quit 0 Apps"}};
    // One app is named, and other numbers are counted. Zero follows the plural too, giving "Quit 0
    // Apps".
    for (const auto& row : rows)
        EXPECT_EQ(MainExplorerView::quitButtonTitle(QuitPrompt{QUuid::createUuid(), row.open, row.open}), row.title);
}

TEST_F(UninstallRoadTest, ADroppedTokenOfAnAppPathStagesItsNode)
{
    const std::string tool = desktop.appImage("Tool.AppImage");
    MainExplorerView& v = open();
    loadInventory();
    // Neither the disk map nor the canvas holds it: only the inventory.
    QSignalSpy staged(&v, &MainExplorerView::droppedItemsStaged);
    v.stageDroppedItems(DropInput{std::nullopt, "brackwyn-node:" + tool, true});
    // The node is looked up and staged asynchronously, so the Collector is read after the signal.
    ASSERT_TRUE(waitFor([&] { return staged.count() == 1; }));
    settleView();
    ASSERT_EQ(collector.stagedItems().size(), 1u);
    EXPECT_EQ(collector.stagedItems().front().node.path(), tool);
    EXPECT_FALSE(collector.stagedItems().front().node.isDirectory());
}

TEST_F(UninstallRoadTest, TheCollectorBatchReadsRunningAppsThroughTheModelAndTellsIt)
{
    const std::string tool = desktop.appImage("Tool.AppImage");
    const std::string busy = desktop.appImage("Busy.AppImage");
    MainExplorerView& v = open();
    loadInventory();
    SleepingChild child(busy);
    ASSERT_TRUE(child.waitUntilStarted());
    // The child started after the inventory was read and nobody has refreshed since, so the model
    // doesn't know of it yet. The batch has to find that out by itself.
    EXPECT_FALSE(apps->runningPaths().contains(busy));
    ASSERT_TRUE(collector.insert(apps->app(tool)->asDiskNode()));
    ASSERT_TRUE(collector.insert(apps->app(busy)->asDiskNode()));

    collector.setIsPurgeSheetPresented(true);
    PurgeConfirmationSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    confirm(*s);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return v.runningBatches() == 0 && collector.lastPurgeSummary();
    }));
    // Step 1 refreshed the model's set; the running app stayed.
    EXPECT_TRUE(apps->runningPaths().contains(busy));
    EXPECT_TRUE(exists(busy));
    // The running app is reported as failed with its path, while the other one in the same batch
    // is still removed.
    EXPECT_TRUE(collector.lastPurgeSummary()->failedPaths.contains(busy));
    // Step 7: the model dropped what went.
    EXPECT_FALSE(exists(tool));
    EXPECT_FALSE(apps->app(tool));
    EXPECT_TRUE(apps->app(busy));
}

}  // namespace
