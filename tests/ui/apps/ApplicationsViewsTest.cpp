// The Applications screen's views offscreen over the real model: the size
// text, the cells and the context menu as tables of app records; the
// table, the grid, the header, the filters popover, the selection bar and
// the screen with its banners and empty states, driven with real mouse
// and key events where the platform delivers them offscreen.

#include "AppsTestSupport.h"
#include "platform/System.h"
#include "ui/apps/AppCells.h"
#include "ui/apps/ApplicationContextMenu.h"
#include "ui/apps/ApplicationsFiltersPopoverView.h"
#include "ui/apps/ApplicationsGrid.h"
#include "ui/apps/ApplicationsHeader.h"
#include "ui/apps/ApplicationsSelectionBar.h"
#include "ui/apps/ApplicationsTable.h"
#include "services/RunningAppsMonitor.h"
#include "ui/apps/ApplicationsView.h"
#include "ui/apps/AppsNotice.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/kit/AccentSlider.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Motion.h"
#include "model/DragToken.h"
#include "config/Formatting.h"
#include "platform/Launch.h"
#include "removal/AppUninstaller.h"
#include "services/AppDiscovery.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;
using Protection = InstalledApp::Protection;
using Column = AppsTableColumns::Column;

namespace {

const QString ellipsis = QString::fromUtf8("\u2026");

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

std::string last(const std::vector<std::string>& log) { return log.empty() ? std::string() : log.back(); }

// The node token a drag carries under our private type.
std::optional<DragToken> tokenOf(const QMimeData* data)
{
    if (!data) return std::nullopt;
    const QByteArray text = data->data(QString::fromLatin1(DragToken::privateMimeType.data(),
                                                           static_cast<qsizetype>(DragToken::privateMimeType.size())));
    return DragToken::fromPayload(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

// The menu's entries as "title" (disabled ones "(title)"), dividers "-".
std::vector<QString> shape(const std::vector<NodeContextMenu::Entry>& entries)
{
    std::vector<QString> out;
    for (const NodeContextMenu::Entry& e : entries)
        out.push_back(e.isDivider ? QStringLiteral("-") : (e.isEnabled ? e.title : "(" + e.title + ")"));
    return out;
}

const NodeContextMenu::Entry* entry(const std::vector<NodeContextMenu::Entry>& entries, const QString& title)
{
    for (const NodeContextMenu::Entry& e : entries)
        if (e.title == title) return &e;
    return nullptr;
}

// XTerm and UXTerm from one package ("xterm": both entries, both programs
// and a data file), the person's Notes Flatpak and an AppImage, read by the
// real inventory (the desktop's index and the standard places) into the
// real model, which measures them.
struct PackagedDesktop {
    AppInventoryFixture d;
    platform::ManualScheduler scheduler;
    platform::UserDefaults defaults{QString::fromStdString(d.dir.file("defaults.json"))};
    std::string xterm, uxterm, notes, tool;
    std::int64_t packageBytes = 0;
    std::unique_ptr<ApplicationsViewModel> model;

    PackagedDesktop()
    {
        const auto program = [&](const std::string& relative, std::size_t bytes) {
            const std::string path = d.dir.write(relative, std::string(bytes, 'p'));
            ::chmod(path.c_str(), 0755);
            return path;
        };
        const std::vector<std::string> files{program("usr/bin/xterm", 60'000), program("usr/bin/uxterm", 3'000),
                                             d.dir.write("usr/share/xterm/data", std::string(200'000, 'd')),
                                             d.entry("debian-xterm.desktop", "XTerm", d.dir.file("usr/bin/xterm")),
                                             d.entry("debian-uxterm.desktop", "UXTerm", d.dir.file("usr/bin/uxterm"))};
        xterm = files[3];
        uxterm = files[4];
        std::string list = d.dir.file("usr") + "\n" + d.dir.file("usr/bin") + "\n";
        for (const std::string& file : files) {
            list += file + "\n";
            struct stat st {};
            ::lstat(file.c_str(), &st);
            packageBytes += static_cast<std::int64_t>(st.st_blocks) * 512;
        }
        d.dir.write("var/lib/dpkg/info/xterm.list", list);
        notes = d.flatpakApp(d.dataHome + "/flatpak", "org.example.Notes", "Notes");
        tool = d.appImage("Tool.AppImage", 100'000);

        ApplicationsEnvironment environment = fixtureEnvironment(d, scheduler);
        const auto catalog = [places = d.places()] { return platform::ApplicationCatalog::load(places, {}); };
        environment.provider = std::make_shared<InstalledAppsService>(
            std::vector<std::shared_ptr<const AppDiscovery>>{
                std::make_shared<StandardLocationsDiscovery>(
                    std::vector<std::string>{d.applications, d.dataHome + "/flatpak/app"}, 3, d.layout),
                std::make_shared<SpotlightAppDiscovery>(
                    [catalog] { return SpotlightAppDiscovery::roots(*catalog()); },
                    SpotlightAppFilter(d.home, platform::SearchPlaces::nativeLayout, d.layout))},
            d.reader(), true);
        environment.followsFolders = false;
        model = std::make_unique<ApplicationsViewModel>(defaults, std::move(environment));
        model->appear();
    }
    bool measured()
    {
        return QTest::qWaitFor(
            [&] { return model->phase() == ApplicationsPhase::loaded && !model->isMeasuring(); }, 20'000);
    }
};

class AppsViewsTest : public ::testing::Test {
protected:
    AppsViewsTest() { Motion::setReduceMotion(true); }
    ~AppsViewsTest() override { Motion::setReduceMotion(false); }

    AppsModelHarness h;
    RecordedAppActions recorded;
};

}  // namespace

// --- cells ------------------------------------------------------------------------------

TEST_F(AppsViewsTest, TheSizeTextsForms)
{
    struct Row {
        std::optional<std::int64_t> size;
        bool unmeasurable;
        AppSizeText::Form form;
        QString text;
        QString tip;
        QString accessible;
    };
    const QString tip = QStringLiteral("Brackwyn couldn't read this app's contents.");
    const Row rows[] = {
        {0, false, AppSizeText::Form::size, "0 bytes", {}, "0 bytes"},
        {1, false, AppSizeText::Form::size, "1 byte", {}, "1 byte"},
        {1'500'000'000, false, AppSizeText::Form::size, "1.5 GB", {}, "1.5 GB"},
        // A known size wins over the unreadable mark.
        {2'000, true, AppSizeText::Form::size, "2 KB", {}, "2 KB"},
        {std::nullopt, true, AppSizeText::Form::dash, q("\u2014"), tip, q("\u2014")},
        {std::nullopt, false, AppSizeText::Form::spinner, {}, {}, "Measuring"},
    };
    for (const Row& row : rows) {
        const AppSizeText::Shown shown = AppSizeText::shown(appRecord("/opt/A", "A", row.size), row.unmeasurable);
        EXPECT_EQ(shown.form, row.form);
        EXPECT_EQ(shown.text, row.text);
        EXPECT_EQ(shown.toolTip, row.tip);
        EXPECT_EQ(shown.accessible, row.accessible);
    }
}

TEST_F(AppsViewsTest, TheCellsOfProtectedMeasuringAndOwnApps)
{
    const ApplicationActions actions = recorded.actions();
    const QString systemReason = q("\u201CFiles\u201D is part of the system and can't be removed.");
    const QString selfReason =
        QStringLiteral("Brackwyn can't uninstall itself. Quit it and remove it the way it was installed.");
    // A package's entry in the system's folder, which the system protects.
    InstalledApp packaged = appRecord("/usr/share/applications/debian-xterm.desktop", "XTerm", 10, Protection::system);
    packaged.remover = AppRemover{AppRemover::Tool::packageManager, "sudo apt remove xterm"};
    const QString packagedReason = q("\u201CXTerm\u201D is installed by the package manager. To remove it, run "
                                     "\u201Csudo apt remove xterm\u201D in a terminal.");
    // An app in a root-owned folder: refused before it is chosen, with its
    // reason, as the package manager's apps are.
    InstalledApp shared = appRecord("/opt/Shared", "Shared", 10);
    shared.needsAdmin = true;
    const QString sharedReason =
        q("\u201CShared\u201D was installed for all users, so only an administrator can remove it.");
    struct Row {
        InstalledApp app;
        bool checkboxEnabled;
        QString checkboxHelp;
        bool trashEnabled;
        QString trashHelp;
    };
    const std::vector<Row> rows{
        {appRecord("/usr/share/files", "Files", 10, Protection::system), false, systemReason, false, systemReason},
        {appRecord("/opt/Tool", "Tool"), false, q("Measuring \u201CTool\u201D\u2026"), true,
         q("Uninstall \u201CTool\u201D\u2026")},
        {appRecord("/opt/Brackwyn", "Brackwyn", 5, Protection::thisApp), false, selfReason, false, selfReason},
        {appRecord("/opt/Done", "Done", 5), true, "Add to Collector", true, q("Uninstall \u201CDone\u201D\u2026")},
        {packaged, false, packagedReason, false, packagedReason},
        {shared, false, sharedReason, false, sharedReason},
    };
    for (const Row& row : rows) {
        const AppStageCheckbox::State box = AppStageCheckbox::state(row.app, actions);
        EXPECT_EQ(box.enabled, row.checkboxEnabled) << row.app.name;
        EXPECT_EQ(box.help, row.checkboxHelp);
        EXPECT_EQ(box.accessibleName, q("Add \u201C") + QString::fromStdString(row.app.name) + q("\u201D to Collector"));
        const AppUninstallButton::State trash = AppUninstallButton::state(row.app);
        EXPECT_EQ(trash.enabled, row.trashEnabled);
        EXPECT_EQ(trash.opacity, row.trashEnabled ? 1 : 0.3);
        EXPECT_EQ(trash.help, row.trashHelp);
    }
    // A staged app's box is ticked and offers to take it out.
    recorded.staged.insert("/opt/Done");
    const AppStageCheckbox::State ticked = AppStageCheckbox::state(rows[3].app, recorded.actions());
    EXPECT_TRUE(ticked.checked);
    EXPECT_EQ(ticked.help, "Remove from Collector");

    EXPECT_EQ(RunningBadge::text(false), "Running");
    EXPECT_EQ(RunningBadge::text(true), q("Quitting\u2026"));
    EXPECT_EQ(RunningBadge::help(true), "Waiting for it to quit");
    EXPECT_EQ(RunningBadge::help(false), "Open now. It must be quit before it can be uninstalled.");

    // The path line and the accessibility text.
    const std::optional<std::string> home = std::string("/home/ann");
    const InstalledApp mine = appRecord("/home/ann/Applications/Tool.AppImage", "Tool");
    EXPECT_EQ(AppNameCell::displayPath(mine, home), "~/Applications/Tool.AppImage");
    EXPECT_EQ(AppNameCell::displayPath(appRecord("/home/annex/Tool", "Tool"), home), "/home/annex/Tool");
    EXPECT_EQ(AppNameCell::displayPath(appRecord("/opt/Tool", "Tool"), home), "/opt/Tool");
    EXPECT_EQ(AppNameCell::displayPath(mine, std::nullopt), "/home/ann/Applications/Tool.AppImage");
    EXPECT_EQ(AppNameCell::accessibilityText(mine, true, true, home), "Tool, Quitting, ~/Applications/Tool.AppImage");
    EXPECT_EQ(AppNameCell::accessibilityText(rows[0].app, false, false, home),
              "Files, can't be uninstalled, /usr/share/files");
}

// A package's files count once in every sum that shows: each of XTerm and
// UXTerm shows the package's size, and the header's total (with a filter
// on or off), the selection bar's and the model's count it once.
TEST_F(AppsViewsTest, EveryTotalCountsAPackagesFilesOnce)
{
    PackagedDesktop p;
    ASSERT_TRUE(p.measured());
    ApplicationsViewModel& m = *p.model;
    ASSERT_EQ(m.apps().size(), 4u);
    for (const std::string& path : {p.xterm, p.uxterm}) {
        ASSERT_TRUE(m.app(path)) << path;
        EXPECT_EQ(m.app(path)->size, p.packageBytes) << path;
    }
    const std::int64_t others = *m.app(p.notes)->size + *m.app(p.tool)->size;
    const std::int64_t all = p.packageBytes + others;
    const auto bytes = [](std::int64_t value) { return QString::fromStdString(ByteFormatter::format(value)); };
    const auto selected = [&](std::vector<std::string> paths) {
        std::vector<InstalledApp> apps;
        for (const std::string& path : paths) apps.push_back(*m.app(path));
        return ApplicationsSelectionBar::summaryText(apps);
    };
    const QString dot = q(" \u00B7 ");
    const struct {
        const char* road;
        std::function<QString()> shown;
        QString expected;
    } roads[] = {
        {"the model's total", [&] { return bytes(m.totalAppSize()); }, bytes(all)},
        {"the header", [&] { return ApplicationsHeader::summaryText(m); }, "4 apps" + dot + bytes(all)},
        {"the header with a filter on",
         [&] {
             m.setNotOpenedRecentlyOnly(true);
             const QString text = ApplicationsHeader::summaryText(m, m.visibleApps());
             m.setNotOpenedRecentlyOnly(false);
             return text;
         },
         "4 of 4 apps shown" + dot + bytes(all)},
        {"the selection bar, both terminals", [&] { return selected({p.xterm, p.uxterm}); },
         "2 apps selected" + dot + bytes(p.packageBytes)},
        {"the selection bar, everything", [&] { return selected({p.xterm, p.uxterm, p.notes, p.tool}); },
         "4 apps selected" + dot + bytes(all)},
    };
    for (const auto& road : roads) EXPECT_EQ(road.shown().toStdString(), road.expected.toStdString()) << road.road;
}

// An app that its own installer keeps is refused with what removes it, on
// every road that refuses it: the package manager with this system's
// command for a package's app, Flatpak with its command for a Flatpak.
TEST_F(AppsViewsTest, AnInstallersAppIsRefusedWithItsCommandOnEveryRoad)
{
    PackagedDesktop p;
    ASSERT_TRUE(p.measured());
    ApplicationsViewModel& m = *p.model;
    const std::string apt = platform::Launch::findProgram("apt") ? "sudo apt remove xterm" : "sudo dpkg --remove xterm";
    const AppUninstallReader reader = p.d.reader().uninstallReader();
    const AppUninstaller uninstaller(AppRemovalStrategies::standard(reader), reader);
    const ApplicationActions actions = recorded.actions();
    const struct {
        std::string path;
        std::string by, command;
    } rows[] = {
        {p.xterm, "the package manager", apt},
        {p.uxterm, "the package manager", apt},
        {p.notes, "Flatpak", "flatpak uninstall --user org.example.Notes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        ASSERT_TRUE(m.app(row.path));
        const InstalledApp app = *m.app(row.path);
        const std::string tail = " is installed by " + row.by + ". To remove it, run \u201C" + row.command +
                                 "\u201D in a terminal.";
        const std::string sentence = "\u201C" + app.name + "\u201D" + tail;
        // The table's and the grid's lock tooltips, the cell's buttons and
        // the selection bar.
        EXPECT_EQ(app.removalBlockReason().value_or(""), sentence);
        EXPECT_EQ(AppUninstallButton::state(app).help.toStdString(), sentence);
        EXPECT_FALSE(AppUninstallButton::state(app).enabled);
        EXPECT_EQ(AppStageCheckbox::state(app, actions).help.toStdString(), sentence);
        const ApplicationsSelectionBar::Buttons bar = ApplicationsSelectionBar::buttons({app}, actions);
        EXPECT_FALSE(bar.uninstallEnabled);
        EXPECT_EQ(bar.uninstallHelp.toStdString(), sentence);
        // The context menu offers neither the Collector nor the uninstall.
        const std::vector<NodeContextMenu::Entry> menu = ApplicationContextMenu::entries({app}, actions);
        ASSERT_TRUE(entry(menu, q("Uninstall\u2026")));
        EXPECT_FALSE(entry(menu, q("Uninstall\u2026"))->isEnabled);
        EXPECT_FALSE(entry(menu, "Add to Collector")->isEnabled);
        // Asked to uninstall (the menu bar's command, a key): the notice.
        m.requestUninstall({app});
        EXPECT_EQ(m.notice(), sentence);
        EXPECT_FALSE(m.isUninstallSheetPresented());
        // The uninstaller itself, for the app's node in the map.
        EXPECT_EQ(uninstaller.removalProblem(app.asDiskNode()), "It" + tail);
    }
    // The AppImage is the person's to remove.
    EXPECT_EQ(m.app(p.tool)->removalBlockReason(), std::nullopt);
    EXPECT_EQ(uninstaller.removalProblem(m.app(p.tool)->asDiskNode()), std::nullopt);
}

// --- the context menu ---------------------------------------------------------------------

TEST_F(AppsViewsTest, TheMenuCountsTheAppsThatQualify)
{
    const InstalledApp tool = appRecord("/opt/Tool", "Tool", 100);
    const InstalledApp editor = appRecord("/opt/Editor", "Editor", 200);
    const InstalledApp measuring = appRecord("/opt/Measuring", "Measuring");
    const InstalledApp system = appRecord("/usr/share/files", "Files", 10, Protection::system);
    const InstalledApp flatpak = appRecord("/var/lib/flatpak/app/x", "Viewer", 10, Protection::protectedLocation);
    const InstalledApp self = appRecord("/opt/Brackwyn", "Brackwyn", 5, Protection::thisApp);

    // No app: a disabled Add to Collector and a disabled Uninstall….
    EXPECT_EQ(shape(ApplicationContextMenu::entries({}, recorded.actions())),
              (std::vector<QString>{"(Add to Collector)", "-", "(Uninstall" + ellipsis + ")"}));
    // One app of the system, not running.
    EXPECT_EQ(shape(ApplicationContextMenu::entries({system}, recorded.actions())),
              (std::vector<QString>{"Open", "Quick Look", "Show Info", "Show in Files", "Copy Path", "Ask Divo Zoruziv",
                                    "-", "(Add to Collector)", "-", "(Uninstall" + ellipsis + ")"}));
    // Three apps, one protected: two to uninstall; with two protected the
    // plain title, acting on the one removable app.
    EXPECT_EQ(ApplicationContextMenu::uninstallTitle({tool, editor, system}), "Uninstall 2 Apps" + ellipsis);
    std::vector<NodeContextMenu::Entry> entries = ApplicationContextMenu::entries({tool, system, flatpak}, recorded.actions());
    const NodeContextMenu::Entry* uninstall = entry(entries, "Uninstall" + ellipsis);
    ASSERT_NE(uninstall, nullptr);
    EXPECT_TRUE(uninstall->isEnabled);
    uninstall->trigger();
    EXPECT_EQ(last(recorded.log), "uninstall:/opt/Tool");

    // Two apps of which one runs: the quit item names it; this program is
    // never offered, even running and selected.
    recorded.running = {tool.path, self.path};
    entries = ApplicationContextMenu::entries({tool, editor, self}, recorded.actions());
    ASSERT_NE(entry(entries, q("Quit \u201CTool\u201D")), nullptr);
    recorded.running.insert(editor.path);
    entries = ApplicationContextMenu::entries({tool, editor, self}, recorded.actions());
    const NodeContextMenu::Entry* quit = entry(entries, "Quit 2 Apps");
    ASSERT_NE(quit, nullptr);
    // Judged again at the click: the editor stopped meanwhile.
    recorded.running.erase(editor.path);
    quit->trigger();
    EXPECT_EQ(last(recorded.log), "quit:/opt/Tool");

    // A measured staged app and one still measuring: all stageable ones are
    // staged, so the menu takes them out, only the measured one.
    recorded.staged = {tool.path};
    entries = ApplicationContextMenu::entries({tool, measuring}, recorded.actions());
    ASSERT_NE(entry(entries, "Remove from Collector"), nullptr);
    entry(entries, "Remove from Collector")->trigger();
    EXPECT_EQ(last(recorded.log), "unstage:/opt/Tool");
    // Two stageable apps, one staged: Add, with both.
    entries = ApplicationContextMenu::entries({tool, editor}, recorded.actions());
    ASSERT_NE(entry(entries, "Add to Collector"), nullptr);
    entry(entries, "Add to Collector")->trigger();
    EXPECT_EQ(last(recorded.log), "stage:/opt/Tool,/opt/Editor");

    // The per-app entries call the bundle with the app, and the assistant
    // with its node.
    entries = ApplicationContextMenu::entries({tool}, recorded.actions());
    for (const char* title : {"Open", "Quick Look", "Show Info", "Show in Files", "Copy Path", "Ask Divo Zoruziv"})
        entry(entries, title)->trigger();
    EXPECT_EQ(std::vector<std::string>(recorded.log.end() - 6, recorded.log.end()),
              (std::vector<std::string>{"openApp:/opt/Tool", "quickLook:/opt/Tool", "showInfo:/opt/Tool",
                                        "reveal:/opt/Tool", "copyPath:/opt/Tool", "askAdvisor:/opt/Tool"}));
}

// --- the table ------------------------------------------------------------------------------

TEST_F(AppsViewsTest, TheColumnCustomisationIsReadBackSafely)
{
    using AppsTableColumns::Customization;
    const Customization defaults;
    const auto parsed = [](const char* json) {
        return AppsTableColumns::parse(QJsonDocument::fromJson(json).object().value("v"));
    };
    EXPECT_EQ(AppsTableColumns::parse(std::nullopt), defaults);
    EXPECT_EQ(AppsTableColumns::parse(QJsonValue(QStringLiteral("garbage"))), defaults);
    EXPECT_EQ(parsed(R"({"v": {"order": 3}})"), defaults);
    EXPECT_EQ(parsed(R"({"v": {"order": ["name"], "hidden": "size"}})"), defaults);
    // Unknown ids go; missing ones come back at the end; Name and the trash
    // column stay shown.
    const Customization read =
        parsed(R"({"v": {"order": ["size", "bogus", "name", "size"], "hidden": ["version", "name", "uninstall", "x"]}})");
    EXPECT_EQ(read.order, (std::vector<Column>{Column::size, Column::name, Column::version, Column::source,
                                               Column::lastOpened, Column::collector, Column::uninstall}));
    EXPECT_EQ(read.hidden, (std::vector<Column>{Column::version}));
    EXPECT_EQ(AppsTableColumns::parse(AppsTableColumns::toJson(read)), read);
}

TEST_F(AppsViewsTest, TheTableSortsSelectsAndKeepsItsColumns)
{
    ApplicationsViewModel& model = h.load({appRecord("/opt/b", "beta", 300), appRecord("/opt/A", "Alpha", 100),
                                           appRecord("/opt/m", "Measuring"), appRecord("/opt/c", "Gamma", 200)});
    auto table = std::make_unique<ApplicationsTable>(model, recorded.actions(), h.defaults);
    table->resize(900, 400);
    table->show();
    table->setApps(model.visibleApps());
    // Largest first by default; the unmeasured last.
    EXPECT_EQ(pathsOf(table->tableModel()->apps()), (std::vector<std::string>{"/opt/b", "/opt/c", "/opt/A", "/opt/m"}));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), ApplicationsTable::section(Column::size));

    // A header click puts its key first, ascending; again reverses it.
    table->horizontalHeader()->sectionClicked(ApplicationsTable::section(Column::name));
    EXPECT_EQ(model.sortOrder().front(), (AppSortComparator{AppSortComparator::Key::name, true}));
    EXPECT_EQ(model.sortOrder().size(), 2u);
    table->setApps(model.visibleApps());
    // Capitals before small letters: byte order, not a locale's.
    EXPECT_EQ(pathsOf(table->tableModel()->apps()), (std::vector<std::string>{"/opt/A", "/opt/c", "/opt/m", "/opt/b"}));
    table->horizontalHeader()->sectionClicked(ApplicationsTable::section(Column::name));
    EXPECT_FALSE(model.sortOrder().front().ascending);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Size ascending: the unmeasured first.
    table->horizontalHeader()->sectionClicked(ApplicationsTable::section(Column::size));
    table->setApps(model.visibleApps());
    EXPECT_EQ(table->tableModel()->apps().front().path, "/opt/m");

    // The row selection and the model's follow each other.
    table->selectRow(1);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/A"}));
    model.setSelection({"/opt/b", "/opt/c"});
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);

    // A right press on a selected row keeps the selection and the menu
    // applies to all of it; on another row it selects that row alone, the
    // one the menu applies to.
    QMenu* shown = nullptr;
    std::vector<QString> titles;
    table->setMenuHook([&](QMenu& menu) {
        shown = &menu;
        titles.clear();
        for (QAction* a : menu.actions()) titles.push_back(a->text());
    });
    const QPoint selectedRow = table->visualRect(table->tableModel()->index(*table->tableModel()->rowOf("/opt/c"), 1)).center();
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, selectedRow);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/b", "/opt/c"}));
    EXPECT_EQ(pathsOf(table->menuApps(table->tableModel()->rowOf("/opt/c"))),
              (std::vector<std::string>{"/opt/b", "/opt/c"}));
    const QPoint rowA = table->visualRect(table->tableModel()->index(1, 1)).center();
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, rowA);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/A"}));
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(pathsOf(table->menuApps(1)), (std::vector<std::string>{"/opt/A"}));
    model.setSelection({"/opt/b", "/opt/c"});
    EXPECT_TRUE(table->menuApps(std::nullopt).empty());
    table->showMenuAt(QPoint(5, table->viewport()->height() - 2));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(titles, (std::vector<QString>{"Add to Collector", "", "Uninstall" + ellipsis}));

    // Space previews the first selected app in inventory order.
    table->setFocus();
    QTest::keyClick(table.get(), Qt::Key_Space);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"quickLook:/opt/b"}));
    model.setSelection({});
    recorded.log.clear();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(table.get(), &space);
    EXPECT_FALSE(space.isAccepted());
    EXPECT_TRUE(recorded.log.empty());
    // A double click (a click, then the second press) previews the row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowA);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rowA);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"quickLook:" + table->tableModel()->apps()[1].path}));

    // A drag of one of several selected rows carries that row's app only,
    // after the drawer is asked for.
    model.setSelection({"/opt/b", "/opt/c", "/opt/A"});
    recorded.log.clear();
    const int rowC = *table->tableModel()->rowOf("/opt/c");
    std::unique_ptr<QMimeData> payload = table->dragPayload(rowC);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"prepareDrag"}));
    EXPECT_EQ(tokenOf(payload.get()), DragToken::node("/opt/c"));

    // Hidden and moved columns survive a new table; the Name column cannot
    // be hidden.
    table->setColumnHidden(Column::version, true);
    table->setColumnHidden(Column::name, true);
    table->horizontalHeader()->moveSection(table->horizontalHeader()->visualIndex(ApplicationsTable::section(Column::size)), 0);
    const AppsTableColumns::Customization kept = table->customization();
    EXPECT_EQ(kept.hidden, (std::vector<Column>{Column::version}));
    EXPECT_EQ(kept.order.front(), Column::size);
    table.reset();
    auto again = std::make_unique<ApplicationsTable>(model, recorded.actions(), h.defaults);
    EXPECT_EQ(again->customization(), kept);
    // Stored garbage gives the default columns.
    h.defaults.setValue(AppsTableColumns::storageKey, QJsonValue(42));
    again = std::make_unique<ApplicationsTable>(model, recorded.actions(), h.defaults);
    EXPECT_EQ(again->customization(), AppsTableColumns::Customization{});
}

