// The application as it starts: the models of the start-up order over the
// test main's temporary data folder, the main window with its root view,
// the menu bar's Ctrl+O answered by the test, and the real scan engine on
// a temporary tree.

#include "app/BrackwynApp.h"
#include "app/Commands.h"
#include "explorer/ExplorerViewModel.h"
#include "support/FakePrograms.h"
#include "support/TempDir.h"
#include "rules/KindIndexer.h"
#include "ui/apps/ApplicationsView.h"
#include "ui/charts/DiskListView.h"
#include "ui/charts/SunburstView.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/sheets/WelcomeScanView.h"
#include "ui/window/ExplorerStatusBar.h"
#include "ui/kit/Motion.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/FinderOverlayHost.h"
#include "ui/search/FinderSearchField.h"
#include "ui/search/FinderSearchPanel.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "platform/FileUri.h"

#include "assistant/coordinator/AgentCoordinator.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace brackwyn;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        Motion::setReduceMotion(true);
        tree.write("big/a.bin", std::string(400'000, 'a'));
        tree.write("big/b.bin", std::string(100'000, 'b'));
        tree.write("small/c.txt", std::string(20'000, 'c'));
        tree.write("d.txt", "d");
    }
    ~MainWindowTest() override { Motion::setReduceMotion(false); }

    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60'000); }

    // The window shown with the tree scanned onto its canvas; null when the
    // window has no explorer view or the scan does not settle.
    MainExplorerView* showScannedTree(BrackwynApp& app)
    {
        app.showMainWindow();
        MainExplorerView* view = app.explorerView();
        if (!view) return nullptr;
        ExplorerViewModel& explorer = view->explorer();
        explorer.scanFolder(tree.path());
        const bool settled = waitFor([&] {
            return explorer.displayedTarget() == ScanTarget::folder(tree.path()) &&
                   explorer.scanSession().runningTargets().empty() && explorer.loadState() == FolderLoadState::ready;
        });
        return settled ? view : nullptr;
    }

    // As showScannedTree, and the main window made the active one, as the
    // window's keys need.
    MainExplorerView* showScannedTreeActive(BrackwynApp& app)
    {
        MainExplorerView* view = showScannedTree(app);
        if (!view) return nullptr;
        QApplication::setActiveWindow(app.mainWindow());
        return waitFor([&] { return QApplication::activeWindow() == app.mainWindow(); }) ? view : nullptr;
    }

    // Ctrl+F over the window and `query` typed into the search field, once
    // it has the focus; the field once the search has answered with hits,
    // else null.
    QLineEdit* searchFor(BrackwynApp& app, MainExplorerView& view, const char* query)
    {
        QTest::keySequence(app.mainWindow(), QKeySequence(Qt::CTRL | Qt::Key_F));
        if (!view.explorer().isFinderPresented()) return nullptr;
        FinderSearchViewModel& finder = view.finder()->model();
        QLineEdit* field = view.finder()->panel()->field()->lineEdit();
        if (!waitFor([&] { return field->hasFocus(); })) return nullptr;
        QTest::keyClicks(field, query);
        return waitFor([&] { return !finder.isSearching() && !finder.results().empty(); }) ? field : nullptr;
    }

    // The canvas node at `path`, once the canvas shows it: the scan's last
    // projection can land a moment after the scan reports itself ready.
    std::optional<DiskNode> shownNode(ExplorerViewModel& explorer, const std::string& path)
    {
        std::optional<DiskNode> node;
        waitFor([&] {
            node = descendant(explorer.canvasRoot(), path);
            return node.has_value();
        });
        return node;
    }

    brackwyn::testing::TempDir tree;
};

TEST_F(MainWindowTest, CtrlOScansTheChosenFolderAndTheCanvasShowsIt)
{
    BrackwynApp app;
    app.showMainWindow();
    MainExplorerView* view = app.explorerView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(app.mainWindow()->centralWidget(), view);
    ExplorerViewModel& explorer = view->explorer();
    EXPECT_EQ(&explorer, app.models()->explorer);
    // The first run asks for a scan.
    EXPECT_EQ(view->canvas()->state(), ExplorerCanvas::State::scanPrompt);
    auto* welcome = qobject_cast<WelcomeScanView*>(view->canvas()->shown());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->inputs().title.toStdString(), explorer.homeTitle());
    EXPECT_EQ(welcome->inputs().message, WelcomeScanView::defaultMessage());
    EXPECT_EQ(welcome->inputs().scanButtonTitle, "Scan Now");

    // Ctrl+O through the menu bar opens the window's folder chooser.
    QAction* scanFolder = app.menus()->action(Command::scanFolder);
    EXPECT_EQ(scanFolder->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(scanFolder->isEnabled());
    scanFolder->trigger();
    auto* dialog = app.mainWindow()->findChild<QFileDialog*>("explorer.folderChooser");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Scan Folder");
    dialog->selectFile(QString::fromStdString(tree.path()));
    static_cast<QDialog*>(dialog)->accept();

    const ScanTarget target = ScanTarget::folder(tree.path());
    ASSERT_TRUE(waitFor([&] { return explorer.displayedTarget() == target; }));
    ASSERT_TRUE(waitFor([&] {
        return explorer.scanSession().runningTargets().empty() && explorer.loadState() == FolderLoadState::ready;
    }));
    ASSERT_TRUE(waitFor([&] { return view->canvas()->state() == ExplorerCanvas::State::chart; }));

    // The assistant reads the same map: a folder's facts carry its scanned
    // size and contents, not the zero of a bare disk read.
    {
        QFuture<ItemFacts> facts = app.models()->agent->source().facts(
            AgentSubject::forPath(tree.path() + "/big", "big", true));
        ASSERT_TRUE(waitFor([&] { return facts.isFinished(); }));
        EXPECT_TRUE(facts.result().inScan);
        EXPECT_GE(facts.result().sizeOnDisk, 500'000);
    }

    // Tiles for the tree's children, the largest first.
    TreemapCanvasView* treemap = view->canvas()->treemap();
    ASSERT_NE(treemap, nullptr);
    ASSERT_TRUE(waitFor([&] { return !treemap->topLevelBoxes().empty(); }));
    std::vector<std::string> names;
    for (const PositionedTreemapBox* box : treemap->topLevelBoxes()) names.emplace_back(box->node.name());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "big");
    EXPECT_NE(std::find(names.begin(), names.end(), "small"), names.end());
    StatusBarView* bar = view->statusBar()->bar();
    ASSERT_EQ(bar->segments().size(), 1u);

    // Ctrl+2 and Ctrl+1 switch the chart and keep the selection; the list
    // selects a nested row, and its clicks select in the explorer.
    const std::string nested = tree.path() + "/big/a.bin";
    explorer.setSelectedNode(shownNode(explorer, nested));
    ASSERT_TRUE(explorer.selectedNode());
    QAction* viewList = app.menus()->action(Command::viewList);
    EXPECT_EQ(viewList->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
    viewList->trigger();
    ASSERT_TRUE(waitFor([&] { return view->canvas()->list() != nullptr; }));
    DiskListView* list = view->canvas()->list();
    EXPECT_EQ(view->canvas()->treemap(), nullptr);
    EXPECT_EQ(list->selectedNodeID(), nested);
    ASSERT_EQ(list->tree()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->model()->node(list->tree()->selectionModel()->selectedRows().front())->id(), nested);
    EXPECT_EQ(explorer.selectedNode()->id(), nested);
    // A new list starts largest first.
    EXPECT_EQ(list->model()->node(list->model()->index(0, 0))->name(), "big");
    QTreeView* table = list->tree();
    const QModelIndex small = list->model()->indexOf(tree.path() + "/small");
    ASSERT_TRUE(small.isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(small).center());
    ASSERT_TRUE(explorer.selectedNode());
    EXPECT_EQ(explorer.selectedNode()->id(), tree.path() + "/small");
    // Ctrl+3: the sunburst outlines the same selection; its centre goes up.
    app.menus()->action(Command::viewSunburst)->trigger();
    ASSERT_TRUE(waitFor([&] { return view->canvas()->sunburst() != nullptr; }));
    SunburstView* sunburst = view->canvas()->sunburst();
    ASSERT_TRUE(waitFor([&] { return sunburst->appliedCount() > 0; }));
    EXPECT_EQ(explorer.selectedNode()->id(), tree.path() + "/small");
    EXPECT_FALSE(sunburst->canNavigateUp());
    app.menus()->action(Command::viewTreemap)->trigger();
    ASSERT_TRUE(waitFor([&] { return view->canvas()->treemap() != nullptr; }));
    EXPECT_EQ(view->canvas()->treemap()->selectedNodeID(), tree.path() + "/small");
    treemap = view->canvas()->treemap();
    ASSERT_TRUE(waitFor([&] { return !treemap->topLevelBoxes().empty(); }));

    // A double click enters the folder: the path grows by it.
    // On its header: inside, the deepest tile (a file of it) wins.
    const QRectF bigRect = treemap->topLevelBoxes().front()->rect;
    const QPoint big = QPointF(bigRect.center().x(), bigRect.top() + 5).toPoint();
    QTest::mouseDClick(treemap, Qt::LeftButton, {}, big);
    ASSERT_TRUE(waitFor([&] { return explorer.currentPath() == tree.path() + "/big"; }));
    ASSERT_TRUE(waitFor([&] { return bar->segments().size() == 2u; }));
    EXPECT_EQ(bar->segments().back()->node().name(), "big");
    // In the sunburst a click in the centre hole goes up.
    app.menus()->action(Command::viewSunburst)->trigger();
    ASSERT_TRUE(waitFor([&] {
        return view->canvas()->sunburst() != nullptr && view->canvas()->sunburst()->canNavigateUp();
    }));
    QWidget* chart = view->canvas()->sunburst()->chart();
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->rect().center());
    ASSERT_TRUE(waitFor([&] { return explorer.currentPath() == tree.path(); }));
    app.menus()->action(Command::viewTreemap)->trigger();
    // Its root goes back.
    bar->segments().front()->click();
    ASSERT_TRUE(waitFor([&] { return explorer.currentPath() == tree.path(); }));
    EXPECT_TRUE(waitFor([&] { return bar->segments().size() == 1u; }));
}

TEST_F(MainWindowTest, TheInterimSlots)
{
    BrackwynApp app;
    MainExplorerView* view = app.explorerView();
    ASSERT_NE(view, nullptr);
    ExplorerViewModel& explorer = view->explorer();
    // The Applications screen is there to open.
    EXPECT_TRUE(app.menus()->action(Command::applications)->isEnabled());
    // Every chart can be chosen.
    EXPECT_TRUE(app.menus()->action(Command::viewTreemap)->isEnabled());
    EXPECT_TRUE(app.menus()->action(Command::viewList)->isEnabled());
    EXPECT_TRUE(app.menus()->action(Command::viewSunburst)->isEnabled());
    EXPECT_EQ(app.menus()->action(Command::viewSunburst)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_3));
    app.menus()->action(Command::viewSunburst)->trigger();
    EXPECT_EQ(explorer.visualizationMode(), VisualizationMode::sunburst);
    app.menus()->action(Command::viewTreemap)->trigger();

    // The pane toggles of the View menu size the blank panes.
    const bool sidebar = explorer.isSidebarVisible();
    app.menus()->action(Command::toggleSidebar)->trigger();
    EXPECT_EQ(explorer.isSidebarVisible(), !sidebar);
    EXPECT_EQ(view->sidebarPane()->isVisibleTo(view), !sidebar);
    app.menus()->action(Command::toggleInspector)->trigger();
    EXPECT_TRUE(view->inspectorPane()->isVisibleTo(view));
    // The Collector flag flips; its drawer's slot stays empty.
    app.menus()->action(Command::toggleCollector)->trigger();
    EXPECT_TRUE(explorer.isCollectorVisible());
    EXPECT_EQ(view->drawerSlot()->height(), 0);
}

// Ctrl+1, Ctrl+2 and Ctrl+3 on the Applications screen go back to the map
// and show it in the chosen chart.
TEST_F(MainWindowTest, ChartKeysLeaveTheApplicationsScreenForTheMap)
{
    BrackwynApp app;
    MainExplorerView* view = showScannedTreeActive(app);
    ASSERT_NE(view, nullptr);
    ExplorerViewModel& explorer = view->explorer();
    const std::vector<std::pair<Qt::Key, VisualizationMode>> keys{
        {Qt::Key_2, VisualizationMode::list}, {Qt::Key_3, VisualizationMode::sunburst},
        {Qt::Key_1, VisualizationMode::treemap}, {Qt::Key_1, VisualizationMode::treemap}};
    for (const auto& [key, mode] : keys) {
        SCOPED_TRACE(static_cast<int>(mode));
        app.menus()->action(Command::applications)->trigger();
        ASSERT_EQ(explorer.destination(), SidebarDestination::applications);
        ASSERT_TRUE(view->applicationsView() && view->applicationsView()->isVisibleTo(view));
        QTest::keySequence(app.mainWindow(), QKeySequence(Qt::CTRL | key));
        EXPECT_EQ(explorer.destination(), SidebarDestination::disk);
        EXPECT_EQ(explorer.visualizationMode(), mode);
        EXPECT_FALSE(view->applicationsView()->isVisibleTo(view));
        EXPECT_TRUE(waitFor([&] { return view->canvas()->state() == ExplorerCanvas::State::chart; }));
    }
    EXPECT_NE(view->canvas()->treemap(), nullptr);
}

// While Quick Look is up its own Ctrl+R, Ctrl+O and Ctrl+I act on the item:
// the menu's "Scan Now", folder chooser and "Get Info" stay untouched, and
// no scan starts. The item is deleted after the scan, so revealing it opens
// its nearest folder through the desktop's opener, a stand-in on PATH.
TEST_F(MainWindowTest, QuickLookKeysWinOverTheMenusAndStartNoScan)
{
    BrackwynApp app;
    MainExplorerView* view = showScannedTree(app);
    ASSERT_NE(view, nullptr);
    ExplorerViewModel& explorer = view->explorer();
    const std::string path = tree.path() + "/small/c.txt";
    const std::optional<DiskNode> node = shownNode(explorer, path);
    ASSERT_TRUE(node);

    // No application from this computer's own desktop entries.
    const brackwyn::testing::TempDir emptyData;
    struct RestoredDataDirs {
        QByteArray saved = qgetenv("XDG_DATA_DIRS");
        ~RestoredDataDirs()
        {
            if (saved.isNull()) qunsetenv("XDG_DATA_DIRS");
            else qputenv("XDG_DATA_DIRS", saved);
        }
    } restored;
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(emptyData.path()));
    brackwyn::testing::FakePrograms programs;
    const std::string opener = programs.add("xdg-open");

    explorer.quickLook(*node);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog()) != nullptr; }));
    auto* sheet = qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog());
    sheet->activateWindow();
    // The keys go by the application's active window, which follows the
    // platform's activation a turn later.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));
    ASSERT_EQ(::unlink(path.c_str()), 0);

    QSignalSpy scanNow(app.menus()->action(Command::scanNow), &QAction::triggered);
    QSignalSpy scanFolder(app.menus()->action(Command::scanFolder), &QAction::triggered);
    QSignalSpy getInfo(app.menus()->action(Command::getInfo), &QAction::triggered);
    QTest::keyClick(sheet, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return sheet->outcome().has_value(); }));
    EXPECT_EQ(*sheet->outcome(), FileOpeningOutcome::revealedNearestFolder(tree.path() + "/small"));
    EXPECT_EQ(programs.waitForRun("xdg-open"),
              (std::vector<std::string>{opener, platform::FileUri::fromPath(tree.path() + "/small")}));
    EXPECT_FALSE(sheet->bannerLabel()->isHidden());
    EXPECT_TRUE(explorer.isQuickLookPresented()) << "a reveal of a missing item keeps the sheet";

    // No application is known for the file: Ctrl+O reveals it as well.
    programs.forgetRuns("xdg-open");
    QTest::keyClick(sheet, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return programs.ran("xdg-open"); }));
    EXPECT_EQ(programs.waitForRun("xdg-open"),
              (std::vector<std::string>{opener, platform::FileUri::fromPath(tree.path() + "/small")}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(explorer.scanSession().runningTargets().empty());
    EXPECT_EQ(explorer.displayedTarget(), ScanTarget::folder(tree.path()));
    EXPECT_EQ(scanNow.count(), 0);
    EXPECT_EQ(scanFolder.count(), 0);
    EXPECT_EQ(app.mainWindow()->findChild<QFileDialog*>("explorer.folderChooser"), nullptr);

    // Ctrl+I is the sheet's Show Info: the sheet closes onto the Info tab.
    QTest::keyClick(sheet, Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !explorer.isQuickLookPresented(); }));
    EXPECT_EQ(getInfo.count(), 0);
    EXPECT_EQ(explorer.selectedNode()->id(), path);
    EXPECT_EQ(explorer.inspectorTab(), InspectorTab::info);
    EXPECT_TRUE(explorer.isInspectorVisible());
}

}  // namespace

