/*
 * Exercises the app's menu commands from the bare command table up to key presses in a real
 * window, using GoogleTest and Qt Test. The fakes stand in for the explorer, the applications list
 * and the search window; a test hands pointers to them to FocusedValues through publish(), and the
 * commands find their targets there. BrackwynCommands::state() reads the targets afresh on each
 * call, so a test can change a fake's fields and ask again at once. The QActions of MainMenus hold
 * their own enabled state and text, so after a direct change to a fake they need notifyChanged()
 * or another publish(). What a command did is then read from the fake's recorded calls or its
 * changed fields.
 */
#include "app/Commands.h"
#include "app/MainMenus.h"
#include "ui/sheets/ScanNowButton.h"
#include "ui/nodes/NodeContextMenu.h"
#include "platform/UserDefaults.h"
#include "shell/NetworkPathMonitor.h"
#include "shell/UpdateManager.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace brackwyn;

namespace {

// The explorer as the menus see it, with every call written down.
struct FakeExplorer final : ExplorerCommandTarget {
    // Tests write these fields directly to set a scene. Nothing is announced when they do, so code
    // that keeps a copy of the state has to be told separately.
    std::optional<DiskNode> selected;
    bool applications = false;
    VisualizationMode mode = VisualizationMode::treemap;
    bool sidebar = true, inspector = false, collector = false;
    // The index is zero-based, so the last of three entries is index 2 with count 3. These
    // defaults describe a fresh window with a single entry, where neither Back nor Forward has
    // anywhere to go.
    int index = 0, count = 1;
    // Ordered from the root down, with the folder being shown last. The single default entry
    // therefore means the root itself, which has no enclosing folder.
    std::vector<DiskNode> crumbs{DiskNode::item("/", "File System")};
    bool infoTab = false;
    // Holds one line per recorded call, oldest first, with the argument appended where a test
    // needs to tell calls apart. Tests compare the whole list or just its last entry, so a new
    // entry or a changed wording breaks them.
    std::vector<std::string> calls;

    std::optional<DiskNode> selectedNode() const override { return selected; }
    void setSelectedNode(std::optional<DiskNode> node) override
    {
        calls.push_back("setSelectedNode");
        selected = std::move(node);
    }
    bool isShowingApplications() const override { return applications; }
    VisualizationMode visualizationMode() const override { return mode; }
    void setVisualizationMode(VisualizationMode m) override
    {
        calls.push_back("setVisualizationMode " + std::string(rawValue(m)));
        mode = m;
    }
    bool isSidebarVisible() const override { return sidebar; }
    // The three pane setters and showInfoTab() change their field without adding to calls. Tests
    // that expect an empty or exact call list can therefore toggle panes in between without
    // disturbing it.
    void setSidebarVisible(bool v) override { sidebar = v; }
    bool isInspectorVisible() const override { return inspector; }
    void setInspectorVisible(bool v) override { inspector = v; }
    bool isCollectorVisible() const override { return collector; }
    void setCollectorVisible(bool v) override { collector = v; }
    void showInfoTab() override { infoTab = true; }
    int historyIndex() const override { return index; }
    int historyCount() const override { return count; }
    std::vector<DiskNode> breadcrumbNodes() const override { return crumbs; }
    void chooseFolderToScan() override { calls.push_back("chooseFolderToScan"); }
    void openLocation(const ScanLocation& location) override
    {
        // The home location is named apart from the others because Scan Home has to be told from
        // opening some other place.
        calls.push_back(location.kind() == ScanLocation::Case::home ? "openLocation home" : "openLocation");
    }
    void startThisMacScan() override { calls.push_back("startThisMacScan"); }
    void goBack() override { calls.push_back("goBack"); }
    void goForward() override { calls.push_back("goForward"); }
    void open(const DiskNode& node) override { calls.push_back("open " + std::string(node.path())); }
    void quickLook(const DiskNode& node) override { calls.push_back("quickLook " + std::string(node.path())); }
    void showApplications() override { calls.push_back("showApplications"); }
    void showMap() override
    {
        // The flag is cleared as well as the call recorded, so that a command which first returns
        // to the map and then looks at the state again finds the map showing.
        calls.push_back("showMap");
        applications = false;
    }
};

struct FakeApplications final : ApplicationsCommandTarget {
    std::vector<InstalledApp> selected;
    bool editingFilter = false;
    // One inner list per request, so a test can tell a single request for three apps from three
    // requests for one app each.
    std::vector<std::vector<InstalledApp>> requests;
    std::vector<InstalledApp> selectedApps() const override { return selected; }
    bool isEditingFilter() const override { return editingFilter; }
    void requestUninstall(const std::vector<InstalledApp>& apps) override { requests.push_back(apps); }
};

struct FakeFinder final : FinderCommandTarget {
    FinderSearchScope current = FinderSearchScope::thisMac;
    std::optional<DiskNode> result;
    FinderSearchScope scope() const override { return current; }
    void setScope(FinderSearchScope s) override { current = s; }
    std::optional<DiskNode> selectedFileNode() const override { return result; }
};

// Builds an app whose path is /opt/ followed by its name; app("Editor") gives /opt/Editor, which
// the Quick Look test expects to see again in the recorded call. Protection defaults to none,
// which makes the app count as removable in the uninstall titles.
InstalledApp app(std::string name, InstalledApp::Protection protection = InstalledApp::Protection::none)
{
    InstalledApp a;
    a.path = "/opt/" + name;
    a.name = name;
    a.protection = protection;
    return a;
}

MenuItemState state(Command command, const FocusedValues& focused) { return BrackwynCommands::state(command, focused); }

}  // namespace