TEST_F(AppsViewsTest, TheTableCellsActThroughTheBundle)
{
    ApplicationsViewModel& model = h.load({appRecord("/opt/Tool", "Tool", 100),
                                           appRecord("/usr/share/files", "Files", 10, Protection::system)});
    ApplicationsTable table(model, recorded.actions(), h.defaults);
    table.resize(900, 300);
    table.show();
    table.setApps(model.visibleApps());
    const auto click = [&](int row, Column column) {
        const QRect cell = table.visualRect(table.tableModel()->index(row, ApplicationsTable::section(column)));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(0, Column::collector);
    click(0, Column::collector);
    click(1, Column::collector);  // protected: nothing
    click(0, Column::uninstall);
    click(1, Column::uninstall);  // protected: nothing
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"toggleStage:/opt/Tool", "toggleStage:/opt/Tool",
                                                      "uninstall:/opt/Tool"}));
    const QModelIndex files = table.tableModel()->index(1, ApplicationsTable::section(Column::uninstall));
    // A control's description says in words why it is off, as its tip does.
    EXPECT_EQ(table.tableModel()->data(files, Qt::AccessibleDescriptionRole).toString(),
              q("\u201CFiles\u201D is part of the system and can't be removed."));
    EXPECT_EQ(table.tableModel()->data(table.tableModel()->index(1, 0), Qt::AccessibleTextRole).toString(),
              "Files, can't be uninstalled, /usr/share/files");
    EXPECT_EQ(AppsTableModel::versionText(appRecord("/a", "a")), q("\u2014"));
    InstalledApp opened = appRecord("/a", "a");
    EXPECT_EQ(AppsTableModel::lastOpenedText(opened, Date{}), "Never");
    opened.lastOpened = Date{} + 24h * 30;
    EXPECT_EQ(AppsTableModel::lastOpenedText(opened, Date{} + 24h * 44), "2 weeks ago");
}