// With the search field focused, the menu's Ctrl+Shift+S cycles the search
// scope and Ctrl+Y opens Quick Look of the selected hit; the field claims
// neither and keeps its text.
TEST_F(MainWindowTest, TheSearchFieldLeavesScopeAndQuickLookToTheMenu)
{
    tree.write("small/report-2024.txt", std::string(3000, 'r'));
    BrackwynApp app;
    MainExplorerView* view = showScannedTreeActive(app);
    ASSERT_NE(view, nullptr);
    ExplorerViewModel& explorer = view->explorer();

    QLineEdit* field = searchFor(app, *view, "report");
    ASSERT_NE(field, nullptr);
    FinderSearchViewModel& finder = view->finder()->model();
    ASSERT_EQ(finder.results().front().name(), "report-2024.txt");

    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(finder.scope(), FinderSearchScope::home);
    EXPECT_EQ(field->text(), "report");
    for (int i = 0; i < 4; ++i) QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(finder.scope(), FinderSearchScope::thisMac);
    ASSERT_TRUE(waitFor([&] { return !finder.isSearching() && !finder.results().empty(); }));

    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return explorer.isQuickLookPresented(); }));
    ASSERT_TRUE(explorer.quickLookNode());
    EXPECT_EQ(explorer.quickLookNode()->path(), tree.path() + "/small/report-2024.txt");
    EXPECT_TRUE(explorer.isFinderPresented()) << "Quick Look opens over the search";
    EXPECT_EQ(field->text(), "report");
}

// Ctrl+Y on a folder among the hits shows what the map knows of it, as the
// preview's Quick Look button does: its file count and largest items, which
// a hit does not carry.
TEST_F(MainWindowTest, CtrlYOnAFolderHitCountsItsFilesFromTheMap)
{
    for (int i = 0; i < 12; ++i) tree.write("Quarterly/part-" + std::to_string(i) + ".csv", std::string(100 + i, 'q'));
    BrackwynApp app;
    MainExplorerView* view = showScannedTreeActive(app);
    ASSERT_NE(view, nullptr);

    QLineEdit* field = searchFor(app, *view, "quarterly");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(view->finder()->model().results().front().name(), "Quarterly");

    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog()) != nullptr; }));
    const auto* sheet = qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog());
    std::optional<QString> contains;
    for (const auto& row : sheet->gridRows())
        if (row.title == "Contains") contains = row.value;
    EXPECT_EQ(contains, QStringLiteral("12 files"));
    EXPECT_EQ(sheet->largestNames().size(), 5);
}
