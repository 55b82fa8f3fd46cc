// Every screen of the main window as a person meets it, at the window's
// minimum size, its default and a large one, through one check: each
// label and button shows its text whole or shortened with "…" and the
// whole text in a tooltip, every column is on screen with its cells'
// texts, and no two controls overlap. The window is a main window with a
// menu bar, as the application's is, over a real explorer, scan,
// Collector, cleanup service and assistant. Screens whose parts are drawn
// rather than laid out (the review list's rows) add checks of their own.

#include "app/AppModels.h"
#include "config/Formatting.h"
#include "app/Commands.h"
#include "app/ExplorerCommands.h"
#include "assistant/coordinator/AgentCoordinator.h"
#include "assistant/facts/LiveAgentDataSource.h"
#include "explorer/ReviewTestSupport.h"
#include "shell/AppEnvironment.h"
#include "shell/AppLinks.h"
#include "shell/AppVersionInfo.h"
#include "removal/AccessPreflight.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupService.h"
#include "services/RealStorageScanner.h"
#include "support/DropZoneAudit.h"
#include "support/LayoutAudit.h"
#include "support/ScriptedAuthenticator.h"
#include "support/WindowFixture.h"
#include "ui/charts/DiskListView.h"
#include "ui/charts/SunburstView.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorDropZone.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/advisor/AdvisorConversation.h"
#include "ui/advisor/AdvisorFactCard.h"
#include "ui/advisor/AdvisorHeader.h"
#include "ui/advisor/DivoZoruzivPanel.h"
#include "screens/apps/ApplicationsViewModel.h"
#include "services/RunningAppsService.h"
#include "support/ReadyAppsProvider.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "ui/kit/AboutView.h"
#include "ui/nodes/NodeContextMenu.h"
#include "ui/kit/AboutViewModel.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/FrameSettling.h"
#include "ui/kit/Text.h"
#include "ui/kit/WrappingLabel.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightsEmptyState.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/ReviewList.h"
#include "ui/review/SidebarRows.h"
#include "ui/review/StageReviewSheet.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/sidebar/LocationRows.h"
#include "ui/sidebar/SidebarView.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/window/FinderOverlayHost.h"
#include "ui/search/FinderPreviewPane.h"
#include "ui/search/FinderSearchPanel.h"
#include "ui/window/ExplorerToolbar.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/WindowPlacement.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "shell/AppLinks.h"
#include "shell/AppVersionInfo.h"
#include "support/TestScreens.h"
#include "support/TextLineAudit.h"
#include "ui/kit/AboutView.h"
#include "ui/kit/AboutViewModel.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/SheetFrame.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/sheets/FullDiskAccessSheet.h"
#include "ui/sheets/ScanNowButton.h"
#include "ui/sheets/SyntheticDetailSheets.h"
#include "ui/sidebar/TrashSheet.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QBoxLayout>
#include <QGridLayout>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTest>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextBlock>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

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

// The real engine, reporting folders it was refused as it does for a
// person's account: the suite runs as root, which opens every folder, so
// the refusals are added to the summary of each scan that finishes.
class RefusingScan final : public ScanServicing {
public:
    ~RefusingScan() override
    {
        for (std::jthread& relay : relays_) relay.join();
    }

    // Folders reported as refused by the scans that start from now on.
    std::vector<std::string> refused;

    ScanStream scan(const ScanTarget& target) override { return relay(engine_.scan(target)); }
    ScanStream scan(const ScanTarget& target, std::shared_ptr<ScanStore> store) override
    {
        return relay(engine_.scan(target, std::move(store)));
    }

private:
    ScanStream relay(ScanStream inner)
    {
        if (refused.empty()) return inner;
        auto outer = std::make_shared<platform::Channel<ScanEvent>>();
        outer->onTermination([inner] { inner->cancel(); });
        relays_.emplace_back([inner, outer, refused = refused] {
            while (std::optional<ScanEvent> event = inner->receive()) {
                if (const auto* finished = event->get<ScanEvent::Finished>()) {
                    ScanSummary summary = finished->summary;
                    ScanCoverage coverage = summary.coverage.value_or(ScanCoverage{});
                    for (const std::string& path : refused)
                        coverage.skippedItems.push_back({path, PermissionDenialReason::posixDenied, {}});
                    summary.coverage = coverage;
                    summary.unreadableCount += static_cast<std::int64_t>(refused.size());
                    // The map's own count of refused folders, as the engine
                    // makes it from the folders it marked.
                    summary.refusedCount =
                        summary.refusedCount.value_or(0) + static_cast<std::int64_t>(refused.size());
                    event = ScanEvent{ScanEvent::Finished{summary}};
                }
                if (!outer->send(std::move(*event))) break;
            }
            outer->finish();
        });
        return outer;
    }

    ScanEngine engine_{ScanTargetType::singleFolder, SchedulingClass::userInitiated};
    std::vector<std::jthread> relays_;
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
    using ExplorerTest::defaults;
    using ExplorerTest::hiddenSpaceFindings;
    using ExplorerTest::persistence;
    using WindowFixture::xdg;