// Pins each command's key to a literal, so changing a shortcut means changing this table too. The
// key text is added to the failure message because the loop would otherwise not say which row
// failed.
TEST(BrackwynCommands, KeysInLinuxForm)
{
    const std::vector<std::pair<Command, QKeySequence>> keys{
        {Command::scanFolder, QKeySequence("Ctrl+O")},
        {Command::scanHome, QKeySequence("Ctrl+Shift+H")},
        {Command::scanNow, QKeySequence("Ctrl+R")},
        {Command::rescanEverything, QKeySequence("Ctrl+Shift+R")},
        {Command::getInfo, QKeySequence("Ctrl+I")},
        {Command::uninstall, QKeySequence("Ctrl+Backspace")},
        {Command::quickLook, QKeySequence("Ctrl+Y")},
        {Command::viewTreemap, QKeySequence("Ctrl+1")},
        {Command::viewList, QKeySequence("Ctrl+2")},
        {Command::viewSunburst, QKeySequence("Ctrl+3")},
        {Command::toggleSidebar, QKeySequence("Ctrl+Alt+S")},
        {Command::toggleInspector, QKeySequence("Ctrl+Alt+I")},
        {Command::toggleCollector, QKeySequence("Ctrl+Alt+C")},
        {Command::back, QKeySequence("Ctrl+[")},
        {Command::forward, QKeySequence("Ctrl+]")},
        {Command::enclosingFolder, QKeySequence("Ctrl+Up")},
        {Command::nextSearchScope, QKeySequence("Ctrl+Shift+S")},
        {Command::applications, QKeySequence("Ctrl+Shift+A")},
    };
    for (const auto& [command, key] : keys) {
        EXPECT_EQ(BrackwynCommands::key(command), key) << key.toString(QKeySequence::NativeText).toStdString();
        // The Super key belongs to the desktop.
        EXPECT_FALSE(BrackwynCommands::key(command)[0].keyboardModifiers() & Qt::MetaModifier)
            << key.toString(QKeySequence::NativeText).toStdString();
    }
}

