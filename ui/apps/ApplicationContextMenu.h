#pragma once

// The right-click menu of the Applications screen, for the apps a click
// applies to (one, the selection, or none below the rows). The per-app
// entries show only for exactly one app; quitting, the Collector and
// uninstalling count the apps that qualify. The quit, Collector and
// uninstall entries keep the menu's apps and judge them again when
// clicked, so an app that stopped running or was measured while the menu
// was open is taken as it is then. Every entry calls the actions bundle.

#include "model/InstalledApp.h"
#include "ui/apps/ApplicationActions.h"
#include "ui/nodes/NodeContextMenu.h"

#include <QString>

#include <vector>

class QMenu;

namespace brackwyn::ApplicationContextMenu {

// Those the bundle may quit (running, and not this application).
std::vector<InstalledApp> quittableApps(const std::vector<InstalledApp>& apps, const ApplicationActions& actions);
// Those with no stage block (removable and measured).
std::vector<InstalledApp> stageableApps(const std::vector<InstalledApp>& apps);
// Those whose protection allows removal, measured or not.
std::vector<InstalledApp> removableApps(const std::vector<InstalledApp>& apps);
// "Uninstall…" below two removable apps, else "Uninstall N Apps…".
QString uninstallTitle(const std::vector<InstalledApp>& apps);
// Whether every stageable app is staged (false when none is stageable).
bool allStageableStaged(const std::vector<InstalledApp>& apps, const ApplicationActions& actions);

// The entries, top to bottom.
std::vector<NodeContextMenu::Entry> entries(const std::vector<InstalledApp>& apps, const ApplicationActions& actions);
void populate(QMenu& menu, const std::vector<InstalledApp>& apps, const ApplicationActions& actions);

}  // namespace brackwyn::ApplicationContextMenu
