// Every screen of the main window as a person meets it, at the window's
// minimum size, its default and a large one, through one check: each
// label and button shows its text whole or shortened with "…" and the
// whole text in a tooltip, every column is on screen, and no two controls
// overlap. The window is a main window with a menu bar, as the
// application's is, over a real explorer, scan, Collector and cleanup
// service.

#include "app/shell/AppEnvironment.h"
#include "removal/AccessPreflight.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupService.h"
#include "services/RealStorageScanner.h"
#include "support/LayoutAudit.h"
#include "support/ScriptedAuthenticator.h"
#include "support/WindowFixture.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "ui/search/FinderSearchViewModel.h"
#include "ui/window/FinderOverlayHost.h"
#include "ui/window/MainExplorerView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

class NoUninstaller final : public AppUninstalling {
public:
    PurgeSummary uninstall(const std::vector<DiskNode>&, PurgeMode, const CleanupPreflight::RunningAppPaths&,
                           std::stop_token) const override
    {
        return {};
    }
};

class ScreenFitTest : public WindowFixture {
public:
    // What the screens' table reaches.
    using WindowFixture::collector;
    using WindowFixture::scanOntoCanvas;
    using WindowFixture::settleView;
    using WindowFixture::sheet;
    using WindowFixture::tile;
    using WindowFixture::view;
    using ExplorerTest::model;
    using ExplorerTest::scheduler;
    using ExplorerTest::tree;
    using ExplorerTest::waitFor;

    ScriptedAuthenticator authenticator;

protected:
    ~ScreenFitTest() override
    {
        view.reset();
        mainWindow.reset();
        batchPool.waitForDone();
    }

