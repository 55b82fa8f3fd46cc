#pragma once

// The menu commands: the application's own items (scan, item and uninstall
// items in File, chart modes and pane toggles in View, navigation, search
// scope and Applications in Go), the Help menu with its links and version
// text, the About item, and the update check. Titles, keys and enablement
// are pure functions of the published models; every action checks its
// condition again at the moment it runs.

#include "app/FocusedValues.h"
#include "shell/AppLinks.h"

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace brackwyn {

class UpdateManager;

enum class Command {
    scanFolder,
    scanHome,
    scanNow,
    rescanEverything,
    getInfo,
    uninstall,
    quickLook,
    viewTreemap,
    viewList,
    viewSunburst,
    toggleSidebar,
    toggleInspector,
    toggleCollector,
    back,
    forward,
    enclosingFolder,
    nextSearchScope,
    applications,
};

struct MenuItemState {
    QString title;
    QKeySequence key;
    bool enabled = false;
    // The chart modes: whether this one is the current one.
    std::optional<bool> checked;
    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};

namespace BrackwynCommands {
// The menus' layout: the File group, the View group and the Go menu, in
// order, with nothing for a separator.
const std::vector<std::optional<Command>>& fileGroup();
const std::vector<std::optional<Command>>& viewGroup();
const std::vector<std::optional<Command>>& goMenu();

QKeySequence key(Command command);
MenuItemState state(Command command, const FocusedValues& focused);
// Runs the command if its condition still holds.
void perform(Command command, const FocusedValues& focused);

// The selected apps that can be removed (no protection).
int removableCount(const std::vector<InstalledApp>& apps);
// The node Quick Look previews: the search's selected (else first) result,
// else the first selected app.
std::optional<DiskNode> quickLookNode(const FocusedValues& focused);
}  // namespace BrackwynCommands

// The Help menu's items by the build's links, with a separator as nothing.
namespace AppInfoCommands {
enum class HelpItem { help, contactSupport, privacyPolicy, terms, copyVersionInfo };
std::vector<std::optional<HelpItem>> helpItems(const AppLinks& links);
QString title(HelpItem item);
}  // namespace AppInfoCommands

namespace UpdateCommands {
// "Check for Updates…": enabled with a manager that can check now.
MenuItemState state(const UpdateManager* updates);
// Whether the item is in the menu at all: only where it can act, with a
// manager whose updater has not given up for the run (a build without an
// update feed has nothing to check).
bool isShown(const UpdateManager* updates);
}  // namespace UpdateCommands

}  // namespace brackwyn
