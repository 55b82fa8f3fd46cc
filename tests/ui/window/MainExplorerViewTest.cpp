// The main window's root view over a real explorer: its own session on the
// real scan engine (or the scripted one where a scan must stay running), a
// temporary defaults file and a real Collector.

#include "collector/CollectorViewModel.h"
#include "collector/PurgeResultText.h"
#include "config/Analytics.h"
#include "config/Formatting.h"
#include "explorer/ExplorerTestSupport.h"
#include "platform/MainThread.h"
#include "platform/FileUri.h"
#include "platform/PathText.h"
#include "ui/inspector/QuickLookTexts.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/charts/DiskListView.h"
#include "ui/charts/SunburstView.h"
#include "support/AllocatedBytes.h"
#include "support/FakePrograms.h"
#include "support/OpeningDesktop.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/collector/CollectorHeader.h"
#include "ui/collector/CollectorSummaryPanel.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/nodes/NodeHoverCard.h"
#include "ui/charts/SunburstView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/AnalyticsConsentBanner.h"
#include "ui/charts/FolderStateViews.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/PaneResizeHandle.h"
#include "ui/window/ScanBanners.h"
#include "ui/sheets/WelcomeScanView.h"
#include "ui/sidebar/LocationRows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QToolTip>
#include <QTimer>
#include <QMenu>
#include <QThreadPool>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <numbers>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using ExplorerCanvas::State;

// --- the canvas's precedence -------------------------------------------------------

TEST(ExplorerCanvas, FirstMatchingRowWins)
{
    struct Row {
        ExplorerCanvas::Observations seen;
        State expected;
    };
    const Row rows[] = {
        // The restore placeholder and the scan prompt win over any lens or filter.
        {{true, true, SmartLens::snapshots, true, true}, State::restoringSavedMap},
        {{false, true, SmartLens::snapshots, true, false}, State::scanPrompt},
        // The snapshots lens wins over the no-match message and the chart, also while scanning.
        {{false, false, SmartLens::snapshots, true, true}, State::snapshotsLens},
        {{false, false, SmartLens::snapshots, false, false}, State::snapshotsLens},
        {{false, false, SmartLens::large, true, false}, State::noMatchingItems},
        // While any scan runs an empty result shows the (empty) chart.
        {{false, false, SmartLens::large, true, true}, State::chart},
        {{false, false, SmartLens::all, false, false}, State::chart},
    };
    for (const Row& row : rows) EXPECT_EQ(ExplorerCanvas::state(row.seen), row.expected);
}

TEST(ExplorerCanvas, ItsSmallDecisions)
{
    using ExplorerCanvas::SnapshotsView;
    EXPECT_EQ(ExplorerCanvas::snapshotsView(SnapshotLensState::idle, true), SnapshotsView::progress);
    EXPECT_EQ(ExplorerCanvas::snapshotsView(SnapshotLensState::loading, false), SnapshotsView::progress);
    EXPECT_EQ(ExplorerCanvas::snapshotsView(SnapshotLensState::unavailable, true), SnapshotsView::unavailable);
    EXPECT_EQ(ExplorerCanvas::snapshotsView(SnapshotLensState::available, false), SnapshotsView::noSnapshots);
    EXPECT_EQ(ExplorerCanvas::snapshotsView(SnapshotLensState::available, true), SnapshotsView::listing);

    EXPECT_EQ(ExplorerCanvas::noMatchSymbol(SmartLens::all), "line.3.horizontal.decrease.circle");
    EXPECT_EQ(ExplorerCanvas::noMatchSymbol(SmartLens::dormant), "moon");
    EXPECT_EQ(ExplorerCanvas::noMatchSymbol(SmartLens::duplicates), "doc.on.doc");

    EXPECT_EQ(ExplorerCanvas::scanButtonTitle(true), "Scan This Computer");
    EXPECT_EQ(ExplorerCanvas::scanButtonTitle(false), "Scan Now");
    EXPECT_EQ(ExplorerCanvas::scanPromptMessage(std::string("Home needs a scan.")), "Home needs a scan.");
    EXPECT_EQ(ExplorerCanvas::scanPromptMessage(std::nullopt),
              QString::fromUtf8("Scan your computer to see what's using space \u2014 then clean up safely.\n"
                                "Nothing is deleted without your confirmation."));

    // A lens result never shows the folder's overlay.
    EXPECT_EQ(ExplorerCanvas::treemapLoadState(FolderLoadState::loading, SmartLens::all), FolderLoadState::loading);
    EXPECT_EQ(ExplorerCanvas::treemapLoadState(FolderLoadState::empty, SmartLens::large), FolderLoadState::ready);

    EXPECT_TRUE(ExplorerCanvas::isChartAvailable(VisualizationMode::treemap));
    EXPECT_TRUE(ExplorerCanvas::isChartAvailable(VisualizationMode::list));
    EXPECT_TRUE(ExplorerCanvas::isChartAvailable(VisualizationMode::sunburst));
    // The sunburst's quips: its own target runs and its folder is not ready.
    EXPECT_TRUE(ExplorerCanvas::sunburstIsScanning(true, FolderLoadState::loading));
    EXPECT_FALSE(ExplorerCanvas::sunburstIsScanning(true, FolderLoadState::ready));
    EXPECT_FALSE(ExplorerCanvas::sunburstIsScanning(false, FolderLoadState::loading));

    // The list's selection resolves under the root, nested rows included;
    // an unknown id clears it.
    DiskNode inner = DiskNode::item("/r/d/x", "x");
    DiskNode d = DiskNode::item("/r/d", "d").setIsDirectory(true);
    d.setChildren(std::optional<DiskNode::Children>(DiskNode::Children{inner}));
    DiskNode root = DiskNode::item("/r", "r").setIsDirectory(true);
    root.setChildren(std::optional<DiskNode::Children>(DiskNode::Children{d}));
    EXPECT_EQ(ExplorerCanvas::listSelection(root, std::string("/r/d/x")), inner);
    EXPECT_EQ(ExplorerCanvas::listSelection(root, std::string("/r/gone")), std::nullopt);
    EXPECT_EQ(ExplorerCanvas::listSelection(root, std::nullopt), std::nullopt);
}

TEST(ExplorerCanvas, TheStateViewsFadeAndAScanMovesThemOnTheSpring)
{
    using ExplorerCanvas::Transition;
    // Chart to chart: no transition of its own.
    EXPECT_EQ(ExplorerCanvas::transition(State::chart, State::chart, true, false), Transition::none);
    // The prompt going as a scan starts, the no-match message going as one
    // starts, the message coming back as the last ends: the spring.
    EXPECT_EQ(ExplorerCanvas::transition(State::scanPrompt, State::chart, true, true), Transition::springFade);
    EXPECT_EQ(ExplorerCanvas::transition(State::noMatchingItems, State::chart, true, false), Transition::springFade);
    EXPECT_EQ(ExplorerCanvas::transition(State::chart, State::noMatchingItems, true, false), Transition::springFade);
    EXPECT_EQ(ExplorerCanvas::transition(State::restoringSavedMap, State::scanPrompt, false, true),
              Transition::springFade);
    // A lens chosen: a fade.
    EXPECT_EQ(ExplorerCanvas::transition(State::chart, State::snapshotsLens, false, false), Transition::fade);
    EXPECT_EQ(ExplorerCanvas::transition(State::snapshotsLens, State::noMatchingItems, false, false), Transition::fade);
}

// --- the window over a real explorer ----------------------------------------------------

class MainExplorerViewTest : public ExplorerTest {
protected:
    MainExplorerViewTest() { Motion::setReduceMotion(true); }
    ~MainExplorerViewTest() override
    {
        view.reset();
        window.reset();
        Motion::setReduceMotion(false);
    }