// The table's controls are heard as they are drawn: the Collector box as a
// check box, ticked while the app is staged, and both it and the trash
// button disabled where they are drawn so; a click on a disabled one
// still selects its row. The trash buttons' column is named.
TEST_F(AppsViewsTest, TheTableIsHeardWithTheStatesItDraws)
{
    ApplicationsViewModel& model = h.load({appRecord("/opt/Tool", "Tool", 100),
                                           appRecord("/usr/share/files", "Files", 10, Protection::system)});
    ApplicationsTable table(model, recorded.actions(), h.defaults);
    table.resize(900, 300);
    table.show();
    table.setApps(model.visibleApps());
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(heard, nullptr);
    ASSERT_NE(heard->tableInterface(), nullptr);
    const auto cell = [&](int row, Column column) {
        return heard->tableInterface()->cellAt(row, ApplicationsTable::section(column));
    };
    struct Case {
        const char* name;
        int row;
        Column column;
        bool checkable;
        bool checked;
        bool disabled;
    };
    recorded.staged = {"/opt/Tool"};
    table.viewport()->update();
    for (const Case& c : {Case{"the staged app's box", 0, Column::collector, true, true, false},
                          Case{"the protected app's box", 1, Column::collector, true, false, true},
                          Case{"the app's trash button", 0, Column::uninstall, false, false, false},
                          Case{"the protected app's trash button", 1, Column::uninstall, false, false, true}}) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* control = cell(c.row, c.column);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(bool(control->state().checkable), c.checkable);
        EXPECT_EQ(bool(control->state().checked), c.checked);
        EXPECT_EQ(bool(control->state().disabled), c.disabled);
        EXPECT_EQ(control->parent(), heard);
    }
    recorded.staged.clear();
    EXPECT_FALSE(cell(0, Column::collector)->state().checked) << "the box is heard unticked once taken out";
    EXPECT_EQ(cell(0, Column::collector)->text(QAccessible::Name), q("Add \u201CTool\u201D to Collector"));
    // The columns are named, the trash buttons' one by what they do.
    QStringList headers;
    for (int i = 0; i < heard->childCount(); ++i)
        if (QAccessibleInterface* child = heard->child(i); child && child->role() == QAccessible::ColumnHeader)
            headers << child->text(QAccessible::Name);
    EXPECT_TRUE(headers.contains("Uninstall")) << headers.join(", ").toStdString();
    EXPECT_FALSE(headers.contains("")) << headers.join(", ").toStdString();
    // A press on the protected app's disabled box selects its row.
    const QRect box = table.visualRect(table.tableModel()->index(1, ApplicationsTable::section(Column::collector)));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/usr/share/files"}));
    EXPECT_TRUE(recorded.log.empty());
}

