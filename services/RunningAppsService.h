#pragma once

// Which applications are running, asking them to quit or to come to the
// front, and opening the system monitor. A record of four function
// objects, so that a fixed behaviour can stand in for the live one.
//
// Every operation names an application by its root (platform/AppRoots),
// compared after lexical standardisation as exact, case-sensitive text.
//
// Live: the person's own processes in /proc, each known by the root it
// runs from: $APPIMAGE, else its Flatpak or Snap (by its cgroup), else the
// root that holds its executable. Quitting asks the application's own
// "quit" action over the session bus where it offers one, else sends
// SIGTERM to each of its top processes (not the helpers they started),
// through a pidfd after checking the process is the one that was seen.
// Nothing is ever killed by force, and this process never signals itself.

#include "platform/AppRoots.h"
#include "platform/ApplicationCatalog.h"

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brackwyn {

// The fixed service's list; kept on the main thread.
class FixedRunningApps {
public:
    explicit FixedRunningApps(std::unordered_set<std::string> paths) : paths(std::move(paths)) {}
    std::unordered_set<std::string> paths;
};

// Where the live service looks and whom it calls; tests build their own.
struct RunningAppsEnvironment {
    std::string procRoot = "/proc";
    platform::AppRoots::Layout layout;
    // Flatpak installations, the person's first.
    std::vector<std::string> flatpakInstallations;
    std::function<std::shared_ptr<const platform::ApplicationCatalog>()> catalog;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Desktop ids of system monitors, the preferred first.
    std::vector<std::string> systemMonitorIds;

    static RunningAppsEnvironment running();
};

struct RunningAppsService {
    using PathsFunction = std::function<std::unordered_set<std::string>()>;
    using PathFunction = std::function<bool(const std::string&)>;

    PathsFunction runningAppPaths;
    PathFunction quit;
    PathFunction activate;
    std::function<bool()> openActivityMonitor;

    RunningAppsService(PathsFunction runningAppPaths, PathFunction quit, PathFunction activate,
                       std::function<bool()> openActivityMonitor);
    // `activate` and `openActivityMonitor` then always answer false.
    RunningAppsService(PathsFunction runningAppPaths, PathFunction quit);

    static RunningAppsService live();
    static RunningAppsService live(RunningAppsEnvironment environment);
    // Over a new FixedRunningApps of the standardised paths: quit forgets a
    // path and answers true; activate answers `activationResult` for a
    // listed path.
    static RunningAppsService fixed(const std::unordered_set<std::string>& paths, bool activationResult = true,
                                    bool activityMonitorResult = true);

    // The root a process runs from, by the rules above; nothing when none.
    struct ProcessFacts {
        std::optional<std::string> appImage;
        std::string cgroup;
        std::optional<std::string> executable;
    };
    static std::optional<std::string> rootOfProcess(const ProcessFacts& process,
                                                    const RunningAppsEnvironment& environment);
};

}  // namespace brackwyn