    // The window at 1400 × 800 over the model made before (one is made
    // when there is none).
    MainExplorerView& open(int width = 1400)
    {
        if (!model) make();
        window = std::make_unique<QWidget>();
        MainExplorerEnvironment environment;
        environment.chooseFolder = [this](QWidget*, std::function<void(std::optional<QString>)> done) {
            ++chooserShown;
            done(chooserAnswer);
        };
        environment.copyText = [this](const QString& text) { copied.push_back(text); };
        if (opening)
            environment.opening = [service = *opening] { return service; };
        else
            environment.reveal = [this](const DiskNode& node) { revealed.push_back(std::string(node.path())); };
        environment.analytics = analytics;
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, environment, window.get());
        view->resize(width, 800);
        window->resize(width, 800);
        window->show();
        settleView();
        return *view;
    }

    void settleView()
    {
        settle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    // The alert on screen with its buttons' titles.
    QMessageBox* alert()
    {
        settleView();
        return view->alert();
    }
    static QStringList buttonTitles(QMessageBox* box)
    {
        QStringList titles;
        // As a person reads them: "&&" shows one "&".
        for (QAbstractButton* button : box->buttons()) titles << QString(button->text()).replace("&&", "&");
        titles.sort();
        return titles;
    }
    static void press(QMessageBox* box, const QString& title)
    {
        for (QAbstractButton* button : box->buttons())
            if (QString(button->text()).replace("&&", "&") == title) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // Scans the temporary tree and shows it on the canvas.
    void showScannedTree()
    {
        const ScanTarget target = ScanTarget::folder(tree.path());
        scanAndWait(target);
        model->selectTarget(target, tree.path());
        ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
        settleView();
    }

    // A tree whose largest child is "big".
    void writeTree()
    {
        tree.write("big/a.bin", std::string(400'000, 'a'));
        tree.write("big/b.bin", std::string(100'000, 'b'));
        tree.write("small/c.txt", std::string(20'000, 'c'));
        tree.write("d.txt", "d");
    }

    CollectorViewModel collector;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MainExplorerView> view;
    std::optional<QString> chooserAnswer;
    int chooserShown = 0;
    std::vector<QString> copied;
    std::vector<std::string> revealed;
    // When set, the window's reveals go through this service instead of
    // `revealed`.
    std::optional<FileOpeningService> opening;
    // The usage statistics the window asks about; null: the shared ones.
    BrackwynAnalyticsManager* analytics = nullptr;
};

// On the welcome of a first run, Return acts on the focused control: the
// sidebar's Home row opens Home and "Choose Folder…" opens the chooser,
// as a click would; only with nothing focused is it the scan of This
// Computer.
TEST_F(MainExplorerViewTest, ReturnOnTheWelcomeActsOnTheFocusedControl)
{
    auto fake = std::make_shared<FakeScanService>();
    makeSession(fake);
    make();
    open();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(view->canvas()->state(), State::scanPrompt);
    const auto welcome = [&] { return qobject_cast<WelcomeScanView*>(view->canvas()->shown()); };
    // At the start the scan has the focus, not the window's first control.
    ASSERT_NE(welcome(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), welcome()->scanButton());
    const auto computerScans = [&] {
        return std::count_if(fake->runs.begin(), fake->runs.end(),
                             [](const FakeScanService::Run& run) { return run.target == ScanTarget::thisMac(); });
    };

    LocationRow* home = nullptr;
    for (LocationRow* row : view->findChildren<LocationRow*>())
        if (row->location() == ScanLocation::home()) home = row;
    ASSERT_NE(home, nullptr);
    home->setFocus();
    QTest::keyClick(home, Qt::Key_Return);
    settleView();
    EXPECT_EQ(model->activeLocation(), ScanLocation::home());
    EXPECT_EQ(computerScans(), 0);

    ASSERT_NE(welcome(), nullptr);
    QPushButton* choose = welcome()->chooseFolderButton();
    choose->setFocus();
    QTest::keyClick(choose, Qt::Key_Return);
    settleView();
    EXPECT_EQ(chooserShown, 1);
    EXPECT_EQ(computerScans(), 0);

    QApplication::focusWidget()->clearFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return computerScans() == 1; }));
}

TEST_F(MainExplorerViewTest, PanesLayOutFromTheSolveAndMinimumWidthFollowsThem)
{
    make().setIsInspectorVisible(true);
    MainExplorerView& v = open();
    // Defaults when nothing is stored.
    EXPECT_EQ(v.sidebarWidth(), 280);
    EXPECT_EQ(v.inspectorWidth(), 320);
    EXPECT_EQ(v.collectorHeight(), 200);
    const int w = v.paneRow()->width();
    ASSERT_EQ(w, 1400);
    EXPECT_EQ(v.sidebarPane()->geometry(), QRect(0, 0, 280, v.paneRow()->height()));
    EXPECT_EQ(v.canvasColumn()->geometry().x(), 281);
    EXPECT_EQ(v.canvasColumn()->width(), 798);
    EXPECT_EQ(v.inspectorPane()->geometry().x(), 1400 - 320);
    // The handles' 9-pixel frames straddle the dividers.
    EXPECT_EQ(v.sidebarHandle()->geometry().x(), 276);
    EXPECT_EQ(v.sidebarHandle()->width(), 9);
    EXPECT_EQ(v.inspectorHandle()->geometry().x(), 1400 - 321 - 4);
    // Blank chrome panes until their views land.
    EXPECT_EQ(v.sidebarPane()->palette().color(QPalette::Window), ThemeColors::chromeBackground());
    EXPECT_EQ(v.inspectorPane()->palette().color(QPalette::Window), ThemeColors::chromeBackground());
    EXPECT_EQ(v.minimumWidth(), 952);

    model->setIsInspectorVisible(false);
    EXPECT_EQ(v.minimumWidth(), 671);
    EXPECT_FALSE(v.inspectorPane()->isVisible());
    EXPECT_FALSE(v.inspectorHandle()->isVisible());
    EXPECT_EQ(v.canvasColumn()->width(), 1400 - 281);
    model->setIsSidebarVisible(false);
    EXPECT_EQ(v.minimumWidth(), 420);
    EXPECT_EQ(v.canvasColumn()->geometry(), QRect(0, 0, 1400, v.paneRow()->height()));
    model->setIsInspectorVisible(true);
    EXPECT_EQ(v.minimumWidth(), 701);

    // With motion reduced the panes jump to their places, and the row keeps
    // following the window afterwards.
    model->setIsSidebarVisible(true);
    for (const int width : {1000, 1600}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        v.resize(width, 800);
        QCoreApplication::processEvents();
        const PaneLayout expected = v.paneLayout(v.paneRow()->width());
        EXPECT_EQ(v.sidebarPane()->width(), static_cast<int>(std::lround(expected.sidebar)));
        EXPECT_EQ(v.canvasColumn()->width(), static_cast<int>(std::lround(expected.canvas)));
        EXPECT_EQ(v.inspectorPane()->geometry().right(), v.paneRow()->width() - 1);
    }
}

TEST_F(MainExplorerViewTest, DraggingCollapsingAndResettingTheSidebar)
{
    MainExplorerView& v = open();
    // A real drag of the handle: its translation is measured on the screen,
    // so the handle moving with the edge does not disturb it.
    PaneResizeHandle* handle = v.sidebarHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(4, 100));
    QTest::mouseMove(handle, QPoint(24, 100));
    EXPECT_EQ(v.sidebarWidth(), 300);
    EXPECT_EQ(v.dragStartWidth(), 280);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(24, 100));
    EXPECT_FALSE(v.dragStartWidth());
    EXPECT_EQ(defaults.number("sidebarWidth"), 300);

    v.resizeSidebar(0);
    v.resizeSidebar(30);
    v.resizeSidebar(30);  // cumulative: from the same start
    EXPECT_EQ(v.sidebarWidth(), 330);
    EXPECT_EQ(defaults.number("sidebarWidth"), 330);
    EXPECT_EQ(v.sidebarPane()->width(), 330);
    v.endPaneDrag();
    EXPECT_FALSE(v.dragStartWidth());

    // Past the edge: the sidebar goes, its width stays for its return.
    v.resizeSidebar(-159);  // 171: not yet
    EXPECT_TRUE(model->isSidebarVisible());
    EXPECT_EQ(v.sidebarWidth(), 250);
    v.resizeSidebar(-161);  // 169: collapses
    EXPECT_FALSE(model->isSidebarVisible());
    EXPECT_FALSE(v.dragStartWidth());
    settleView();
    EXPECT_FALSE(v.sidebarPane()->isVisible());
    EXPECT_EQ(v.sidebarWidth(), 250);
    model->setIsSidebarVisible(true);
    EXPECT_EQ(v.sidebarPane()->width(), 250);

    // A double click on the handle restores the default width.
    QTest::mouseDClick(v.sidebarHandle(), Qt::LeftButton, {}, QPoint(4, 100));
    settleView();
    EXPECT_EQ(v.sidebarWidth(), 280);
    EXPECT_EQ(defaults.number("sidebarWidth"), 280);
    EXPECT_EQ(v.sidebarPane()->width(), 280);
}

TEST_F(MainExplorerViewTest, StoredWidthsAreClampedInTheLayoutOnly)
{
    defaults.setNumber("sidebarWidth", 1000);
    defaults.setNumber("inspectorWidth", 100);
    make().setIsInspectorVisible(true);
    MainExplorerView& v = open();
    EXPECT_EQ(v.sidebarPane()->width(), 440);
    EXPECT_EQ(v.inspectorPane()->width(), 280);
    EXPECT_EQ(defaults.number("sidebarWidth"), 1000);

    // A drag starts from the laid-out width, not the stored one.
    v.resizeSidebar(-10);
    EXPECT_EQ(v.sidebarWidth(), 430);
    v.endPaneDrag();
    // Dragging the inspector's handle to the left widens it.
    v.resizeInspector(-40);
    EXPECT_EQ(v.inspectorWidth(), 320);
    v.resizeInspector(200);  // 120 < 200: collapses
    EXPECT_FALSE(model->isInspectorVisible());
    QTest::mouseDClick(v.sidebarHandle(), Qt::LeftButton, {}, QPoint(4, 100));
    EXPECT_EQ(v.sidebarWidth(), 280);
    model->setIsInspectorVisible(true);
    QTest::mouseDClick(v.inspectorHandle(), Qt::LeftButton, {}, QPoint(4, 100));
    EXPECT_EQ(v.inspectorWidth(), 320);
    EXPECT_EQ(defaults.number("inspectorWidth"), 320);
}

TEST_F(MainExplorerViewTest, TheChooserScansAnExistingFolderOnly)
{
    writeTree();
    MainExplorerView& v = open();
    // At first run the canvas asks for a scan.
    EXPECT_EQ(v.canvas()->state(), State::scanPrompt);

    chooserAnswer = QString::fromStdString(tree.path() + "/gone");
    model->chooseFolderToScan();
    settleView();
    EXPECT_EQ(chooserShown, 1);
    EXPECT_TRUE(session->runningTargets().empty());
    EXPECT_FALSE(session->states().contains(ScanTarget::folder(tree.path() + "/gone")));
    chooserAnswer.reset();
    model->chooseFolderToScan();
    settleView();
    EXPECT_TRUE(session->states().find(ScanTarget::folder(tree.path())) == nullptr);

    chooserAnswer = QString::fromStdString(tree.path());
    model->chooseFolderToScan();
    settleView();
    ASSERT_TRUE(waitFor([&] { return session->states().contains(ScanTarget::folder(tree.path())); }));
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
    settleView();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return model->loadState() == FolderLoadState::ready;
    }));
    EXPECT_EQ(model->displayedTarget(), ScanTarget::folder(tree.path()));
    EXPECT_EQ(v.canvas()->state(), State::chart);
    ASSERT_NE(v.canvas()->treemap(), nullptr);
    EXPECT_EQ(v.canvas()->treemap()->rootNode().path(), tree.path());

    // Each mode builds its own chart; the treemap comes back with its mode.
    model->setVisualizationMode(VisualizationMode::sunburst);
    settleView();
    EXPECT_EQ(v.canvas()->state(), State::chart);
    EXPECT_EQ(v.canvas()->treemap(), nullptr);
    EXPECT_NE(v.canvas()->sunburst(), nullptr);
    model->setVisualizationMode(VisualizationMode::treemap);
    settleView();
    EXPECT_NE(v.canvas()->treemap(), nullptr);
}