// In a table narrowed by the panes beside it, the columns beside the name
// give up their extra width before the name is shortened below its least;
// with room again they take their usual widths.
TEST_F(AppsViewsTest, ANarrowTableKeepsTheNamesLeastWidth)
{
    ApplicationsViewModel& model = h.load({appRecord("/opt/ImageMagick", "ImageMagick (color depth=q16)", 100)});
    ApplicationsTable table(model, recorded.actions(), h.defaults);
    table.show();
    table.setApps(model.visibleApps());
    const auto width = [&](Column column) { return table.columnWidth(ApplicationsTable::section(column)); };
    for (const int tableWidth : {1100, 620, 600, 1100}) {
        SCOPED_TRACE(tableWidth);
        table.resize(tableWidth, 300);
        QApplication::processEvents();
        const bool narrow = tableWidth < 800;
        EXPECT_GE(width(Column::name), AppsTableColumns::widths(Column::name).minimum);
        for (const Column column : {Column::version, Column::source, Column::lastOpened, Column::collector})
            EXPECT_EQ(width(column), narrow ? AppsTableColumns::widths(column).minimum : AppsTableColumns::widths(column).ideal);
        // The sizes keep their room: their figures are right-aligned.
        EXPECT_EQ(width(Column::size), AppsTableColumns::widths(Column::size).ideal);
    }
}

