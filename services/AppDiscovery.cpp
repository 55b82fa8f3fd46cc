/*
 * Turns folders on disk and installed desktop entries into lists of application root paths,
 * judging each path with AppRoots. One way recurses through folders: discover starts walk at level
 * 1 for each root, and walk decides for each entry whether to take it, enter it or drop it. The
 * other takes ready paths from a search callback and passes them through a filter whose rejection
 * lists come from a constant table. Both keep only what their constructors set and their discover
 * methods are const, so a run leaves nothing behind for the next.
 */
#include "services/AppDiscovery.h"

#include "model/DiskNode.h"
#include "model/LowercaseText.h"
#include "platform/PathText.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace brackwyn {

namespace {

using platform::AppRoots::Kind;
namespace PathText = platform::PathText;

// lstat looks at the item itself, so a link to a folder answers false, as does a path that cannot
// be looked at.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The non-empty components of a path.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // A leading or doubled slash makes end equal start and adds nothing: "/opt//tool/" gives
        // "opt" and "tool". The views point into the caller's text, which must outlive them.
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool contains(const std::vector<std::string>& list, std::string_view item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

QFuture<std::vector<std::string>> discoverApps(std::shared_ptr<const AppDiscovery> discovery)
{
    return platform::inBackground<std::vector<std::string>>(
        [discovery = std::move(discovery)](const platform::IsCancelled& isCancelled) {
            return discovery->discover(isCancelled);
        });
}

StandardLocationsDiscovery::StandardLocationsDiscovery(std::vector<std::string> roots, int maxDepth,
                                                       platform::AppRoots::Layout layout)
    : roots_(std::move(roots)), maxDepth_(std::max(1, maxDepth)), layout_(std::move(layout))
{
}

std::vector<std::string> StandardLocationsDiscovery::defaultRoots(const std::optional<std::string>& home,
                                                                  const std::string& optFolder)
{
    std::vector<std::string> roots;
    const auto add = [&roots](std::string root) {
        // Equal texts are added once, at their first place, so a folder named by two sources is
        // not walked twice.
        if (!contains(roots, root)) roots.push_back(std::move(root));
    };
    if (home) add(PathText::appendingPathComponent(*home, "Applications"));
    add(optFolder);
    if (home) {
        for (std::string& folder : platform::SearchPlaces::applicationFolders(*home)) add(std::move(folder));
    } else {
        add("/var/lib/flatpak/app");
    }
    return roots;
}

std::vector<std::string> StandardLocationsDiscovery::defaultRoots()
{
    const platform::AppRoots::Layout& layout = platform::AppRoots::Layout::running();
    return defaultRoots(layout.home, layout.optFolder);
}

std::vector<std::string> StandardLocationsDiscovery::discover(const platform::IsCancelled& isCancelled) const
{
    std::vector<std::string> found;
    for (const std::string& root : roots_) {
        std::vector<std::string> inRoot = walk(root, 1, isCancelled);
        found.insert(found.end(), std::make_move_iterator(inRoot.begin()), std::make_move_iterator(inRoot.end()));
    }
    return found;
}

std::vector<std::string> StandardLocationsDiscovery::visibleChildren(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir promises no order; sorting makes the order of the results repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> StandardLocationsDiscovery::walk(const std::string& folder, int level,
                                                          const platform::IsCancelled& isCancelled) const
{
    std::vector<std::string> found;
    // Asked once per folder entered. A cancelled folder adds nothing while its callers still
    // return what they had found, so a cancelled list may be partial.
    if (isCancelled && isCancelled()) return found;
    for (const std::string& name : visibleChildren(folder)) {
        const std::string path = PathText::appendingPathComponent(folder, name);
        const std::optional<Kind> kind = platform::AppRoots::pathKind(path, layout_);
        if (kind == Kind::appImage || kind == Kind::appFolder) {
            found.push_back(path);
            continue;
        }
        // Anything here that is no real folder falls through to the checks below, which drop it
        // too.
        if ((kind == Kind::flatpak || kind == Kind::snap) && isFolder(path)) {
            found.push_back(path);
            continue;
        }
        // pathKind alone does not settle a standalone folder. When rootKind finds nothing, the
        // folder may still be entered below, so that roots deeper in it can be found.
        if (kind == Kind::standalone && platform::AppRoots::rootKind(path, layout_)) {
            found.push_back(path);
            continue;
        }
        // With a maxDepth of 2, the entries of a root are judged at level 1 and their folders
        // entered; the entries found there are judged at level 2, but no folder among them is
        // entered.
        if (level >= maxDepth_) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || DiskNode::isPackageName(name)) continue;
        std::vector<std::string> inside = walk(path, level + 1, isCancelled);
        found.insert(found.end(), std::make_move_iterator(inside.begin()), std::make_move_iterator(inside.end()));
    }
    return found;
}

// The texts are in lower case because accepts compares them with a lowered path; a new one must be
// too. Both tables live to the program's end, so the returned reference stays valid.
const SpotlightAppFilter::Table& SpotlightAppFilter::table(platform::SearchPlaces::Layout layout)
{
    static const Table classic{
        {"/system/", "/library/", "/private/", "/usr/", "/bin/", "/sbin/", "/opt/", "/dev/", "/cores/"},
        {"/library/"},
        {".trash", ".trashes", "deriveddata", "build", ".build", "node_modules", ".git", "caches"},
        {},
        {"app", "framework", "bundle", "xpc", "appex", "plugin", "xcarchive", "photoslibrary", "systemextension"},
    };
    static const Table linux{
        {"/proc/", "/sys/", "/dev/", "/run/", "/boot/", "/lost+found/"},
        {"/.local/share/trash/", "/.cache/"},
        {".trash", ".trashes", "node_modules", ".git", "build", ".build", "_build", "dist", "target", "cache",
         ".cache", "caches"},
        {".trash-"},
        {},
    };
    return layout == platform::SearchPlaces::Layout::classicDesktop ? classic : linux;
}

SpotlightAppFilter::SpotlightAppFilter(std::optional<std::string> home, platform::SearchPlaces::Layout layout,
                                       platform::AppRoots::Layout roots)
    : layout_(layout), roots_(std::move(roots))
{
    if (home) home_ = lowercasedText(*home);
}

bool SpotlightAppFilter::accepts(std::string_view rawPath) const
{
    const std::string path = PathText::standardizingPath(rawPath, {});
    const std::string lower = lowercasedText(path);
    const bool classic = layout_ == platform::SearchPlaces::Layout::classicDesktop;
    if (classic ? !lower.ends_with(".app") : !platform::AppRoots::pathKind(path, roots_)) return false;

    const Table& rules = table(layout_);
    for (const std::string& prefix : rules.rejectedPrefixes)
        if (lower.starts_with(prefix)) return false;
    // Home and prefix are joined as plain text: "/home/user" and "/.cache/" refuse what lies under
    // "/home/user/.cache/". Without a home these rules are skipped.
    if (home_)
        for (const std::string& prefix : rules.rejectedHomePrefixes)
            if (lower.starts_with(*home_ + prefix)) return false;

    std::vector<std::string_view> ancestors = components(lower);
    // The application's own name is exempt: "/opt/build" is not refused for its name, while
    // "/opt/build/tool" is refused for its folder.
    if (!ancestors.empty()) ancestors.pop_back();
    for (const std::string_view name : ancestors) {
        if (contains(rules.rejectedFolderNames, name)) return false;
        for (const std::string& prefix : rules.rejectedFolderNamePrefixes)
            if (name.starts_with(prefix)) return false;
        if (contains(rules.rejectedBundleExtensions, PathText::pathExtension(name))) return false;
    }
    // A root inside another root is part of that application.
    if (!classic && platform::AppRoots::enclosingRoot(PathText::deletingLastPathComponent(path), roots_)) return false;
    return true;
}

SpotlightAppDiscovery::SpotlightAppDiscovery(Search search, SpotlightAppFilter filter)
    : search_(std::move(search)), filter_(std::move(filter))
{
}

std::vector<std::string> SpotlightAppDiscovery::roots(const platform::ApplicationCatalog& catalog)
{
    std::vector<std::string> roots;
    std::unordered_set<std::string> seen;
    for (const platform::ApplicationCatalog::Item& item : catalog.items()) {
        // Hidden entries are skipped before their root is noted, so one cannot keep out a visible
        // entry with the same root.
        if (item.entry.noDisplay) continue;
        // Roots are compared in standardized form but returned as the catalog writes them.
        if (seen.insert(PathText::standardizingPath(item.root, {})).second) roots.push_back(item.root);
    }
    return roots;
}

std::vector<std::string> SpotlightAppDiscovery::defaultSearch()
{
    return roots(*platform::ApplicationCatalog::loadRunning());
}

std::vector<std::string> SpotlightAppDiscovery::discover(const platform::IsCancelled&) const
{
    std::vector<std::string> accepted;
    if (!search_) return accepted;
    for (std::string& path : search_())
        if (filter_.accepts(path)) accepted.push_back(std::move(path));
    return accepted;
}

}  // namespace brackwyn