    // The tree every screen shows: folders of several sizes with long and
    // short names, a picture, a project with its dependencies, a cache.
    void writeTree()
    {
        tree.write("Videos from the summer holiday by the sea/coast-and-cliffs-at-dawn.mp4", std::string(900'000, 'v'));
        tree.write("Photos/2024/beach.png", std::string(400'000, 'p'));
        tree.write("Projects/website/node_modules/left-pad/index.js", std::string(300'000, 'n'));
        tree.write("Projects/website/package.json", "{}");
        tree.write("Projects/tool/__pycache__/main.cpython-311.pyc", std::string(200'000, 'c'));
        tree.write("Documents/quarterly-report-for-the-board-of-directors-2024.pdf", std::string(150'000, 'd'));
        tree.write("notes.txt", "notes");
    }

    MainExplorerView& open()
    {
        if (!model) make();
        services = std::make_unique<AppEnvironment>(std::make_shared<RealStorageScanner>(), scanService,
                                                    std::make_shared<CleanupService>(), uninstaller,
                                                    PermissionsService{}, volumes, *persistence);
        mainWindow = std::make_unique<QMainWindow>();
        // The application's menus take their height off the window.
        for (const char* title : {"File", "Edit", "View", "Go", "Window", "Help"}) mainWindow->menuBar()->addMenu(title);
        MainExplorerEnvironment environment;
        environment.services = services.get();
        environment.preflight = preflight.get();
        environment.runningAppPaths = [] { return std::unordered_set<std::string>{}; };
        environment.batchPool = &batchPool;
        environment.reveal = [](const DiskNode&) {};
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, environment, mainWindow.get());
        mainWindow->setCentralWidget(view.get());
        mainWindow->setMinimumSize(screenSizes().front().size);
        mainWindow->resize(screenSizes()[1].size);
        mainWindow->show();
        settleView();
        return *view;
    }

    // Resizes the window and lets every layout and queued relayout run.
    void resizeTo(QSize size)
    {
        mainWindow->resize(size);
        for (int i = 0; i < 4; ++i) {
            settleView();
            QTest::qWait(1);
        }
    }

    platform::ManualClock clock;
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    std::shared_ptr<NoUninstaller> uninstaller = std::make_shared<NoUninstaller>();
    std::unique_ptr<AppEnvironment> services;

public:
    std::unique_ptr<QMainWindow> mainWindow;
};

// Every screen: how to bring it up, and which window to look at (the main
// window, or the sheet it presents). One case per screen, each at the
// three sizes, all through the same check.
struct Screen {
    const char* name;
    std::function<QWidget*(ScreenFitTest&)> show;
};

void showMap(ScreenFitTest& t)
{
    t.scanOntoCanvas(t.tree.path());
    t.model->setIsInspectorVisible(true);
    t.model->setInspectorTab(InspectorTab::info);
}

void stage(ScreenFitTest& t, std::initializer_list<const char*> names)
{
    NodeActions actions = t.view->makeNodeActions();
    for (const char* name : names)
        if (const auto node = t.tile(name)) actions.stage(*node);
}

const Screen screens[] = {
    {"welcome", [](ScreenFitTest& t) -> QWidget* { return t.mainWindow.get(); }},
    {"map_and_inspector",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         if (const auto picked = t.tile("Documents")) t.model->setSelectedNode(*picked);
         return t.mainWindow.get();
     }},
    {"list",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.model->setVisualizationMode(VisualizationMode::list);
         return t.mainWindow.get();
     }},
    {"highlights",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.model->refreshHighlights();
         t.settleView();
         return t.mainWindow.get();
     }},
    {"collector",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         stage(t, {"Photos", "Documents", "Videos from the summer holiday by the sea"});
         t.model->setIsCollectorVisible(true);
         return t.mainWindow.get();
     }},
    {"search",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.view->presentSearch();
         FinderSearchViewModel& search = t.view->finder()->model();
         search.setQueryText("report");
         EXPECT_TRUE(t.waitFor([&] {
             t.scheduler.advance(std::chrono::milliseconds(400));
             return !search.isSearching() && !search.results().empty();
         }));
         return t.mainWindow.get();
     }},
    {"confirmation_sheet",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         stage(t, {"Photos", "Documents", "Videos from the summer holiday by the sea", "Projects", "notes.txt"});
         t.collector.setIsPurgeSheetPresented(true);
         PurgeConfirmationSheet* s = t.sheet();
         EXPECT_TRUE(s && t.waitFor([&] {
                         t.settleView();
                         return s->confirmButton()->isEnabled();
                     }));
         // Confirmed on a computer that cannot ask who the person is: the
         // sheet stays with the reason under its list.
         if (s) s->confirmButton()->click();
         t.settleView();
         if (!t.authenticator.pending.empty())
             t.authenticator.answer(ScriptedAuthenticator::Outcome::unavailable, "No authentication agent is running.");
         t.settleView();
         return s;
     }},
    {"quick_look",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         if (const auto node = t.tile("Photos")) t.model->quickLook(*node);
         t.settleView();
         return t.view->presentedDialog();
     }},
};

class EveryScreen : public ScreenFitTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(EveryScreen, ShowsItsTextWholeAndNoControlOverAnotherAtEverySize)
{
    writeTree();
    open();
    QWidget* shown = GetParam().show(*this);
    ASSERT_NE(shown, nullptr);
    for (const ScreenSize& size : screenSizes()) {
        SCOPED_TRACE(size.name);
        resizeTo(size.size);
        // The window takes the size asked: nothing inside needs more.
        EXPECT_EQ(mainWindow->size(), size.size);
        for (const std::string& problem : layoutProblems(*shown)) ADD_FAILURE() << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenFit, EveryScreen, ::testing::ValuesIn(screens),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The controls Tab walks to in `window`, in the order it walks.
std::vector<QWidget*> tabStops(QWidget* window)
{
    std::vector<QWidget*> stops;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isEnabled() || !w->isVisibleTo(window) ||
            w->window() != window)
            continue;
        stops.push_back(w);
        if (stops.size() > 500) break;
    }
    return stops;
}

}  // namespace

TEST_F(ScreenFitTest, EveryControlTheKeyboardReachesShowsItHasTheFocus)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    model->setIsInspectorVisible(true);
    model->setIsCollectorVisible(true);
    if (const auto node = tile("Documents")) {
        model->setSelectedNode(*node);
        view->makeNodeActions().stage(*node);
    }
    settleView();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
    const std::vector<QWidget*> stops = tabStops(mainWindow.get());
    ASSERT_GT(stops.size(), 5u);
    for (QWidget* stop : stops) {
        const QString name = stop->objectName().isEmpty() ? QString::fromLatin1(stop->metaObject()->className())
                                                          : stop->objectName();
        SCOPED_TRACE(name.toStdString());
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QCoreApplication::processEvents();
        const QImage before = stop->grab().toImage();
        stop->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(stop->hasFocus());
        const QImage after = stop->grab().toImage();
        EXPECT_NE(before, after) << "no visible focus";
    }
}