// Nothing is ever published here, so commands meet null targets. The scan items must stay enabled
// and tolerate being performed in that state, while everything that needs a model is off.
TEST(BrackwynCommands, WithoutModelsOnlyTheScanItemsAreEnabled)
{
    FocusedValues focused;
    for (const Command always : {Command::scanFolder, Command::scanHome, Command::scanNow, Command::rescanEverything}) {
        EXPECT_TRUE(state(always, focused).enabled);
        BrackwynCommands::perform(always, focused);  // does nothing, and does not fail
    }
    for (const Command disabled :
         {Command::getInfo, Command::uninstall, Command::quickLook, Command::viewTreemap, Command::viewList,
          Command::viewSunburst, Command::toggleSidebar, Command::toggleInspector, Command::toggleCollector,
          Command::back, Command::forward, Command::enclosingFolder, Command::nextSearchScope, Command::applications})
        EXPECT_FALSE(state(disabled, focused).enabled) << static_cast<int>(disabled);
    // Titles have fallbacks for when there is no model: the sidebar counts as shown, the inspector
    // and collector as hidden, and the treemap as the current mode. The uninstall title carries no
    // number and the scope item names no scope.
    EXPECT_EQ(state(Command::scanFolder, focused).title, "Scan Folder\u2026");
    EXPECT_EQ(state(Command::toggleSidebar, focused).title, "Hide Sidebar");
    EXPECT_EQ(state(Command::toggleInspector, focused).title, "Show Inspector");
    EXPECT_EQ(state(Command::toggleCollector, focused).title, "Show Collector");
    EXPECT_EQ(state(Command::uninstall, focused).title, "Uninstall\u2026");
    EXPECT_EQ(state(Command::nextSearchScope, focused).title, "Next Search Scope");
    EXPECT_EQ(state(Command::viewTreemap, focused).checked, true);
    EXPECT_EQ(state(Command::viewList, focused).title, "List");
}

TEST(BrackwynCommands, FollowTheExplorersState)
{
    FakeExplorer explorer;
    FocusedValues focused;
    // The arguments are the explorer, the applications list and the search window, in that order,
    // and each may be null. The fake is declared before FocusedValues, so it is destroyed after it
    // and the stored pointer stays valid throughout.
    focused.publish(&explorer, nullptr, nullptr);
    focused.setHasApplicationsScreen(true);

    // One history entry, at the root, nothing selected.
    EXPECT_FALSE(state(Command::back, focused).enabled);
    EXPECT_FALSE(state(Command::forward, focused).enabled);
    EXPECT_FALSE(state(Command::enclosingFolder, focused).enabled);
    EXPECT_FALSE(state(Command::getInfo, focused).enabled);
    EXPECT_TRUE(state(Command::applications, focused).enabled);

    // At the last of three entries, two folders deep, something selected.
    explorer.count = 3;
    // Index 2 of 3 has entries before it and none after, so Back is on and Forward is off. No
    // notifyChanged() is needed, since state() looks at the fake on each call.
    explorer.index = 2;
    explorer.crumbs = {DiskNode::item("/", "File System"), DiskNode::item("/home", "home"),
                       DiskNode::item("/home/ann", "ann")};
    explorer.selected = DiskNode::item("/home/ann/big.iso", "big.iso");
    EXPECT_TRUE(state(Command::back, focused).enabled);
    EXPECT_FALSE(state(Command::forward, focused).enabled);
    EXPECT_TRUE(state(Command::enclosingFolder, focused).enabled);
    // The target is the crumb before the last one: /, /home, /home/ann gives /home. The selection
    // plays no part; its own parent would have been /home/ann.
    BrackwynCommands::perform(Command::enclosingFolder, focused);
    EXPECT_EQ(explorer.calls.back(), "open /home");

    // Get Info shows the inspector on its Info tab, the selection kept.
    BrackwynCommands::perform(Command::getInfo, focused);
    EXPECT_TRUE(explorer.inspector);
    EXPECT_TRUE(explorer.infoTab);
    EXPECT_EQ(explorer.selected->path(), "/home/ann/big.iso");

    // Pane toggles flip their titles.
    BrackwynCommands::perform(Command::toggleSidebar, focused);
    // The sidebar started out shown, so one toggle hides it and the title now offers to show it.
    // The inspector was opened by Get Info above and not by its own toggle, and its title follows
    // all the same.
    EXPECT_EQ(state(Command::toggleSidebar, focused).title, "Show Sidebar");
    EXPECT_EQ(state(Command::toggleInspector, focused).title, "Hide Inspector");
    BrackwynCommands::perform(Command::toggleCollector, focused);
    EXPECT_EQ(state(Command::toggleCollector, focused).title, "Hide Collector");

    // Choosing the mode already shown changes nothing.
    explorer.mode = VisualizationMode::list;
    // The list still holds "open /home" from the step above, which would make the emptiness check
    // fail.
    explorer.calls.clear();
    BrackwynCommands::perform(Command::viewList, focused);
    EXPECT_TRUE(explorer.calls.empty());
    BrackwynCommands::perform(Command::viewSunburst, focused);
    EXPECT_EQ(explorer.calls, std::vector<std::string>{"setVisualizationMode sunburst"});
    EXPECT_EQ(state(Command::viewSunburst, focused).checked, true);
    EXPECT_EQ(state(Command::viewList, focused).checked, false);

    // On the Applications screen the navigation rests; a chart mode leads
    // back to the map in that mode, the mode shown already included.
    explorer.applications = true;
    // The fake still has index 2 and three crumbs, which enabled both commands a moment ago, so
    // the screen alone turns them off. Forward is left out because it was off already at the last
    // entry and would prove nothing.
    for (const Command off : {Command::back, Command::enclosingFolder})
        EXPECT_FALSE(state(off, focused).enabled) << static_cast<int>(off);
    EXPECT_TRUE(state(Command::applications, focused).enabled);
    for (const Command mode : {Command::viewTreemap, Command::viewList, Command::viewSunburst})
        EXPECT_TRUE(state(mode, focused).enabled) << static_cast<int>(mode);
    explorer.calls.clear();
    BrackwynCommands::perform(Command::viewList, focused);
    // The mode was sunburst, so both steps are needed, and their order is part of the check: first
    // back to the map, then the new mode.
    EXPECT_EQ(explorer.calls, (std::vector<std::string>{"showMap", "setVisualizationMode list"}));
    // The fake's showMap() cleared the flag, so it is set again for the second round. The mode is
    // list by now, which leaves showMap() as the sole call.
    explorer.applications = true;
    explorer.calls.clear();
    BrackwynCommands::perform(Command::viewList, focused);
    EXPECT_EQ(explorer.calls, std::vector<std::string>{"showMap"});
    EXPECT_FALSE(explorer.applications);
    // The scan items bring the window back to the map too.
    explorer.applications = true;
    EXPECT_TRUE(state(Command::scanNow, focused).enabled);
    explorer.calls.clear();
    BrackwynCommands::perform(Command::scanNow, focused);
    BrackwynCommands::perform(Command::rescanEverything, focused);
    BrackwynCommands::perform(Command::scanHome, focused);
    BrackwynCommands::perform(Command::scanFolder, focused);
    // Scan Now and Rescan Everything reach the explorer as the same call. No showMap() is
    // recorded, so these commands leave the way back to the map to the explorer's own scan
    // methods.
    EXPECT_EQ(explorer.calls, (std::vector<std::string>{"startThisMacScan", "startThisMacScan", "openLocation home",
                                                        "chooseFolderToScan"}));

    // Without an Applications screen to show, the item rests.
    focused.setHasApplicationsScreen(false);
    EXPECT_FALSE(state(Command::applications, focused).enabled);
}