    ScriptedAuthenticator authenticator;
    // A name wider than the inspector.
    static inline const std::string longName = "debian-12.5.0-amd64-DVD-1-complete-installation-image.iso";

protected:
    ~ScreenFitTest() override
    {
        settings.reset();
        about.reset();
        view.reset();
        mainWindow.reset();
        apps.reset();
        agent.reset();
        agentScheduler.reset();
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
        // A name wider than the inspector, and one far wider than Quick Look.
        tree.write(longName, std::string(622'000, 'i'));
        tree.write("Photos/" + std::string(200, 'w') + ".png", std::string(100'000, 'w'));
    }


    MainExplorerView& open()
    {
        if (!model) {
            makeSession(engine);
            make();
        }
        // The assistant as the application has it: over the explorer's map,
        // answering with the scripted model.
        AgentConfig config;
        config.modelKind = "scripted";
        agentScheduler = std::make_unique<platform::QtScheduler>(nullptr);
        auto source = std::make_shared<LiveAgentDataSource>(
            LiveAgentDataSource::liveEnvironment(agentScanView(model.get()), *agentScheduler));
        agent = std::make_unique<AgentCoordinator>(config, source, chooseAdvisorModel(config, *source, nullptr), clock,
                                                   data.file("agent.sqlite"), nullptr);
        services = std::make_unique<AppEnvironment>(std::make_shared<RealStorageScanner>(), scanService,
                                                    std::make_shared<CleanupService>(), uninstaller,
                                                    PermissionsService{}, volumes, *persistence);
        mainWindow = std::make_unique<QMainWindow>();
        // The application's menus take their height off the window.
        for (const char* title : {"File", "Edit", "View", "Go", "Window", "Help"}) mainWindow->menuBar()->addMenu(title);
        // The Applications screen over the records the test hands it.
        ApplicationsEnvironment appsEnvironment;
        appsEnvironment.provider = appsProvider;
        appsEnvironment.scheduler = &scheduler;
        appsEnvironment.track = [](BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters) {};
        appsEnvironment.maxConcurrentMeasurements = 1;
        appsEnvironment.runningApps = RunningAppsService([] { return std::unordered_set<std::string>{}; },
                                                         [](const std::string&) { return true; });
        apps = std::make_unique<ApplicationsViewModel>(defaults, std::move(appsEnvironment));
        MainExplorerEnvironment environment = windowEnvironment(services.get(), preflight.get());
        environment.applications = apps.get();
        view = std::make_unique<MainExplorerView>(*model, collector, agent.get(), std::move(environment),
                                                  mainWindow.get());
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
        // On a screen smaller than the least size the least size gives way,
        // as the application's window does.
        mainWindow->setMinimumSize(screenSizes().front().size.boundedTo(size));
        mainWindow->resize(size);
        for (int i = 0; i < 4; ++i) {
            settleView();
            QTest::qWait(1);
        }
    }

    platform::ManualClock clock;
    std::unique_ptr<platform::QtScheduler> agentScheduler;

public:
    std::unique_ptr<AgentCoordinator> agent;

protected:
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    std::shared_ptr<NoUninstaller> uninstaller = std::make_shared<NoUninstaller>();
    std::unique_ptr<AppEnvironment> services;

public:
    std::shared_ptr<ReadyAppsProvider> appsProvider = std::make_shared<ReadyAppsProvider>();
    std::unique_ptr<ApplicationsViewModel> apps;
    std::shared_ptr<RefusingScan> engine = std::make_shared<RefusingScan>();
    std::unique_ptr<QMainWindow> mainWindow;
    // The small windows of their own the application opens over it.
    std::unique_ptr<SettingsWindow> settings;
    std::unique_ptr<QWidget> about;
};

// Every screen: how to bring it up, and which window to look at (the main
// window, or the sheet it presents). One case per screen, each at the
// three sizes, all through the same check.
struct Screen {
    const char* name;
    std::function<QWidget*(ScreenFitTest&)> show;
    // What the general check cannot see on this screen, at each size.
    std::function<std::vector<std::string>(ScreenFitTest&, QWidget*)> check = {};
};

void showMap(ScreenFitTest& t)
{
    t.scanOntoCanvas(t.tree.path());
    t.model->setIsInspectorVisible(true);
    t.model->setInspectorTab(InspectorTab::info);
}

void pick(ScreenFitTest& t, const std::string& name)
{
    if (const auto picked = t.tile(name)) t.model->setSelectedNode(*picked);
}

// The review list's rows draw their lines themselves: each row holds all
// of them, each text fits where it is drawn, and no row reaches into the
// next.
std::vector<std::string> reviewRowProblems(ScreenFitTest&, QWidget* shown)
{
    std::vector<std::string> out;
    auto* sheet = qobject_cast<StageReviewSheet*>(shown);
    if (!sheet) return {"no review sheet"};
    QListView* list = sheet->list();
    const QFont& nameFont = sharedTextFont(TextStyle::body, QFont::Medium);
    const QFont& caption = sharedTextFont(TextStyle::caption);
    int previousBottom = -1;
    for (int row = 0; row < sheet->listModel()->rowCount(); ++row) {
        const QRect rect = list->visualRect(sheet->listModel()->index(row));
        if (rect.top() >= list->viewport()->height()) break;
        const std::string where = "row " + std::to_string(row);
        if (rect.top() <= previousBottom) out.push_back(where + " begins inside the row above");
        previousBottom = rect.bottom();
        const StageReview::Item* item = sheet->listModel()->itemAt(row);
        if (!item) continue;
        const ReviewRowDelegate::Layout parts = ReviewRowDelegate::layout(rect, *item);
        const auto fits = [&](const char* part, const QRect& at, const QString& text, const QFont& font) {
            if (!rect.contains(at)) out.push_back(where + ": its " + part + " is drawn outside the row");
            if (QFontMetrics(font).horizontalAdvance(text) > at.width())
                out.push_back(where + ": its " + part + " is wider than its place");
        };
        fits("name", parts.name, parts.nameText, nameFont);
        fits("location", parts.location, parts.locationText, caption);
        fits("evidence", parts.evidence, parts.evidenceText, caption);
        if (parts.risks.empty()) out.push_back(where + ": no risks line");
        for (std::size_t i = 0; i < parts.risks.size(); ++i)
            fits("risks", parts.risks[i], parts.riskLines[static_cast<qsizetype>(i)], caption);
        fits("size", parts.size, parts.sizeText, sharedTextFont(TextStyle::callout));
        fits("tier", parts.tier, parts.tierText, sharedTextFont(10.0));
    }
    return out;
}

// The map with the assistant's tab open on `name`, once its `Part` shows;
// null when it never does.
template <typename Part>
Part* assistantOn(ScreenFitTest& t, const std::string& name)
{
    showMap(t);
    pick(t, name);
    t.model->setInspectorTab(InspectorTab::advisor);
    Part* part = nullptr;
    EXPECT_TRUE(t.waitFor([&] {
        t.settleView();
        part = t.mainWindow->findChild<Part*>();
        return part != nullptr;
    }));
    return part;
}

void stage(ScreenFitTest& t, std::initializer_list<const char*> names)
{
    NodeActions actions = t.view->makeNodeActions();
    for (const char* name : names)
        if (const auto node = t.tile(name)) actions.stage(*node);
}

// The map, and the search over it for `query` once it found at least
// `hits` hits.
void searchTheMap(ScreenFitTest& t, std::string query, std::size_t hits)
{
    showMap(t);
    t.view->presentSearch();
    FinderSearchViewModel& search = t.view->finder()->model();
    search.setQueryText(std::move(query));
    EXPECT_TRUE(t.waitFor([&] {
        t.scheduler.advance(std::chrono::milliseconds(400));
        return !search.isSearching() && search.results().size() >= hits;
    }));
}

// The map with `count` files staged and the Collector open: the count in
// the toolbar, the drawer's figures and cards, at one, two, three and four
// digits.
QWidget* withStaged(ScreenFitTest& t, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back(t.tree.write("staged/file-" + std::to_string(i) + ".log", std::string(1000 + i, 's')));
    showMap(t);
    t.model->setIsCollectorVisible(true);
    t.collector.stageMany([files] {
        std::vector<DiskNode> nodes;
        for (const std::string& file : files)
            nodes.push_back(DiskNode::item(file, file.substr(file.rfind('/') + 1)).setSize(1000));
        return nodes;
    });
    EXPECT_TRUE(t.waitFor([&] {
        t.settleView();
        return t.collector.count() == count && !t.collector.isStaging();
    }));
    return t.mainWindow.get();
}

// The Collector's button shows its title whole beside the count, and is
// heard with the count.
std::vector<std::string> countProblems(ScreenFitTest& t, QWidget*)
{
    const ToolbarSymbolButton* button = t.view->toolbar()->collectorButton();
    std::vector<std::string> out;
    const QRect badge = button->badgeRect();
    const QRect title = button->titleRect();
    if (!badge.isValid()) out.push_back("no count on the Collector's button");
    if (badge.right() >= title.left()) out.push_back("the count covers the Collector's title");
    if (title.width() < button->fontMetrics().horizontalAdvance(button->text()))
        out.push_back("the Collector's title is cut to " + std::to_string(title.width()) + " px");
    if (button->width() < button->sizeHint().width()) out.push_back("the Collector's button is narrower than it needs");
    const QString count = QString::fromStdString(CountFormat::format(t.collector.count()));
    if (!button->accessibleName().contains(count))
        out.push_back("the Collector's button is heard as \u201C" + button->accessibleName().toStdString() + "\u201D");
    return out;
}

const Screen screens[] = {
    {"welcome", [](ScreenFitTest& t) -> QWidget* { return t.mainWindow.get(); }},
    {"collector_1", [](ScreenFitTest& t) { return withStaged(t, 1); }, countProblems},
    {"collector_12", [](ScreenFitTest& t) { return withStaged(t, 12); }, countProblems},
    {"collector_123", [](ScreenFitTest& t) { return withStaged(t, 123); }, countProblems},
    {"collector_1234", [](ScreenFitTest& t) { return withStaged(t, 1234); }, countProblems},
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
    // With a volume's Trash among the highlights: its row and the
    // sidebar's Trash row are told apart.
    {"highlights",
     [](ScreenFitTest& t) -> QWidget* {
         t.tree.write(".Trash-" + std::to_string(::getuid()) + "/files/old-installer.iso", std::string(250'000, 't'));
         showMap(t);
         t.model->refreshHighlights();
         t.settleView();
         return t.mainWindow.get();
     }},
    // The Collector the person opened (one that staging showed gives way
    // first where the window is small).
    {"collector",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.model->setIsCollectorVisible(true);
         stage(t, {"Photos", "Documents", "Videos from the summer holiday by the sea"});
         return t.mainWindow.get();
     },
     // The hint under the totals fits whole in the panel.
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         const auto* note = t.mainWindow->findChild<QLabel*>(QStringLiteral("collector.note"));
         if (!note) return {"no note under the Collector's totals"};
         if (note->text() != "Nothing is removed until you confirm")
             return {"the Collector's note reads \u201C" + note->text().toStdString() + "\u201D"};
         return {};
     }},
    // Every pane open at once: the sidebar, the inspector and the
    // Collector drawer, over the sunburst. At the narrowest window the
    // chart keeps a size its rings and centre can be read at.
    {"every_pane_sunburst",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.model->setIsSidebarVisible(true);
         t.model->setVisualizationMode(VisualizationMode::sunburst);
         stage(t, {"Photos", "Documents", "Videos from the summer holiday by the sea"});
         t.model->setIsCollectorVisible(true);
         return t.mainWindow.get();
     },
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         const SunburstView* sunburst = t.view->canvas()->sunburst();
         if (!sunburst) return {"no sunburst on the canvas"};
         const QWidget* chart = sunburst->chart();
         if (std::min(chart->width(), chart->height()) < SunburstView::leastChartSide)
             return {"the sunburst is drawn " + std::to_string(chart->width()) + "x" +
                     std::to_string(chart->height()) + ", less than its least size"};
         return {};
     }},
    // The same with nothing staged: the drop zone's hint fits, and the
    // drawer has the room its cards and summary need (a side pane gives
    // way for it).
    {"every_pane_empty_collector",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.model->setIsSidebarVisible(true);
         t.model->setIsCollectorVisible(true);
         return t.mainWindow.get();
     },
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         const auto* drawer = t.mainWindow->findChild<CollectorDrawer*>();
         if (!drawer) return {"no Collector drawer"};
         if (drawer->width() < CollectorDrawerSizing::leastWidth)
             return {"the drawer is " + std::to_string(drawer->width()) + " wide"};
         return {};
     }},
    {"search",
     [](ScreenFitTest& t) -> QWidget* {
         searchTheMap(t, "report", 1);
         return t.mainWindow.get();
     }},
    // The preview of a hit whose name is longer than a line of the
    // preview's title: it wraps, and is shortened in its middle past three
    // lines, its extension kept.
    {"search_long_name",
     [](ScreenFitTest& t) -> QWidget* {
         t.tree.write("Projects/module_file_with_long_name_19.js", std::string(4'000, 'm'));
         t.tree.write("Projects/module_file_with_a_name_far_too_long_for_three_lines_of_the_preview_title_of_the_"
                      "search_panel_at_its_width_42.js",
                      std::string(3'000, 'm'));
         searchTheMap(t, "module_file", 2);
         return t.mainWindow.get();
     },
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         std::vector<std::string> out;
         FinderSearchViewModel& search = t.view->finder()->model();
         const std::vector<IndexedFile> hits = search.results();
         for (const IndexedFile& hit : hits) {
             search.setSelectedID(hit.id());
             t.settleView();
             const FinderPreviewPane* pane = t.view->finder()->panel()->previewPane();
             if (!pane || !pane->isVisible()) continue;
             const QString name = displayText(hit.name());
             // The title's text and its lines as they are drawn: a label
             // that selects wraps at blanks alone, the kit's breaking text
             // anywhere in a word as well.
             QString shown;
             std::vector<qreal> lineWidths;
             int width = 0;
             int height = 0;
             int lineSpacing = 0;
             if (const auto* text = pane->findChild<BreakingText*>()) {
                 shown = text->text();
                 width = text->contentsRect().width();
                 height = text->height();
                 lineSpacing = text->fontMetrics().lineSpacing();
                 for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
                     for (int i = 0; i < block.layout()->lineCount(); ++i)
                         lineWidths.push_back(block.layout()->lineAt(i).naturalTextWidth());
             } else if (const auto* label = pane->findChild<LineLimitedLabel*>()) {
                 shown = label->text();
                 width = label->contentsRect().width();
                 height = label->height();
                 lineSpacing = label->fontMetrics().lineSpacing();
                 QTextLayout layout(shown, label->font());
                 QTextOption option;
                 option.setWrapMode(label->textInteractionFlags() & Qt::TextSelectableByMouse
                                        ? QTextOption::WordWrap
                                        : QTextOption::WrapAtWordBoundaryOrAnywhere);
                 layout.setTextOption(option);
                 layout.beginLayout();
                 for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                     line.setLineWidth(width);
                     lineWidths.push_back(line.naturalTextWidth());
                 }
                 layout.endLayout();
             }
             const QString joined = QString(shown).remove(QLatin1Char('\n'));
             // Whole, or its middle lost: the start and the extension stay.
             if (joined != name && !(joined.contains(QChar(0x2026)) && name.startsWith(joined.section(QChar(0x2026), 0, 0)) &&
                                     name.endsWith(joined.section(QChar(0x2026), 1)) && shown.endsWith(".js")))
                 out.push_back("the preview titles \u201C" + name.toStdString() + "\u201D \u201C" + shown.toStdString() +
                               "\u201D");
             if (lineWidths.size() > 3) out.push_back("the preview's title takes " + std::to_string(lineWidths.size()) + " lines");
             // Every line whole in the title's width and height.
             for (const qreal line : lineWidths)
                 if (line > width + 0.5)
                     out.push_back("a line of the preview's title \u201C" + shown.toStdString() + "\u201D runs " +
                                   std::to_string(line - width) + " px past its edge");
             if (height < static_cast<int>(lineWidths.size()) * lineSpacing)
                 out.push_back("the preview's title shows " + std::to_string(lineWidths.size()) + " lines in " +
                               std::to_string(height) + " px");
         }
         return out;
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
    // A folder with a child whose name is 204 characters long.
    {"quick_look",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         if (const auto node = t.tile("Photos")) t.model->quickLook(*node);
         t.settleView();
         return t.view->presentedDialog();
     },
     [](ScreenFitTest&, QWidget* shown) -> std::vector<std::string> {
         const auto* sheet = qobject_cast<QuickLookPreviewSheet*>(shown);
         if (!sheet || !sheet->largestNames().contains(QString(200, QLatin1Char('w')) + ".png"))
             return {"the long name is not among the largest items"};
         return {};
     }},
    {"inspector_long_name",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         pick(t, ScreenFitTest::longName);
         return t.mainWindow.get();
     }},
    // The Applications screen with an app of the person's, one of the
    // system's, one installed for all users and a launcher whose program
    // is gone.
    {"applications",
     [](ScreenFitTest& t) -> QWidget* {
         const auto record = [](std::string path, std::string name, std::int64_t size) {
             InstalledApp app;
             app.path = std::move(path);
             app.name = std::move(name);
             app.size = size;
             app.isFolder = false;
             return app;
         };
         InstalledApp files = record("/usr/share/applications/org.gnome.Nautilus.desktop", "Files", 4'100);
         files.protection = InstalledApp::Protection::system;
         files.isMacOSApp = true;
         InstalledApp shared = record("/opt/tool-three", "Tool Three", 88'000'000);
         shared.needsAdmin = true;
         shared.isFolder = true;
         InstalledApp launcher = record(t.xdg + "/applications/foo.desktop", "Foo Tool", 4'100);
         launcher.isLeftBehindLauncher = true;
         t.appsProvider->next = {record(t.tree.file("Editor.AppImage"), "Editor", 120'000'000), files, shared, launcher};
         t.model->showApplications();
         EXPECT_TRUE(t.waitFor([&] {
             t.settleView();
             return t.apps->phase() == ApplicationsPhase::loaded && t.view->applicationsView();
         }));
         t.settleView();
         return t.mainWindow.get();
     }},
    // The assistant's chats kept so far, in its history.
    {"assistant_history",
     [](ScreenFitTest& t) -> QWidget* {
         auto* panel = assistantOn<DivoZoruzivPanel>(t, "Documents");
         if (!panel) return t.mainWindow.get();
         // Asked once the chat about the item is ready for a question.
         EXPECT_TRUE(t.waitFor([&] {
             t.settleView();
             return t.agent->current() && t.agent->current()->phase() == AgentPhase::idle;
         }));
         t.agent->ask("What is this folder?");
         EXPECT_TRUE(t.waitFor([&] {
             t.settleView();
             return t.agent->current() && t.agent->current()->phase() == AgentPhase::idle &&
                    !t.agent->recentChats().empty();
         }));
         panel->header()->historyButton()->click();
         EXPECT_TRUE(t.waitFor([&] {
             t.settleView();
             return panel->history() && panel->history()->model().rowCount() > 0;
         }));
         return t.mainWindow.get();
     }},
    // The assistant's facts about a folder, unfolded to every row.
    {"assistant_facts",
     [](ScreenFitTest& t) -> QWidget* {
         auto* card = assistantOn<AdvisorFactCard>(t, "Documents");
         if (card) card->toggleButton()->click();
         t.settleView();
         return t.mainWindow.get();
     },
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         const auto* card = t.mainWindow->findChild<AdvisorFactCard*>();
         if (!card || !card->isExpanded() || card->shownDetails().empty()) return {"no unfolded fact card"};
         return {};
     }},
    // A map whose scan was refused two folders: the banner above the map
    // and the count in the status bar.
    {"unreadable_folders",
     [](ScreenFitTest& t) -> QWidget* {
         t.engine->refused = {t.tree.file("Projects/tool"), t.tree.file("Photos/2024")};
         showMap(t);
         pick(t, "Documents");
         return t.mainWindow.get();
     },
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         const auto* banner = t.mainWindow->findChild<QWidget*>(QStringLiteral("banner.unreadable"));
         if (!banner || !banner->isVisible()) return {"no banner about the refused folders"};
         return {};
     }},
    // The snapshots lens listing a disk's snapshots, long names among
    // them, beside the inspector: the heading wraps, a long name loses its
    // middle, and nothing hides to the right of the canvas.
    {"snapshots_lens",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         t.model->setActiveLens(SmartLens::snapshots);
         EXPECT_TRUE(t.waitFor([&] {
             t.settleView();
             return t.model->snapshotLensState() != SnapshotLensState::idle &&
                    t.model->snapshotLensState() != SnapshotLensState::loading;
         }));
         const Date date = std::chrono::system_clock::now();
         t.model->setLocalSnapshots(
             {DiskNode::item("::snapshot:a", "@home-2026-12-16T14:00:00+00:00-hourly-before-the-system-upgrade")
                  .setSize(52'000'000)
                  .setModifiedDate(date),
              DiskNode::item("::snapshot:b", "snapshot-2026-12-01").setSize(16'384).setModifiedDate(date)});
         t.model->setSnapshotLensState(SnapshotLensState::available);
         t.view->canvas()->refresh();
         t.settleView();
         return t.mainWindow.get();
     },
     [](ScreenFitTest& t, QWidget*) -> std::vector<std::string> {
         auto* listing = t.mainWindow->findChild<QScrollArea*>(QStringLiteral("explorer.snapshots.listing"));
         if (!listing || !listing->isVisible()) return {"no listing of snapshots"};
         std::vector<std::string> out;
         if (listing->horizontalScrollBar()->isVisible()) out.push_back("the listing scrolls sideways");
         const QRect viewport(listing->viewport()->mapTo(t.mainWindow.get(), QPoint(0, 0)), listing->viewport()->size());
         for (const char* name : {"snapshotsHeading", "snapshotsNote", "snapshotName", "snapshotSize"})
             for (const QLabel* label : listing->findChildren<QLabel*>(QString::fromLatin1(name))) {
                 const QRect rect(label->mapTo(t.mainWindow.get(), QPoint(0, 0)), label->size());
                 if (rect.right() > viewport.right())
                     out.push_back(std::string(name) + " runs " + std::to_string(rect.right() - viewport.right()) +
                                   " px past the canvas");
                 if (label->height() < label->heightForWidth(label->width()))
                     out.push_back(std::string(name) + " is cut below");
             }
         return out;
     }},
    // "Review Before Adding" with a thousand items in four pages, each with
    // a long name and every line of a row: the list shows its first page
    // and the row that asks for more.
    {"review_before_adding",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         ReportBuilder report;
         for (int i = 0; i < 1000; ++i) {
             const std::string name = "holiday-photos-from-the-summer-of-2019-exported-in-full-resolution-copy-" +
                                      std::to_string(i) + ".jpg";
             report.match(DevBloatFilter::downloads, brackwyn::testing::node(t.tree.file("Downloads/" + name),
                                                                              612'345'678 + i, false));
         }
         t.model->setHighlightReport(report.build());
         t.model->requestStageReview({DevBloatFilter::downloads});
         EXPECT_TRUE(t.waitFor([&] {
             return t.model->pendingStageReviewFeed() && !t.model->pendingStageReviewFeed()->isPreparing();
         }));
         t.settleView();
         return t.view->presentedDialog();
     },
     reviewRowProblems},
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
        if (GetParam().check)
            for (const std::string& problem : GetParam().check(*this, shown)) ADD_FAILURE() << problem;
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

// Whether a control's look with the focus differs plainly from its look
// without: at least as many pixels as half its outline (or, on a large
// control that shows the focus on one of its parts, a row or a tab, 160)
// changed by a quarter of a channel's range or more. A ring two pixels
// wide around it changes four times that; a faint frame, a shade darker,
// none. Pixels in `ignored` (where the focus went next) do not count.
bool showsFocusPlainly(const QImage& focused, const QImage& unfocused, QSize control, const QRect& ignored)
{
    if (focused.size() != unfocused.size() || focused.isNull()) return false;
    const QImage a = focused.convertToFormat(QImage::Format_RGB32);
    const QImage b = unfocused.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ignored.contains(x, y)) continue;
            const int moved = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                        std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
            if (moved >= 64) ++changed;
        }
    }
    return changed >= std::min(control.width() + control.height(), 160);
}

// Where a control shows its focus in `window`: itself, or what frames a
// field drawn without a frame, and a pixel or two around.
QRect withItsFrame(QWidget* window, QWidget* widget)
{
    const QWidget* frame = FocusRing::frameOf(widget);
    return QRect(frame->mapTo(window, QPoint(0, 0)), frame->size()).adjusted(-2, -2, 2, 2) & window->rect();
}

// Walks `window` with the Tab key as a person walks it, from where its
// focus is, until a control comes round again (a focus ring is for focus
// the keyboard moved, so only a real Tab press shows one). Each control
// passed must show the focus plainly: its look with the focus against its
// look once the focus moved on. The controls met, in order.
std::vector<QWidget*> walkWithTab(QWidget* window, int mostPresses)
{
    std::vector<QWidget*> seen;
    QWidget* focused = nullptr;
    QImage focusedLook;
    QRect area;
    for (int press = 0; press < mostPresses; ++press) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* next = QApplication::focusWidget();
        if (focused && next != focused) {
            SCOPED_TRACE(describe(focused).toStdString() + " \u201C" + focused->accessibleName().toStdString() +
                         "\u201D");
            // The ring the next control shows may lie in the area.
            QRect ignored;
            if (next && window->isAncestorOf(next))
                ignored = withItsFrame(window, next).adjusted(-2, -2, 2, 2).translated(-area.topLeft());
            EXPECT_TRUE(showsFocusPlainly(focusedLook, window->grab(area).toImage(), focused->size(), ignored))
                << "no plain focus";
        }
        focused = next;
        if (!focused || !window->isAncestorOf(focused)) {
            ADD_FAILURE() << "the focus left the window";
            break;
        }
        if (std::ranges::find(seen, focused) != seen.end()) break;
        seen.push_back(focused);
        area = withItsFrame(window, focused);
        focusedLook = window->grab(area).toImage();
    }
    return seen;
}

}  // namespace

