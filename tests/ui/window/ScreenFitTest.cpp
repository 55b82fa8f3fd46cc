// Every screen of the main window as a person meets it, at the window's
// minimum size, its default and a large one, through one check: each
// label and button shows its text whole or shortened with "…" and the
// whole text in a tooltip, every column is on screen, and no two controls
// overlap. The window is a main window with a menu bar, as the
// application's is, over a real explorer, scan, Collector and cleanup
// service.

#include "shell/AppEnvironment.h"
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
#include "screens/search/FinderSearchViewModel.h"
#include "ui/window/FinderOverlayHost.h"
#include "ui/window/MainExplorerView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

class NoUninstaller final : public AppUninstalling {
public:
    PurgeSummary uninstall(const ConfirmedItems&, PurgeMode, const CleanupPreflight::RunningAppPaths&,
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

// The widget's class and name, within the nearest named ancestor.
QString describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) return text + QLatin1Char(' ') + widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) return text + QStringLiteral(" in ") + up->objectName();
    return text;
}

// What `window` shows where `widget` is, whatever draws it there.
QImage around(QWidget* window, QWidget* widget)
{
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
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
    QWidget* window = mainWindow.get();
    // Walked with the Tab key as a person walks it: a focus ring is for
    // focus the keyboard moved, so only a real Tab press shows one.
    std::vector<QWidget*> seen;
    QWidget* focused = nullptr;
    QImage focusedLook;
    for (int press = 0; press < 300; ++press) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (focused) {
            SCOPED_TRACE(describe(focused).toStdString());
            EXPECT_NE(focusedLook, around(window, focused)) << "no visible focus";
        }
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (std::ranges::find(seen, focused) != seen.end()) break;
        seen.push_back(focused);
        focusedLook = around(window, focused);
    }
    EXPECT_GT(seen.size(), 5u);
}