TEST(BrackwynCommands, UninstallTitlesAndEnablement)
{
    FakeExplorer explorer;
    FakeApplications applications;
    FocusedValues focused;
    // The explorer's applications flag stays false in this test, so the enabled cases below show
    // that the published applications target is what counts for Uninstall.
    focused.publish(&explorer, &applications, nullptr);
    using P = InstalledApp::Protection;
    struct Case {
        const char* name;
        std::vector<InstalledApp> selected;
        bool editing;
        const char* title;
        bool enabled;
    };
    // The number in the title counts removable apps, not selected ones: A, Sys and B give 2
    // because Sys is a system app. With one removable app or none the number is dropped, and with
    // none the item is off as well. Focus in the filter field turns the item off but leaves the
    // count in the title; its key, Ctrl+Backspace, deletes a word in a Qt text field.
    const std::vector<Case> cases{
        {"nothing selected", {}, false, "Uninstall\u2026", false},
        {"three with a system app", {app("A"), app("Sys", P::system), app("B")}, false, "Uninstall 2 Apps\u2026", true},
        {"one removable of two", {app("A"), app("Locked", P::protectedLocation)}, false, "Uninstall\u2026", true},
        {"only protected", {app("Self", P::thisApp), app("Sys", P::system)}, false, "Uninstall\u2026", false},
        {"filter has focus", {app("A"), app("B")}, true, "Uninstall 2 Apps\u2026", false},
    };
    for (const Case& c : cases) {
        applications.selected = c.selected;
        applications.editingFilter = c.editing;
        const MenuItemState s = state(Command::uninstall, focused);
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.enabled, c.enabled) << c.name;
    }
    // The whole selection goes to the model, protected apps included.
    applications.selected = {app("A"), app("Sys", P::system), app("B")};
    applications.editingFilter = false;
    BrackwynCommands::perform(Command::uninstall, focused);
    ASSERT_EQ(applications.requests.size(), 1u);
    EXPECT_EQ(applications.requests[0].size(), 3u);
}