namespace {

// The map with the inspector and the Collector open and "Documents"
// selected and staged, in the active window; false when it is not active.
bool openPanesWithAStagedItem(ScreenFitTest& t)
{
    t.model->setIsInspectorVisible(true);
    t.model->setIsCollectorVisible(true);
    if (const auto node = t.tile("Documents")) {
        t.model->setSelectedNode(*node);
        t.view->makeNodeActions().stage(*node);
    }
    t.settleView();
    QApplication::setActiveWindow(t.mainWindow.get());
    return QTest::qWaitForWindowActive(t.mainWindow.get());
}

}  // namespace

TEST_F(ScreenFitTest, EveryControlTheKeyboardReachesShowsItHasTheFocus)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    ASSERT_TRUE(openPanesWithAStagedItem(*this));
    EXPECT_GT(walkWithTab(mainWindow.get(), 300).size(), 5u);
}

// Which part of the window holds `widget`, in the order they stand on
// screen: 0 the toolbar above all, 1 the sidebar, 2 the canvas, 3 the
// Collector drawer under it, 4 the inspector.
int regionOf(MainExplorerView& view, QWidget* widget)
{
    if (QWidget* drawer = view.findChild<QWidget*>(QStringLiteral("explorer.collectorDrawerSlot")))
        if (drawer->isAncestorOf(widget)) return 3;
    if (view.toolbar()->isAncestorOf(widget)) return 0;
    if (view.sidebarPane()->isAncestorOf(widget)) return 1;
    if (view.canvasColumn()->isAncestorOf(widget)) return 2;
    if (view.inspectorPane()->isAncestorOf(widget)) return 4;
    return -1;
}

// From the toolbar's first button the Tab key reaches the sidebar, then
// the chart, the drawer under it and the inspector, in a few presses, and
// the list shows where the keyboard is as soon as it arrives.
TEST_F(ScreenFitTest, TabGoesToolbarSidebarChartDrawerInspectorInAFewSteps)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    model->setIsInspectorVisible(true);
    model->setIsCollectorVisible(true);
    model->setVisualizationMode(VisualizationMode::list);
    if (const auto node = tile("Documents")) view->makeNodeActions().stage(*node);
    settleView();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
    // The toolbar's first button, as a click would leave it.
    QWidget* first = view->toolbar()->sidebarToggle();
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    std::vector<int> regions{0};
    std::string walked = describe(first).toStdString();
    int toChart = 0;
    for (int press = 1; press <= 30 && regions.back() != 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        walked += " → " + describe(focused).toStdString();
        const int region = regionOf(*view, focused);
        EXPECT_GE(region, regions.back()) << "Tab went back from region " << regions.back() << " to " << region;
        regions.push_back(region);
        if (!toChart && view->canvas()->list() && view->canvas()->list()->isAncestorOf(focused)) {
            toChart = press;
            // The list shows its current row at once.
            const QTreeView* list = view->canvas()->list()->tree();
            EXPECT_TRUE(list->currentIndex().isValid());
        }
    }
    EXPECT_EQ(regions.back(), 4) << "the inspector was not reached";
    EXPECT_GT(toChart, 0) << "the chart was not reached";
    // The toolbar's five buttons are stops of their own; the sidebar's
    // rows of one kind are one.
    EXPECT_LE(toChart, 16) << "presses from the toolbar to the chart: " << walked;
    // Every part was visited, in order.
    for (int region = 0; region <= 4; ++region)
        EXPECT_NE(std::find(regions.begin(), regions.end(), region), regions.end()) << region;
}

// Switching charts (Ctrl+1, 2, 3) with the keyboard on the chart leaves it
// on the new chart: the treemap's and the sunburst's named pictures, the
// list's rows, never a container without a name.
TEST_F(ScreenFitTest, SwitchingChartsLeavesTheKeyboardOnTheNamedChart)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    model->setIsInspectorVisible(true);
    settleView();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
    view->canvas()->treemap()->setFocus(Qt::TabFocusReason);
    for (const VisualizationMode mode : {VisualizationMode::sunburst, VisualizationMode::treemap, VisualizationMode::list,
                                         VisualizationMode::sunburst}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        model->setVisualizationMode(mode);
        settleView();
        ExplorerCanvasContent* canvas = view->canvas();
        QWidget* chart = mode == VisualizationMode::treemap ? static_cast<QWidget*>(canvas->treemap())
                         : mode == VisualizationMode::list  ? static_cast<QWidget*>(canvas->list()->tree())
                                                            : canvas->sunburst()->chart();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus, chart) << "the keyboard is on " << describe(focus).toStdString();
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name).isEmpty());
    }
    // From the sunburst's picture, no stop of its own, Tab goes on from
    // where it stands: on to the canvas's next control or the inspector.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    EXPECT_GE(regionOf(*view, after), 2) << "Tab went to " << describe(after).toStdString();
}

namespace {

// Whether `a` stands before `b` as a person reads them: on one line (their
// heights overlap by half the lower one), the left one first; else the
// upper one.
bool readsBefore(QRect a, QRect b)
{
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    if (overlap * 2 >= std::min(a.height(), b.height())) return a.left() < b.left();
    return a.top() < b.top();
}

}  // namespace

// One cycle of the Tab key over the main window with every pane open and
// an item staged visits each control once: the toolbar's Sidebar,
// Collector and Inspector buttons and the assistant's tab among them, the
// regions in the order they stand (toolbar, sidebar, canvas, the drawer
// under it, inspector),
// and within each the controls in the order they stand on screen where
// nothing is scrolled. At every size the controls that show come in that
// same order, whatever the sidebar scrolls on the way.
TEST_F(ScreenFitTest, TabVisitsEachControlOnceInTheOrderTheyStand)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    // The disk's card whole: its figures, its note row and Free Up Space.
    Volume disk = volume("startup", VolumeRole::startup, 61'370'000'000);
    disk.availableCapacity = 2'000'000'000;
    model->setVolumes({disk});
    model->setCurrentVolumeId("startup");
    model->refreshHighlights();
    model->setIsSidebarVisible(true);
    ASSERT_TRUE(openPanesWithAStagedItem(*this));

    const auto named = [](const QWidget* w) {
        return w ? describe(w).toStdString() + " \u201C" + w->accessibleName().toStdString() + "\u201D"
                 : std::string("nothing");
    };
    // The controls met from the toolbar's Sidebar button, the first, round
    // to it again; empty, after a failure naming the controls met, when Tab
    // never came back.
    QWidget* start = view->toolbar()->sidebarToggle();
    const auto cycle = [&] {
        start->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> met{start};
        for (int press = 0; press < 120; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget* now = QApplication::focusWidget();
            if (now == start) return met;
            met.push_back(now);
        }
        std::string walked;
        for (std::size_t i = 0; i < std::min<std::size_t>(met.size(), 40); ++i) walked += named(met[i]) + "\n";
        ADD_FAILURE() << "Tab never came back to the Sidebar button; it went:\n" << walked;
        return std::vector<QWidget*>{};
    };

    std::vector<QWidget*> whole;
    for (const ScreenSize* size : {&screenSizes()[2], &screenSizes()[1], &screenSizes()[3], &screenSizes()[5]}) {
        SCOPED_TRACE(size->name);
        resizeTo(size->size);
        const std::vector<QWidget*> met = cycle();
        if (met.empty()) return;
        std::string walked;
        for (QWidget* w : met) walked += named(w) + "\n";
        SCOPED_TRACE(walked);
        for (std::size_t i = 0; i < met.size(); ++i)
            for (std::size_t j = i + 1; j < met.size(); ++j)
                EXPECT_NE(met[i], met[j]) << named(met[i]) << " comes twice in one cycle";
        for (QWidget* wanted : std::initializer_list<QWidget*>{
                 view->toolbar()->sidebarToggle(), view->toolbar()->collectorButton(),
                 view->toolbar()->inspectorButton(),
                 view->inspectorPane()->findChild<QWidget*>(QStringLiteral("inspector.tab.advisor"))}) {
            ASSERT_NE(wanted, nullptr);
            if (wanted->isVisibleTo(mainWindow.get()))
                EXPECT_NE(std::ranges::find(met, wanted), met.end()) << named(wanted) << " is never reached";
        }
        for (std::size_t i = 1; i < met.size(); ++i)
            EXPECT_LE(regionOf(*view, met[i - 1]), regionOf(*view, met[i]))
                << named(met[i]) << " comes after " << named(met[i - 1]);
        if (whole.empty()) {
            // Where nothing scrolls: each region as it stands on screen.
            whole = met;
            const auto place = [&](QWidget* w) { return QRect(w->mapTo(mainWindow.get(), QPoint(0, 0)), w->size()); };
            for (std::size_t i = 1; i < met.size(); ++i)
                if (regionOf(*view, met[i - 1]) == regionOf(*view, met[i]))
                    EXPECT_TRUE(readsBefore(place(met[i - 1]), place(met[i])))
                        << named(met[i - 1]) << " at y " << place(met[i - 1]).y() << " comes before " << named(met[i])
                        << " at y " << place(met[i]).y();
            continue;
        }
        // Elsewhere, what shows comes in the same order.
        std::vector<QWidget*> expected;
        for (QWidget* w : whole)
            if (std::ranges::find(met, w) != met.end()) expected.push_back(w);
        std::vector<QWidget*> shown;
        for (QWidget* w : met)
            if (std::ranges::find(whole, w) != whole.end()) shown.push_back(w);
        EXPECT_EQ(shown, expected);
    }
}