// --- the header and the popover ---------------------------------------------------------------

TEST_F(AppsViewsTest, TheHeaderSummarySortKeyAndField)
{
    ApplicationsViewModel& fresh = h.make();
    EXPECT_EQ(ApplicationsHeader::summaryText(fresh), "Finding apps" + ellipsis);
    ApplicationsViewModel& model = h.load({});
    EXPECT_EQ(ApplicationsHeader::summaryText(model), q("0 apps \u00B7 0 bytes"));
    AppsModelHarness one;
    EXPECT_EQ(ApplicationsHeader::summaryText(one.load({appRecord("/opt/a", "a", 1'000)})), q("1 app \u00B7 1 KB"));

    AppsModelHarness many;
    ApplicationsViewModel& m = many.load({appRecord("/opt/a", "a", 2'000'000'000), appRecord("/opt/b", "b", 500),
                                          appRecord("/opt/c", "c")});
    EXPECT_EQ(ApplicationsHeader::summaryText(m), q("3 apps \u00B7 2 GB so far"));
    // The scope alone keeps the whole inventory; a size filter counts the shown.
    m.setScope(ApplicationsScope::running);
    EXPECT_EQ(ApplicationsHeader::summaryText(m), q("3 apps \u00B7 2 GB so far"));
    m.setScope(ApplicationsScope::all);
    m.setMinimumSizeGB(1);
    EXPECT_EQ(ApplicationsHeader::summaryText(m), q("1 of 3 apps shown \u00B7 2 GB so far"));
    // An unreadable app does not keep " so far".
    m.applyMeasurement("/opt/c", std::nullopt);
    EXPECT_EQ(ApplicationsHeader::summaryText(m), q("1 of 3 apps shown \u00B7 2 GB"));

    using Key = AppSortComparator::Key;
    using SortKey = ApplicationsHeader::SortKey;
    EXPECT_EQ(ApplicationsHeader::currentSortKey({}), SortKey::size);
    EXPECT_EQ(ApplicationsHeader::currentSortKey({{Key::version, true}}), SortKey::size);
    EXPECT_EQ(ApplicationsHeader::currentSortKey({{Key::name, false}, {Key::size, false}}), SortKey::name);
    EXPECT_EQ(ApplicationsHeader::currentSortKey({{Key::lastOpened, true}}), SortKey::lastOpened);

    ApplicationsHeader header(m);
    header.resize(1000, 80);
    header.show();
    header.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&header));
    // The field mirrors its focus into the model; Escape empties it and
    // keeps the focus; the clear button shows only with text.
    header.filterField()->setFocus();
    QTest::qWaitFor([&] { return header.filterField()->hasFocus(); }, 2000);
    EXPECT_TRUE(m.isEditingFilter());
    EXPECT_FALSE(header.clearButton()->isVisible());
    QTest::keyClicks(header.filterField(), "co");
    EXPECT_EQ(m.filterText(), "co");
    EXPECT_TRUE(header.clearButton()->isVisible());
    QTest::keyClick(header.filterField(), Qt::Key_Escape);
    EXPECT_EQ(m.filterText(), "");
    EXPECT_TRUE(header.filterField()->hasFocus());
    EXPECT_FALSE(header.clearButton()->isVisible());
    QTest::keyClick(header.filterField(), Qt::Key_Escape);
    EXPECT_EQ(m.filterText(), "");
    header.filterField()->clearFocus();
    EXPECT_FALSE(m.isEditingFilter());

    // The sort menu only in the grid; choosing Name sorts forward by name.
    m.setLayout(ApplicationsLayout::list);
    header.refresh({});
    EXPECT_FALSE(header.sortButton()->isVisibleTo(&header));
    header.gridButton()->click();
    EXPECT_EQ(m.layout(), ApplicationsLayout::grid);
    header.refresh({});
    EXPECT_TRUE(header.sortButton()->isVisibleTo(&header));
    EXPECT_TRUE(header.gridButton()->isChecked() && !header.listButton()->isChecked());
    for (QAction* action : header.sortButton()->menu()->actions())
        if (action->text() == "Name") action->trigger();
    EXPECT_EQ(m.sortOrder(), (std::vector<AppSortComparator>{{Key::name, true}}));
    EXPECT_EQ(header.listButton()->toolTip(), "View as List");
    EXPECT_EQ(header.refreshButton()->toolTip(), "Find apps again");

    // Narrower: the controls go under the title, then the field gives way,
    // then the scope and sort menus show their symbols alone; down to the
    // narrowest canvas column nothing is cut.
    EXPECT_TRUE(header.isWide());
    EXPECT_FALSE(header.isCompact());
    struct Narrow {
        int width;
        bool compact;
        bool fieldShrunk;
    };
    for (const Narrow row : {Narrow{700, false, false}, Narrow{500, false, true}, Narrow{420, true, false}}) {
        header.resize(row.width, 160);
        QCoreApplication::processEvents();
        EXPECT_FALSE(header.isWide()) << row.width;
        EXPECT_EQ(header.isCompact(), row.compact) << row.width;
        EXPECT_EQ(header.filterFrame()->width() < 220, row.fieldShrunk) << row.width;
        EXPECT_GE(header.filterFrame()->width(), 150) << row.width;
        for (QWidget* control : std::initializer_list<QWidget*>{header.filterFrame(), header.scopeButton(),
                                                                header.sortButton(), header.gridButton(),
                                                                header.refreshButton()}) {
            const QRect placed(control->mapTo(&header, QPoint(0, 0)), control->size());
            EXPECT_LE(placed.right(), row.width - 20) << row.width << " " << control->objectName().toStdString();
            EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->objectName().toStdString();
        }
    }
    EXPECT_EQ(header.scopeButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(header.scopeButton()->toolTip(), "Choose which apps to show");
    EXPECT_EQ(header.scopeButton()->accessibleName(), "All Apps");
    // Wide again: labels back, the field at its width.
    header.resize(1000, 120);
    QCoreApplication::processEvents();
    EXPECT_TRUE(header.isWide());
    EXPECT_EQ(header.scopeButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(header.filterFrame()->width(), 220);
}

TEST_F(AppsViewsTest, TheFiltersPopoverWritesTheModel)
{
    ApplicationsViewModel& model = h.load({appRecord("/opt/a", "a", 10)});
    ApplicationsFiltersPopoverView popover(model);
    popover.show();
    EXPECT_EQ(popover.valueLabel()->text(), "Any");
    EXPECT_EQ(popover.slider()->accessibleValueText(), "Any size");
    EXPECT_FALSE(popover.clearSection()->isVisible());
    struct Row {
        double proposed;
        double stored;
        QString value;
        QString accessible;
    };
    const QString ge = q("\u2265 ");
    for (const Row& row : {Row{3, 3, ge + "3 GB", "3 GB or larger"}, Row{3.5, 3.5, ge + "3.5 GB", "3.5 GB or larger"},
                           Row{1.25, 1.5, ge + "1.5 GB", "1.5 GB or larger"}, Row{1.2, 1, ge + "1 GB", "1 GB or larger"},
                           Row{10, 10, ge + "10 GB", "10 GB or larger"}}) {
        popover.chooseMinimumSize(row.proposed);
        EXPECT_EQ(model.minimumSizeGB(), row.stored) << row.proposed;
        EXPECT_EQ(popover.valueLabel()->text(), row.value);
        EXPECT_EQ(popover.slider()->accessibleValueText(), row.accessible);
    }
    EXPECT_TRUE(popover.clearSection()->isVisible());
    popover.clearButton()->click();
    EXPECT_EQ(model.minimumSizeGB(), 0);
    EXPECT_FALSE(popover.clearSection()->isVisible());
    // The toggle alone makes Clear Filters appear; pressing it turns it off.
    popover.notOpenedToggle()->click();
    EXPECT_TRUE(model.notOpenedRecentlyOnly());
    EXPECT_TRUE(popover.clearSection()->isVisible());
    popover.clearButton()->click();
    EXPECT_FALSE(model.notOpenedRecentlyOnly());
    EXPECT_FALSE(popover.notOpenedToggle()->isChecked());
    EXPECT_EQ(model.minimumSizeGB(), 0);
    EXPECT_FALSE(popover.clearSection()->isVisible());
}

// --- the grid ---------------------------------------------------------------------------------

TEST_F(AppsViewsTest, TheGridColumnsFollowTheWidth)
{
    struct Row {
        double width;
        int columns;
        double cardWidth;
    };
    // 136 to 190 wide, 12 apart, 14 of padding.
    for (const Row row : {Row{100, 1, 136}, Row{164, 1, 136}, Row{312, 2, 136}, Row{400, 2, 180}, Row{460, 3, 136},
                          Row{1240, 8, 141}, Row{2000, 13, 140.6154}}) {
        const AppsGridGeometry g = AppsGridGeometry::make(row.width, 20, 150);
        EXPECT_EQ(g.columns, row.columns) << row.width;
        EXPECT_NEAR(g.cardWidth, row.cardWidth, 0.0001) << row.width;
        EXPECT_LE(g.cardWidth, 190);
    }
    const AppsGridGeometry g = AppsGridGeometry::make(460, 7, 150);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.cardAt(g.cardRect(4).center(), 7), 4);
    // Between two cards, and past the last one, is empty space.
    EXPECT_EQ(g.cardAt(QPointF(g.cardRect(0).right() + 6, g.cardRect(0).center().y()), 7), std::nullopt);
    EXPECT_EQ(g.cardAt(g.cardRect(8).center(), 7), std::nullopt);
    EXPECT_EQ(g.visibleRange(0, 160, 7), (std::pair<int, int>{0, 3}));
    EXPECT_EQ(g.visibleRange(180, 330, 7), (std::pair<int, int>{3, 6}));
}

TEST_F(AppsViewsTest, TheGridHoverEasesInAndOut)
{
    ApplicationsViewModel& model =
        h.load({appRecord("/opt/a", "Alpha", 400), appRecord("/opt/b", "Beta", 300), appRecord("/opt/c", "Gamma", 200)});
    ApplicationsGrid grid(model, recorded.actions());
    grid.resize(700, 400);
    grid.show();
    grid.setApps(model.visibleApps());
    QWidget* viewport = grid.viewport();
    const auto at = [&](int index) { return grid.cardRectInView(index).center().toPoint() + QPoint(0, 20); };
    // A point of the card's own fill, away from its icon, texts and border.
    const auto fillOf = [&](int index) {
        const QPoint point = grid.cardRectInView(index).topLeft().toPoint() + QPoint(6, 40);
        return viewport->grab().toImage().pixelColor(point * viewport->devicePixelRatioF()).lightness();
    };
    const int plain = fillOf(0);

    // Under Reduce Motion the look changes at once.
    QTest::mouseMove(viewport, at(0));
    EXPECT_EQ(grid.hoverAmount(0), 1.0);
    EXPECT_GT(fillOf(0), plain);
    QTest::mouseMove(viewport, at(1));
    EXPECT_EQ(grid.hoverAmount(0), 0.0);
    EXPECT_EQ(grid.hoverAmount(1), 1.0);
    EXPECT_EQ(fillOf(0), plain);

    // Otherwise it eases over a moment: the card entered starts from its
    // plain look, the card left fades back, and both settle.
    Motion::setReduceMotion(false);
    QTest::mouseMove(viewport, at(2));
    EXPECT_LT(grid.hoverAmount(2), 1.0);
    EXPECT_GT(grid.hoverAmount(1), 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.hoverAmount(2) == 1.0 && grid.hoverAmount(1) == 0.0; }, 10000));
    EXPECT_EQ(fillOf(1), plain);
    EXPECT_GT(fillOf(2), plain);
    // A selected card keeps the selected look whatever the hover.
    model.setSelection({"/opt/c"});
    const int selected = fillOf(2);
    QTest::mouseMove(viewport, at(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.hoverAmount(2) == 0.0; }, 10000));
    EXPECT_EQ(fillOf(2), selected);
}

TEST_F(AppsViewsTest, TheGridClicksKeysMenuAndDrag)
{
    const std::string self = "/opt/Brackwyn";
    ApplicationsViewModel& model =
        h.load({appRecord("/opt/a", "Alpha", 400), appRecord("/opt/b", "Beta", 300), appRecord("/opt/c", "Gamma", 200),
                appRecord(self, "Brackwyn", 100, Protection::thisApp), appRecord("/opt/m", "Measuring")});
    recorded.running = {"/opt/m"};
    ApplicationsGrid grid(model, recorded.actions());
    grid.resize(700, 500);
    grid.show();
    grid.setApps(model.visibleApps());
    QWidget* viewport = grid.viewport();
    const auto at = [&](int index) { return grid.cardRectInView(index).center().toPoint() + QPoint(0, 20); };

    // Plain, Ctrl, Shift clicks.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(0));
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/a"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, at(1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, at(2));
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/a", "/opt/b", "/opt/c"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, at(2));
    EXPECT_EQ(model.selection().size(), 2u);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at(1));
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/b"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, at(1));
    EXPECT_TRUE(model.selection().empty());

    // A double click selects alone and previews; a third click is plain.
    model.setSelection({"/opt/a", "/opt/b"});
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(2));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(2));
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/c"}));
    EXPECT_EQ(std::count(recorded.log.begin(), recorded.log.end(), "quickLook:/opt/c"), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(2));
    EXPECT_EQ(std::count(recorded.log.begin(), recorded.log.end(), "quickLook:/opt/c"), 1);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/c"}));

    // Space previews the first selected app in inventory order; with none
    // it is not the grid's.
    model.setSelection({"/opt/c", "/opt/a"});
    recorded.log.clear();
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"quickLook:/opt/a"}));
    model.setSelection({});
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(&grid, &space);
    EXPECT_FALSE(space.isAccepted());

    // Exactly Ctrl+A selects what is shown, dropping a hidden app.
    model.setFilterText("a");  // Alpha, Beta, Gamma, Brackwyn, Measuring all hold an "a"
    model.setSelection({"/opt/zzz-hidden"});
    QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QCoreApplication::sendEvent(&grid, &all);
    EXPECT_TRUE(all.isAccepted());
    EXPECT_EQ(model.selection().size(), 5u);
    EXPECT_FALSE(model.selection().contains("/opt/zzz-hidden"));
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                                                  Qt::KeyboardModifiers(Qt::NoModifier)}) {
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, modifiers, "a");
        QCoreApplication::sendEvent(&grid, &other);
        EXPECT_FALSE(other.isAccepted());
    }

    // A right press on a selected card keeps the selection, the menu's
    // apps; on another card it selects that card alone, the menu's app.
    model.setSelection({"/opt/a", "/opt/b"});
    QTest::mousePress(viewport, Qt::RightButton, {}, at(1));
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/a", "/opt/b"}));
    EXPECT_EQ(pathsOf(grid.menuApps(1)), (std::vector<std::string>{"/opt/a", "/opt/b"}));
    QTest::mousePress(viewport, Qt::RightButton, {}, at(2));
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/c"}));
    EXPECT_EQ(pathsOf(grid.menuApps(2)), (std::vector<std::string>{"/opt/c"}));

    // Dragging one of three selected cards carries that card only.
    model.setSelection({"/opt/a", "/opt/b", "/opt/c"});
    std::vector<std::optional<DragToken>> carried;
    grid.dragSource()->setExec([&](std::unique_ptr<QMimeData> data, const QPixmap&, QPoint) {
        carried.push_back(tokenOf(data.get()));
        return Qt::CopyAction;
    });
    grid.dragSource()->press(at(1));
    EXPECT_FALSE(grid.dragSource()->move(at(1) + QPointF(2, 0)));
    EXPECT_TRUE(grid.dragSource()->move(at(1) + QPointF(0, 4)));
    grid.dragSource()->release();
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.front(), DragToken::node("/opt/b"));

    // A click between cards clears the selection.
    const QRectF first = grid.cardRectInView(0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(static_cast<int>(first.right()) + 6, static_cast<int>(first.center().y())));
    EXPECT_TRUE(model.selection().empty());

    // One accessible element per card in view.
    model.setSelection({"/opt/b"});
    QAccessibleInterface* gridElement = QAccessible::queryAccessibleInterface(grid.viewport());
    ASSERT_NE(gridElement, nullptr);
    EXPECT_EQ(gridElement->childCount(), 5);
    QAccessibleInterface* card = gridElement->child(1);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(QAccessible::Name), "Beta, 300 bytes");
    EXPECT_EQ(card->text(QAccessible::Description), "") << "no identifier read out";
    EXPECT_TRUE(card->state().selected);
    EXPECT_FALSE(gridElement->child(0)->state().selected);
    // A card's Collector box: heard ticked while the app is staged.
    recorded.staged = {"/opt/b"};
    EXPECT_TRUE(card->state().checkable);
    EXPECT_TRUE(card->state().checked);
    EXPECT_FALSE(gridElement->child(0)->state().checked);
    recorded.staged.clear();
    EXPECT_FALSE(card->state().checked);
    // The grid has the keyboard; its list of cards does not report it too.
    QApplication::setActiveWindow(&grid);
    grid.setFocus(Qt::OtherFocusReason);
    if (grid.hasFocus()) EXPECT_FALSE(gridElement->state().focused);
    EXPECT_EQ(gridElement->child(4)->text(QAccessible::Name), "Measuring, open");

    // The cards' labels: the lock, no size while measuring.
    EXPECT_EQ(ApplicationsGrid::cardLabel(*model.app("/opt/m"), true), "Measuring, open");
    EXPECT_EQ(ApplicationsGrid::cardLabel(*model.app(self), false), "Brackwyn, 100 bytes, can't be uninstalled");
}

