/*
 * Builds the set of callbacks through which fact building asks about applications: whether one
 * runs, which ones run, where one is installed and what it is called. The live set shares one
 * state that loads the application catalog and the running ids on first use and then keeps them,
 * so its answers agree with each other but age with the lookup. The other set answers each
 * question with nothing.
 */
#include "assistant/facts/OwnerAppLookup.h"

#include "platform/AppRoots.h"
#include "platform/ApplicationCatalog.h"
#include "platform/PathText.h"
#include "platform/SecureFs.h"
#include "services/RunningAppsService.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace brackwyn {

namespace {

// What one record reads lazily and keeps.
struct LiveState {
    // Each source has its own flag, so a question that needs only the running ids does not load
    // the catalog. Callers on several threads wait for the one load.
    std::once_flag catalogOnce;
    std::shared_ptr<const platform::ApplicationCatalog> catalog;
    std::once_flag runningOnce;
    std::unordered_set<std::string> running;

    const platform::ApplicationCatalog& applications()
    {
        std::call_once(catalogOnce, [this] { catalog = platform::ApplicationCatalog::loadRunning(); });
        // A load that gives no catalog is not tried again; lookups then go to this empty one, so
        // callers need no null check.
        static const platform::ApplicationCatalog empty;
        return catalog ? *catalog : empty;
    }
    const std::unordered_set<std::string>& runningIds()
    {
        std::call_once(runningOnce, [this] { running = RunningAppsService::runningApplicationIds(); });
        return running;
    }
};

// A name that can only ever be one entry of a folder.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

OwnerAppLookup OwnerAppLookup::live()
{
    // The callbacks hold the state together and keep it alive, also in copies of the lookup.
    // Nothing is read until one of them is called.
    auto state = std::make_shared<LiveState>();
    OwnerAppLookup lookup;
    lookup.isRunning = [state](const std::string& identifier) { return state->runningIds().contains(identifier); };
    lookup.runningAppNames = [state] {
        std::vector<std::string> names;
        const platform::ApplicationCatalog& catalog = state->applications();
        // An id such as "org.x" is looked up as "org.x.desktop"; running ids without an entry or a
        // name are left out.
        for (const std::string& id : state->runningIds())
            if (const auto* item = catalog.byId(id + ".desktop"); item && !item->entry.name.empty())
                names.push_back(item->entry.name);
        return names;
    };
    lookup.applicationPath = [state](const std::string& identifier) -> std::optional<std::string> {
        // The identifier becomes part of a path below, where ".." or "a/b" would name a different
        // folder than its own entry under "app".
        if (!isPlainName(identifier)) return std::nullopt;
        const platform::ApplicationCatalog& catalog = state->applications();
        if (const auto* item = catalog.byId(identifier + ".desktop")) return item->path;
        // Reached only when the catalog has no such entry; the first installation with a real
        // folder for the identifier wins.
        for (const std::string& installation : catalog.places().flatpakInstallations) {
            const std::string folder =
                platform::PathText::appendingPathComponent(installation, "app/" + identifier);
            const auto entry = platform::SecureFs::entryAtPath(folder);
            if (entry && entry->isDirectory()) return folder;
        }
        return std::nullopt;
    };
    lookup.displayName = [state](const std::string& path) -> std::optional<std::string> {
        const platform::ApplicationCatalog& catalog = state->applications();
        // An exact path match comes first, then the entry the catalog gives for this root, and
        // last a name derived from the path alone.
        for (const auto& item : catalog.items())
            if (item.path == path && !item.entry.name.empty()) return item.entry.name;
        if (const auto* item = catalog.forRoot(path); item && !item->entry.name.empty()) return item->entry.name;
        return platform::AppRoots::plainName(path);
    };
    return lookup;
}

// Every callback is set, so a caller can use this lookup like the live one without testing for
// empty functions.
OwnerAppLookup OwnerAppLookup::none()
{
    OwnerAppLookup lookup;
    lookup.isRunning = [](const std::string&) { return false; };
    lookup.runningAppNames = [] { return std::vector<std::string>{}; };
    lookup.applicationPath = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    lookup.displayName = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return lookup;
}

}  // namespace brackwyn