namespace {

// Looks at the sidebar's Locations rows and the inspector each time the
// window paints while it lives: every row there before still shows, no
// two rows overlap, and the inspector shows its content laid out.
class FrameWatch : public QObject {
public:
    FrameWatch(MainExplorerView& view, std::size_t rowsBefore) : view_(view), rowsBefore_(rowsBefore)
    {
        qApp->installEventFilter(this);
    }
    ~FrameWatch() override { qApp->removeEventFilter(this); }
    std::vector<std::string> problems;
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
            !view_.isAncestorOf(static_cast<QWidget*>(watched)))
            return false;
        ++frames;
        std::vector<QRect> rows;
        for (const LocationRow* row : view_.sidebarView()->findChildren<LocationRow*>())
            if (row->isVisible()) rows.push_back(QRect(row->mapTo(&view_, QPoint()), row->size()));
        const std::string frame = "a frame: ";
        if (rows.size() < rowsBefore_)
            problems.push_back(frame + std::to_string(rows.size()) + " Locations rows show of " +
                               std::to_string(rowsBefore_));
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = i + 1; j < rows.size(); ++j)
                if (rows[i].intersects(rows[j])) problems.push_back(frame + "two Locations rows lie on each other");
        const QWidget* inspector = view_.inspectorView();
        bool content = false;
        for (const QWidget* part : inspector->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisible() && part->height() > inspector->height() / 2) content = true;
        if (!content) problems.push_back(frame + "the inspector shows nothing");
        std::ranges::sort(problems);
        problems.erase(std::unique(problems.begin(), problems.end()), problems.end());
        return false;
    }

private:
    MainExplorerView& view_;
    std::size_t rowsBefore_;
};

}  // namespace

// When a folder scan starts, no frame shows the Locations rows gone or on
// each other, nor the inspector blank: the rows stay, the new one is
// placed before it is drawn, and the inspector's new content is laid out
// before the old one goes.
TEST_F(ScreenFitTest, AScanStartingDrawsNoFrameWithoutTheRowsOrTheInspector)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    model->setIsSidebarVisible(true);
    model->setIsInspectorVisible(true);
    model->setInspectorTab(InspectorTab::info);
    if (const auto node = tile("Documents")) model->setSelectedNode(*node);
    resizeTo(screenSizes()[1].size);
    const std::size_t before = view->sidebarView()->locationRows().size();
    ASSERT_GT(before, 0u);
    FrameWatch watch(*view, before);
    model->scanFolder(tree.file("Projects"));
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return session->runningTargets().empty() && model->loadState() == FolderLoadState::ready;
    }));
    settleView();
    EXPECT_EQ(view->sidebarView()->locationRows().size(), before + 1);
    EXPECT_GT(watch.frames, 0);
    for (const std::string& problem : watch.problems) ADD_FAILURE() << problem;
}

namespace {

// Looks at the window at each frame it paints while it lives, as the frame
// is painted: when the window handles its request to paint, once it has
// settled as it does before each frame. The canvas shows a whole chart
// whenever it stands in the chart's place (the tiles or rings of the
// folder the window names, or the picture of the view before, held until
// they are laid out), and no text is cut or drawn over another.
class MapFrameWatch : public QObject {
public:
    MapFrameWatch(QWidget& window, MainExplorerView& view, ExplorerViewModel& model)
        : window_(window), view_(view), model_(model)
    {
        qApp->installEventFilter(this);
    }
    ~MapFrameWatch() override { qApp->removeEventFilter(this); }
    std::vector<std::string> problems;
    int frames = 0;
    int chartFrames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || event->type() != QEvent::UpdateRequest) return false;
        if (!FrameSettling::settles(&window_)) note("the window does not settle before it paints");
        FrameSettling::settle(&window_);
        ++frames;
        look();
        return false;
    }

private:
    void note(const std::string& problem)
    {
        if (std::ranges::find(problems, problem) == problems.end()) problems.push_back(problem);
    }

    void look()
    {
        const ExplorerCanvasContent* canvas = view_.canvas();
        if (canvas->state() == ExplorerCanvas::State::chart && !canvas->leaving()) {
            const DiskNode root = model_.canvasRoot();
            const bool hasItems = root.children() && !root.children()->empty();
            if (const TreemapCanvasView* treemap = canvas->treemap()) {
                ++chartFrames;
                if (treemap->isLayoutPending() || (hasItems && treemap->boxes().empty()))
                    note("a frame shows the treemap without its tiles");
                if (treemap->rootNode().id() != root.id())
                    note("a frame shows the tiles of " + std::string(treemap->rootNode().name()) + " under the name of " +
                         std::string(root.name()));
            } else if (const SunburstView* sunburst = canvas->sunburst()) {
                ++chartFrames;
                if (hasItems && sunburst->segments().empty()) note("a frame shows the sunburst without its rings");
            }
        }
        for (const std::string& problem : layoutProblems(window_)) note("a frame: " + problem);
    }

    QWidget& window_;
    MainExplorerView& view_;
    ExplorerViewModel& model_;
};

}  // namespace

// A scanned map appears on the canvas whole in the first frame that no
// longer shows the welcome, with every text of the window whole, for each
// chart; and going from one map to another, no frame shows one map's
// tiles under the other's name.
class MapFrames : public ScreenFitTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(MapFrames, AMapAppearsAndChangesWithoutAFrameHalfMade)
{
    writeTree();
    tree.write("Other/a/one.bin", std::string(300'000, 'a'));
    tree.write("Other/b/two.bin", std::string(200'000, 'b'));
    open();
    resizeTo(GetParam().size);
    settleView();
    {
        SCOPED_TRACE("the first map");
        ASSERT_NE(view->canvas()->state(), ExplorerCanvas::State::chart) << "no welcome before the scan";
        MapFrameWatch watch(*mainWindow, *view, *model);
        scanOntoCanvas(tree.path());
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return !view->canvas()->leaving();
        }));
        EXPECT_GT(watch.chartFrames, 0);
        for (const std::string& problem : watch.problems) ADD_FAILURE() << problem;
    }
    const std::string other = tree.file("Other");
    scanOntoCanvas(other);
    for (const VisualizationMode mode : {VisualizationMode::treemap, VisualizationMode::sunburst}) {
        SCOPED_TRACE(std::string("from one map to another, ") + std::string(rawValue(mode)));
        model->setVisualizationMode(mode);
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return view->canvas()->isChartReady() && !view->canvas()->leaving();
        }));
        MapFrameWatch watch(*mainWindow, *view, *model);
        for (const std::string& folder : {tree.path(), other, tree.path()}) {
            model->openLocation(ScanLocation::folder(folder));
            ASSERT_TRUE(waitFor([&] {
                settleView();
                return model->canvasRoot().path() == folder && view->canvas()->isChartReady();
            }));
        }
        EXPECT_GT(watch.chartFrames, 0);
        for (const std::string& problem : watch.problems) ADD_FAILURE() << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenFit, MapFrames, ::testing::Values(screenSizes()[1], screenSizes()[5]),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) { return std::string(info.param.name); });

// Quick Look opens with the keyboard on its first action, and every stop
// of its Tab walk shows the focus.
TEST_F(ScreenFitTest, QuickLookShowsWhereTheKeyboardIs)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    if (const auto node = tile("Photos")) model->quickLook(*node);
    settleView();
    auto* sheet = qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog());
    ASSERT_NE(sheet, nullptr);
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QWidget* opening = QApplication::focusWidget();
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(opening->objectName(), "quickLook.primary");
    EXPECT_GT(walkWithTab(sheet, 60).size(), 2u);
}

// --- the sunburst and the Collector among the panes, at every size ---------------------

namespace {

// The part of `widget` its window shows: its rectangle cut by each of its
// ancestors'.
QRect shownPart(const QWidget* widget)
{
    const QWidget* window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    return shown & window->rect();
}

std::string sizeText(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

struct Panes {
    const char* name;
    PaneVisibility visible;
};
// Every pane open, and each alone.
const Panes paneSets[] = {{"every pane", {true, true, true}},
                          {"the sidebar", {true, false, false}},
                          {"the inspector", {false, true, false}},
                          {"the Collector", {false, false, true}}};

// The window sizes the laptops' and the desktop's screens give the first
// window: 1024 x 600, 1280 x 720, 1366 x 768, and 1920 x 1080, where the
// preferred size fits.
std::vector<ScreenSize> fourScreens()
{
    std::vector<ScreenSize> out;
    for (const ScreenSize& size : screenSizes())
        if (std::string(size.name).starts_with("laptop_") || std::string(size.name) == "default") out.push_back(size);
    return out;
}

PaneVisibility shownPanes(const ExplorerViewModel& model)
{
    return {model.isSidebarVisible(), model.isInspectorVisible(), model.isCollectorVisible()};
}

std::string describe(PaneVisibility panes)
{
    std::string out;
    for (const auto& [shown, name] : {std::pair{panes.sidebar, "sidebar"}, std::pair{panes.inspector, "inspector"},
                                      std::pair{panes.collector, "Collector"}})
        if (shown) out += std::string(out.empty() ? "" : ", ") + name;
    return out.empty() ? "no pane" : out;
}

}  // namespace

class PanesAtEverySize : public ScreenFitTest {
public:
    // For the steps of a sequence, which run on the fixture they are given.
    using ScreenFitTest::resizeTo;

protected:
    // The panes opened in a window with room for them, as a person opens
    // them, then the window brought to `size`: what does not fit gives way.
    void showAt(PaneVisibility panes, QSize size)
    {
        resizeTo(screenSizes()[1].size);
        model->setIsCollectorVisible(false);
        model->setIsInspectorVisible(false);
        model->setIsSidebarVisible(false);
        settleView();
        model->setIsSidebarVisible(panes.sidebar);
        model->setIsInspectorVisible(panes.inspector);
        model->setIsCollectorVisible(panes.collector);
        settleView();
        resizeTo(size);
    }