// --- the selection bar ----------------------------------------------------------------------

TEST_F(AppsViewsTest, TheSelectionBarTitlesAndItsNarrowForm)
{
    const InstalledApp running = appRecord("/opt/Tool", "Tool");
    recorded.running = {running.path};
    auto b = ApplicationsSelectionBar::buttons({running}, recorded.actions());
    EXPECT_EQ(ApplicationsSelectionBar::summaryText({running}), q("1 app selected \u00B7 0 bytes"));
    EXPECT_TRUE(b.showsQuit);
    EXPECT_EQ(b.quitTitle, "Quit");
    EXPECT_FALSE(b.stageEnabled);
    EXPECT_EQ(b.stageTitle, "Add to Collector");
    EXPECT_TRUE(b.uninstallEnabled);
    EXPECT_EQ(b.uninstallTitle, "Uninstall" + ellipsis);
    EXPECT_EQ(b.uninstallHelp, "Move to the Trash (Ctrl+Backspace)");

    const InstalledApp files = appRecord("/usr/share/files", "Files", 1, Protection::system);
    const InstalledApp shell = appRecord("/usr/share/shell", "Shell", 1, Protection::system);
    b = ApplicationsSelectionBar::buttons({files, shell}, recorded.actions());
    EXPECT_FALSE(b.showsQuit || b.stageEnabled || b.uninstallEnabled);
    EXPECT_EQ(b.uninstallHelp, q("\u201CFiles\u201D is part of the system and can't be removed."));
    EXPECT_EQ(ApplicationsSelectionBar::summaryText({files, shell}), q("2 apps selected \u00B7 2 bytes"));

    // The bar's Uninstall… too, for an app installed for all users.
    InstalledApp shared = appRecord("/opt/Shared", "Shared", 10);
    shared.needsAdmin = true;
    b = ApplicationsSelectionBar::buttons({shared}, recorded.actions());
    EXPECT_FALSE(b.uninstallEnabled || b.stageEnabled);
    EXPECT_EQ(b.uninstallHelp,
              q("\u201CShared\u201D was installed for all users, so only an administrator can remove it."));

    const InstalledApp self = appRecord("/opt/Brackwyn", "Brackwyn", 1, Protection::thisApp);
    recorded.running = {self.path};
    EXPECT_FALSE(ApplicationsSelectionBar::buttons({self}, recorded.actions()).showsQuit);

    const InstalledApp a = appRecord("/opt/a", "a", 10);
    const InstalledApp c = appRecord("/opt/c", "c", 20);
    recorded.staged = {a.path, c.path};
    b = ApplicationsSelectionBar::buttons({a, c}, recorded.actions());
    EXPECT_TRUE(b.stageRemoves);
    EXPECT_EQ(b.stageTitle, "Remove from Collector");
    EXPECT_EQ(b.uninstallTitle, "Uninstall 2 Apps" + ellipsis);
    recorded.staged = {a.path};
    EXPECT_EQ(ApplicationsSelectionBar::buttons({a, c}, recorded.actions()).stageTitle, "Add to Collector");

    // The widget: a click acts on the apps as they are; narrowed, icons only.
    ApplicationsSelectionBar bar({a, c, files}, recorded.actions());
    bar.resize(900, 44);
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.rowIndex(), 0);
    bar.stageButton(0)->click();
    EXPECT_EQ(last(recorded.log), "stage:/opt/a,/opt/c");
    bar.uninstallButton(0)->click();
    EXPECT_EQ(last(recorded.log), "uninstall:/opt/a,/opt/c");
    bar.resize(330, 44);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.rowIndex(), 1);
    EXPECT_EQ(bar.uninstallButton(1)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(bar.uninstallButton(1)->toolTip(), bar.uninstallButton(0)->toolTip());
}

