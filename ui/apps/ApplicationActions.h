#pragma once

// What the views of the Applications screen may ask of the rest of the
// application about installed applications: open, preview, inspect,
// reveal, copy, stage in the Collector, uninstall and quit. The views read
// the applications model themselves (selection, running and quitting
// sets, sizes); every act that leaves the screen goes through here. The
// main window fills one record each time it lays the screen out, and the
// screen hands it unchanged to the table, the grid, the selection bar, the
// context menu and the cells.
//
// Every function runs on the main thread. The list functions take apps
// their caller has already filtered; `openApp` and `quit` return at once.

#include "model/InstalledApp.h"
#include "ui/nodes/NodeActions.h"

#include <functional>
#include <vector>

namespace brackwyn {

struct ApplicationActions {
    using AppAction = std::function<void(const InstalledApp&)>;
    using AppPredicate = std::function<bool(const InstalledApp&)>;
    using AppsAction = std::function<void(const std::vector<InstalledApp>&)>;

    AppAction openApp;
    AppAction quickLook;
    AppAction showInfo;
    AppAction reveal;
    AppAction copyPath;
    AppPredicate isStaged;
    AppAction toggleStage;
    AppsAction stage;
    AppsAction unstage;
    AppsAction uninstall;
    AppPredicate isRunning;
    AppPredicate canQuit;
    AppsAction quit;
    NodeActions nodeActions;

    // A record whose actions do nothing and whose predicates say false;
    // views built before the window fills theirs use it.
    static ApplicationActions inert();
};

}  // namespace brackwyn