    // The toolbar's pane buttons are checked, and the View menu's items
    // say "Hide …", exactly while the person wants their panes (`wanted`),
    // whether or not the room shows them now.
    std::vector<std::string> toolbarProblems(PaneVisibility wanted)
    {
        std::vector<std::string> out;
        const ExplorerToolbar* bar = view->toolbar();
        FocusedValues focused;
        ExplorerCommands commands(*model, focused, nullptr, view.get());
        focused.publish(&commands, nullptr, nullptr);
        const auto check = [&](const char* pane, const QAbstractButton* button, Command item, bool want) {
            if (!button->isCheckable() || button->isChecked() != want)
                out.push_back(std::string("the ") + pane + " button is " + (button->isChecked() ? "" : "not ") +
                              "checked while the pane is " + (want ? "wanted" : "not wanted"));
            const QString title = BrackwynCommands::state(item, focused).title;
            if (title != (want ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + QString::fromLatin1(pane))
                out.push_back("the View menu says \u201C" + title.toStdString() + "\u201D while the pane is " +
                              (want ? "wanted" : "not wanted"));
        };
        check("Sidebar", bar->sidebarToggle(), Command::toggleSidebar, wanted.sidebar);
        check("Inspector", bar->inspectorButton(), Command::toggleInspector, wanted.inspector);
        check("Collector", bar->collectorButton(), Command::toggleCollector, wanted.collector);
        return out;
    }
};

// The sunburst's rings span at least their least diameter and are never
// cut, with every pane and each alone, at every size: the legend gives
// way, then the rings shrink to their floor, then the panes, and the
// toolbar shows which gave way.
TEST_F(PanesAtEverySize, TheSunburstsRingsAreWholeAndWideEnough)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    model->setVisualizationMode(VisualizationMode::sunburst);
    stage(*this, {"Photos", "Documents"});
    settleView();
    for (const ScreenSize& size : screenSizes())
        for (const Panes& panes : paneSets) {
            SCOPED_TRACE(std::string(size.name) + ", " + panes.name);
            showAt(panes.visible, size.size);
            const SunburstView* sunburst = view->canvas()->sunburst();
            ASSERT_NE(sunburst, nullptr);
            const QWidget* chart = sunburst->chart();
            const QRect whole(chart->mapTo(mainWindow.get(), QPoint(0, 0)), chart->size());
            EXPECT_EQ(shownPart(chart), whole) << "the chart " << sizeText(chart->size()) << " is cut to "
                                               << sizeText(shownPart(chart).size());
            // Below their least the rings shrink only while every pane
            // opened shows, and never below their floor.
            const double rings = SunburstLayout::ringsDiameter(QSizeF(chart->size()));
            EXPECT_GE(rings, SunburstView::floorRingsDiameter) << "the chart is " << sizeText(chart->size());
            if (rings < SunburstView::leastRingsDiameter) {
                EXPECT_EQ(describe(shownPanes(*model)), describe(panes.visible)) << "the chart is " << sizeText(chart->size());
            }
            const QWidget* legend = sunburst->legend()->parentWidget()->parentWidget();
            if (legend->isVisible()) {
                EXPECT_FALSE(legend->geometry().intersects(chart->geometry()));
            }
            for (const std::string& problem : toolbarProblems(panes.visible)) ADD_FAILURE() << problem;
            // In a window with room every pane opened stays.
            if (size.size.height() >= screenSizes()[1].size.height()) {
                EXPECT_EQ((PaneVisibility{model->isSidebarVisible(), model->isInspectorVisible(),
                                          model->isCollectorVisible()}),
                          panes.visible);
            }
        }
}

// The Collector opened by the person beside the sunburst, at every size,
// with the inspector open and with every pane, with and without the
// banner about refused folders above the chart: it stays, and the canvas
// closes up and the drawer lowers until the rings have their least
// diameter, whole, with the drawer and the tabs above the chart whole too.
// Only the lowest window with the banner is too low even for that: there
// the rings are smaller, still whole, and nothing the person opened closes.
TEST_F(PanesAtEverySize, ACollectorJustOpenedStaysAndTheSunburstKeepsItsRings)
{
    writeTree();
    open();
    const auto* lowest = &screenSizes().back();
    for (const bool withBanner : {false, true}) {
        model->setVisualizationMode(VisualizationMode::treemap);
        if (withBanner) engine->refused = {tree.file("Projects/tool"), tree.file("Photos/2024")};
        scanOntoCanvas(tree.path());
        model->setVisualizationMode(VisualizationMode::sunburst);
        const auto* banner = mainWindow->findChild<QWidget*>(QStringLiteral("banner.unreadable"));
        for (const ScreenSize& size : screenSizes())
            for (const bool sidebar : {false, true}) {
                SCOPED_TRACE(std::string(size.name) + (sidebar ? ", every pane" : ", the inspector") +
                             (withBanner ? ", the banner" : ""));
                EXPECT_EQ(banner && banner->isVisible(), withBanner);
                model->setIsCollectorVisible(false);
                model->setIsSidebarVisible(sidebar);
                model->setIsInspectorVisible(true);
                resizeTo(size.size);
                const bool compactBefore = view->isCanvasCompact();
                const PaneVisibility before{model->isSidebarVisible(), model->isInspectorVisible(), false};
                model->setIsCollectorVisible(true);
                settleView();
                EXPECT_TRUE(model->isCollectorVisible());
                EXPECT_TRUE(view->toolbar()->collectorButton()->isChecked());
                const QWidget* chart = view->canvas()->sunburst()->chart();
                EXPECT_EQ(shownPart(chart), QRect(chart->mapTo(mainWindow.get(), QPoint(0, 0)), chart->size()));
                const double rings = SunburstLayout::ringsDiameter(QSizeF(chart->size()));
                if (withBanner && &size == lowest) {
                    EXPECT_TRUE(view->isCanvasCompact());
                    EXPECT_EQ(view->collectorDrawer()->height(), view->collectorDrawer()->leastHeight());
                    EXPECT_GE(rings, SunburstView::floorRingsDiameter);
                    std::printf("%s with the banner: rings %.0f px\n", size.name, rings);
                } else {
                    EXPECT_GE(rings, SunburstView::leastRingsDiameter) << "the chart is " << sizeText(chart->size());
                }
                const CollectorDrawer* drawer = view->collectorDrawer();
                ASSERT_NE(drawer, nullptr);
                EXPECT_EQ(shownPart(drawer), QRect(drawer->mapTo(mainWindow.get(), QPoint(0, 0)), drawer->size()));
                // Every control of the drawer whole: no button cut by the
                // row that holds it, no row below what it needs. The empty
                // drop zone fits its lines to the height it is given.
                for (const QWidget* part : drawer->findChildren<QWidget*>()) {
                    if (!part->isVisibleTo(drawer) || part->size().isEmpty()) continue;
                    const std::string name = std::string(part->metaObject()->className()) + " " +
                                             part->objectName().toStdString();
                    if (qobject_cast<const QAbstractButton*>(part))
                        EXPECT_EQ(shownPart(part), QRect(part->mapTo(mainWindow.get(), QPoint(0, 0)), part->size()))
                            << name << " " << sizeText(part->size()) << " shows " << sizeText(shownPart(part).size());
                    if (part == drawer->grid()->dropZone() || drawer->grid()->dropZone()->isAncestorOf(part)) continue;
                    if (part->minimumSizeHint().height() > 0)
                        EXPECT_GE(part->height(), part->minimumSizeHint().height()) << name << " is cut to " << part->height();
                }
                EXPECT_EQ(brackwyn::testing::dropZoneTextProblems(*drawer->grid()->dropZone()),
                          std::vector<std::string>{});
                for (const std::string& problem : layoutProblems(*mainWindow)) ADD_FAILURE() << problem;
                // Only a window too low for both closes the canvas up; where
                // the drawer's usual least height leaves the rings their room
                // the spacing stays as it was.
                if (size.size.height() >= screenSizes()[1].size.height()) {
                    EXPECT_FALSE(view->isCanvasCompact());
                }
                // Closing the Collector gives the spacing back where the
                // chart had its room without it, and a side pane the
                // drawer made give way comes back.
                model->setIsCollectorVisible(false);
                settleView();
                EXPECT_EQ(describe(shownPanes(*model)), describe(before));
                EXPECT_EQ(view->isCanvasCompact(), compactBefore);
                EXPECT_GE(SunburstLayout::ringsDiameter(QSizeF(view->canvas()->sunburst()->chart()->size())),
                          SunburstView::leastRingsDiameter);
            }
    }
    // The closing up is the sunburst's alone: the other charts, in the
    // same low window with the Collector open, keep the usual spacing.
    model->setIsCollectorVisible(true);
    settleView();
    ASSERT_TRUE(view->isCanvasCompact());
    for (const VisualizationMode mode : {VisualizationMode::treemap, VisualizationMode::list}) {
        model->setVisualizationMode(mode);
        settleView();
        EXPECT_FALSE(view->isCanvasCompact());
        EXPECT_GE(view->collectorDrawer()->height(), static_cast<int>(CollectorDrawerSizing::minimumHeight));
    }
}

// What the person does with the panes beside the sunburst, at each screen's
// window: every pane opened stays where it fits (the rings shrink first),
// a pane the layout closed for room comes back as soon as the room does,
// staging from a menu closes none, and each pane's button says whether it
// shows after every step.
TEST_F(PanesAtEverySize, APaneGivenWayComesBackAndStagingClosesNone)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    using Run = std::function<void(PanesAtEverySize&, QSize)>;
    struct Step {
        const char* name;
        Run run;
        PaneVisibility shown;
        // What the person wants, where it differs from what shows.
        std::optional<PaneVisibility> wanted = std::nullopt;
    };
    struct Sequence {
        const char* name;
        PaneVisibility start;
        std::vector<Step> steps;
        // At this window only, else at each screen's.
        std::optional<ScreenSize> only = std::nullopt;
    };
    const Run grownBack = [](PanesAtEverySize& t, QSize size) { t.resizeTo(size); };
    // The least window: the drawer is too wide for the canvas beside both
    // side panes, and the sidebar gives way.
    const Run toLeast = [](PanesAtEverySize& t, QSize) { t.resizeTo(screenSizes().front().size); };
    const auto show = [](void (ExplorerViewModel::*set)(bool), bool value) -> Run {
        return [set, value](PanesAtEverySize& t, QSize) {
            (t.model.get()->*set)(value);
            t.settleView();
        };
    };
    const auto mode = [](VisualizationMode m) -> Run {
        return [m](PanesAtEverySize& t, QSize) {
            t.model->setVisualizationMode(m);
            t.settleView();
        };
    };
    // "Add to Collector" from the item's context menu.
    const Run addFromMenu = [](PanesAtEverySize& t, QSize) {
        const DiskNode& root = t.model->canvasRoot();
        ASSERT_TRUE(root.children());
        const auto photos = std::ranges::find_if(*root.children(), [](const DiskNode& n) { return n.name() == "Photos"; });
        ASSERT_NE(photos, root.children()->end());
        QMenu menu;
        NodeContextMenu::populate(menu, *photos, t.view->makeNodeActions());
        QAction* add = nullptr;
        for (QAction* action : menu.actions())
            if (action->text() == QStringLiteral("Add to Collector")) add = action;
        ASSERT_NE(add, nullptr);
        add->trigger();
        t.settleView();
    };
    // A press on a pane's toolbar button.
    const auto press = [](QAbstractButton* (*button)(PanesAtEverySize&)) -> Run {
        return [button](PanesAtEverySize& t, QSize) {
            button(t)->click();
            t.settleView();
        };
    };
    const auto sidebarButton = [](PanesAtEverySize& t) -> QAbstractButton* { return t.view->toolbar()->sidebarToggle(); };
    // An item of the View menu, as the application's menus run it.
    const auto fromMenu = [](Command item) -> Run {
        return [item](PanesAtEverySize& t, QSize) {
            FocusedValues focused;
            ExplorerCommands commands(*t.model, focused, nullptr, t.view.get());
            focused.publish(&commands, nullptr, nullptr);
            ASSERT_TRUE(BrackwynCommands::state(item, focused).enabled);
            BrackwynCommands::perform(item, focused);
            t.settleView();
        };
    };
    const PaneVisibility every{true, true, true};
    const PaneVisibility sides{true, true, false};
    const PaneVisibility noSidebar{false, true, true};
    const std::vector<Sequence> sequences{
        {"shrink and grow back",
         every,
         {{"the least window", toLeast, noSidebar, every}, {"grown back", grownBack, every}}},
        // The button of a pane that gave way closes the wish: the pane
        // stays closed when the room comes back; pressed again it comes.
        {"a pane given way closed by its button",
         every,
         {{"the least window", toLeast, noSidebar, every},
          {"the Sidebar button", press(sidebarButton), noSidebar},
          {"grown back: the sidebar stays closed", grownBack, noSidebar},
          {"the Sidebar button again", press(sidebarButton), every}}},
        // The View menu's item does as the button does.
        {"a pane given way closed from the View menu",
         every,
         {{"the least window", toLeast, noSidebar, every},
          {"Hide Sidebar", fromMenu(Command::toggleSidebar), noSidebar},
          {"grown back: the sidebar stays closed", grownBack, noSidebar},
          {"Show Sidebar", fromMenu(Command::toggleSidebar), every}}},
        {"the Inspector, then the Collector",
         {true, false, false},
         {{"the Inspector", show(&ExplorerViewModel::setIsInspectorVisible, true), sides},
          {"the Collector", show(&ExplorerViewModel::setIsCollectorVisible, true), every}}},
        {"the Collector, then the Inspector",
         {true, false, false},
         {{"the Collector", show(&ExplorerViewModel::setIsCollectorVisible, true), {true, false, true}},
          {"the Inspector", show(&ExplorerViewModel::setIsInspectorVisible, true), every}}},
        {"Add to Collector from a menu",
         sides,
         {{"staged", addFromMenu, every},
          {"the least window: the staged drawer gives way, the panes stay", toLeast, sides},
          {"grown back: the drawer comes back", grownBack, every}}},
        {"staging in the least window",
         sides,
         {{"the least window", toLeast, sides},
          {"staged: the drawer waits for its room", addFromMenu, sides},
          {"grown back: the drawer comes", grownBack, every}}},
        {"another pane closes",
         every,
         {{"the least window", toLeast, noSidebar, every},
          {"the Inspector closed: the sidebar comes back", show(&ExplorerViewModel::setIsInspectorVisible, false),
           {true, false, true}}}},
        {"switch views",
         every,
         {{"the treemap", mode(VisualizationMode::treemap), every},
          {"the list", mode(VisualizationMode::list), every},
          {"the sunburst", mode(VisualizationMode::sunburst), every}}},
        // A window lower than any of the screens' leaves the rings beside
        // the drawer less than their floor: the drawer, not opened last,
        // gives way to them, and comes back with each other chart.
        {"switch views where the rings need the drawer's room",
         {true, false, true},
         {{"the Inspector", show(&ExplorerViewModel::setIsInspectorVisible, true), sides, every},
          {"the treemap", mode(VisualizationMode::treemap), every},
          {"the sunburst", mode(VisualizationMode::sunburst), sides, every},
          {"the list", mode(VisualizationMode::list), every}},
         ScreenSize{"a window of 1024 x 460", QSize(1024, 460)}},
        // A little taller, the rings shrink beside the drawer and every pane
        // stays, also when the sunburst comes back after another chart
        // (whose drawer stood taller).
        {"switch views where the rings shrink",
         {true, false, true},
         {{"the Inspector", show(&ExplorerViewModel::setIsInspectorVisible, true), every},
          {"the treemap", mode(VisualizationMode::treemap), every},
          {"the sunburst", mode(VisualizationMode::sunburst), every}},
         ScreenSize{"a window of 1024 x 500", QSize(1024, 500)}},
    };
    for (const Sequence& sequence : sequences)
        for (const ScreenSize& size : sequence.only ? std::vector{*sequence.only} : fourScreens()) {
            SCOPED_TRACE(std::string(size.name) + ", " + sequence.name);
            collector.clearAll();
            model->setVisualizationMode(VisualizationMode::sunburst);
            showAt(sequence.start, size.size);
            EXPECT_EQ(describe(shownPanes(*model)), describe(sequence.start)) << "at first";
            for (const Step& step : sequence.steps) {
                SCOPED_TRACE(step.name);
                step.run(*this, size.size);
                EXPECT_EQ(describe(shownPanes(*model)), describe(step.shown));
                for (const std::string& problem : toolbarProblems(step.wanted.value_or(step.shown)))
                    ADD_FAILURE() << problem;
                if (const SunburstView* sunburst = view->canvas()->sunburst()) {
                    const QWidget* chart = sunburst->chart();
                    EXPECT_EQ(shownPart(chart), QRect(chart->mapTo(mainWindow.get(), QPoint(0, 0)), chart->size()));
                    EXPECT_GE(SunburstLayout::ringsDiameter(QSizeF(chart->size())), SunburstView::floorRingsDiameter)
                        << "the chart is " << sizeText(chart->size());
                }
            }
        }
}