TEST_F(MainExplorerViewTest, AStoredDefaultOpensItsChartAndDragsRevealTheDrawerOnce)
{
    writeTree();
    struct Row {
        const char* stored;
        VisualizationMode shown;
    };
    for (const Row row : {Row{"list", VisualizationMode::list}, Row{"sunburst", VisualizationMode::sunburst},
                          Row{"Sunburst", VisualizationMode::treemap}}) {
        SCOPED_TRACE(row.stored);
        defaults.setValue("defaultVisualizationMode", QString::fromLatin1(row.stored));
        view.reset();
        window.reset();
        model.reset();
        make();
        MainExplorerView& v = open();
        chooserAnswer = QString::fromStdString(tree.path());
        model->chooseFolderToScan();
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return session->runningTargets().empty() && model->loadState() == FolderLoadState::ready &&
                   v.canvas()->state() == State::chart;
        }));
        EXPECT_EQ(v.canvas()->list() != nullptr, row.shown == VisualizationMode::list);
        EXPECT_EQ(v.canvas()->sunburst() != nullptr, row.shown == VisualizationMode::sunburst);
        EXPECT_EQ(v.canvas()->treemap() != nullptr, row.shown == VisualizationMode::treemap);
    }

    // A drag out of the treemap shows the hidden drawer: one change, however
    // long the pull.
    model->setVisualizationMode(VisualizationMode::treemap);
    settleView();
    TreemapCanvasView* treemap = view->canvas()->treemap();
    ASSERT_NE(treemap, nullptr);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !treemap->topLevelBoxes().empty();
    }));
    int drags = 0;
    treemap->dragHandle()->setExec([&](std::unique_ptr<QMimeData>, const QPixmap&, QPoint) {
        ++drags;
        return Qt::CopyAction;
    });
    model->setIsCollectorVisible(false);
    QSignalSpy shown(model.get(), &ExplorerViewModel::isCollectorVisibleChanged);
    const QPointF at = treemap->topLevelBoxes().front()->rect.center();
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, treemap->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(treemap, &event);
    };
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    for (int dy = 1; dy <= 10; ++dy) send(QEvent::MouseMove, at + QPointF(0, dy), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(0, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(MainExplorerViewTest, TheRealFolderDialogIsWindowModalForFoldersOnly)
{
    writeTree();
    make();
    window = std::make_unique<QWidget>();
    view = std::make_unique<MainExplorerView>(*model, collector, nullptr, MainExplorerEnvironment{}, window.get());
    window->show();
    model->chooseFolderToScan();
    auto* dialog = window->findChild<QFileDialog*>("explorer.folderChooser");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Scan Folder");
    dialog->selectFile(QString::fromStdString(tree.path()));
    static_cast<QDialog*>(dialog)->accept();
    settleView();
    EXPECT_TRUE(waitFor([&] { return session->states().contains(ScanTarget::folder(tree.path())); }));
    EXPECT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
}

TEST_F(MainExplorerViewTest, CancelScanAsksWithEitherMessage)
{
    auto fake = std::make_shared<FakeScanService>();
    makeSession(fake);
    MainExplorerView& v = open();
    const ScanTarget target = ScanTarget::folder("/data/photos");
    model->scanFolder(target.path());
    settleView();
    ASSERT_EQ(session->runningTargets(), std::vector<ScanTarget>{target});

    // A first scan: its partial results go.
    v.requestCancelScan();
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Cancel Scan?");
    EXPECT_EQ(box->informativeText(), "Canceling stops the scan and discards its partial results.");
    EXPECT_EQ(buttonTitles(box), (QStringList{"Cancel Scan", "Keep Scanning"}));
    press(box, "Keep Scanning");
    settleView();
    EXPECT_FALSE(v.pendingCancelTarget());
    EXPECT_EQ(v.alert(), nullptr);
    EXPECT_FALSE(fake->last().wasCancelled());

    // A rescan of a target with a complete map keeps that map.
    fake->last().finish();
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
    model->scanFolder(target.path());
    settleView();
    ASSERT_FALSE(session->runningTargets().empty());
    v.requestCancelScan();
    box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), "Canceling stops this scan. Your last complete map will remain.");
    press(box, "Cancel Scan");
    settleView();
    EXPECT_TRUE(fake->last().wasCancelled());
    EXPECT_FALSE(v.pendingCancelTarget());
    EXPECT_TRUE(session->runningTargets().empty());
}

TEST_F(MainExplorerViewTest, TheScanProgressCardsCompactForm)
{
    auto fake = std::make_shared<FakeScanService>();
    makeSession(fake);
    MainExplorerView& v = open();
    EXPECT_FALSE(v.progressHeader()->isVisibleTo(&v));
    model->scanFolder("/data/photos");
    settleView();
    // The card shows while the scan runs, in its full form for a first scan.
    EXPECT_TRUE(v.progressHeader()->isVisibleTo(&v));
    EXPECT_FALSE(v.isScanProgressCollapsed());
    EXPECT_FALSE(v.progressHeader()->isCollapsed());
    fake->last().finish();
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
    // A rescan of a target with a complete map starts compact, and the
    // card is full again when no scan runs any more.
    model->scanFolder("/data/photos");
    settleView();
    EXPECT_TRUE(v.isScanProgressCollapsed());
    EXPECT_TRUE(v.progressHeader()->isCollapsed());
    fake->last().end();
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
    EXPECT_FALSE(v.isScanProgressCollapsed());
    EXPECT_FALSE(v.progressHeader()->isVisibleTo(&v));
}

