/*
 * Decides what each menu command's item shows and what choosing it does. state() works out title,
 * shortcut, enabled flag and current-mode mark from the targets held in FocusedValues. perform()
 * asks state() first and goes on only when the item is enabled, so the conditions there double as
 * the preconditions of the actions. A new command therefore needs a case in key(), state() and
 * perform(), and an entry in one of the lists if it is to appear there. The Help and update items
 * follow their own rules at the end, from the links and the update manager passed in.
 */
#include "app/Commands.h"

#include "shell/UpdateManager.h"
#include "ui/kit/Shortcuts.h"

#include <algorithm>

namespace brackwyn {

namespace BrackwynCommands {

namespace {

// fromStdString reads the bytes as UTF-8.
QString text(const std::string& s) { return QString::fromStdString(s); }

// False for a null explorer too, so a caller may dereference the explorer after && without a test
// of its own.
bool notOnApplications(const ExplorerCommandTarget* explorer)
{
    return explorer && !explorer->isShowingApplications();
}

// Empty for every command but the three view ones, so the result may be dereferenced only inside
// their cases, as state() and perform() do.
std::optional<VisualizationMode> modeOf(Command command)
{
    switch (command) {
    case Command::viewTreemap: return VisualizationMode::treemap;
    case Command::viewList: return VisualizationMode::list;
    case Command::viewSunburst: return VisualizationMode::sunburst;
    default: return std::nullopt;
    }
}

}  // namespace

// An empty entry is a gap between commands, so test an entry before passing it to state() or
// key(). The list is built on the first call and the reference stays valid from then on.
const std::vector<std::optional<Command>>& fileGroup()
{
    static const std::vector<std::optional<Command>> items{Command::scanFolder, Command::scanHome,  Command::scanNow,
                                                           Command::rescanEverything, std::nullopt, Command::getInfo,
                                                           Command::uninstall,  Command::quickLook};
    return items;
}

// Unlike the other two lists, this one ends with a gap after its last command.
const std::vector<std::optional<Command>>& viewGroup()
{
    static const std::vector<std::optional<Command>> items{
        Command::viewTreemap,   Command::viewList,        Command::viewSunburst,    std::nullopt,
        Command::toggleSidebar, Command::toggleInspector, Command::toggleCollector, std::nullopt};
    return items;
}

const std::vector<std::optional<Command>>& goMenu()
{
    static const std::vector<std::optional<Command>> items{Command::back,         Command::forward,
                                                           Command::enclosingFolder, std::nullopt,
                                                           Command::nextSearchScope, std::nullopt,
                                                           Command::applications};
    return items;
}

// With no default case, a compiler's switch warning can point out a command that was left out. The
// return after the switch gives an empty sequence for a value outside the enumeration.
QKeySequence key(Command command)
{
    switch (command) {
    case Command::scanFolder: return Shortcuts::scanFolder();
    case Command::scanHome: return Shortcuts::scanHome();
    case Command::scanNow: return Shortcuts::scanNow();
    case Command::rescanEverything: return Shortcuts::rescanEverything();
    case Command::getInfo: return Shortcuts::getInfo();
    case Command::uninstall: return Shortcuts::uninstall();
    case Command::quickLook: return Shortcuts::quickLook();
    case Command::viewTreemap: return Shortcuts::viewTreemap();
    case Command::viewList: return Shortcuts::viewList();
    case Command::viewSunburst: return Shortcuts::viewSunburst();
    case Command::toggleSidebar: return Shortcuts::toggleSidebar();
    case Command::toggleInspector: return Shortcuts::toggleInspector();
    case Command::toggleCollector: return Shortcuts::toggleCollector();
    case Command::back: return Shortcuts::back();
    case Command::forward: return Shortcuts::forward();
    case Command::enclosingFolder: return Shortcuts::enclosingFolder();
    case Command::nextSearchScope: return Shortcuts::nextSearchScope();
    case Command::applications: return Shortcuts::applications();
    }
    return {};
}

// An app counts as removable when it gives no block reason, so the result can be smaller than the
// selection.
int removableCount(const std::vector<InstalledApp>& apps)
{
    return static_cast<int>(
        std::count_if(apps.begin(), apps.end(), [](const InstalledApp& app) { return !app.removalBlockReason(); }));
}

// The finder's selected file comes first; a finder without one falls through to the Applications
// selection, of which only the first app is taken. state() uses this for the enabled flag and
// perform() for the node, so the two follow one rule.
std::optional<DiskNode> quickLookNode(const FocusedValues& focused)
{
    if (FinderCommandTarget* finder = focused.finder())
        if (std::optional<DiskNode> node = finder->selectedFileNode()) return node;
    if (ApplicationsCommandTarget* applications = focused.applications()) {
        const std::vector<InstalledApp> apps = applications->selectedApps();
        if (!apps.empty()) return apps.front().asDiskNode();
    }
    return std::nullopt;
}

// Any of the three targets may be null. Each case tests the one it reads and falls back to a fixed
// title or a disabled item.
MenuItemState state(Command command, const FocusedValues& focused)
{
    ExplorerCommandTarget* explorer = focused.explorer();
    ApplicationsCommandTarget* applications = focused.applications();
    FinderCommandTarget* finder = focused.finder();
    MenuItemState s;
    // Set before the switch: the cases that assign a whole record pass s.key back in, and those
    // that set single fields rely on it being there already.
    s.key = key(command);
    switch (command) {
    // The four scan items are enabled even without an explorer, so perform() has to test the
    // pointer itself for them.
    case Command::scanFolder:
        s = {QString::fromUtf8("Scan Folder\u2026"), s.key, true, {}};
        break;
    case Command::scanHome: s = {QStringLiteral("Scan Home"), s.key, true, {}}; break;
    case Command::scanNow: s = {QStringLiteral("Scan Now"), s.key, true, {}}; break;
    case Command::rescanEverything: s = {QStringLiteral("Rescan Everything"), s.key, true, {}}; break;
    case Command::getInfo:
        s = {QStringLiteral("Get Info"), s.key, explorer && explorer->selectedNode().has_value(), {}};
        break;
    case Command::uninstall: {
        const std::vector<InstalledApp> selected = applications ? applications->selectedApps()
                                                                : std::vector<InstalledApp>{};
        // The title counts what can be removed, not what is selected: three selected apps with one
        // blocked give n = 2 and "Uninstall 2 Apps…". With n at 1 or 0 the title carries no
        // number, and at 0 the item is disabled.
        const int n = removableCount(selected);
        s.title = n >= 2 ? QStringLiteral("Uninstall ") + QString::number(n) + QString::fromUtf8(" Apps\u2026")
                         : QString::fromUtf8("Uninstall\u2026");
        // Off while the filter is being edited, because Ctrl+Backspace also deletes a word in a
        // text field.
        s.enabled = applications && !selected.empty() && n > 0 && !applications->isEditingFilter();
        break;
    }
    case Command::quickLook:
        s = {QStringLiteral("Quick Look"), s.key, quickLookNode(focused).has_value(), {}};
        break;
    case Command::viewTreemap:
    case Command::viewList:
    case Command::viewSunburst: {
        // Indexed by the mode's enumeration value, so the titles must stand in the order of
        // VisualizationMode.
        static const QString titles[] = {QStringLiteral("Treemap"), QStringLiteral("List"), QStringLiteral("Sunburst")};
        const VisualizationMode mode = *modeOf(command);
        // Without an explorer the treemap counts as the current mode, though all three items are
        // then disabled.
        const VisualizationMode current = explorer ? explorer->visualizationMode() : VisualizationMode::treemap;
        // Enabled on the Applications screen too: a choice goes back to the map.
        s = {titles[static_cast<int>(mode)], s.key, explorer && explorer->isModeAvailable(mode), current == mode};
        break;
    }
    case Command::toggleSidebar:
        // Without an explorer the sidebar is taken as visible, while the inspector and the
        // Collector below are taken as hidden.
        s.title = !explorer || explorer->isSidebarVisible() ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar");
        s.enabled = explorer != nullptr;
        break;
    case Command::toggleInspector:
        s.title = explorer && explorer->isInspectorVisible() ? QStringLiteral("Hide Inspector")
                                                             : QStringLiteral("Show Inspector");
        s.enabled = explorer != nullptr;
        break;
    case Command::toggleCollector:
        s.title = explorer && explorer->isCollectorVisible() ? QStringLiteral("Hide Collector")
                                                             : QStringLiteral("Show Collector");
        s.enabled = explorer != nullptr;
        break;
    case Command::back:
        s = {QStringLiteral("Back"), s.key, notOnApplications(explorer) && explorer->historyIndex() > 0, {}};
        break;
    case Command::forward:
        // The index counts from 0: with three entries, index 1 leaves one to go forward to, while
        // at index 2 the test 2 < 2 fails.
        s = {QStringLiteral("Forward"), s.key,
             notOnApplications(explorer) && explorer->historyIndex() < explorer->historyCount() - 1, {}};
        break;
    case Command::enclosingFolder:
        // perform() opens the last crumb but one, so there must be at least two.
        s = {QStringLiteral("Enclosing Folder"), s.key,
             notOnApplications(explorer) && explorer->breadcrumbNodes().size() >= 2, {}};
        break;
    case Command::nextSearchScope:
        // Names the scope the command would switch to, not the current one; perform() finds it
        // with the same next().
        s.title = finder ? QStringLiteral("Search Scope: ") + text(title(next(finder->scope())))
                         : QStringLiteral("Next Search Scope");
        s.enabled = finder != nullptr;
        break;
    case Command::applications:
        // Without an Applications screen there is nothing to switch to.
        s = {QStringLiteral("Applications"), s.key, explorer && focused.hasApplicationsScreen(), {}};
        break;
    }
    return s;
}

// The enabled test makes the cases below valid: apart from the scan and Quick Look cases, they
// dereference their target without testing it. Loosening a condition in state() needs a matching
// test here.
void perform(Command command, const FocusedValues& focused)
{
    if (!state(command, focused).enabled) return;
    ExplorerCommandTarget* explorer = focused.explorer();
    switch (command) {
    case Command::scanFolder:
        if (explorer) explorer->chooseFolderToScan();
        return;
    case Command::scanHome:
        if (explorer) explorer->openLocation(ScanLocation::home());
        return;
    // The two commands share one action and differ only in what state() shows for them.
    case Command::scanNow:
    case Command::rescanEverything:
        if (explorer) explorer->startThisMacScan();
        return;
    case Command::getInfo:
        if (std::optional<DiskNode> node = explorer->selectedNode()) {
            explorer->setSelectedNode(std::move(node));
            // The tab is chosen before the inspector is made visible, so that it does not appear
            // on another tab first.
            explorer->showInfoTab();
            explorer->setInspectorVisible(true);
        }
        return;
    case Command::uninstall:
        // The whole selection: the model drops the protected apps with a
        // notice that names why.
        focused.applications()->requestUninstall(focused.applications()->selectedApps());
        return;
    case Command::quickLook:
        // The node comes from the finder or the Applications selection, so an enabled item does
        // not prove that there is an explorer to show it.
        if (explorer)
            if (std::optional<DiskNode> node = quickLookNode(focused)) explorer->quickLook(*node);
        return;
    case Command::viewTreemap:
    case Command::viewList:
    case Command::viewSunburst:
        // The map comes back first, even when the chosen mode is already the current one. Choosing
        // Treemap on the Applications screen with the treemap current thus only leaves that
        // screen.
        if (explorer->isShowingApplications()) explorer->showMap();
        if (explorer->visualizationMode() != *modeOf(command)) explorer->setVisualizationMode(*modeOf(command));
        return;
    case Command::toggleSidebar: explorer->setSidebarVisible(!explorer->isSidebarVisible()); return;
    case Command::toggleInspector: explorer->setInspectorVisible(!explorer->isInspectorVisible()); return;
    case Command::toggleCollector: explorer->setCollectorVisible(!explorer->isCollectorVisible()); return;
    case Command::back: explorer->goBack(); return;
    case Command::forward: explorer->goForward(); return;
    case Command::enclosingFolder: {
        const std::vector<DiskNode> crumbs = explorer->breadcrumbNodes();
        // With three crumbs this opens index 1, the parent of the last. The size test also keeps
        // the unsigned subtraction from wrapping on a shorter list.
        if (crumbs.size() > 1) explorer->open(crumbs[crumbs.size() - 2]);
        return;
    }
    case Command::nextSearchScope: focused.finder()->setScope(next(focused.finder()->scope())); return;
    case Command::applications: explorer->showApplications(); return;
    }
}

}  // namespace BrackwynCommands

namespace AppInfoCommands {

// An item whose link is absent is left out, while the version item is always there. Links for help
// and privacy alone give help, gap, privacy policy, gap, version info.
std::vector<std::optional<HelpItem>> helpItems(const AppLinks& links)
{
    std::vector<std::optional<HelpItem>> items;
    if (links.help) items.emplace_back(HelpItem::help);
    if (links.supportEmail) items.emplace_back(HelpItem::contactSupport);
    // One gap serves both legal items. Added without this test, it would stand next to the gap
    // below whenever both links are absent.
    if (links.privacyPolicy || links.terms) items.emplace_back(std::nullopt);
    if (links.privacyPolicy) items.emplace_back(HelpItem::privacyPolicy);
    if (links.terms) items.emplace_back(HelpItem::terms);
    items.emplace_back(std::nullopt);
    items.emplace_back(HelpItem::copyVersionInfo);
    return items;
}

QString title(HelpItem item)
{
    switch (item) {
    case HelpItem::help: return QStringLiteral("Brackwyn Help");
    case HelpItem::contactSupport: return QString::fromUtf8("Contact Support\u2026");
    case HelpItem::privacyPolicy: return QStringLiteral("Privacy Policy");
    case HelpItem::terms: return QStringLiteral("Terms of Service");
    case HelpItem::copyVersionInfo: return QStringLiteral("Copy Version Info");
    }
    return {};
}

}  // namespace AppInfoCommands

namespace UpdateCommands {

// A null manager, as in a test host, gives a disabled item; whether the item appears at all is for
// isShown() to say.
MenuItemState state(const UpdateManager* updates)
{
    return {QString::fromUtf8("Check for Updates\u2026"), {}, updates && updates->canCheckForUpdates(), {}};
}

// Only a missing manager or the unavailable state hides the item. In any other state it stays in
// view, even while state() has it disabled.
bool isShown(const UpdateManager* updates)
{
    return updates && updates->state().kind != UpdateManager::State::Kind::unavailable;
}

}  // namespace UpdateCommands

}  // namespace brackwyn