// The empty Collector's title and hint, wherever the drawer shows, beside
// the treemap and the sunburst with the inspector, and with every pane:
// the hint starts below the title, shows whole lines only, and stays in
// the dashed panel, in a drawer the window shows whole.
TEST_F(PanesAtEverySize, TheEmptyCollectorsTextIsWholeAtEverySize)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    for (const VisualizationMode mode : {VisualizationMode::treemap, VisualizationMode::sunburst})
        for (const PaneVisibility panes : {PaneVisibility{false, true, true}, PaneVisibility{true, true, true}})
            for (const ScreenSize& size : screenSizes()) {
                SCOPED_TRACE(std::string(size.name) + " " + std::string(rawValue(mode)) +
                             (panes.sidebar ? ", every pane" : ", the inspector and the Collector"));
                model->setVisualizationMode(mode);
                showAt(panes, size.size);
                const auto* drawer = mainWindow->findChild<CollectorDrawer*>();
                // Beside the treemap the drawer always shows; beside the
                // sunburst it may have given way.
                if (mode == VisualizationMode::treemap) {
                    EXPECT_NE(drawer, nullptr);
                }
                if (!drawer) continue;
                const CollectorDropZone* zone = drawer->grid()->dropZone();
                ASSERT_TRUE(zone->isVisible());
                EXPECT_EQ(zone->geometry(), drawer->grid()->rect()) << "the zone keeps an old size";
                EXPECT_EQ(shownPart(zone), QRect(zone->mapTo(mainWindow.get(), QPoint(0, 0)), zone->size()));
                EXPECT_EQ(dropZoneTextProblems(*zone), std::vector<std::string>{});
            }
}

// --- what the keyboard and a screen reader meet ------------------------------------------

namespace {

// Who an element of the accessibility tree is, for a message.
std::string describe(QAccessibleInterface* heard)
{
    if (heard->object() && heard->object()->isWidgetType())
        return describe(static_cast<QWidget*>(heard->object())).toStdString();
    QAccessibleInterface* up = heard->parent();
    return "an element (role " + std::to_string(heard->role()) + ") in " + (up ? describe(up) : std::string("nothing"));
}

// Every element of `window`'s accessibility tree, depth first, hidden ones
// too.
std::vector<QAccessibleInterface*> heardElements(QWidget* window)
{
    std::vector<QAccessibleInterface*> out;
    std::vector<QAccessibleInterface*> left{QAccessible::queryAccessibleInterface(window)};
    std::set<QAccessibleInterface*> seen;
    while (!left.empty()) {
        QAccessibleInterface* heard = left.back();
        left.pop_back();
        if (!heard || !heard->isValid() || !seen.insert(heard).second) continue;
        out.push_back(heard);
        for (int i = heard->childCount() - 1; i >= 0; --i) left.push_back(heard->child(i));
    }
    return out;
}

// Whether a description says in words what its element is or does: not
// an identifier of the code ("sidebar.freeUp", "selected"), nor markup.
std::optional<std::string> descriptionProblem(const QString& description)
{
    static const QRegularExpression identifier(QStringLiteral("^[a-z][A-Za-z0-9]*([._][A-Za-z0-9/]+)*$"));
    static const QRegularExpression markup(QStringLiteral("<\\s*/?\\s*[A-Za-z][^>]*>|&(lt|gt|amp|quot|nbsp|#\\d+);"));
    if (identifier.match(description).hasMatch()) return "reads an identifier";
    if (markup.match(description).hasMatch()) return "reads markup";
    return std::nullopt;
}

// Only the control that has the keyboard, or the item it shows as its
// place (a list's current row), reports the focus; in a window that is
// closed or inactive, nothing does.
std::vector<std::string> focusProblems(QWidget* window)
{
    std::vector<std::string> out;
    QWidget* focus = window->isActiveWindow() ? QApplication::focusWidget() : nullptr;
    QAccessibleInterface* focused = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    // A widget that hands its focus on (a tab widget to its bar, a panel
    // to its field) is not the control that has it: only that one is.
    for (QAccessibleInterface* heard : heardElements(window)) {
        if (!heard->state().focused || (focused && (heard == focused || heard->parent() == focused))) continue;
        out.push_back(describe(heard) + " \u201C" + heard->text(QAccessible::Name).toStdString() +
                      "\u201D reports the focus" + (window->isVisible() ? "" : " in a closed window"));
    }
    return out;
}

// What an element says of its state against what it shows: a control
// drawn disabled is heard disabled and only then, a check box or toggle is
// heard checked as it is ticked (a choice heard as selected, as it is
// chosen), an item of a list or table as its model says (ticked, enabled),
// and a control that shows or hides a part is heard expanded as its words
// say ("Hide …" while the part shows).
std::vector<std::string> stateProblems(QAccessibleInterface* heard, QWidget* widget)
{
    std::vector<std::string> out;
    const QAccessible::State state = heard->state();
    if (widget && heard->object() == widget) {
        if (state.disabled == widget->isEnabled())
            out.push_back(widget->isEnabled() ? " is heard disabled" : " is drawn disabled but heard enabled");
        if (const auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
            const bool heardOn = state.checkable ? bool(state.checked) : bool(state.selected);
            if ((state.checkable || state.selectable) && heardOn != button->isChecked())
                out.push_back(std::string(" is heard ") + (heardOn ? "on" : "off") + " but shows " +
                              (button->isChecked() ? "on" : "off"));
            if (!state.checkable && !state.selectable)
                out.push_back(" switches on and off but is heard without the state");
        }
    }
    if (QAccessibleTableCellInterface* cell = heard->tableCellInterface()) {
        QAccessibleInterface* table = cell->table();
        auto* view = table ? qobject_cast<QAbstractItemView*>(table->object()) : nullptr;
        // A tree's rows are counted as shown, not by the model's parents.
        if (view && view->model() && !qobject_cast<QTreeView*>(view)) {
            const QModelIndex index = view->model()->index(cell->rowIndex(), cell->columnIndex(), view->rootIndex());
            if (index.isValid()) {
                const QVariant check = index.data(Qt::CheckStateRole);
                if (check.isValid() && bool(state.checked) != (check.toInt() == Qt::Checked))
                    out.push_back(" is heard " + std::string(state.checked ? "ticked" : "unticked") + " against its model");
                if (bool(state.disabled) == bool(index.flags() & Qt::ItemIsEnabled))
                    out.push_back(std::string(" is heard ") + (state.disabled ? "disabled" : "enabled") +
                                  " against its model");
            }
        }
    }
    if (state.expandable) {
        const QString name = heard->text(QAccessible::Name);
        if ((name.startsWith(QStringLiteral("Hide ")) && !state.expanded) ||
            (name.startsWith(QStringLiteral("Show ")) && state.expanded))
            out.push_back(std::string(" is heard ") + (state.expanded ? "expanded" : "collapsed") + " against its words");
    }
    return out;
}

// Whether `layout` (or a box, grid or form nested in it) places `widget`
// in its order: a layout of our own may wrap or move its parts.
bool places(QLayout* layout, const QWidget* widget)
{
    if (!layout || !(qobject_cast<QBoxLayout*>(layout) || qobject_cast<QGridLayout*>(layout) ||
                     qobject_cast<QFormLayout*>(layout)))
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || places(item->layout(), widget)) return true;
    }
    return false;
}

// A screen reader meets the parts of a container in the order of the
// container's children: those its layout places come in the order they
// stand on screen (the layouts place nothing on another).
std::vector<std::string> orderProblems(QWidget* window)
{
    std::vector<std::string> out;
    for (QAccessibleInterface* heard : heardElements(window)) {
        auto* container = heard->object() && heard->object()->isWidgetType() ? static_cast<QWidget*>(heard->object()) : nullptr;
        if (!container || !container->isVisibleTo(window) || !container->layout()) continue;
        std::vector<QWidget*> placed;
        for (int i = 0; i < heard->childCount(); ++i) {
            QAccessibleInterface* child = heard->child(i);
            auto* w = child && child->object() && child->object()->isWidgetType() ? static_cast<QWidget*>(child->object())
                                                                                    : nullptr;
            // Parts that say nothing (a symbol, an animation) are not read.
            if (w && w->isVisibleTo(window) && !w->size().isEmpty() && w->parentWidget() == container &&
                places(container->layout(), w) && !child->text(QAccessible::Name).simplified().isEmpty())
                placed.push_back(w);
        }
        for (std::size_t i = 1; i < placed.size(); ++i)
            if (readsBefore(placed[i]->geometry(), placed[i - 1]->geometry()))
                out.push_back(describe(placed[i - 1]).toStdString() + " \u201C" +
                              QAccessible::queryAccessibleInterface(placed[i - 1])->text(QAccessible::Name).toStdString() +
                              "\u201D is heard before " + describe(placed[i]).toStdString() + " \u201C" +
                              QAccessible::queryAccessibleInterface(placed[i])->text(QAccessible::Name).toStdString() +
                              "\u201D, which stands before it");
    }
    return out;
}

// Words shown and not heard: a label's text that no element of the tree
// says, neither the label itself nor what holds it (a button heard by its
// own name).
std::vector<std::string> unheardWords(QWidget* window)
{
    std::set<const QObject*> heardObjects;
    for (QAccessibleInterface* heard : heardElements(window))
        if (heard->object()) heardObjects.insert(heard->object());
    std::vector<std::string> out;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString text = QTextDocumentFragment::fromHtml(label->text()).toPlainText().simplified();
        if (!label->isVisibleTo(window) || text.isEmpty() || heardObjects.contains(label)) continue;
        bool said = false;
        for (QWidget* up = label->parentWidget(); up && !said && up != window; up = up->parentWidget()) {
            if (!heardObjects.contains(up)) continue;
            QAccessibleInterface* holder = QAccessible::queryAccessibleInterface(up);
            const QString words = holder->text(QAccessible::Name) + QLatin1Char(' ') +
                                  holder->text(QAccessible::Description) + QLatin1Char(' ') +
                                  holder->text(QAccessible::Value);
            said = words.simplified().contains(text.left(20));
        }
        if (!said) out.push_back(describe(label).toStdString() + " shows \u201C" + text.toStdString() + "\u201D, which is never heard");
    }
    return out;
}

// What a screen reader hears of `window`: every element shown says what it
// is in words (a description is never an identifier or markup), a header
// is heard as a heading or as text, never as a control that takes no
// press, controls a person tells apart by ear have names that differ, and
// only the focused control reports the focus. The controls the keyboard
// reaches each have a name, and none is heard as a check box unless it is
// one (a switcher's choices are radio buttons, a list's rows list items,
// the selected one selected).
std::vector<std::string> accessibilityProblems(QWidget* window)
{
    std::vector<std::string> out = focusProblems(window);
    // What is heard alike (a name, or a name in one role), the first
    // element heard so; each pair said once.
    std::map<QString, std::pair<const QObject*, std::string>> named;
    std::set<std::pair<const QObject*, const QObject*>> told;
    const auto hear = [&](const QString& alike, const QString& name, const QObject* element, const std::string& who) {
        const auto [at, fresh] = named.emplace(alike.toLower(), std::pair(element, who));
        if (!fresh && at->second.first != element && told.emplace(at->second.first, element).second)
            out.push_back("\u201C" + name.toStdString() + "\u201D names both " + at->second.second + " and " + who);
    };
    for (QAccessibleInterface* heard : heardElements(window)) {
        if (heard->state().invisible) continue;
        auto* widget = heard->object() && heard->object()->isWidgetType() ? static_cast<QWidget*>(heard->object()) : nullptr;
        if (widget && !widget->isVisibleTo(window)) continue;
        const QString name = heard->text(QAccessible::Name).simplified();
        const std::string who = describe(heard) + " \u201C" + name.toStdString() + "\u201D";
        // Two blanks between two words where a label shows something
        // between them (a mnemonic's "&&" read as nothing: "Safety  Rules",
        // a key set apart in the label: "Preview  Space").
        static const QRegularExpression gap(QStringLiteral("\\w {2,}\\w"));
        if (gap.match(heard->text(QAccessible::Name)).hasMatch())
            out.push_back(who + "'s name lost what stands between two words: \u201C" +
                          heard->text(QAccessible::Name).toStdString() + "\u201D");
        // A widget's tooltip read as its description says the words it
        // shows a person (a name may be lower-case and dotted).
        const QString description = heard->text(QAccessible::Description);
        const bool fromToolTip =
            widget && description == QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
        if (const auto problem = descriptionProblem(description); problem && !(fromToolTip && *problem != "reads markup"))
            out.push_back(who + "'s description " + *problem + ": " + description.toStdString());
        for (const std::string& problem : stateProblems(heard, widget)) out.push_back(who + problem);
        static const std::set<QAccessible::Role> pressed{QAccessible::PushButton, QAccessible::Button,
                                                         QAccessible::CheckBox,   QAccessible::RadioButton,
                                                         QAccessible::ListItem,   QAccessible::PageTab,
                                                         QAccessible::Link,       QAccessible::ButtonMenu};
        if (!widget || !pressed.contains(heard->role())) continue;
        if (widget->focusPolicy() == Qt::NoFocus && widget->testAttribute(Qt::WA_TransparentForMouseEvents))
            out.push_back(who + " is heard as a control but takes no press");
        // Two controls of one role are told apart by their names alone.
        if (!name.isEmpty()) hear(QString::number(heard->role()) + QLatin1Char(' ') + name, name, widget, who);
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(w);
        if (!heard) continue;
        const std::string who = describe(w).toStdString();
        const QString name = heard->text(QAccessible::Name).simplified();
        if (name.isEmpty()) {
            out.push_back(who + " has no name");
        } else {
            hear(name, name, w, who + " \u201C" + name.toStdString() + "\u201D");
        }
        if (heard->role() == QAccessible::CheckBox && !qobject_cast<QCheckBox*>(w))
            out.push_back(who + " \u201C" + name.toStdString() + "\u201D is heard as a check box");
        if (FocusGroup::of(w) == QStringLiteral("sidebar.rows") && heard->role() != QAccessible::ListItem)
            out.push_back(who + " \u201C" + name.toStdString() + "\u201D is a row not heard as a list item");
        if (const auto* row = qobject_cast<LocationRow*>(w); row && heard->state().selected != row->isChecked())
            out.push_back(who + " \u201C" + name.toStdString() + "\u201D is not heard as selected as it shows");
    }
    for (const std::string& problem : orderProblems(window)) out.push_back(problem);
    for (const std::string& problem : unheardWords(window)) out.push_back(problem);
    // Lists and tables are named, whether the keyboard reaches them or not,
    // and so are their columns.
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        // A table's header is heard through the table, as its columns.
        if (!view->isVisibleTo(window) || qobject_cast<QHeaderView*>(view)) continue;
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(view);
        if (heard && heard->text(QAccessible::Name).simplified().isEmpty())
            out.push_back(describe(view).toStdString() + " is a list without a name");
        if (!heard) continue;
        static const QRegularExpression number(QStringLiteral("^\\d*$"));
        for (int i = 0; i < heard->childCount(); ++i)
            if (QAccessibleInterface* child = heard->child(i); child && child->role() == QAccessible::ColumnHeader) {
                const QString header = child->text(QAccessible::Name).simplified();
                if (number.match(header).hasMatch())
                    out.push_back(describe(view).toStdString() + " has a column heard as \u201C" + header.toStdString() +
                                  "\u201D");
            }
    }
    return out;
}