TEST_F(MainExplorerViewTest, CouldntScanFolderShowsTheMessageAndClearsIt)
{
    MainExplorerView& v = open();
    model->setScanErrorMessage(std::string(ExplorerViewModel::folderRefreshFailedMessage));
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Couldn't Scan Folder");
    EXPECT_EQ(box->informativeText(), "Brackwyn couldn't update this folder's scan. The existing map was kept.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttonTitles(box), QStringList{"OK"});
    press(box, "OK");
    settleView();
    EXPECT_FALSE(model->scanErrorMessage());
    EXPECT_EQ(v.alert(), nullptr);

    // A value that goes away closes its alert.
    model->setScanErrorMessage(std::string("<b>x</b>"));
    box = alert();
    ASSERT_NE(box, nullptr);
    QPointer<QMessageBox> guard(box);
    model->setScanErrorMessage(std::nullopt);
    settleView();
    EXPECT_EQ(v.alert(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

TEST_F(MainExplorerViewTest, ARescanShowsItsNoticeOrTheAlert)
{
    writeTree();
    MainExplorerView& v = open();
    auto* notice = v.findChild<QWidget*>("explorer.rescanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisibleTo(&v));

    // A folder no map holds cannot be measured again.
    v.makeNodeActions().rescan(emptyFolderNode(tree.path(), "tree", StorageCategory::other, Date{}));
    ASSERT_TRUE(waitFor([&] { return model->scanErrorMessage().has_value(); }));
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Couldn't Scan Folder");
    EXPECT_EQ(box->informativeText(), "Brackwyn couldn't update this folder's scan. The existing map was kept.");
    EXPECT_FALSE(model->rescanNotice());
    press(box, "OK");
    settleView();
    EXPECT_FALSE(model->scanErrorMessage());

    // Inside a scanned map it can: the notice says so until dismissed.
    scanAndWait(ScanTarget::folder(tree.path()));
    v.makeNodeActions().rescan(emptyFolderNode(tree.path() + "/big", "big", StorageCategory::other, Date{}));
    ASSERT_TRUE(waitFor([&] { return model->rescanNotice().has_value(); }));
    settleView();
    EXPECT_TRUE(notice->isVisibleTo(&v));
    EXPECT_EQ(notice->findChild<QLabel*>("explorer.rescanNotice.text")->text(), "Updated the scan for big.");
    EXPECT_EQ(v.alert(), nullptr);
    notice->findChild<QAbstractButton*>("explorer.rescanNotice.dismiss")->click();
    EXPECT_FALSE(model->rescanNotice());
    EXPECT_FALSE(notice->isVisibleTo(&v));
}

TEST_F(MainExplorerViewTest, DeletingEveryChatIsAskedThroughTheWindowsAlerts)
{
    MainExplorerView& v = open();
    std::vector<bool> answers;
    const auto ask = [&] { v.askToClearChats([&](bool deleteAll) { answers.push_back(deleteAll); }); };
    ask();
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "alert.clearChats");
    EXPECT_EQ(box->text(), "Delete all Divo Zoruziv chats?");
    EXPECT_EQ(box->informativeText(), "This removes the saved conversations only. No files are touched.");
    EXPECT_EQ(buttonTitles(box), (QStringList{"Cancel", "Delete All Chats"}));
    for (QAbstractButton* button : box->buttons())
        EXPECT_EQ(box->buttonRole(button), button->text() == "Cancel" ? QMessageBox::RejectRole
                                                                      : QMessageBox::DestructiveRole);
    press(box, "Cancel");
    settleView();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(alert(), nullptr);

    ask();
    box = alert();
    ASSERT_NE(box, nullptr);
    press(box, "Delete All Chats");
    settleView();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));

    // Escape is Cancel; a request while one waits answers the first no.
    ask();
    ask();
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
    box = alert();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    settleView();
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(MainExplorerViewTest, TheCleanupResultOffersWhatTheSummaryNeeds)
{
    MainExplorerView& v = open();
    // "Empty Trash…" needs a Trash sheet to open.
    v.setSheetContent(MainExplorerView::Sheet::trash, [](QWidget* parent) { return new QDialog(parent); });
    PurgeSummary both;
    // A missing permission is said in the result; no settings page grants
    // one here, so it offers no button for it.
    both.permissionHints = {PermissionHint::fullDiskAccess, PermissionHint::appManagement};
    both.trashedItemPaths = {"/home/ann/old.iso"};
    collector.recordPurge(both, CleanupOrigin::collector);
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), resultTitle(both, CleanupOrigin::collector));
    EXPECT_EQ(buttonTitles(box), (QStringList{QString::fromUtf8("Empty Trash\u2026"), "OK"}));
    press(box, "OK");
    settleView();
    EXPECT_FALSE(collector.lastPurgeSummary());
    EXPECT_FALSE(model->isTrashSheetPresented());

    PurgeSummary trashed;
    trashed.trashedItemPaths = {"/home/ann/old.iso"};
    collector.recordPurge(trashed, CleanupOrigin::collector);
    box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(buttonTitles(box), (QStringList{QString::fromUtf8("Empty Trash\u2026"), "OK"}));
    press(box, QString::fromUtf8("Empty Trash\u2026"));
    settleView();
    EXPECT_TRUE(model->isTrashSheetPresented());
    ASSERT_NE(v.presentedDialog(), nullptr);
    EXPECT_EQ(v.presentedDialog()->objectName(), "sheet.trash");
    v.presentedDialog()->close();
    EXPECT_FALSE(model->isTrashSheetPresented());

    collector.recordPurge(PurgeSummary{}, CleanupOrigin::freeUpSpace);
    box = alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(buttonTitles(box), QStringList{"OK"});
    press(box, "OK");
    settleView();
    EXPECT_FALSE(collector.lastPurgeSummary());
    EXPECT_EQ(v.alert(), nullptr);
}

TEST_F(MainExplorerViewTest, TheWindowsNodeActions)
{
    MainExplorerView& v = open();
    const Date now{};
    const DiskNode folder = emptyFolderNode("/home/ann/Projects", "Projects", StorageCategory::documents, now);
    NodeActions actions = v.makeNodeActions();

    actions.showInfo(folder);
    EXPECT_EQ(model->selectedNode(), folder);
    EXPECT_TRUE(model->isInspectorVisible());
    EXPECT_EQ(model->inspectorTab(), InspectorTab::info);
    actions.askAdvisor(folder);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::advisor);
    actions.copyPath(folder);
    EXPECT_EQ(copied, std::vector<QString>{"/home/ann/Projects"});
    actions.reveal(folder);
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/ann/Projects"});

    // Staging reveals the drawer once; staging it again adds nothing.
    EXPECT_FALSE(model->isCollectorVisible());
    actions.stage(folder);
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(collector.count(), 1);
    model->setIsCollectorVisible(false);
    actions.stage(folder);
    EXPECT_FALSE(model->isCollectorVisible());
    actions.prepareDrag();
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_FALSE(actions.isStaging());

    // Applications and synthetic tiles are never offered for the Trash.
    for (const char* path : {"/opt/Tool.app", "/opt/Tool.APP"}) {
        actions.moveToTrash(emptyFolderNode(path, platform::PathText::lastPathComponent(path),
                                            StorageCategory::apps, now));
        EXPECT_FALSE(model->pendingFreeUp()) << path;
    }
    DiskNode hidden = DiskNode::item("::hidden", "Hidden Space");
    actions.moveToTrash(hidden);
    EXPECT_FALSE(model->pendingFreeUp());
    const DiskNode library =
        emptyFolderNode("/home/ann/Photos.photoslibrary", "Photos.photoslibrary", StorageCategory::media, now);
    actions.moveToTrash(library);
    ASSERT_TRUE(model->pendingFreeUp());
    EXPECT_EQ(model->pendingFreeUp()->nodes, std::vector<DiskNode>{library});

    // Only synthetic tiles are explained.
    actions.explain(folder);
    EXPECT_FALSE(model->syntheticDetail());
    actions.explain(hidden);
    ASSERT_TRUE(model->syntheticDetail());
    EXPECT_EQ(model->syntheticDetail()->kind(), SyntheticDetail::Kind::hiddenSpace);

    // Uninstalling waits for the Applications screen; a rescan is offered
    // while no scan runs.
    EXPECT_FALSE(actions.uninstall);
    EXPECT_FALSE(actions.canUninstall);
    EXPECT_TRUE(actions.rescan);
}

// A right-click on an item opens its menu with no hover card beside it,
// on every chart: the card would stand over what the menu is about (on the
// sunburst, over the chart's centre). The item is hovered first, as the
// pointer does on its way to the click.
TEST_F(MainExplorerViewTest, AChartsHoverCardHidesWhileItsMenuIsOpen)
{
    writeTree();
    open();
    showScannedTree();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const VisualizationMode mode : {VisualizationMode::treemap, VisualizationMode::sunburst, VisualizationMode::list}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        model->setVisualizationMode(mode);
        settleView();
        // The surface that takes the pointer and where "big" stands on it.
        QWidget* surface = nullptr;
        QPoint at;
        if (mode == VisualizationMode::treemap) {
            TreemapCanvasView* treemap = view->canvas()->treemap();
            ASSERT_NE(treemap, nullptr);
            for (const PositionedTreemapBox& box : treemap->boxes())
                if (box.node.name() == "big") at = box.rect.center().toPoint();
            surface = treemap;
            treemap->handleHover(QPointF(at));
            ASSERT_TRUE(treemap->hoverCard() && treemap->hoverCard()->isVisible());
        } else if (mode == VisualizationMode::sunburst) {
            SunburstView* sunburst = view->canvas()->sunburst();
            ASSERT_NE(sunburst, nullptr);
            surface = sunburst->chart();
            const QSizeF size(surface->size());
            for (const SunburstSegment& segment : sunburst->segments())
                if (segment.node && segment.node->name() == "big") {
                    const auto [inner, outer] = SunburstLayout::ringBand(segment.depth);
                    const double radius = SunburstLayout::chartRadius(size) * (inner + outer) / 2;
                    const double angle = segment.midAngle() * std::numbers::pi / 180;
                    at = QPointF(size.width() / 2 + radius * std::sin(angle), size.height() / 2 - radius * std::cos(angle))
                             .toPoint();
                }
            sunburst->handleHover(QPointF(at));
            ASSERT_TRUE(sunburst->hoverCard() && sunburst->hoverCard()->isVisible());
        } else {
            ASSERT_NE(view->canvas()->list(), nullptr);
            QTreeView* tree = view->canvas()->list()->tree();
            for (int row = 0; row < tree->model()->rowCount(); ++row)
                if (tree->model()->index(row, 0).data().toString() == "big")
                    at = tree->visualRect(tree->model()->index(row, 0)).center();
            surface = tree->viewport();
        }
        ASSERT_FALSE(at.isNull()) << "no \u201Cbig\u201D on the chart";

        // What shows beside each menu while it is open; then it closes.
        int menus = 0;
        QStringList beside;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            ++menus;
            for (const NodeHoverCard* card : window->findChildren<NodeHoverCard*>())
                if (card->isVisible()) beside << "the card of " + card->nameText();
            if (QToolTip::isVisible()) beside << "the tip " + QToolTip::text();
            menu->close();
        });
        watch.start(0);
        QTest::mousePress(surface, Qt::RightButton, {}, at);
        QContextMenuEvent press(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
        QCoreApplication::sendEvent(surface, &press);
        QTest::mouseRelease(surface, Qt::RightButton, {}, at);
        watch.stop();
        EXPECT_GE(menus, 1);
        EXPECT_TRUE(beside.isEmpty()) << beside.join(", ").toStdString();
        // The pointer's next move over the item brings its card back.
        const QPointF moved = QPointF(at) + QPointF(1, 1);
        if (TreemapCanvasView* treemap = view->canvas()->treemap(); mode == VisualizationMode::treemap) {
            treemap->handleHover(moved);
            EXPECT_TRUE(treemap->hoverCard()->isVisible());
        }
        if (SunburstView* sunburst = view->canvas()->sunburst(); mode == VisualizationMode::sunburst) {
            sunburst->handleHover(moved);
            EXPECT_TRUE(sunburst->hoverCard()->isVisible());
        }
    }
}

// The inspector pane shows the selected item on the explorer's tab, and its
// chips are the window's actions.
TEST_F(MainExplorerViewTest, TheInspectorFollowsTheSelectionAndItsTab)
{
    MainExplorerView& v = open();
    InspectorView* inspector = v.inspectorView();
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(v.inspectorPane()->isAncestorOf(inspector));
    EXPECT_NE(inspector->placeholder(), nullptr);

    const DiskNode folder = emptyFolderNode("/home/ann/Projects", "Projects", StorageCategory::documents, Date{});
    NodeActions actions = v.makeNodeActions();
    actions.showInfo(folder);
    ASSERT_NE(inspector->details(), nullptr);
    EXPECT_EQ(inspector->details()->node(), folder);
    inspector->details()->copyChip()->click();
    EXPECT_EQ(copied, std::vector<QString>{"/home/ann/Projects"});

    // Asking the assistant switches the tab; without one it stays empty.
    actions.askAdvisor(folder);
    EXPECT_EQ(inspector->activeTab(), InspectorTab::advisor);
    EXPECT_EQ(inspector->details(), nullptr);
    // The picker writes the explorer's tab.
    inspector->picker()->segment(InspectorTab::info)->click();
    EXPECT_EQ(model->inspectorTab(), InspectorTab::info);
    ASSERT_NE(inspector->details(), nullptr);
    model->setSelectedNode(std::nullopt);
    EXPECT_NE(inspector->placeholder(), nullptr);
}