// --- the screen -----------------------------------------------------------------------------

TEST_F(AppsViewsTest, TheScreenStatesBannersAndBar)
{
    ApplicationsViewModel& model = h.make();
    ApplicationsView::Environment environment;
    environment.scheduler = &h.scheduler;
    ApplicationsView view(model, recorded.actions(), environment);
    view.resize(1000, 700);
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::findingApps);

    // Shown: the appearance loads, here nothing.
    h.provider->next = {};
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() == ApplicationsPhase::loaded; }, 10'000));
    EXPECT_TRUE(view.monitor().isStarted());
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::noApps);
    ASSERT_NE(view.placeholder(), nullptr);
    EXPECT_EQ(view.placeholder()->titleLabel()->text(), "No Apps Found");
    EXPECT_EQ(view.placeholder()->actionButton(), nullptr);

    h.provider->next = {appRecord("/opt/small", "Small", 1'000), appRecord("/opt/m", "Measuring")};
    model.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.apps().size() == 2u; }, 10'000));
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::list);
    EXPECT_EQ(view.table()->tableModel()->rowCount(), 2);

    // A size filter with some apps still measuring, then measured.
    model.setScope(ApplicationsScope::removable);
    model.setFilterText({});
    model.setMinimumSizeGB(1);
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::noMatchingFilters);
    EXPECT_EQ(view.placeholder()->descriptionLabel()->text(), "Some apps are still being measured.");
    model.applyMeasurement("/opt/m", Measurement{2'000, 1});
    view.refreshNow();
    EXPECT_EQ(view.placeholder()->descriptionLabel()->text(),
              "Try a smaller minimum size, or turn off \"Not opened in the last 3 months\".");
    // With text typed, the search placeholder names it.
    model.setFilterText("zz");
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::noResults);
    EXPECT_EQ(view.placeholder()->titleLabel()->text(), q("No Results for \u201Czz\u201D"));
    EXPECT_EQ(view.placeholder()->descriptionLabel()->text(), "Check the spelling or try a new search.");
    // Clear Filters keeps the scope and the text.
    model.setFilterText({});
    view.refreshNow();
    ASSERT_NE(view.placeholder()->actionButton(), nullptr);
    view.placeholder()->actionButton()->click();
    EXPECT_EQ(model.minimumSizeGB(), 0);
    EXPECT_EQ(model.scope(), ApplicationsScope::removable);
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::list);
    // No filter, a scope that leaves nothing: the search placeholder,
    // without text.
    model.setScope(ApplicationsScope::running);
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::noResults);
    EXPECT_EQ(view.placeholder()->titleLabel()->text(), "No Results");
    model.setScope(ApplicationsScope::all);

    // Both banners, the notice first; dismissing it cancels its timer.
    model.showNotice("Something happened.", 6s);
    ASSERT_NE(view.noticeBanner(), nullptr);
    EXPECT_EQ(view.noticeBanner()->messageLabel()->text(), "Something happened.");
    EXPECT_EQ(view.noticeBanner()->actionButton(), nullptr);
    PurgeSummary summary;
    summary.permissionHints = {PermissionHint::appManagement};
    model.didFinishUninstall(summary);
    ASSERT_NE(view.permissionBanner(), nullptr);
    EXPECT_EQ(view.permissionBanner()->messageLabel()->text(),
              ApplicationsView::permissionMessage(PermissionHint::appManagement));
    EXPECT_TRUE(view.permissionBanner()->messageLabel()->text().startsWith("An app couldn't be removed"));
    processEvents();
    EXPECT_LT(view.noticeBanner()->y(), view.permissionBanner()->y());
    // A sentence without a button: nothing here grants the permission.
    EXPECT_EQ(view.permissionBanner()->actionButton(), nullptr);
    EXPECT_TRUE(model.missingPermission());
    view.noticeBanner()->dismissButton()->click();
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.hasNoticeTimer());
    view.permissionBanner()->dismissButton()->click();
    EXPECT_FALSE(model.missingPermission());
    processEvents();
    EXPECT_EQ(view.noticeBanner(), nullptr);
    EXPECT_EQ(view.permissionBanner(), nullptr);
    for (const PermissionHint hint : {PermissionHint::fullDiskAccess, PermissionHint::automation})
        EXPECT_FALSE(ApplicationsView::permissionMessage(hint).contains("macOS"));

    // The selection bar comes with a selection and goes with it; the
    // layout switch keeps the selection.
    EXPECT_EQ(view.selectionBar(), nullptr);
    model.setSelection({"/opt/small"});
    ASSERT_NE(view.selectionBar(), nullptr);
    EXPECT_EQ(view.selectionBar()->summaryLabel()->text(), q("1 app selected \u00B7 1 KB"));
    model.setLayout(ApplicationsLayout::grid);
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), ApplicationsView::Content::grid);
    EXPECT_EQ(view.grid()->apps().size(), 2u);
    EXPECT_EQ(model.selection(), (std::set<std::string>{"/opt/small"}));
    model.setSelection({});
    EXPECT_EQ(view.selectionBar(), nullptr);

    // Hidden: the monitor stops.
    view.hide();
    EXPECT_FALSE(view.monitor().isStarted());
}