// Each control of `window` the Tab key reaches, at least `leastStops` of
// them, shows its focus plainly and is named for a screen reader.
void walkAndHear(QWidget* window, std::size_t leastStops)
{
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_GE(walkWithTab(window, 300).size(), leastStops);
    for (const std::string& problem : accessibilityProblems(window)) ADD_FAILURE() << problem;
}

}  // namespace

// Every screen and sheet of the table: each stop of its Tab walk shows
// the focus, and its controls are named once, with their roles.
TEST_P(EveryScreen, EveryControlTheKeyboardReachesIsNamedAndShowsItsFocus)
{
    writeTree();
    open();
    QWidget* shown = GetParam().show(*this);
    ASSERT_NE(shown, nullptr);
    settleView();
    walkAndHear(shown->window(), 2);
}

// The sheets and windows outside the table: the Trash, Settings and About.
TEST_F(ScreenFitTest, TheTrashSettingsAndAboutShowWhereTheKeyboardIsAndNameTheirControls)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    {
        SCOPED_TRACE("Trash");
        // A few items in the Trash: its rows are heard too.
        const std::string trashFolder = xdg + "/Trash";
        for (const char* part : {"", "/files", "/info"}) ::mkdir((trashFolder + part).c_str(), 0700);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "old-report-" + std::to_string(i) + ".pdf";
            std::ofstream(trashFolder + "/files/" + name) << std::string(1000 + i, 'b');
            std::ofstream(trashFolder + "/info/" + name + ".trashinfo")
                << "[Trash Info]\nPath=" << tree.file(name) << "\nDeletionDate=2024-03-01T10:00:00\n";
        }
        model->setIsTrashSheetPresented(true);
        QDialog* trash = nullptr;
        for (int i = 0; i < 50 && !(trash = view->presentedDialog()); ++i) settleView();
        ASSERT_NE(trash, nullptr);
        auto* sheet = qobject_cast<TrashSheet*>(trash);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return sheet->page() == TrashSheet::Page::list;
        }));
        walkAndHear(trash, 2);
        trash->reject();
        settleView();
    }
    {
        SCOPED_TRACE("Settings");
        SettingsWindow settings;
        settings.present();
        settleView();
        walkAndHear(&settings, 2);
        // Closed, with the keyboard last on its tabs: none of it reports
        // the focus any more.
        settings.findChild<QTabBar*>()->setFocus(Qt::TabFocusReason);
        settings.close();
        settleView();
        for (const std::string& problem : focusProblems(&settings)) ADD_FAILURE() << problem;
    }
    {
        SCOPED_TRACE("About");
        QDialog about;
        auto* layout = new QVBoxLayout(&about);
        AboutViewModel aboutModel(AppLinks::build(), AppVersionInfo::current(), nullptr, {}, &about);
        layout->addWidget(new AboutView(aboutModel, &about));
        about.show();
        settleView();
        // Its links show only where this build has their addresses.
        walkAndHear(&about, 1);
    }
}

// The storage card's scan button says what it scans, apart from the
// welcome's button, which scans the folder on screen.
TEST_F(ScreenFitTest, TheStorageCardsScanButtonIsNamedApartFromTheWelcomes)
{
    writeTree();
    open();
    settleView();
    QStringList names;
    for (const QAbstractButton* button : mainWindow->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(mainWindow.get()) && button->accessibleName().startsWith(QStringLiteral("Scan")))
            names << button->accessibleName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Scan Now", "Scan This Computer"}));
}

// After a folder's scan, the card's button scans that folder again and
// says so, in its name and its tooltip; the whole computer is left alone.
TEST_F(ScreenFitTest, TheStorageCardsButtonScansAgainWhatWasScanned)
{
    writeTree();
    open();
    scanOntoCanvas(tree.path());
    settleView();
    const QString folder = QString::fromStdString(tree.path().substr(tree.path().rfind('/') + 1));
    std::vector<ScanNowButton*> buttons;
    for (ScanNowButton* button : mainWindow->findChildren<ScanNowButton*>())
        if (view->sidebarPane()->isAncestorOf(button)) buttons.push_back(button);
    ASSERT_EQ(buttons.size(), 2u) << "the card's full and icon-only buttons";
    for (ScanNowButton* button : buttons) {
        EXPECT_EQ(button->accessibleName(), "Scan " + folder + " Again");
        EXPECT_TRUE(button->toolTip().contains(". Scan " + folder + " again")) << button->toolTip().toStdString();
        EXPECT_FALSE(button->toolTip().contains("(Ctrl+R)")) << "the key scans the whole computer";
    }
    EXPECT_EQ(model->storageCardScanTarget(), ScanTarget::folder(tree.path()));
    QPushButton* shown = buttons[0]->isVisibleTo(mainWindow.get()) ? buttons[0] : buttons[1];
    shown->click();
    EXPECT_TRUE(session->isRunning(ScanTarget::folder(tree.path())) || session->states().contains(ScanTarget::folder(tree.path())));
    EXPECT_FALSE(session->isRunning(ScanTarget::thisMac()));
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return session->runningTargets().empty();
    }));
    EXPECT_FALSE(session->states().contains(ScanTarget::thisMac())) << "the whole computer was scanned";
}

// --- every line of text whole ------------------------------------------------------------