TEST(BrackwynCommands, QuickLookPrefersTheSearchResult)
{
    FakeExplorer explorer;
    FakeApplications applications;
    FakeFinder finder;
    FocusedValues focused;
    // A map selection is set on purpose, so that the next check shows it being ignored and not
    // merely absent.
    explorer.selected = DiskNode::item("/home/ann/map-node", "map-node");
    focused.publish(&explorer, &applications, &finder);
    EXPECT_FALSE(state(Command::quickLook, focused).enabled);  // the map's selection plays no part

    applications.selected = {app("Editor")};
    EXPECT_TRUE(state(Command::quickLook, focused).enabled);
    BrackwynCommands::perform(Command::quickLook, focused);
    // The selected app is turned into a node with the app's path and goes through the explorer,
    // which does the previewing for apps and search results alike.
    EXPECT_EQ(explorer.calls.back(), "quickLook /opt/Editor");

    // The app stays selected, so both candidates exist now and the result in the search window has
    // to win.
    finder.result = DiskNode::item("/home/ann/found.txt", "found.txt");
    BrackwynCommands::perform(Command::quickLook, focused);
    EXPECT_EQ(explorer.calls.back(), "quickLook /home/ann/found.txt");
}

TEST(BrackwynCommands, SearchScopeCycles)
{
    FakeFinder finder;
    FocusedValues focused;
    // The search window alone is enough for this command; the explorer is null throughout.
    focused.publish(nullptr, nullptr, &finder);
    // The title names the scope the command would move to, not the current one: the fake starts at
    // thisMac, and the item offers Home. From desktop the order wraps round, so it offers This
    // Computer.
    EXPECT_EQ(state(Command::nextSearchScope, focused).title, "Search Scope: Home");
    finder.current = FinderSearchScope::desktop;
    EXPECT_EQ(state(Command::nextSearchScope, focused).title, "Search Scope: This Computer");
    BrackwynCommands::perform(Command::nextSearchScope, focused);
    EXPECT_EQ(finder.current, FinderSearchScope::thisMac);
    std::vector<FinderSearchScope> walk;
    // Five steps from thisMac pass through each scope once and end at thisMac again, so a scope
    // skipped or visited twice would show up in the list.
    for (int i = 0; i < 5; ++i) {
        BrackwynCommands::perform(Command::nextSearchScope, focused);
        walk.push_back(finder.current);
    }
    EXPECT_EQ(walk, (std::vector<FinderSearchScope>{FinderSearchScope::home, FinderSearchScope::documents,
                                                    FinderSearchScope::downloads, FinderSearchScope::desktop,
                                                    FinderSearchScope::thisMac}));
}

TEST(AppInfoCommands, HelpItemsByTheConfiguredLinks)
{
    using H = AppInfoCommands::HelpItem;
    using Items = std::vector<std::optional<H>>;
    // An empty optional stands for a separator. Copy Version Info needs no link and has a
    // separator before it even when nothing else is listed. The terms and privacy group brings a
    // separator of its own, so terms alone gives separator, terms, separator, copy.
    EXPECT_EQ(AppInfoCommands::helpItems(AppLinks{}), (Items{std::nullopt, H::copyVersionInfo}));
    AppLinks terms;
    terms.terms = QUrl("https://brackwyn.example/terms");
    EXPECT_EQ(AppInfoCommands::helpItems(terms), (Items{std::nullopt, H::terms, std::nullopt, H::copyVersionInfo}));
    AppLinks all;
    all.help = QUrl("https://brackwyn.example/help");
    all.supportEmail = "help@brackwyn.example";
    all.privacyPolicy = QUrl("https://brackwyn.example/privacy");
    all.terms = terms.terms;
    EXPECT_EQ(AppInfoCommands::helpItems(all), (Items{H::help, H::contactSupport, std::nullopt, H::privacyPolicy,
                                                      H::terms, std::nullopt, H::copyVersionInfo}));
}

