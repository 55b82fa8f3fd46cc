/*
 * Maps processes to application roots and builds the services that list, quit and activate
 * applications by root. The live functions share one constant environment: listing goes through a
 * cache made for polling, while quitting and activating list the processes afresh. Both then look
 * for a bus name owned by one of those processes, and quitting falls back to signals. The fixed
 * functions work on a shared list in memory instead.
 */
#include "services/RunningAppsService.h"

#include "platform/DesktopBus.h"
#include "platform/EntryLaunch.h"
#include "platform/PathText.h"
#include "platform/Processes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

namespace brackwyn {

namespace {

namespace PathText = platform::PathText;
using platform::AppRoots::Kind;

// Keeps the process beside its root because quitting later needs its pid, parent and start time.
struct RunningApp {
    std::string root;
    platform::Processes::Process process;
};

std::string standardizedPath(std::string_view path)
{
    return PathText::standardizingPath(path, {});
}

// stat follows symbolic links, so a link to a folder counts; a missing path or any other error
// answers false.
bool leadsToFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Guards names taken from cgroup text before they become part of a path: "org.example.App" passes,
// while "", "..", ".hidden" and "a/b" do not, so the path built cannot leave its folder.
bool isPlainComponent(std::string_view name)
{
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos;
}

// The processes that run from one root, in pid order.
std::vector<RunningApp> appsAt(const std::string& root, const RunningAppsEnvironment& environment)
{
    std::vector<RunningApp> apps;
    for (platform::Processes::Process& process : platform::Processes::listOwn(environment.procRoot)) {
        // The facts are copied into the call, so the process can still be moved into the list
        // afterwards.
        const auto found = RunningAppsService::rootOfProcess(
            {process.appImage, process.cgroup, process.executable}, environment);
        if (found == root) apps.push_back({*found, std::move(process)});
    }
    return apps;
}

// The bus name the application at a root would own: its Flatpak id, else
// the id of the desktop entry that starts it.
std::optional<std::string> applicationId(const std::string& root, const RunningAppsEnvironment& environment)
{
    // A Flatpak root ends in its id: ".../app/org.example.App" gives "org.example.App", with no
    // catalog needed.
    if (platform::AppRoots::pathKind(root, environment.layout) == Kind::flatpak)
        return PathText::lastPathComponent(root);
    if (!environment.catalog) return std::nullopt;
    // Held in a local so that the catalog lives as long as the raw item pointer is used.
    const auto catalog = environment.catalog();
    const platform::ApplicationCatalog::Item* item = catalog ? catalog->forRoot(root) : nullptr;
    if (!item) return std::nullopt;
    std::string id = item->id;
    // ".desktop" has 8 characters: "org.gnome.Maps.desktop" shrinks from 22 to 14, leaving
    // "org.gnome.Maps".
    if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id;
}

// The application's id on the bus, when the name is owned by one of its
// own processes (anyone may own a name; only the application is asked).
std::optional<std::string> ownedApplicationId(const std::string& root, const std::vector<RunningApp>& apps,
                                              const RunningAppsEnvironment& environment)
{
    if (!environment.bus.isConnected()) return std::nullopt;
    const std::optional<std::string> id = applicationId(root, environment);
    if (!id || !platform::DesktopBus::isApplicationBusName(*id)) return std::nullopt;
    const std::optional<pid_t> owner = platform::DesktopBus::ownerProcess(environment.bus, *id);
    if (!owner) return std::nullopt;
    for (const RunningApp& app : apps)
        if (app.process.pid == *owner) return id;
    return std::nullopt;
}

bool quitApps(const std::string& path, const RunningAppsEnvironment& environment)
{
    const std::string root = standardizedPath(path);
    const std::vector<RunningApp> apps = appsAt(root, environment);
    // Nothing runs from this root, so there is nothing left to quit and the answer is success.
    if (apps.empty()) return true;
    // True here means that the action was sent, not that the application has ended. Without an
    // owned name, or when the action is not offered or fails, the signals below are used.
    if (const auto id = ownedApplicationId(root, apps, environment))
        if (platform::DesktopBus::offersAction(environment.bus, *id, "quit") &&
            platform::DesktopBus::activateAction(environment.bus, *id, "quit"))
            return true;

    // Collected in full before the loop, because a helper may come earlier in the list than its
    // parent.
    std::unordered_set<pid_t> pids;
    for (const RunningApp& app : apps) pids.insert(app.process.pid);
    const pid_t self = ::getpid();
    // With pid 100 (parent 1), 101 (parent 100) and 102 (parent 101) in the list, only 100 is
    // signalled.
    for (const RunningApp& app : apps) {
        // Helpers end with the process that started them.
        if (pids.contains(app.process.parent) || app.process.pid == self) continue;
        // The start time goes along because a pid alone may since belong to another process. The
        // first refusal ends the loop with false; processes before it have already been signalled,
        // and other outcomes let the loop go on.
        if (platform::Processes::terminate(app.process.pid, app.process.startTime) ==
            platform::Processes::TerminateOutcome::refused)
            return false;
    }
    return true;
}

// Unlike quitting, this has no fallback: an application that does not own its bus name answers
// false.
bool activateApp(const std::string& path, const RunningAppsEnvironment& environment)
{
    const std::string root = standardizedPath(path);
    const std::vector<RunningApp> apps = appsAt(root, environment);
    if (apps.empty()) return false;
    const std::optional<std::string> id = ownedApplicationId(root, apps, environment);
    return id && platform::DesktopBus::activate(environment.bus, *id);
}

bool openSystemMonitor(const RunningAppsEnvironment& environment)
{
    if (!environment.catalog) return false;
    const auto catalog = environment.catalog();
    if (!catalog) return false;
    // The first id the catalog knows decides: if its launch fails, the answer is false and later
    // ids are not tried.
    for (const std::string& id : environment.systemMonitorIds)
        if (const platform::ApplicationCatalog::Item* item = catalog->byId(id))
            return platform::EntryLaunch::launch(*item, {}, environment.bus).has_value();
    return false;
}

}  // namespace

RunningAppsEnvironment RunningAppsEnvironment::running()
{
    RunningAppsEnvironment environment;
    const platform::ApplicationPlaces places = platform::ApplicationPlaces::running();
    environment.layout = places.layout;
    environment.flatpakInstallations = places.flatpakInstallations;
    // A function rather than a loaded catalog, so each use asks loadRunning again. procRoot and
    // bus keep their defaults.
    environment.catalog = [] { return platform::ApplicationCatalog::loadRunning(); };
    environment.systemMonitorIds = {
        "org.gnome.SystemMonitor.desktop",     "gnome-system-monitor.desktop", "gnome-system-monitor-kde.desktop",
        "org.kde.plasma-systemmonitor.desktop", "org.kde.ksysguard.desktop",    "ksysguard.desktop",
        "mate-system-monitor.desktop",          "xfce4-taskmanager.desktop",    "lxtask.desktop",
        "lxqt-qps.desktop",
    };
    return environment;
}

RunningAppsService::RunningAppsService(PathsFunction runningAppPaths_, PathFunction quit_, PathFunction activate_,
                                       std::function<bool()> openActivityMonitor_)
    : runningAppPaths(std::move(runningAppPaths_)), quit(std::move(quit_)), activate(std::move(activate_)),
      openActivityMonitor(std::move(openActivityMonitor_))
{
}

RunningAppsService::RunningAppsService(PathsFunction runningAppPaths_, PathFunction quit_)
    : RunningAppsService(std::move(runningAppPaths_), std::move(quit_), [](const std::string&) { return false; },
                         [] { return false; })
{
}

// The tests run from the most specific fact to the most general, and one that yields no root falls
// through to the next.
std::optional<std::string> RunningAppsService::rootOfProcess(const ProcessFacts& process,
                                                             const RunningAppsEnvironment& environment)
{
    // A relative or empty value is ignored. The path is standardised because callers compare roots
    // as exact text.
    if (process.appImage && !process.appImage->empty() && process.appImage->front() == '/')
        return standardizedPath(*process.appImage);
    if (const auto id = platform::Processes::flatpakIdFromCgroup(process.cgroup); id && isPlainComponent(*id)) {
        // The first installation that has the folder wins, so the order of the list matters when
        // an application is installed in two. When none has it, the later tests still run.
        for (const std::string& installation : environment.flatpakInstallations) {
            const std::string root = PathText::appendingPathComponent(installation, "app/" + *id);
            if (leadsToFolder(root)) return root;
        }
    }
    if (const auto name = platform::Processes::snapNameFromCgroup(process.cgroup); name && isPlainComponent(*name)) {
        const std::string root = PathText::appendingPathComponent(environment.layout.snapFolder, *name);
        if (leadsToFolder(root)) return root;
    }
    if (process.executable) return platform::AppRoots::enclosingRoot(*process.executable, environment.layout);
    return std::nullopt;
}

std::unordered_set<std::string> RunningAppsService::runningApplicationIds(const std::string& procRoot)
{
    std::unordered_set<std::string> ids;
    for (const platform::Processes::Process& process : platform::Processes::listOwn(procRoot))
        if (auto id = platform::Processes::applicationIdFromCgroup(process.cgroup)) ids.insert(std::move(*id));
    return ids;
}

RunningAppsService RunningAppsService::live()
{
    return live(RunningAppsEnvironment::running());
}

RunningAppsService RunningAppsService::live(RunningAppsEnvironment given)
{
    // Shared by the function objects, so the environment lives as long as any copy of them.
    auto environment = std::make_shared<const RunningAppsEnvironment>(std::move(given));
    // The running set is polled every second. What stays the same per
    // process is read once, and many processes share their facts (helpers,
    // tabs, shells), so each distinct set of facts is mapped to its root
    // once while some process still has it.
    struct Polling {
        platform::Processes::ProcessCache processes;
        // Guards both the process cache and the roots, since copies of the listing function share
        // this state.
        std::mutex mutex;
        // An empty value is a result too: it records that these facts lead to no root, so they are
        // not examined again.
        std::unordered_map<std::string, std::optional<std::string>> roots;
    };
    auto polling = std::make_shared<Polling>();
    return RunningAppsService(
        [environment, polling] {
            std::unordered_set<std::string> paths;
            std::unordered_map<std::string, std::optional<std::string>> roots;
            const std::lock_guard lock(polling->mutex);
            for (const platform::Processes::Process& process : polling->processes.listOwn(environment->procRoot)) {
                // Joins the three facts with a NUL, which cannot occur in a path, so that "a" +
                // "bc" and "ab" + "c" give different keys. A missing and an empty AppImage value
                // share a key, which is harmless because rootOfProcess treats them alike.
                std::string key = process.appImage.value_or(std::string());
                key.push_back('\0');
                key += process.cgroup;
                key.push_back('\0');
                if (process.executable) key += *process.executable;
                auto known = roots.find(key);
                if (known == roots.end()) {
                    // Reached once per key in each poll, so the old value can be moved out. Of ten
                    // processes with equal facts, the first takes the root from the last poll or
                    // works it out, and the other nine find it in the new map.
                    auto previous = polling->roots.find(key);
                    std::optional<std::string> root =
                        previous != polling->roots.end()
                            ? std::move(previous->second)
                            : rootOfProcess({process.appImage, process.cgroup, process.executable}, *environment);
                    known = roots.emplace(std::move(key), std::move(root)).first;
                }
                if (known->second) paths.insert(*known->second);
            }
            // Replacing the whole map drops facts that no process has any more, so it does not
            // grow with every process ever seen. A kept root is not checked again while such a
            // process lives.
            polling->roots = std::move(roots);
            return paths;
        },
        [environment](const std::string& path) { return quitApps(path, *environment); },
        [environment](const std::string& path) { return activateApp(path, *environment); },
        [environment] { return openSystemMonitor(*environment); });
}

RunningAppsService RunningAppsService::fixed(const std::unordered_set<std::string>& paths, bool activationResult,
                                             bool activityMonitorResult)
{
    std::unordered_set<std::string> standardizedPaths;
    for (const std::string& path : paths) standardizedPaths.insert(standardizedPath(path));
    // The functions share this list, so a path that was quit is gone from the next listing and can
    // no longer be activated.
    auto list = std::make_shared<FixedRunningApps>(std::move(standardizedPaths));
    return RunningAppsService(
        [list] { return list->paths; },
        [list](const std::string& path) {
            list->paths.erase(standardizedPath(path));
            return true;
        },
        [list, activationResult](const std::string& path) {
            return activationResult && list->paths.contains(standardizedPath(path));
        },
        [activityMonitorResult] { return activityMonitorResult; });
}

}  // namespace brackwyn
