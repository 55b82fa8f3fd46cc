// The application as it starts: the models of the start-up order over the
// test main's temporary data folder, the main window with its root view,
// the menu bar's Ctrl+O answered by the test, and the real scan engine on
// a temporary tree.

#include "app/BrackwynApp.h"
#include "app/Commands.h"
#include "explorer/ExplorerViewModel.h"
#include "support/TempDir.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/sheets/WelcomeScanView.h"
#include "ui/window/ExplorerStatusBar.h"
#include "ui/kit/Motion.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/MainExplorerView.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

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

    // A double click enters the folder: the path grows by it.
    // On its header: inside, the deepest tile (a file of it) wins.
    const QRectF bigRect = treemap->topLevelBoxes().front()->rect;
    const QPoint big = QPointF(bigRect.center().x(), bigRect.top() + 5).toPoint();
    QTest::mouseDClick(treemap, Qt::LeftButton, {}, big);
    ASSERT_TRUE(waitFor([&] { return explorer.currentPath() == tree.path() + "/big"; }));
    ASSERT_TRUE(waitFor([&] { return bar->segments().size() == 2u; }));
    EXPECT_EQ(bar->segments().back()->node().name(), "big");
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
    // No Applications screen yet: its menu item is disabled.
    EXPECT_FALSE(app.menus()->action(Command::applications)->isEnabled());
    // Only the treemap can be chosen.
    EXPECT_TRUE(app.menus()->action(Command::viewTreemap)->isEnabled());
    EXPECT_FALSE(app.menus()->action(Command::viewList)->isEnabled());
    EXPECT_FALSE(app.menus()->action(Command::viewSunburst)->isEnabled());
    app.menus()->action(Command::viewList)->trigger();
    EXPECT_EQ(explorer.visualizationMode(), VisualizationMode::treemap);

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

}  // namespace