namespace {

// Returns the visible entries of a menu in order, with "-" for a separator, so a whole menu can be
// compared in one check. An action that exists but is hidden does not appear.
QStringList texts(QMenu* menu)
{
    QStringList out;
    // What the menu shows: a hidden item is not there for the person.
    for (QAction* action : menu->actions())
        if (action->isVisible()) out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// A real window with the real menus, whose outward effects are caught in fields instead of
// reaching the clipboard, the desktop or the running application. The explorer is not published by
// the constructor; a test that needs it does so itself, which keeps the state without a model
// testable.
struct MenuFixture {
    QMainWindow window;
    FocusedValues focused;
    FakeExplorer explorer;
    QStringList copied;
    std::vector<QUrl> opened;
    int quits = 0;
    int abouts = 0;
    MainMenus* menus;

    explicit MenuFixture(AppLinks links = {}, UpdateManager* updates = nullptr)
    {
        MainMenus::Environment environment;
        environment.links = std::move(links);
        // Passed as a function and not as a value, so the menus can ask for the facts at the
        // moment an item is used.
        environment.currentVersion = [] {
            AppVersionInfo v;
            v.version = "1.0";
            v.build = "3";
            v.macOSVersion = "6.1.0";
            v.architecture = "x86-64";
            return v;
        };
        // These callbacks hold a pointer to the fixture, so it must stay in place and outlive any
        // triggering of the menus.
        environment.copyText = [this](const QString& t) { copied << t; };
        environment.open = [this](const QUrl& u) { opened.push_back(u); };
        environment.quit = [this] { ++quits; };
        environment.openAbout = [this] { ++abouts; };
        menus = new MainMenus(window.menuBar(), focused, updates, environment);
        window.setCentralWidget(new QWidget);
        window.resize(1000, 700);
    }
    // Takes the position in the menu bar: 0 is File, 1 View, 2 Go and 3 Help.
    QMenu* menu(int i) const { return window.menuBar()->actions()[i]->menu(); }
};

}  // namespace

TEST(MainMenus, TheMenuBar)
{
    AppLinks links;
    links.supportEmail = "help@brackwyn.example";
    MenuFixture f(links);
    const auto bar = f.window.menuBar()->actions();
    // An assertion and not an expectation, because the lines below index into the bar and must not
    // run if it is shorter.
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&View");
    EXPECT_EQ(bar[2]->text(), "&Go");
    EXPECT_EQ(bar[3]->text(), "&Help");
    // No model is published here, so the titles in these lists are the fallback ones, such as Hide
    // Sidebar and Show Inspector.
    EXPECT_EQ(texts(f.menu(0)), (QStringList{"Scan Folder\u2026", "Scan Home", "Scan Now", "Rescan Everything", "-",
                                             "Get Info", "Uninstall\u2026", "Quick Look", "-", "Settings\u2026", "-",
                                             "Quit"}));
    EXPECT_EQ(texts(f.menu(1)), (QStringList{"Treemap", "List", "Sunburst", "-", "Hide Sidebar", "Show Inspector",
                                             "Show Collector", "-"}));
    EXPECT_EQ(texts(f.menu(2)), (QStringList{"Back", "Forward", "Enclosing Folder", "-", "Next Search Scope", "-",
                                             "Applications"}));
    EXPECT_EQ(texts(f.menu(3)), (QStringList{"Contact Support\u2026", "-", "Copy Version Info", "-", "About Brackwyn"}));

    EXPECT_FALSE(f.menus->settingsAction()->isEnabled());
    EXPECT_EQ(f.menus->settingsAction()->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(f.menus->quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    // The action exists even without an update manager; it is missing from the Help list above
    // because it is hidden, and it is disabled as well.
    EXPECT_FALSE(f.menus->checkForUpdatesAction()->isEnabled());
    f.menus->quitAction()->trigger();
    f.menus->aboutAction()->trigger();
    EXPECT_EQ(f.quits, 1);
    EXPECT_EQ(f.abouts, 1);

    // Help items read the version facts as they are now.
    for (QAction* action : f.menu(3)->actions()) {
        if (action->text() == "Copy Version Info") action->trigger();
        if (action->text() == "Contact Support\u2026") action->trigger();
    }
    // Name, version and build share the first line. The system line puts "Linux" before the value
    // of macOSVersion, so that field carries the kernel version here.
    EXPECT_EQ(f.copied, QStringList{"Brackwyn 1.0 (3)\nLinux 6.1.0\nx86-64"});
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0].scheme(), "mailto");
}

// "Check for Updates…" is in the Help menu only where it can act: not
// without an update manager, and not once the updater has given up for the
// run because the build has no update feed. Before it starts it is there,
// waiting to be able to check.
TEST(MainMenus, CheckForUpdatesIsThereOnlyWhereItCanAct)
{
    // The temporary fixture lives until the end of the full expression, long enough for the action
    // to be asked.
    EXPECT_FALSE(MenuFixture().menus->checkForUpdatesAction()->isVisible());

    brackwyn::testing::TempDir dir;
    // The defaults go to a file in the temporary folder, so the run neither reads nor changes the
    // user's own settings. The folder is declared first and so outlives them.
    platform::UserDefaults defaults(QString::fromStdString(dir.file("defaults.json")));
    // The configuration is passed as an error instead of a value, which is what later makes
    // start() end in the unavailable state. The monitor gets a function that does nothing, so no
    // network change is ever reported through it.
    UpdateManager updates(std::unexpected(UpdaterConfiguration::Problem::missingFeedURL), defaults,
                          std::make_unique<NetworkPathMonitor>([](QObject*, std::function<void(bool)>) {}));
    MenuFixture f({}, &updates);
    QAction* check = f.menus->checkForUpdatesAction();
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(check->isEnabled());
    updates.start();
    // If the updater ended in another state, the checks below would be testing the wrong thing, so
    // the test stops here. The menu has to follow this change by itself, as nothing here notifies
    // it.
    ASSERT_EQ(updates.state().kind, UpdateManager::State::Kind::unavailable);
    EXPECT_FALSE(check->isVisible());
    EXPECT_FALSE(texts(f.menu(3)).contains("Check for Updates\u2026"));
    EXPECT_TRUE(texts(f.menu(3)).contains("About Brackwyn"));
}

TEST(MainMenus, EnablementFollowsTheModelsSoShortcutsFireOnlyWhenEnabled)
{
    MenuFixture f;
    QAction* back = f.menus->action(Command::back);
    EXPECT_FALSE(back->isEnabled());
    // Publishing an explorer is enough to enable the sidebar toggle, whereas Back also needs
    // history and stays off with index 0 of 1.
    f.focused.publish(&f.explorer, nullptr, nullptr);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(f.menus->action(Command::toggleSidebar)->isEnabled());

    f.window.show();
    QApplication::setActiveWindow(&f.window);
    // Qt matches window shortcuts against the active window, so a key sent earlier might do
    // nothing for the wrong reason and the next check would pass without meaning.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClick(&f.window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_TRUE(f.explorer.calls.empty());

    f.explorer.count = 2;
    f.explorer.index = 1;
    // The fields were written behind the menus' back. Without this call the action would keep its
    // old disabled state and the key press below would go nowhere.
    f.focused.notifyChanged();
    EXPECT_TRUE(back->isEnabled());
    QTest::keyClick(&f.window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(f.explorer.calls, std::vector<std::string>{"goBack"});

    // A command's own change is shown at once.
    f.menus->action(Command::toggleSidebar)->trigger();
    EXPECT_EQ(f.menus->action(Command::toggleSidebar)->text(), "Show Sidebar");
    QTest::keyClick(&f.window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(f.explorer.mode, VisualizationMode::list);
    EXPECT_TRUE(f.menus->action(Command::viewList)->isChecked());
    EXPECT_FALSE(f.menus->action(Command::viewTreemap)->isChecked());

    // The window stops publishing: everything model-bound rests again.
    f.focused.publish(nullptr, nullptr, nullptr);
    EXPECT_FALSE(back->isEnabled());
    // The fake's sidebar is still hidden, so a title of "Hide Sidebar" shows that the menus
    // dropped the old model and went back to the fallback.
    EXPECT_EQ(f.menus->action(Command::toggleSidebar)->text(), "Hide Sidebar");
}

// No two actions share a key: the menu bar's own are all different, and a
// key shown in an item's context menu is either the menu bar's key for the
// same thing or one the menu bar leaves free (the charts' Space). Texts that
// name a key take it from the same place (the scan button's tooltip).
TEST(MainMenus, NoTwoActionsShareAKey)
{
    MenuFixture f;
    std::map<QString, QString> owners;  // key text -> the menu bar's title for it
    // Visits submenus by calling itself, which is why it is a named std::function captured by
    // reference; a plain auto lambda could not refer to its own name.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) walk(action->menu());
            // Actions without a key would all share the empty text and be reported as clashes.
            if (action->shortcut().isEmpty()) continue;
            const QString key = action->shortcut().toString(QKeySequence::PortableText);
            // Inserting keeps the first owner when the key is taken, so the message can name both
            // actions.
            const auto [it, added] = owners.emplace(key, action->text());
            EXPECT_TRUE(added) << key.toStdString() << " is both " << it->second.toStdString() << " and "
                               << action->text().toStdString();
        }
    };
    f.focused.publish(&f.explorer, nullptr, nullptr);
    for (QAction* top : f.window.menuBar()->actions()) walk(top->menu());
    // A walk that found no keys would pass the check for duplicates too, so this sets a floor. The
    // 18 command keys listed in the first test, with Ctrl+, for Settings and Ctrl+Q for Quit, come
    // to 20.
    EXPECT_GE(owners.size(), 19u);

    // The context menu's entries and the menu bar item each stands for.
    const std::map<QString, QString> sameThing{{"Show Info", "Get Info"}};
    NodeActions actions = NodeActions::inert();
    const auto call = [](const DiskNode&) {};
    // One empty callback serves for all nine actions, since the entries are looked at and not
    // triggered.
    actions.open = actions.quickLook = actions.showInfo = actions.reveal = actions.copyPath = actions.stage =
        actions.askAdvisor = actions.moveToTrash = actions.rescan = call;
    DiskNode folder = DiskNode::item("/home/ann/Docs", "Docs");
    folder.setIsDirectory(true);
    // A file and a folder are both tried, as the menu is filled for the node it is given.
    for (const DiskNode& node : {DiskNode::item("/home/ann/a.txt", "a.txt"), folder}) {
        QMenu menu;
        NodeContextMenu::populate(menu, node, actions);
        std::set<QString> seen;
        for (QAction* action : menu.actions()) {
            if (action->shortcut().isEmpty()) continue;
            const QString key = action->shortcut().toString(QKeySequence::PortableText);
            EXPECT_TRUE(seen.insert(key).second) << key.toStdString() << " twice in one menu";
            const auto owner = owners.find(key);
            // A key the menu bar does not use is free for the context menu, so there is nothing to
            // compare.
            if (owner == owners.end()) continue;
            const auto counterpart = sameThing.find(action->text());
            // If Show Info carries Ctrl+I, the menu bar's owner of that key is Get Info and the
            // table gives Get Info as well, so it passes. A key owned by a different item, or an
            // entry missing from the table, fails.
            EXPECT_TRUE(counterpart != sameThing.end() && counterpart->second == owner->second)
                << action->text().toStdString() << " shows " << key.toStdString() << ", which is "
                << owner->second.toStdString() << " in the menu bar";
        }
    }

    // The scan button names the key of Scan Now.
    ScanNowButton button(ScanPhase::idle(), {}, {}, false);
    // NativeText is the form shown to people, as a tooltip needs, while the portable form above
    // serves as a stable map key. Taking the key from the action means the tooltip must follow if
    // Scan Now gets another shortcut.
    const QString scanNow = f.menus->action(Command::scanNow)->shortcut().toString(QKeySequence::NativeText);
    EXPECT_TRUE(button.toolTip().contains("(" + scanNow + ")")) << button.toolTip().toStdString();
}