// Every line of text each screen draws, in its labels and its row painters
// alike, shows whole at every size: no box it is drawn into cuts off the
// tails of its letters or an underscore.
namespace {

// Names whose underscores and descenders hang lowest, and folders of such
// names for the rows that name an item's folder.
void writeLowHangingNames(ScreenFitTest& t)
{
    t.tree.write("Work_Projects/q_report_jpg_typography.txt", std::string(120'000, 'w'));
    t.tree.write("Work_Projects/web_shop/node_modules/gulp_jquery/index.js", std::string(90'000, 'g'));
}

}  // namespace

TEST_P(EveryScreen, DrawsEveryLineOfTextWhole)
{
    writeTree();
    writeLowHangingNames(*this);
    open();
    QWidget* shown = GetParam().show(*this);
    ASSERT_NE(shown, nullptr);
    for (const ScreenSize& size : screenSizes()) {
        SCOPED_TRACE(size.name);
        resizeTo(size.size);
        for (const std::string& problem : cutTextLines(*shown)) ADD_FAILURE() << problem;
    }
}

// --- every sheet and small window on a laptop's screen ----------------------------------

namespace {

// Moves the window onto `screen` and gives it the size and place the
// application gives its first window there.
void placeOn(ScreenFitTest& t, QScreen& screen)
{
    t.mainWindow->setScreen(&screen);
    const WindowPlacement::Placement placement =
        WindowPlacement::fit(screen.availableGeometry(), ScreenFit::reportedFrame(*t.mainWindow));
    t.mainWindow->setMinimumSize(placement.minimum);
    t.mainWindow->setGeometry(placement.geometry);
    for (int i = 0; i < 4; ++i) {
        t.settleView();
        QTest::qWait(1);
    }
}

// The presented sheet once it stopped changing.
QWidget* presented(ScreenFitTest& t)
{
    for (int i = 0; i < 4; ++i) {
        t.settleView();
        QTest::qWait(1);
    }
    return t.view->presentedDialog();
}

// Folders a scan was refused, enough to list more than a laptop's screen
// holds, one of them the person's own.
void refuseMany(ScreenFitTest& t)
{
    for (int i = 0; i < 40; ++i) t.engine->refused.push_back(t.tree.mkdir("closed/folder_with_a_long_name_" + std::to_string(i)));
}

struct SmallWindow {
    const char* name;
    // Brings it up over the main window; returns the window that shows it.
    std::function<QWidget*(ScreenFitTest&)> open;
};

const SmallWindow smallWindows[] = {
    {"hidden_space",
     [](ScreenFitTest& t) -> QWidget* {
         refuseMany(t);
         t.hiddenSpaceFindings.heldOpen = {3, 2'000'000'000};
         t.hiddenSpaceFindings.swapFiles = {{"/swap/swapfile", 1'000'000'000}};
         showMap(t);
         t.model->setSyntheticDetail(SyntheticDetail::hiddenSpace(
             DiskNode(HiddenSpaceBreakdown::nodeID, HiddenSpaceBreakdown::nodeName, "/").setSize(80'000'000'000)));
         auto* sheet = qobject_cast<HiddenSpaceDetailSheet*>(presented(t));
         EXPECT_TRUE(sheet && t.waitFor([&] {
                         t.settleView();
                         return sheet->state() != HiddenSpaceDetailSheet::State::loading;
                     }));
         return presented(t);
     }},
    {"unreadable_folders",
     [](ScreenFitTest& t) -> QWidget* {
         refuseMany(t);
         showMap(t);
         t.model->setShowFullDiskAccessSheet(true);
         auto* sheet = qobject_cast<FullDiskAccessSheet*>(presented(t));
         EXPECT_TRUE(sheet && t.waitFor([&] {
                         t.settleView();
                         return !sheet->revealButtons().empty();
                     }));
         return presented(t);
     }},
    // A Trash of more items than a laptop's screen lists at once.
    {"trash",
     [](ScreenFitTest& t) -> QWidget* {
         const std::string trash = t.xdg + "/Trash";
         ::mkdir(trash.c_str(), 0700);
         ::mkdir((trash + "/files").c_str(), 0700);
         ::mkdir((trash + "/info").c_str(), 0700);
         for (int i = 0; i < 30; ++i) {
             const std::string name = "web_shop_backup_" + std::to_string(i) + ".tar";
             std::ofstream(trash + "/files/" + name) << std::string(1000 + i, 'b');
             std::ofstream(trash + "/info/" + name + ".trashinfo")
                 << "[Trash Info]\nPath=" << t.tree.file("Work_Projects/" + name) << "\nDeletionDate=2024-03-01T10:00:00\n";
         }
         showMap(t);
         t.model->setIsTrashSheetPresented(true);
         auto* sheet = qobject_cast<TrashSheet*>(presented(t));
         EXPECT_TRUE(sheet && t.waitFor([&] {
                         t.settleView();
                         return sheet->page() == TrashSheet::Page::list;
                     }));
         return presented(t);
     }},
    {"quick_look",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         if (const auto node = t.tile("Photos")) t.model->quickLook(*node);
         return presented(t);
     }},
    {"confirmation",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         stage(t, {"Photos", "Documents", "Work_Projects", "Videos from the summer holiday by the sea", "notes.txt"});
         t.collector.setIsPurgeSheetPresented(true);
         return presented(t);
     }},
    {"review",
     [](ScreenFitTest& t) -> QWidget* {
         showMap(t);
         ReportBuilder report;
         for (int i = 0; i < 60; ++i)
             report.match(DevBloatFilter::downloads,
                          brackwyn::testing::node(t.tree.file("web_shop/Downloads/installer_" + std::to_string(i) + ".iso"),
                                                  612'345'678 + i, false));
         t.model->setHighlightReport(report.build());
         t.model->requestStageReview({DevBloatFilter::downloads});
         EXPECT_TRUE(t.waitFor([&] {
             return t.model->pendingStageReviewFeed() && !t.model->pendingStageReviewFeed()->isPreparing();
         }));
         return presented(t);
     }},
    {"settings",
     [](ScreenFitTest& t) -> QWidget* {
         SettingsEnvironment environment;
         environment.defaults = &t.defaults;
         environment.permissions = PermissionsService{};
         environment.persistence = t.persistence.get();
         environment.explorer = t.model.get();
         environment.links = {};
         t.settings = std::make_unique<SettingsWindow>(std::move(environment));
         ScreenFit::placeOver(*t.settings, t.mainWindow.get());
         t.settings->present();
         // The longest tab.
         t.settings->view()->setCurrentIndex(2);
         t.settleView();
         return t.settings.get();
     }},
    {"about",
     [](ScreenFitTest& t) -> QWidget* {
         t.about.reset(makeAboutWindow([](QWidget* window) {
             return new AboutViewModel(AppLinks::build(), AppVersionInfo::current(), nullptr, {}, window);
         }));
         ScreenFit::placeOver(*t.about, t.mainWindow.get());
         t.about->show();
         t.settleView();
         return t.about.get();
     }},
};

class EverySmallWindow : public ScreenFitTest,
                         public ::testing::WithParamInterface<std::tuple<SmallWindow, const char*>> {};

TEST_P(EverySmallWindow, OpensInsideTheScreenAndScrollsWhatDoesNotFit)
{
    QScreen* screen = testScreen(std::get<1>(GetParam()));
    if (!screen) GTEST_SKIP() << "the platform has no screen " << std::get<1>(GetParam());
    writeTree();
    writeLowHangingNames(*this);
    open();
    placeOn(*this, *screen);
    QWidget* shown = std::get<0>(GetParam()).open(*this);
    ASSERT_NE(shown, nullptr);
    for (int i = 0; i < 4; ++i) {
        settleView();
        QTest::qWait(1);
    }
    const QRect available = screen->availableGeometry();
    const QRect frame = shown->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << "the window's frame " << frame.x() << "," << frame.y() << " "
                                           << frame.width() << "x" << frame.height() << " reaches outside the screen's "
                                           << available.x() << "," << available.y() << " " << available.width() << "x"
                                           << available.height();
    for (const std::string& problem : layoutProblems(*shown)) ADD_FAILURE() << problem;
    for (const std::string& problem : cutTextLines(*shown)) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(ScreenFit, EverySmallWindow,
                         ::testing::Combine(::testing::ValuesIn(smallWindows), ::testing::Values("1024x600", "1366x768")),
                         [](const ::testing::TestParamInfo<std::tuple<SmallWindow, const char*>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

}  // namespace

// On a desktop's screen the first window shows several of the Smart
// Highlights' cards in the sidebar, and the list's scroll bar ends inside
// the window: the list takes the height left below the locations instead
// of running past the window's bottom.
TEST_F(ScreenFitTest, TheSidebarsHighlightsShowSeveralCardsInsideTheWindowOnADesktop)
{
    QScreen* screen = testScreen("1920x1080");
    if (!screen) GTEST_SKIP() << "the platform has no screen 1920x1080";
    writeTree();
    open();
    placeOn(*this, *screen);
    showMap(*this);
    model->setIsSidebarVisible(true);
    model->refreshHighlights();
    for (int i = 0; i < 4; ++i) {
        settleView();
        QTest::qWait(1);
    }
    auto* panel = view->sidebarPane()->findChild<HighlightsPanel*>();
    ASSERT_NE(panel, nullptr);
    auto* sidebar = view->sidebarPane()->findChild<QScrollArea*>(QStringLiteral("sidebar.scroll"));
    ASSERT_NE(sidebar, nullptr);
    const auto onWindow = [&](const QWidget* widget) {
        return QRect(widget->mapTo(mainWindow.get(), QPoint(0, 0)), widget->size());
    };
    const QRect shown = onWindow(sidebar->viewport());
    const QRect list = onWindow(panel->scrollArea());
    EXPECT_LE(list.bottom(), shown.bottom()) << "the list ends " << list.bottom() - shown.bottom()
                                             << " px below what the sidebar shows";
    int whole = 0;
    for (const HighlightRow* row : panel->visibleRows())
        if (shown.contains(onWindow(row)) && onWindow(panel->scrollArea()->viewport()).contains(onWindow(row))) ++whole;
    EXPECT_GE(whole, 2) << "cards shown whole: " << whole;
}

// What a new person needs of the sidebar at each screen's window, fresh
// and after a scan: the storage card's figures and every Locations row in
// view without scrolling anything; from 1280 x 720 up the highlights'
// header and first card, or the empty text, too; one scroll bar of the
// sidebar's own at most beside the list's, and the list no taller than
// what the sidebar shows, so that its scroll bar stays in the window.
TEST_F(ScreenFitTest, TheSidebarShowsTheLocationsAtEveryScreen)
{
    writeTree();
    open();
    // The disk the card speaks of, as on a real computer: its figures take
    // their lines.
    Volume disk = volume("startup", VolumeRole::startup, 61'370'000'000);
    disk.name = "File System";
    disk.totalCapacity = 250'000'000'000;
    disk.availableCapacity = 176'130'000'000;
    // The blocks ext4 keeps back for the administrator, which the card notes.
    disk.reservedCapacity = 12'500'000'000;
    volumes->current = {disk};
    model->setVolumes({disk});
    model->setCurrentVolumeId("startup");
    model->setIsSidebarVisible(true);
    const auto onWindow = [&](const QWidget* widget) {
        return QRect(widget->mapTo(mainWindow.get(), QPoint(0, 0)), widget->size());
    };
    enum class State { fresh, scanned, everyPane };
    for (const State state : {State::fresh, State::scanned, State::everyPane}) {
        const bool scanned = state != State::fresh;
        if (state == State::scanned) {
            showMap(*this);
            model->refreshHighlights();
        }
        // The Collector too: the sidebar narrows to leave the drawer its
        // width.
        if (state == State::everyPane) model->setIsCollectorVisible(true);
        for (const ScreenSize& size : fourScreens()) {
            SCOPED_TRACE(std::string(size.name) + (state == State::fresh     ? ", fresh"
                                                   : state == State::scanned ? ", after a scan"
                                                                             : ", after a scan with every pane"));
            resizeTo(size.size);
            SidebarView* sidebar = view->sidebarView();
            ASSERT_NE(sidebar, nullptr);
            QScrollArea* column = sidebar->scrollArea();
            column->verticalScrollBar()->setValue(0);
            settleView();
            const QRect shown = onWindow(column->viewport());
            std::vector<std::pair<std::string, const QWidget*>> needed{
                {"the storage card's figures", sidebar->storage()->figureRow()},
                {"the Locations header", sidebar->locationsHeader()}};
            for (const LocationRow* row : sidebar->locationRows())
                needed.emplace_back(row->accessibleName().toStdString(), row);
            needed.emplace_back("Choose Folder…", sidebar->chooseFolderRow());
            needed.emplace_back("Applications", sidebar->applicationsRow());
            needed.emplace_back("Trash", sidebar->trashRow());
            EXPECT_EQ(sidebar->locationRows().size(), scanned ? 3u : 2u);
            if (state == State::everyPane) EXPECT_TRUE(model->isCollectorVisible() && model->isInspectorVisible());
            HighlightsPanel* panel = sidebar->highlights();
            if (size.size.height() > screenSizes().back().size.height()) {
                const QLabel* title = nullptr;
                for (const QLabel* label : panel->findChildren<QLabel*>())
                    if (label->text() == QStringLiteral("Smart Highlights")) title = label;
                needed.emplace_back("the highlights' title", title);
                if (scanned) {
                    ASSERT_FALSE(panel->visibleRows().empty());
                    needed.emplace_back("the first highlight", panel->visibleRows().front());
                } else {
                    ASSERT_NE(panel->emptyState(), nullptr);
                    for (const QLabel* text : panel->emptyState()->findChildren<QLabel*>())
                        needed.emplace_back("the empty text \"" + text->text().toStdString() + "\"", text);
                }
            }
            for (const auto& [name, widget] : needed) {
                ASSERT_NE(widget, nullptr) << name;
                EXPECT_TRUE(widget->isVisible()) << name;
                EXPECT_TRUE(shown.contains(onWindow(widget)))
                    << name << " at y " << onWindow(widget).top() << "–" << onWindow(widget).bottom()
                    << ", the sidebar shows y " << shown.top() << "–" << shown.bottom();
            }
            // The card's title whole beside its badge, wherever that stands,
            // in a sidebar of its usual width (narrowed to its least beside
            // the drawer it may be shortened, its tooltip whole).
            const auto* volumeName = qobject_cast<const LineLimitedLabel*>(sidebar->storage()->volumeLabel());
            ASSERT_NE(volumeName, nullptr);
            if (view->sidebarPane()->width() >= PaneSizing::sidebar.defaultWidth) {
                EXPECT_EQ(volumeName->text().toStdString(), volumeName->fullText().toStdString());
            }
            if (scanned && size.size.height() > screenSizes().back().size.height()) {
                EXPECT_TRUE(onWindow(panel->scrollArea()->viewport()).contains(onWindow(panel->visibleRows().front())))
                    << "the first highlight is scrolled out of its list";
            }
            // Scroll bars shown in the sidebar other than the list's.
            int bars = 0;
            for (const QScrollBar* bar : sidebar->findChildren<QScrollBar*>())
                if (bar->isVisible() && bar->orientation() == Qt::Vertical &&
                    !panel->scrollArea()->isAncestorOf(bar))
                    ++bars;
            EXPECT_LE(bars, 1);
            // A list that scrolls itself is no taller than what the sidebar
            // shows, and its scroll bar ends inside the window with the
            // column as it opens, not only once the column is scrolled to
            // its end; where the column scrolls, the list shows whole in it
            // and has no scroll bar of its own.
            const auto listInWindow = [&] {
                if (!panel->listScrolls()) {
                    EXPECT_FALSE(panel->scrollArea()->verticalScrollBar()->isVisible());
                    return;
                }
                EXPECT_LE(panel->scrollArea()->height(), shown.height()) << "the list is taller than the sidebar shows";
                EXPECT_LE(onWindow(panel->scrollArea()).bottom(), shown.bottom())
                    << "the list ends " << onWindow(panel->scrollArea()).bottom() - shown.bottom()
                    << " px below what the sidebar shows";
            };
            listInWindow();
            // A summary folded for room opens with its button (the column
            // then scrolls) and folds again.
            if (scanned && panel->summaryFold() == Fold::folded) {
                ASSERT_TRUE(panel->summaryButton()->isVisible());
                EXPECT_FALSE(panel->summary()->isVisible());
                panel->summaryButton()->click();
                settleView();
                EXPECT_EQ(panel->summaryFold(), Fold::opened);
                EXPECT_TRUE(panel->summary()->isVisible());
                listInWindow();
                panel->summaryButton()->click();
                settleView();
                EXPECT_EQ(panel->summaryFold(), Fold::folded);
            }
        }
    }
}

// The sheets that list things open as large as the window lets a growing
// sheet be when their list is longer than that, also when the list
// arrives after the sheet was shown: not at the size of an empty list with
// a few rows to scroll.
TEST_F(ScreenFitTest, TheListSheetsOpenAsLargeAsTheWindowLetsThemWhenTheirListIsLong)
{
    QScreen* screen = testScreen("1366x768");
    if (!screen) GTEST_SKIP() << "the platform has no screen 1366x768";
    SheetGrowth::forgetKeptSizes();
    writeTree();
    open();
    placeOn(*this, *screen);
    for (const auto& [name, width] : {std::pair{"unreadable_folders", FullDiskAccessSheet::sheetWidth},
                                      std::pair{"trash", TrashSheet::sheetWidth}}) {
        SCOPED_TRACE(name);
        const SmallWindow& opener = *std::find_if(std::begin(smallWindows), std::end(smallWindows),
                                                  [&](const SmallWindow& w) { return std::string(w.name) == name; });
        auto* sheet = qobject_cast<QDialog*>(opener.open(*this));
        ASSERT_NE(sheet, nullptr);
        const QSize opening = SheetGrowth::opening(QSize(width, 0), mainWindow->size());
        EXPECT_GE(sheet->height(), opening.height()) << "opened " << sheet->width() << "x" << sheet->height();
        sheet->reject();
        ASSERT_EQ(presented(*this), nullptr);
    }
}

// The sheets that list things can be made wider and taller, and open at
// the size the person gave them for the rest of the run.
TEST_F(ScreenFitTest, TheListSheetsCanBeMadeLargerAndKeepTheirSizeForTheRun)
{
    QScreen* screen = testScreen("1366x768");
    if (!screen) GTEST_SKIP() << "the platform has no screen 1366x768";
    SheetGrowth::forgetKeptSizes();
    writeTree();
    writeLowHangingNames(*this);
    open();
    placeOn(*this, *screen);
    for (const char* name : {"unreadable_folders", "trash"}) {
        SCOPED_TRACE(name);
        const SmallWindow& opener = *std::find_if(std::begin(smallWindows), std::end(smallWindows),
                                                  [&](const SmallWindow& w) { return std::string(w.name) == name; });
        auto* sheet = qobject_cast<QDialog*>(opener.open(*this));
        ASSERT_NE(sheet, nullptr);
        // Made lower, then wider and taller again: each size is the one
        // the next sheet opens at, also once its list has arrived.
        const QSize lower = sheet->size() - QSize(0, 120);
        for (const QSize given : {lower, lower + QSize(120, 60)}) {
            sheet->resize(given);
            settleView();
            EXPECT_EQ(sheet->size(), given);
            sheet->reject();
            ASSERT_EQ(presented(*this), nullptr);
            sheet = qobject_cast<QDialog*>(opener.open(*this));
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->size(), given);
        }
        sheet->reject();
        presented(*this);
    }
}