// The inspector describes an item of the map on screen only: scanning
// another folder empties it, and its buttons then act on nothing.
TEST_F(MainExplorerViewTest, AnotherFolderScannedLeavesNoItemOfThePreviousMapInTheInspector)
{
    writeTree();
    tree.write("other/kept.txt", std::string(5'000, 'k'));
    MainExplorerView& v = open();
    InspectorView* inspector = v.inspectorView();
    model->scanFolder(tree.path() + "/big");
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty() && model->loadState() == FolderLoadState::ready; }));
    settleView();
    const DiskNode picked = model->diskRoot().children()->front();
    model->setSelectedNode(picked);
    ASSERT_NE(inspector->details(), nullptr);
    EXPECT_EQ(inspector->details()->node(), picked);

    model->scanFolder(tree.path() + "/other");
    settleView();
    EXPECT_FALSE(model->selectedNode());
    EXPECT_EQ(inspector->details(), nullptr);
    EXPECT_NE(inspector->placeholder(), nullptr);
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
}

// Counts the paint events of a widget and of every widget inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted.insert(watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                          : watched->objectName());
        }
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
    std::set<QString> painted;
};

// A live batch draws the chart again only where the folder on screen
// changed: one of a folder beside it repaints no chart, whichever shows,
// once everything that follows a batch has run; one of a folder inside it
// draws the chart with the new figures.
TEST_F(MainExplorerViewTest, ABatchOutsideTheFolderOnScreenRepaintsNoChart)
{
    tree.write("shown/a/one.bin", std::string(300'000, 'a'));
    tree.write("shown/b/two.bin", std::string(100'000, 'b'));
    tree.write("other/x/three.bin", std::string(200'000, 'x'));
    MainExplorerView& v = open();
    showScannedTree();
    const std::string shown = tree.path() + "/shown";
    model->navigate(shown);
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready && model->diskRoot().path() == shown; }));
    settleView();
    const ScanTarget target = ScanTarget::folder(tree.path());
    std::uint64_t event = 100;
    const auto batch = [&](const std::string& folder) {
        bool applied = false;
        session->applyLiveBatch(target, {folder}, {}, ++event).then(&v, [&](Done) { applied = true; });
        ASSERT_TRUE(waitFor([&] { return applied; }));
        // The passes that follow the map run too.
        for (int i = 0; i < 4; ++i) {
            scheduler.advance(30s);
            settleView();
        }
    };
    const auto chart = [&]() -> QWidget* {
        ExplorerCanvasContent* canvas = v.canvas();
        if (canvas->treemap()) return canvas->treemap();
        if (canvas->list()) return canvas->list();
        return canvas->sunburst();
    };
    for (const auto mode : {VisualizationMode::treemap, VisualizationMode::list, VisualizationMode::sunburst}) {
        const std::string name(rawValue(mode));
        SCOPED_TRACE(name);
        model->setVisualizationMode(mode);
        settleView();
        QWidget* drawn = chart();
        ASSERT_NE(drawn, nullptr);
        ASSERT_TRUE(drawn->isVisible());

        PaintCounter beside(drawn);
        tree.write("other/x/" + name + ".bin", std::string(150'000, 'm'));
        batch(tree.file("other/x"));
        EXPECT_EQ(beside.count, 0) << "painted: " << QStringList(beside.painted.begin(), beside.painted.end()).join(", ").toStdString();
        ASSERT_EQ(chart(), drawn);

        PaintCounter inside(drawn);
        tree.write("shown/a/" + name + ".bin", std::string(250'000, 'm'));
        batch(tree.file("shown/a"));
        EXPECT_GT(inside.count, 0);
    }
}

// The inspector describes the item as the map holds it now: after an
// outside change the live monitor brought in it shows the new figures and
// reads the item again; after a cleanup the item is no longer selected;
// and an item deleted before the map learned of it is not staged.
TEST_F(MainExplorerViewTest, TheInspectorFollowsTheMapAfterAnOutsideChangeAndACleanup)
{
    writeTree();
    const std::string notes = tree.write("notes.txt", std::string(5'000, 'n'));
    const std::string kept = tree.write("kept.txt", std::string(3'000, 'k'));
    MainExplorerView& v = open();
    model->setIsInspectorVisible(true);
    showScannedTree();
    const ScanTarget target = ScanTarget::folder(tree.path());
    InspectorView* inspector = v.inspectorView();
    const auto childNamed = [&](std::string_view name) {
        for (const DiskNode& child : *model->diskRoot().children())
            if (child.name() == name) return child;
        ADD_FAILURE() << "no " << name;
        return DiskNode();
    };
    model->setSelectedNode(childNamed("notes.txt"));
    ASSERT_NE(inspector->details(), nullptr);
    ASSERT_TRUE(waitFor([&] {
        const auto& record = inspector->details()->details();
        return record && record->tier == 3 && record->logicalSize == 5'000;
    }));

    // Replaced outside by a larger file; the live monitor's batch.
    tree.write("notes.txt", std::string(20'000, 'N'));
    bool applied = false;
    session->applyLiveBatch(target, {tree.path()}, {}, 70).then(&v, [&](Done) { applied = true; });
    ASSERT_TRUE(waitFor([&] { return applied; }));
    ASSERT_TRUE(waitFor([&] { return model->selectedNode() && model->selectedNode()->size() == blocksOf(notes); }));
    EXPECT_EQ(model->selectedNode()->path(), notes);
    EXPECT_EQ(inspector->details()->node(), *model->selectedNode());
    EXPECT_TRUE(waitFor([&] {
        const auto& record = inspector->details()->details();
        return record && record->tier == 3 && record->logicalSize == 20'000;
    }));

    // The cleanup road: the item goes, then the maps are told.
    ASSERT_TRUE(std::filesystem::remove(notes));
    applied = false;
    session->applyRemovals({notes}).then(&v, [&](Done) { applied = true; });
    ASSERT_TRUE(waitFor([&] { return applied; }));
    EXPECT_TRUE(waitFor([&] { return !model->selectedNode(); }));
    EXPECT_EQ(inspector->details(), nullptr);
    EXPECT_NE(inspector->placeholder(), nullptr);

    // Deleted before any batch told the map: Stage hands nothing to the
    // Collector and the inspector lets the item go.
    model->setSelectedNode(childNamed("kept.txt"));
    ASSERT_NE(inspector->details(), nullptr);
    ASSERT_TRUE(std::filesystem::remove(kept));
    inspector->details()->stageChip()->click();
    settleView();
    EXPECT_EQ(collector.count(), 0);
    EXPECT_FALSE(model->selectedNode());
}

// Quick Look follows the map as the inspector does: an item replaced
// outside shows its new size once the map took the change in; an item
// deleted outside closes the sheet once the map lost it; and an item
// deleted before any batch told the map is never handed to the Collector.
TEST_F(MainExplorerViewTest, QuickLookFollowsTheMapAndNeverCollectsAMissingItem)
{
    writeTree();
    const std::string notes = tree.write("notes.txt", std::string(5'000, 'n'));
    const std::string kept = tree.write("kept.txt", std::string(3'000, 'k'));
    MainExplorerView& v = open();
    showScannedTree();
    const ScanTarget target = ScanTarget::folder(tree.path());
    const auto childNamed = [&](std::string_view name) {
        for (const DiskNode& child : *model->diskRoot().children())
            if (child.name() == name) return child;
        ADD_FAILURE() << "no " << name;
        return DiskNode();
    };
    const auto sheet = [&] { return qobject_cast<QuickLookPreviewSheet*>(v.presentedDialog()); };
    const auto applyBatch = [&] {
        bool applied = false;
        session->applyLiveBatch(target, {tree.path()}, {}, 70).then(&v, [&](Done) { applied = true; });
        ASSERT_TRUE(waitFor([&] { return applied; }));
        settleView();
    };

    model->quickLook(childNamed("notes.txt"));
    settleView();
    ASSERT_NE(sheet(), nullptr);
    tree.write("notes.txt", std::string(20'000, 'N'));
    applyBatch();
    ASSERT_TRUE(waitFor([&] { return sheet() && sheet()->node().size() == blocksOf(notes); }));
    EXPECT_EQ(sheet()->node().path(), notes);

    ASSERT_TRUE(std::filesystem::remove(notes));
    applyBatch();
    EXPECT_TRUE(waitFor([&] { return !model->isQuickLookPresented() && v.presentedDialog() == nullptr; }));

    model->quickLook(childNamed("kept.txt"));
    settleView();
    ASSERT_NE(sheet(), nullptr);
    ASSERT_TRUE(std::filesystem::remove(kept));
    sheet()->collectorButton()->click();
    settleView();
    EXPECT_EQ(collector.count(), 0);
    EXPECT_FALSE(collector.contains(kept));
}

// A tile of the map in the inspector shows its own figures: a folded tile
// its own size, its count and its kind, no dates or access it doesn't
// have, and after the map took in an outside change the tile's new
// figures, never those of the folder it lies in.
TEST_F(MainExplorerViewTest, AFoldedTileShowsItsOwnFiguresAfterAnOutsideChange)
{
    tree.write("big.bin", std::string(16'000'000, 'b'));
    for (int i = 0; i < 5; ++i) tree.write("tiny-" + std::to_string(i) + ".txt", "t");
    MainExplorerView& v = open();
    model->setIsInspectorVisible(true);
    showScannedTree();
    const ScanTarget target = ScanTarget::folder(tree.path());
    const auto foldedTile = [&]() -> std::optional<DiskNode> {
        for (const DiskNode& child : *model->diskRoot().children())
            if (child.id().starts_with("::smaller:")) return child;
        return std::nullopt;
    };
    ASSERT_TRUE(foldedTile());
    ASSERT_EQ(foldedTile()->fileCount(), 5);
    model->setSelectedNode(*foldedTile());
    NodeMetadataSection* details = v.inspectorView()->details();
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(waitFor([&] { return details->details() && details->details()->tier == 3; }));
    const auto shows = [&](const DiskNode& tile, const char* count) {
        EXPECT_EQ(details->kindLabel()->text(), QString::fromUtf8("Small items \u00B7 ") + count);
        EXPECT_EQ(details->value("STORAGE", "Size"), QString::fromStdString(ByteFormatter::format(tile.size())));
        EXPECT_EQ(details->value("DATES", "Modified"), QString::fromUtf8("\u2014"));
        EXPECT_EQ(details->value("DATES", "Last opened"), QString::fromUtf8("\u2014"));
        EXPECT_EQ(details->value("PERMISSIONS", "Your access"), QString::fromUtf8("\u2014"));
        EXPECT_FALSE(details->value("CONTENTS", "Files"));
    };
    shows(*foldedTile(), "5 items");

    tree.write("tiny-5.txt", "t");
    bool applied = false;
    session->applyLiveBatch(target, {tree.path()}, {}, 70).then(&v, [&](Done) { applied = true; });
    ASSERT_TRUE(waitFor([&] { return applied; }));
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return foldedTile() && foldedTile()->fileCount() == 6 && model->selectedNode() == foldedTile();
    })) << (model->selectedNode() ? model->selectedNode()->name() : std::string("nothing selected"));
    EXPECT_FALSE(model->selectedNode()->isDirectory());
    shows(*foldedTile(), "6 items");
}

// "Show in Files" in the inspector on a computer without a file manager:
// nothing answers on the bus and the desktop's opener (a stand-in on PATH)
// opens nothing. The window says so instead of doing nothing visible.
TEST_F(MainExplorerViewTest, ShowInFilesThatShowsNothingSaysSo)
{
    writeTree();
    brackwyn::testing::OpeningDesktop desktop;
    brackwyn::testing::FakePrograms programs;
    const std::string gio = programs.add("gio", 2);
    opening = desktop.service();
    make().setIsInspectorVisible(true);
    MainExplorerView& v = open();
    showScannedTree();
    const DiskNode picked = model->diskRoot().children()->front();
    model->setSelectedNode(picked);
    settleView();
    NodeMetadataSection* details = v.inspectorView()->details();
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->revealChip(), nullptr);

    QTest::mouseClick(details->revealChip(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    QMessageBox* box = alert();
    EXPECT_EQ(box->objectName(), "alert.revealFailed");
    EXPECT_EQ(box->text(), "Couldn't Show in Files");
    EXPECT_EQ(box->informativeText(),
              "No file manager is set up on this computer to show folders. Install one, then try again.");
    EXPECT_EQ(programs.waitForRun("gio"),
              (std::vector<std::string>{gio, "open", platform::FileUri::fromPath(tree.path())}));
    press(box, "OK");
    settleView();
    EXPECT_EQ(v.alert(), nullptr);

    // With an opener that shows the folder, nothing is said.
    programs.add("gio");
    QTest::mouseClick(details->revealChip(), Qt::LeftButton);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(alert(), nullptr);
}

// "Add to Collector" that adds nothing says why in the drawer.
TEST_F(MainExplorerViewTest, StagingWhatTheCollectorAlreadyHoldsSaysWhy)
{
    MainExplorerView& v = open();
    const DiskNode folder = emptyFolderNode("/home/ann/Projects", "Projects", StorageCategory::documents, Date{});
    const DiskNode child = emptyFolderNode("/home/ann/Projects/site", "site", StorageCategory::documents, Date{});
    NodeActions actions = v.makeNodeActions();
    actions.stage(folder);
    ASSERT_EQ(collector.count(), 1);

    // Inside a staged folder: refused, with the folder named, and the
    // drawer shown where that folder is.
    model->setIsCollectorVisible(false);
    actions.stage(child);
    EXPECT_EQ(collector.count(), 1);
    ASSERT_TRUE(collector.notice());
    EXPECT_EQ(collector.notice()->message, "Already in the Collector as part of \u201CProjects\u201D");
    EXPECT_TRUE(model->isCollectorVisible());

    // The item itself again: said, and the drawer left as it is.
    model->setIsCollectorVisible(false);
    actions.stage(folder);
    ASSERT_TRUE(collector.notice());
    EXPECT_EQ(collector.notice()->message, "Already in the Collector");
    EXPECT_FALSE(model->isCollectorVisible());
}

// Sheet 1 shows Quick Look for the explorer's node; Show Info closes it and
// switches the inspector.
TEST_F(MainExplorerViewTest, QuickLookIsSheetOne)
{
    MainExplorerView& v = open();
    const std::string path = tree.write("d.txt", "d");
    DiskNode node = DiskNode::item(path, "d.txt");
    node.setSize(4096);
    model->setInspectorTab(InspectorTab::advisor);
    model->quickLook(node);
    settleView();
    auto* sheet = qobject_cast<QuickLookPreviewSheet*>(v.presentedDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->node(), node);

    // The toggle follows the Collector, whoever stages.
    EXPECT_EQ(v.makeQuickLookActions(node).stagingState(), FinderStagingState::notStaged());
    sheet->collectorButton()->click();
    EXPECT_EQ(collector.count(), 1);
    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Added to Collector"));
    // Taken out elsewhere: the toggle offers to add it again.
    collector.remove(node.id());
    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Add to Collector"));
    // Staged again, then taken out by the sheet's own toggle.
    sheet->collectorButton()->click();
    ASSERT_EQ(collector.count(), 1);
    sheet->collectorButton()->click();
    EXPECT_EQ(collector.count(), 0);
    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Removed"));

    QuickLookActions actions = v.makeQuickLookActions(node);
    actions.showInfo();
    settleView();
    EXPECT_FALSE(model->isQuickLookPresented());
    EXPECT_EQ(model->selectedNode(), node);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::info);
    EXPECT_TRUE(model->isInspectorVisible());
    EXPECT_EQ(v.presentedDialog(), nullptr);

    // Ask closes the sheet onto the assistant's tab.
    model->quickLook(node);
    settleView();
    ASSERT_NE(qobject_cast<QuickLookPreviewSheet*>(v.presentedDialog()), nullptr);
    v.makeQuickLookActions(node).askAdvisor();
    settleView();
    EXPECT_FALSE(model->isQuickLookPresented());
    EXPECT_EQ(model->inspectorTab(), InspectorTab::advisor);
    EXPECT_EQ(v.presentedDialog(), nullptr);
}

// Quick Look's "Of your disk" divides by the disk the item is on: the data
// disk for a file reached through its bind mount in the home, the home's
// disk or the root's disk where this computer spans several, never their
// sum.
TEST_F(MainExplorerViewTest, QuickLooksShareIsOfTheItemsOwnDisk)
{
    MainExplorerView& v = open();
    const std::string homeDisk = tree.mkdir("home");
    Volume system = volume("startup", VolumeRole::startup, 48'920'000'000);
    system.name = "This Computer";
    system.mountPoint = "/";
    system.totalCapacity = 294'670'000'000;
    system.disks = {{"File System", "/", 200'000'000'000, 30'000'000'000, 170'000'000'000, 0, false},
                    {"Home", homeDisk, 94'670'000'000, 18'920'000'000, 1'490'000'000, 0, true}};
    Volume data = volume("data", VolumeRole::internalDisk, 900'000'000);
    data.mountPoint = tree.mkdir("data");
    data.totalCapacity = 1'550'000'000;
    data.otherMountPoints = {tree.mkdir("home/Videos")};
    model->setVolumes({system, data});
    model->setCurrentVolumeId("startup");
    struct Row {
        std::string path;
        std::int64_t disk;
    };
    const Row rows[] = {
        {homeDisk + "/Videos/film.mkv", 1'550'000'000},
        {homeDisk + "/notes.txt", 94'670'000'000},
        {tree.path() + "/elsewhere.bin", 200'000'000'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        DiskNode node = DiskNode::item(row.path, platform::PathText::lastPathComponent(row.path));
        node.setSize(262'000'000);
        model->quickLook(node);
        settleView();
        auto* sheet = qobject_cast<QuickLookPreviewSheet*>(v.presentedDialog());
        ASSERT_NE(sheet, nullptr);
        std::optional<double> bar;
        for (const QuickLookTexts::GridRow& grid : sheet->gridRows())
            if (grid.title == "Of your disk") bar = grid.bar;
        ASSERT_TRUE(bar);
        EXPECT_DOUBLE_EQ(*bar, std::min(4 * 262'000'000.0 / static_cast<double>(row.disk), 1.0));
        model->setIsQuickLookPresented(false);
        settleView();
    }
}

TEST_F(MainExplorerViewTest, NoRescanWhileAScanRuns)
{
    auto fake = std::make_shared<FakeScanService>();
    makeSession(fake);
    MainExplorerView& v = open();
    NodeActions before = v.makeNodeActions();
    QSignalSpy rebuilt(&v, &MainExplorerView::nodeActionsChanged);
    model->scanFolder("/data/photos");
    settleView();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_FALSE(v.makeNodeActions().rescan);
    // A bundle built before the scan does nothing while it runs.
    model->setRescanNotice(std::string("Updated the scan for x."));
    before.rescan(emptyFolderNode("/data/photos", "photos", StorageCategory::media, Date{}));
    EXPECT_TRUE(model->rescanNotice());
    fake->last().end();
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_TRUE(v.makeNodeActions().rescan);
}

TEST_F(MainExplorerViewTest, BecomingActiveReadsCapacitiesAtMostEveryTwoSeconds)
{
    MainExplorerView& v = open();
    scheduler.advance(5s);
    settleView();
    const int before = volumes->reads;
    QSignalSpy access(model.get(), &ExplorerViewModel::fullDiskAccessStatusChanged);
    accessStatus = PermissionStatus::unknown;
    v.refreshAfterActivation();
    settleView();
    EXPECT_EQ(volumes->reads, before + 1);
    // The access status is asked again every time.
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::unknown);
    accessStatus = PermissionStatus::granted;
    scheduler.advance(1s);
    v.refreshAfterActivation();
    settleView();
    EXPECT_EQ(volumes->reads, before + 1);
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::granted);
    EXPECT_EQ(access.count(), 2);
}

TEST_F(MainExplorerViewTest, TheInterimSlots)
{
    MainExplorerView& v = open();
    // The chart tabs other than the treemap cannot be chosen yet; a stored
    // default naming one leaves the chart slot empty.
    model->setVisualizationMode(VisualizationMode::list);
    settleView();
    EXPECT_EQ(v.canvas()->state(), State::scanPrompt);
}

TEST_F(MainExplorerViewTest, TheDrawerFollowsItsFlagAndStoresItsHeight)
{
    MainExplorerView& v = open();
    EXPECT_FALSE(v.collectorDrawer());
    EXPECT_EQ(v.drawerSlot()->height(), 0);
    v.revealCollector();
    settleView();
    ASSERT_TRUE(v.collectorDrawer());
    EXPECT_EQ(v.collectorDrawer()->height(), 200);
    EXPECT_EQ(v.collectorDrawer()->objectName(), "collector.drawer");
    v.collectorDrawer()->resizeBy(-30);
    v.collectorDrawer()->endResize();
    EXPECT_EQ(defaults.number("collectorDrawerHeight"), 230);
    EXPECT_EQ(v.collectorHeight(), 230);
    // "Review & Purge" asks for the Collector's sheet.
    collector.insert(DiskNode::item(tree.write("a.txt", "a"), "a.txt"));
    v.collectorDrawer()->summary()->reviewButton()->click();
    EXPECT_TRUE(collector.isPurgeSheetPresented());
    // The close button hides it.
    v.collectorDrawer()->header()->closeButton()->click();
    settleView();
    EXPECT_FALSE(model->isCollectorVisible());
    EXPECT_FALSE(v.collectorDrawer());

    // With motion the drawer rises into place, and on closing it sinks
    // away, taking no clicks, before it goes.
    Motion::setReduceMotion(false);
    model->setIsCollectorVisible(true);
    ASSERT_TRUE(v.collectorDrawer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.drawerSlot()->maximumHeight() == QWIDGETSIZE_MAX; }, 5000));
    settleView();
    EXPECT_EQ(v.collectorDrawer()->height(), 230);
    model->setIsCollectorVisible(false);
    EXPECT_FALSE(v.collectorDrawer());
    const QList<CollectorDrawer*> leaving = v.drawerSlot()->findChildren<CollectorDrawer*>();
    ASSERT_EQ(leaving.size(), 1);
    EXPECT_TRUE(leaving.front()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return v.drawerSlot()->findChildren<CollectorDrawer*>().empty();
        },
        5000));
    settleView();
    EXPECT_EQ(v.drawerSlot()->height(), 0);
    Motion::setReduceMotion(true);
}

TEST_F(MainExplorerViewTest, TwoTilesAndADroppedFolderReachTheReview)
{
    writeTree();
    const std::string third = tree.write("third/t.bin", std::string(30'000, 't'));
    MainExplorerView& v = open();
    showScannedTree();
    // "Add to Collector" on two tiles of the map.
    const NodeActions actions = v.makeNodeActions();
    const auto big = model->diskRoot().descendantAtPath(tree.file("big"));
    const auto small = model->diskRoot().descendantAtPath(tree.file("small"));
    ASSERT_TRUE(big && small);
    actions.stage(*big);
    actions.stage(*small);
    settleView();
    CollectorDrawer* drawer = v.collectorDrawer();
    ASSERT_TRUE(drawer);
    ASSERT_EQ(collector.count(), 2);

    // A third folder dragged from a file manager onto the drawer.
    QMimeData data;
    data.setData("text/uri-list", QByteArray::fromStdString(platform::FileUri::fromPath(tree.file("third")) + "\r\n"));
    const QPoint at(300, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(drawer, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(drawer->isDropTargeted());
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(drawer, &dropEvent);
    EXPECT_FALSE(drawer->isDropTargeted());
    ASSERT_TRUE(waitFor([&] { return collector.count() == 3; }));
    settleView();
    const StagedItem& dropped = collector.stagedItems()[2];
    EXPECT_EQ(dropped.node.path(), tree.file("third"));
    EXPECT_TRUE(dropped.node.isDirectory());
    EXPECT_EQ(dropped.node.size(), blocksOf(third));
    // Its card arrives from where it was dropped, in window coordinates.
    const QPoint windowPoint = drawer->mapTo(drawer->window(), at);
    ASSERT_TRUE(drawer->lastDrop());
    EXPECT_EQ(QPointF(drawer->lastDrop()->x, drawer->lastDrop()->y), QPointF(windowPoint));
    EXPECT_EQ(CollectorGridLayout::arrivalOrigin(dropped.stagedDate, drawer->lastDrop()), QPointF(windowPoint));
    EXPECT_TRUE(drawer->grid()->hasArrivalStarted(dropped.node.id()));

    // "Review & Purge" (Ctrl+Return) asks for the confirmation sheet.
    QTest::keyClick(drawer->window(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(collector.isPurgeSheetPresented());
}

TEST_F(MainExplorerViewTest, DroppedItemsAreResolvedStagedAndShown)
{
    writeTree();
    MainExplorerView& v = open();
    showScannedTree();
    ASSERT_TRUE(model->diskRoot().descendantAtPath(tree.file("small")));
    int staged = 0;
    QObject::connect(&v, &MainExplorerView::droppedItemsStaged, [&] { ++staged; });
    const auto drop = [&](DropInput input) {
        const int before = staged;
        v.stageDroppedItems(std::move(input));
        ASSERT_TRUE(waitFor([&] { return staged > before; }));
        settleView();
    };

    // A node of the scanned map, by token from this process.
    ASSERT_FALSE(model->isCollectorVisible());
    drop({std::nullopt, "brackwyn-node:" + tree.file("big"), true});
    EXPECT_TRUE(model->isCollectorVisible());
    ASSERT_EQ(collector.count(), 1);
    EXPECT_EQ(collector.stagedItems()[0].node.path(), tree.file("big"));
    EXPECT_EQ(collector.stagedItems()[0].node.category(), model->diskRoot().descendantAtPath(tree.file("big"))->category());

    // Nothing resolved: the drawer still opens.
    model->setIsCollectorVisible(false);
    drop({std::nullopt, "brackwyn-node:/nowhere", true});
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(collector.count(), 1);
    // Another program's token is not read.
    drop({std::nullopt, "brackwyn-node:" + tree.file("small"), false});
    EXPECT_EQ(collector.count(), 1);

    // A system folder dropped from a file manager is refused, not walked.
    drop({std::string("file:///usr/bin\r\n"), std::nullopt, false});
    ASSERT_TRUE(collector.notice());
    EXPECT_EQ(collector.notice()->message, "Protected system items can't be added");
    EXPECT_EQ(collector.count(), 1);

    // A file from outside is measured and staged as a node of its own.
    drop({platform::FileUri::fromPath(tree.file("d.txt")) + "\r\n", std::nullopt, false});
    ASSERT_EQ(collector.count(), 2);
    const DiskNode& dropped = collector.stagedItems()[1].node;
    EXPECT_EQ(dropped.path(), tree.file("d.txt"));
    EXPECT_EQ(dropped.category(), StorageCategory::other);
    EXPECT_GT(dropped.size(), 0);

    // A highlight category's matches go through a staging request.
    HighlightReport::Stats stats;
    stats[DevBloatFilter::docker].matches = {*model->diskRoot().descendantAtPath(tree.file("small"))};
    model->setHighlightReport(HighlightReport(stats, 0, 0, {}, {}, {}));
    drop({std::nullopt, "brackwyn-highlight:docker", true});
    EXPECT_TRUE(collector.pendingStagingRequests() > 0 || collector.count() == 3);
    ASSERT_TRUE(waitFor([&] { return collector.count() == 3; }));
    EXPECT_EQ(collector.stagedItems()[2].node.path(), tree.file("small"));
}

}  // namespace

namespace {

// The window of a second launch, over the data a first one left: "Opening
// your last scan…" shows only while a saved map is really being opened,
// then the map or the prompt to scan.
class RelaunchWindowTest : public MainExplorerViewTest {
protected:
    // The first launch: its own data folder, session and model, which go
    // away as the application quits.
    void firstLaunch(const std::function<void()>& run)
    {
        std::filesystem::remove_all(data.file("data"));
        openDataFolder();
        (void)persistence->restoreAtLaunch().get();
        makeSession();
        make();
        run();
        view.reset();
        window.reset();
        model.reset();
        session.reset();
        persistence.reset();
    }

    bool placeholderShown()
    {
        settleView();
        const auto* placeholder = view->canvas()->findChild<OpeningSavedScanView*>();
        return placeholder && placeholder->isVisible();
    }

    bool roadEnded()
    {
        const auto& state = model->launchCoordinator().state();
        return !state.is<LaunchCoordinator::LaunchState::Restoring>() &&
               !state.is<LaunchCoordinator::LaunchState::CheckingForChanges>() &&
               !state.is<LaunchCoordinator::LaunchState::Updating>();
    }
};

TEST_F(RelaunchWindowTest, TheOpeningPlaceholderShowsOnlyWhileASavedMapOpens)
{
    writeTree();
    struct Case {
        const char* what;
        std::function<void()> firstLaunch;
        bool opensAMap;
    };
    const Case cases[] = {
        {"a folder scanned alone (Ctrl+O), nothing saved",
         [this] {
             model->scanFolder(tree.path());
             ASSERT_TRUE(waitFor([&] { return !session->runningTargets().size() &&
                                              session->states().contains(ScanTarget::folder(tree.path())); }));
             settle();
         },
         false},
        {"a This Computer map saved",
         [this] {
             const ScanTarget folder = ScanTarget::folder(tree.path());
             scanAndWait(folder);
             const TargetState* state = session->states().find(folder);
             ASSERT_TRUE(state && state->completeStore && state->completeSummary);
             ScanSummary summary = *state->completeSummary;
             summary.target = ScanTarget::thisMac();
             session->saveMap(state->completeStore, summary, true);
             session->waitForPendingSaves().get();
         },
         true},
        {"no scan ever", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.remove("hasCompletedScan");
        firstLaunch(c.firstLaunch);

        // The window is up before the road runs, as at a real start.
        openDataFolder();
        makeSession();
        model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, nullptr,
                                                    PermissionsService{}, defaults, environment());
        open();
        ASSERT_TRUE(waitFor([&] { return roadEnded(); }));
        EXPECT_FALSE(placeholderShown()) << "the placeholder is still on screen after the road ended";
        EXPECT_EQ(view->canvas()->state(), c.opensAMap ? State::chart : State::scanPrompt);
        EXPECT_EQ(session->states().contains(ScanTarget::thisMac()), c.opensAMap);
        view.reset();
        window.reset();
        model.reset();
        session.reset();
        persistence.reset();
    }
}

// A settings file damaged between two launches forgets that a scan was
// made, but the saved map is still in the data folder: the next launch
// opens it, not the welcome of a first run, and says once that the
// settings were reset and where the old file went. An emptied file is a
// fresh file: the map opens all the same, with nothing to say.
TEST_F(RelaunchWindowTest, ADamagedSettingsFileStillOpensTheSavedMap)
{
    writeTree();
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> damage;
        bool told;
    };
    const Case cases[] = {
        {"garbage written over it", [](const std::string& p) { std::ofstream(p) << "\x01\x02 not settings"; }, true},
        {"cut off in the middle",
         [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), std::filesystem::file_size(p) / 2), 0); }, true},
        {"emptied", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        firstLaunch([this] {
            const ScanTarget folder = ScanTarget::folder(tree.path());
            scanAndWait(folder);
            const TargetState* state = session->states().find(folder);
            ASSERT_TRUE(state && state->completeStore && state->completeSummary);
            ScanSummary summary = *state->completeSummary;
            summary.target = ScanTarget::thisMac();
            session->saveMap(state->completeStore, summary, true);
            session->waitForPendingSaves().get();
        });
        const std::string path = defaults.filePath().toStdString();
        ASSERT_TRUE(defaults.boolean("hasCompletedScan").value_or(false));
        c.damage(path);

        // The next launch reads the damaged file.
        platform::UserDefaults reset(QString::fromStdString(path));
        EXPECT_FALSE(reset.boolean("hasCompletedScan"));
        openDataFolder();
        makeSession();
        model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, nullptr,
                                                    PermissionsService{}, reset, environment());
        open();
        EXPECT_NE(view->canvas()->state(), State::scanPrompt) << "the welcome of a first run";
        ASSERT_TRUE(waitFor([&] { return roadEnded(); }));
        settleView();
        EXPECT_EQ(view->canvas()->state(), State::chart);
        EXPECT_TRUE(session->states().contains(ScanTarget::thisMac()));
        EXPECT_TRUE(reset.boolean("hasCompletedScan").value_or(false)) << "the next launch opens it as ever";

        auto* notice = view->findChild<QWidget*>("explorer.settingsResetNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), c.told);
        if (c.told) {
            ASSERT_TRUE(reset.lastReset() && reset.lastReset()->setAsidePath);
            const QString aside =
                QString::fromStdString(platform::PathText::lastPathComponent(*reset.lastReset()->setAsidePath));
            EXPECT_TRUE(std::filesystem::exists(*reset.lastReset()->setAsidePath));
            EXPECT_EQ(view->findChild<QLabel*>("explorer.settingsResetNotice.text")->text(),
                      QString::fromUtf8("Your settings couldn't be read, so Brackwyn started from its defaults. The "
                                        "old file was kept in the same folder as \u201C") +
                          aside + QString::fromUtf8("\u201D."));
            // Said once: dismissed, it stays away.
            view->findChild<QToolButton*>("explorer.settingsResetNotice.dismiss")->click();
            settleView();
            EXPECT_FALSE(notice->isVisible());
            EXPECT_FALSE(model->settingsResetNotice());
        }
        view.reset();
        window.reset();
        model.reset();
        session.reset();
        persistence.reset();
        // The next case starts from good settings again.
        defaults.reload();
        defaults.setBool("hasCompletedScan", true);
    }
}

}  // namespace

TEST_F(MainExplorerViewTest, TheUsageQuestionIsAskedOnlyWhereStatisticsCanBeSent)
{
    // Unanswered in both: only a build with an identifier and a host asks.
    BrackwynAnalyticsTransportGate gate;
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        BrackwynAnalyticsManager::Environment environment;
        if (configured) {
            environment.buildAppID = "test-app";
            environment.serviceHost = "analytics.example.org";
        }
        BrackwynAnalyticsManager manager(defaults, environment, gate);
        defaults.remove(BrackwynAnalyticsManager::promptAnsweredKey);
        analytics = &manager;
        open();
        EXPECT_EQ(view->findChild<AnalyticsConsentBanner*>("banner.analytics") != nullptr, configured);
        view.reset();
        window.reset();
    }
    analytics = nullptr;
}

namespace {

// What Qt says about painting while alive: a widget drawn through an effect
// that holds another effect makes it say "QPainter::begin: A paint device
// can only be painted by one painter at a time".
class PaintingMessages {
public:
    PaintingMessages()
    {
        instance() = this;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains(QStringLiteral("QPainter")) || message.contains(QStringLiteral("paint device")))
                instance()->lines.push_back(message.toStdString());
        });
    }
    ~PaintingMessages()
    {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    std::vector<std::string> lines;

private:
    static PaintingMessages*& instance()
    {
        static PaintingMessages* current = nullptr;
        return current;
    }
    QtMessageHandler previous_;
};

}  // namespace

// The canvas's views fade into each other unless Reduce Motion is on, and
// each snapshot row leads with its clock. The map's first appearance over
// the welcome, whose parts fade in with effects of their own, and every
// fade after it draw no widget through two effects.
TEST_F(MainExplorerViewTest, TheCanvasFadesBetweenItsViewsAndSnapshotRowsShowTheirClock)
{
    PaintingMessages painting;
    writeTree();
    Motion::setReduceMotion(false);
    open();
    // The welcome halfway in, its parts drawn through their fades.
    QTest::qWait(150);
    showScannedTree();
    ExplorerCanvasContent* canvas = view->canvas();
    ASSERT_EQ(canvas->state(), State::chart);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !canvas->leaving() && !canvas->shown()->graphicsEffect();
    }));
    Motion::setReduceMotion(true);

    // Motion on: the snapshots lens fades in over the chart fading out.
    Motion::setReduceMotion(false);
    model->setActiveLens(SmartLens::snapshots);
    model->setLocalSnapshots({DiskNode::item("::snapshot:a", "snapshot-2024-05-01").setModifiedDate(Date{}),
                              DiskNode::item("::snapshot:b", "snapshot-2024-06-01").setModifiedDate(Date{})});
    model->setSnapshotLensState(SnapshotLensState::available);
    canvas->refresh();
    EXPECT_EQ(canvas->state(), State::snapshotsLens);
    EXPECT_EQ(canvas->lastTransition(), ExplorerCanvas::Transition::fade);
    ASSERT_NE(canvas->leaving(), nullptr);
    EXPECT_TRUE(canvas->leaving()->isVisible());
    // A picture of the chart fades, not the chart drawn through an effect.
    EXPECT_EQ(canvas->leaving()->graphicsEffect(), nullptr);
    for (const TreemapCanvasView* chart : canvas->findChildren<TreemapCanvasView*>()) EXPECT_FALSE(chart->isVisible());
    EXPECT_NE(canvas->shown()->graphicsEffect(), nullptr);
    // Once the fade has run, the old view is gone and the new one opaque.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !canvas->leaving() && !canvas->shown()->graphicsEffect();
    }));
    // The lens asked the system for its listing; this one answers with two.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return model->snapshotLensState() != SnapshotLensState::idle &&
               model->snapshotLensState() != SnapshotLensState::loading;
    }));
    Motion::setReduceMotion(true);
    model->setLocalSnapshots({DiskNode::item("::snapshot:a", "snapshot-2024-05-01").setModifiedDate(Date{}),
                              DiskNode::item("::snapshot:b", "snapshot-2024-06-01").setModifiedDate(Date{})});
    model->setSnapshotLensState(SnapshotLensState::available);
    canvas->refresh();

    // The rows by name and date, each with the clock symbol drawn.
    const QList<QLabel*> clocks = canvas->shown()->findChildren<QLabel*>(QStringLiteral("snapshotSymbol"));
    const QList<QLabel*> names = canvas->shown()->findChildren<QLabel*>(QStringLiteral("snapshotName"));
    ASSERT_EQ(names.size(), 2);
    ASSERT_EQ(clocks.size(), 2);
    for (const QLabel* clock : clocks) {
        const QImage image = clock->pixmap().toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        EXPECT_GT(inked, 10);
    }

    // Reduce Motion: the chart comes back at once, nothing fades; the
    // snapshots' picture stays, still, only until the chart is laid out.
    model->setActiveLens(SmartLens::all);
    canvas->refresh();
    EXPECT_EQ(canvas->state(), State::chart);
    EXPECT_TRUE(canvas->leaving() == nullptr || !canvas->isChartReady());
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return canvas->isChartReady();
    }));
    EXPECT_EQ(canvas->leaving(), nullptr);
    EXPECT_EQ(canvas->shown()->graphicsEffect(), nullptr);
    EXPECT_EQ(painting.lines, std::vector<std::string>{});
}
