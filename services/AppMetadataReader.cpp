/*
 * Gathers what is known about one application root: identity, version, last use, protection,
 * packages and removal command. readApp ties it together: it settles which path the facts are read
 * from, takes the identity from readInfoPlist, hands that identifier to the protection and removal
 * questions, and last drops or marks launchers that start nothing. Desktop entries, package
 * ownership and recent-use records come from loaders in Sources and are kept in Facts, shared by
 * copies of a reader. A reader therefore answers from what it first loaded until refreshed makes a
 * new one; launcherEntries alone loads the catalog again.
 */
#include "services/AppMetadataReader.h"

#include "model/LowercaseText.h"
#include "platform/AppMetadata.h"
#include "platform/BuildInfo.h"
#include "platform/Launch.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"
#include "removal/PathSafetyValidator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace brackwyn {

namespace {

using platform::AppRoots::Kind;
using platform::ApplicationCatalog;
namespace PathText = platform::PathText;

constexpr std::size_t maximumEntrySize = 1024 * 1024;
// A standalone folder's own entry sits at its top; a bounded look finds it.
constexpr int maximumEntriesLookedAt = 512;

std::string standardized(std::string_view path)
{
    return PathText::standardizingPath(path, {});
}

// "org.example.Tool.desktop" gives "org.example.Tool"; an id without the suffix is returned as it
// is.
std::string withoutDesktopSuffix(std::string_view id)
{
    constexpr std::string_view suffix = ".desktop";
    return std::string(id.ends_with(suffix) ? id.substr(0, id.size() - suffix.size()) : id);
}

// The identifier is always replaced, while an empty name or icon and a missing AppImage version
// leave what info already holds. Callers with a better source for the version set it after this
// call.
void takeEntry(BundleInfo& info, std::string identifier, const platform::DesktopEntry::Entry& entry)
{
    info.identifier = std::move(identifier);
    if (!entry.name.empty()) info.name = entry.name;
    if (!entry.icon.empty()) info.icon = entry.icon;
    if (entry.appImageVersion) info.version = entry.appImageVersion;
}

std::optional<platform::DesktopEntry::Entry> readEntryFile(const std::string& path)
{
    const std::optional<std::string> text = platform::SmallFile::read(path, maximumEntrySize);
    if (!text) return std::nullopt;
    return platform::DesktopEntry::readEntry(*text, platform::DesktopEntry::Locale::fromEnvironment());
}

// The first desktop entry at the top of a folder, by name.
std::optional<std::string> entryInside(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    // opendir fails on a plain file, so for an AppImage there is no entry to find inside.
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    int seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Every name counts, "." and ".." included. Past 512 names the choice is made among those
        // seen so far, and readdir promises no order.
        if (++seen > maximumEntriesLookedAt) break;
        const std::string_view name = entry->d_name;
        // A bare ".desktop" has exactly 8 characters and names no application. Keeping the
        // smallest name makes the choice independent of the reading order, as long as the limit
        // above is not reached.
        if (name.size() > 8 && name.ends_with(".desktop") && (!best || name < *best)) best = std::string(name);
    }
    ::closedir(dir);
    if (!best) return std::nullopt;
    return PathText::appendingPathComponent(folder, *best);
}

// Whether an entry starts nothing: its program is neither at the path
// given nor in $PATH (an AppImage moved away, a folder deleted), and no
// D-Bus service starts it instead.
bool launchesNothing(const platform::DesktopEntry::Entry& entry)
{
    if (entry.dbusActivatable) return false;
    if (!entry.exec) return true;
    const std::optional<std::string> program = platform::DesktopEntry::execProgram(*entry.exec);
    return !program || !platform::Launch::findProgram(*program);
}

// Paths are compared as text, so the caller passes a standardized one. The pointer leads into the
// catalog and is valid only as long as that catalog lives.
const ApplicationCatalog::Item* itemAtPath(const ApplicationCatalog& catalog, const std::string& path)
{
    for (const ApplicationCatalog::Item& item : catalog.items())
        if (item.path == path) return &item;
    return nullptr;
}

// The program a recently-used record names: the first word of its command,
// without the quotes the desktop puts around it.
std::string recordedProgram(std::string_view exec)
{
    while (!exec.empty() && (exec.front() == '\'' || exec.front() == '"' || exec.front() == ' ')) exec.remove_prefix(1);
    // The record "'viewer %u'" has lost its leading quote by now and ends at the space, which
    // gives "viewer". Without a space or quote, end is npos and the whole text is kept.
    const size_t end = exec.find_first_of(" '\"");
    return std::string(exec.substr(0, end));
}

}  // namespace

// Held by a shared_ptr, so copies of a reader and the callbacks of uninstallReader share what is
// loaded. Each source has its own once_flag: asking for the packages does not load the catalog,
// and threads that ask together wait for one load.
struct AppMetadataReader::Facts {
    Sources sources;
    std::once_flag catalogOnce;
    std::once_flag packagesOnce;
    std::once_flag recentOnce;
    std::shared_ptr<const ApplicationCatalog> catalog;
    std::shared_ptr<const platform::PackageOwnership> packages;
    std::vector<platform::RecentlyUsed::Bookmark> recent;

    explicit Facts(Sources given) : sources(std::move(given)) {}

    const ApplicationCatalog& applications()
    {
        // A missing loader or a null result becomes an empty catalog, so the dereference below is
        // valid. If the loader throws, call_once leaves the flag unset and the next caller tries
        // again.
        std::call_once(catalogOnce, [this] {
            if (sources.catalog) catalog = sources.catalog();
            if (!catalog) catalog = std::make_shared<const ApplicationCatalog>();
        });
        return *catalog;
    }
    const platform::PackageOwnership* packageOwnership()
    {
        std::call_once(packagesOnce, [this] {
            if (sources.packages) packages = sources.packages();
        });
        return packages.get();
    }
    bool packageOwns(const std::string& path)
    {
        const platform::PackageOwnership* ownership = packageOwnership();
        return ownership && ownership->owns(path);
    }
    const std::vector<platform::RecentlyUsed::Bookmark>& recentlyUsed()
    {
        std::call_once(recentOnce, [this] {
            if (sources.recentlyUsed) recent = sources.recentlyUsed();
        });
        return recent;
    }
};

AppMetadataReader::Sources AppMetadataReader::Sources::running()
{
    Sources sources;
    // The three loaders are only stored here and run at first need, whereas gate and layout are
    // fetched now and stay fixed for the readers built from these sources.
    sources.catalog = [] { return ApplicationCatalog::loadRunning(); };
    sources.packages = [] { return platform::PackageOwnership::load(); };
    sources.recentlyUsed = [] { return platform::RecentlyUsed::loadRunning(); };
    sources.gate = PathSafetyValidator::asCheck();
    sources.layout = platform::AppRoots::Layout::running();
    return sources;
}

AppMetadataReader::AppMetadataReader(std::optional<std::string> ownBundleIdentifier,
                                     std::optional<std::string> ownBundlePath, Sources sources)
    : ownBundleIdentifier_(std::move(ownBundleIdentifier)), facts_(std::make_shared<Facts>(std::move(sources)))
{
    if (ownBundlePath) ownBundlePath_ = standardized(*ownBundlePath);
}

AppMetadataReader::OwnBundleIdentity AppMetadataReader::ownBundleIdentity()
{
    std::optional<std::string> own;
    // Inside an AppImage the running program lies in a temporary mount, so its own folder would
    // not lead to the file the person has; the AppImage runtime gives that file's path in
    // APPIMAGE. A relative value is ignored.
    const char* appImage = std::getenv("APPIMAGE");
    if (appImage && appImage[0] == '/') own = standardized(appImage);
    else own = platform::AppRoots::enclosingRoot(platform::executableDir());
    return {std::string(platform::BuildInfo::identifier), std::move(own)};
}

AppMetadataReader AppMetadataReader::forMainBundle()
{
    OwnBundleIdentity own = ownBundleIdentity();
    return AppMetadataReader(std::move(own.identifier), std::move(own.path));
}

AppMetadataReader AppMetadataReader::refreshed() const
{
    // The same sources with new Facts, so each is loaded again when first needed. Readers and
    // callbacks made earlier keep the old facts.
    return AppMetadataReader(ownBundleIdentifier_, ownBundlePath_, facts_->sources);
}

std::optional<BundleInfo> AppMetadataReader::readInfoPlist(std::string_view bundle) const
{
    const std::string root = standardized(bundle);
    const std::optional<Kind> kind = platform::AppRoots::pathKind(root, facts_->sources.layout);
    if (!kind) return std::nullopt;
    const ApplicationCatalog& catalog = facts_->applications();
    BundleInfo info;
    switch (*kind) {
    case Kind::flatpak: {
        // For a Flatpak the folder name is the identifier, whatever entry describes it. The
        // catalog is asked first; the entry file exported inside the installation serves when the
        // catalog has no item for this root.
        const std::string id = PathText::lastPathComponent(root);
        info.identifier = id;
        info.isAppStore = true;
        if (const ApplicationCatalog::Item* item = catalog.forRoot(root)) takeEntry(info, id, item->entry);
        else if (const auto entry =
                     readEntryFile(root + "/current/active/export/share/applications/" + id + ".desktop"))
            takeEntry(info, id, *entry);
        // Set after takeEntry, whose AppImage version would otherwise stand; the same order holds
        // for Snap below.
        info.version = platform::AppMetadata::flatpakVersion(root, id);
        break;
    }
    case Kind::snap: {
        const std::string name = PathText::lastPathComponent(root);
        if (const ApplicationCatalog::Item* item = catalog.forRoot(root)) takeEntry(info, name, item->entry);
        info.identifier = name;
        info.version = platform::AppMetadata::snapVersion(root);
        break;
    }
    case Kind::desktopEntry:
        // The entry file is itself the root here, so it is looked up by its own path and not with
        // forRoot.
        if (const ApplicationCatalog::Item* item = itemAtPath(catalog, root))
            takeEntry(info, withoutDesktopSuffix(item->id), item->entry);
        else if (const auto entry = readEntryFile(root))
            takeEntry(info, withoutDesktopSuffix(PathText::lastPathComponent(root)), *entry);
        break;
    case Kind::appImage:
    case Kind::appFolder:
    case Kind::standalone:
        if (const ApplicationCatalog::Item* item = catalog.forRoot(root)) {
            takeEntry(info, withoutDesktopSuffix(item->id), item->entry);
        } else if (const auto inside = entryInside(root)) {
            if (const auto entry = readEntryFile(*inside))
                takeEntry(info, withoutDesktopSuffix(PathText::lastPathComponent(*inside)), *entry);
        }
        break;
    }
    // Flatpak and Snap have their identifier set by now, so only the other kinds can end here.
    if (!info.identifier && !info.version && !info.name && !info.icon) return std::nullopt;
    return info;
}

bool AppMetadataReader::isWritableByUser(std::string_view rawPath)
{
    const std::string path = standardized(rawPath);
    if (path.empty()) return false;
    const std::string parent = PathText::deletingLastPathComponent(path);
    // Removing or moving an item changes its folder, so the folder must be writable as well as the
    // item. AT_EACCESS asks for the effective user and group, and faccessat follows links: for a
    // link, the second question concerns its target.
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK, AT_EACCESS) != 0) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool AppMetadataReader::isThisApp(std::string_view path, const std::optional<std::string>& bundleIdentifier) const
{
    // Either match is enough, so another copy of this application with the same identifier is
    // recognised too. A missing identifier on either side never matches.
    if (ownBundlePath_ && standardized(path) == *ownBundlePath_) return true;
    return bundleIdentifier && ownBundleIdentifier_ && *bundleIdentifier == *ownBundleIdentifier_;
}

InstalledApp::Protection AppMetadataReader::protectionStatus(std::string_view rawPath,
                                                             const std::optional<std::string>& bundleIdentifier) const
{
    // The first reason that applies is returned, so the order decides between several: this
    // application installed as a Flatpak gives protectedLocation, not thisApp.
    const std::string path = standardized(rawPath);
    const platform::AppRoots::Layout& layout = facts_->sources.layout;
    // Path and target are both judged, so a link in ~/Applications that leads to a Flatpak is
    // protected like the Flatpak itself.
    const std::string resolved = platform::PathResolution::resolvingSymlinks(path);
    // Flatpaks and Snaps are removed by their own tools, never by deleting
    // their folders.
    for (const std::string& candidate : {path, resolved}) {
        const std::optional<Kind> kind = platform::AppRoots::pathKind(candidate, layout);
        if (kind == Kind::flatpak || kind == Kind::snap) return InstalledApp::Protection::protectedLocation;
    }
    // Only an answer that isSystemProtection recognises counts here; any other answer of the gate
    // is passed over. Without a gate the step is skipped.
    if (facts_->sources.gate && isSystemProtection(facts_->sources.gate(path))) return InstalledApp::Protection::system;
    if (isThisApp(path, bundleIdentifier)) return InstalledApp::Protection::thisApp;
    // What the package manager installed, it removes.
    if (facts_->packageOwns(path) || facts_->packageOwns(resolved)) return InstalledApp::Protection::protectedLocation;
    return InstalledApp::Protection::none;
}

std::vector<std::string> AppMetadataReader::packageLists(std::string_view rawRoot) const
{
    const std::string root = standardized(rawRoot);
    if (platform::AppRoots::pathKind(root, facts_->sources.layout) != Kind::desktopEntry) return {};
    const platform::PackageOwnership* ownership = facts_->packageOwnership();
    if (!ownership) return {};
    std::vector<std::string> lists = ownership->listsNaming(root);
    // The link's target is asked about only when the path as written is in no list.
    if (lists.empty()) lists = ownership->listsNaming(platform::PathResolution::resolvingSymlinks(root));
    if (lists.empty()) return {};
    // The program the entry starts may come in a package of its own (the
    // entry with the shared files, the program beside it).
    const ApplicationCatalog::Item* item = itemAtPath(facts_->applications(), root);
    // Declared out here because the pointer below may lead into it until the method ends.
    std::optional<platform::DesktopEntry::Entry> read;
    if (!item) read = readEntryFile(root);
    const platform::DesktopEntry::Entry* entry = item ? &item->entry : read ? &*read : nullptr;
    // If a step is missing, from the Exec line to the program's file, the lists found for the
    // entry are returned unchanged. The program's path is resolved because a command may be a link
    // to a file elsewhere, and a list already present is not added twice.
    if (entry && entry->exec)
        if (const std::optional<std::string> program = platform::DesktopEntry::execProgram(*entry->exec))
            if (const std::optional<std::string> found = platform::Launch::findProgram(*program))
                for (std::string& list : ownership->listsNaming(platform::PathResolution::resolvingSymlinks(*found)))
                    if (std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(std::move(list));
    return lists;
}

std::string AppMetadataReader::packageOfList(std::string_view list)
{
    std::string name = PathText::lastPathComponent(list);
    // "/var/lib/dpkg/info/viewer.list" gives "viewer"; 5 is the length of ".list".
    if (name.ends_with(".list")) name.resize(name.size() - 5);
    return name;
}

std::optional<AppRemover> AppMetadataReader::remover(std::string_view rawRoot,
                                                     const std::optional<std::string>& identifier) const
{
    const std::string root = standardized(rawRoot);
    const std::optional<Kind> kind = platform::AppRoots::pathKind(root, facts_->sources.layout);
    if (kind != Kind::flatpak) {
        // The packages that installed the root itself (not those of the
        // program an entry starts, which may serve other apps too), as
        // protectionStatus tells a root of the package manager.
        const platform::PackageOwnership* ownership = facts_->packageOwnership();
        if (!ownership) return std::nullopt;
        // Ends as the spelling the package manager knows, the root or its resolved path, so that
        // listsNaming is asked about the one that is owned.
        std::string owned = root;
        if (!ownership->owns(owned)) {
            owned = platform::PathResolution::resolvingSymlinks(root);
            if (!ownership->owns(owned)) return std::nullopt;
        }
        const std::vector<std::string> lists = ownership->listsNaming(owned);
        if (lists.empty()) return std::nullopt;
        // Only text is built here. The lists "viewer.list" and "viewer-data.list", with apt found,
        // give "sudo apt remove viewer viewer-data".
        std::string command = platform::Launch::findProgram("apt") ? "sudo apt remove" : "sudo dpkg --remove";
        for (const std::string& list : lists) command += " " + packageOfList(list);
        return AppRemover{AppRemover::Tool::packageManager, std::move(command)};
    }
    if (!identifier) return std::nullopt;
    // ".../<installation>/app/<id>": the person's own installation (the
    // first), the system's, or another one flatpak finds by itself.
    const std::string installation = PathText::deletingLastPathComponent(PathText::deletingLastPathComponent(root));
    const std::vector<std::string>& installations = facts_->applications().places().flatpakInstallations;
    // The root "/home/user/.local/share/flatpak/app/org.example.Tool" belongs to
    // "/home/user/.local/share/flatpak"; if that is first in the list, the command is "flatpak
    // uninstall --user org.example.Tool". The scope brings its own trailing space, so the command
    // stays well formed when no installation matches and it is empty.
    std::string scope;
    for (std::size_t i = 0; i < installations.size(); ++i)
        if (standardized(installations[i]) == installation) {
            scope = i == 0 ? "--user " : "--system ";
            break;
        }
    return AppRemover{AppRemover::Tool::flatpak, "flatpak uninstall " + scope + *identifier};
}

std::string AppMetadataReader::displayName(std::string_view url) const
{
    return platform::AppRoots::plainName(standardized(url));
}

std::optional<Date> AppMetadataReader::lastUsedDate(std::string_view bundle) const
{
    const std::string root = standardized(bundle);
    const std::optional<Kind> kind = platform::AppRoots::pathKind(root, facts_->sources.layout);
    if (!kind) return std::nullopt;

    // The names the application may record itself under: its identifier,
    // and for a package-manager application the program its entry starts.
    std::unordered_set<std::string> names;
    const std::optional<BundleInfo> info = readInfoPlist(root);
    if (info && info->identifier) names.insert(lowercasedText(*info->identifier));
    if (*kind == Kind::desktopEntry)
        if (const ApplicationCatalog::Item* item = itemAtPath(facts_->applications(), root))
            if (item->entry.exec)
                if (const auto program = platform::DesktopEntry::execProgram(*item->entry.exec))
                    names.insert(lowercasedText(PathText::lastPathComponent(*program)));
    // A program inside the root itself names it too.
    const bool ownsPrograms = *kind != Kind::desktopEntry && *kind != Kind::flatpak;

    std::optional<Date> newest;
    for (const platform::RecentlyUsed::Bookmark& bookmark : facts_->recentlyUsed()) {
        for (const platform::RecentlyUsed::Application& application : bookmark.applications) {
            if (!application.modified) continue;
            const std::string program = recordedProgram(application.exec);
            // A name must match whole, without regard to case. Otherwise an absolute program path
            // must lie in the root: "/opt/viewer/bin/viewer" counts for "/opt/viewer", while a
            // bare "viewer" has no path to compare.
            const bool matches = names.contains(lowercasedText(application.name)) ||
                                 (ownsPrograms && !program.empty() && program.front() == '/' &&
                                  PathText::isSameOrInside(standardized(program), root));
            // One application can be recorded under many bookmarks, so the latest of its times is
            // taken as the last use.
            if (matches && (!newest || *application.modified > *newest)) newest = application.modified;
        }
    }
    if (!newest) return std::nullopt;
    return std::chrono::time_point_cast<Date::duration>(*newest);
}

AppUninstallReader AppMetadataReader::uninstallReader() const
{
    AppUninstallReader uninstall;
    uninstall.ownBundleIdentifier = ownBundleIdentifier_;
    uninstall.ownBundlePath = ownBundlePath_;
    // The callbacks capture a copy, not this, so they may outlive this reader; the copy shares its
    // Facts and so whatever is already loaded.
    const AppMetadataReader reader = *this;
    uninstall.bundleIdentifier = [reader](std::string_view path) -> std::optional<std::string> {
        const std::optional<BundleInfo> info = reader.readInfoPlist(path);
        return info ? info->identifier : std::nullopt;
    };
    uninstall.protectionStatus = [reader](std::string_view path, const std::optional<std::string>& identifier) {
        return reader.protectionStatus(path, identifier);
    };
    uninstall.isWritableByUser = &AppMetadataReader::isWritableByUser;
    uninstall.launcherEntries = [reader](std::string_view path) { return reader.launcherEntries(path); };
    uninstall.remover = [reader](std::string_view path, const std::optional<std::string>& identifier) {
        return reader.remover(path, identifier);
    };
    return uninstall;
}

std::vector<std::string> AppMetadataReader::launcherEntries(std::string_view rawPath) const
{
    // Read afresh: a launcher made since the inventory was read counts too.
    const std::shared_ptr<const ApplicationCatalog> catalog =
        facts_->sources.catalog ? facts_->sources.catalog() : nullptr;
    if (!catalog || catalog->places().entryFolders.empty()) return {};
    // The person's own folder comes first; the others are the system's.
    const std::string& own = catalog->places().entryFolders.front();
    const std::string path = standardized(rawPath);
    const std::string resolved = platform::PathResolution::resolvingSymlinks(path);
    std::vector<std::string> entries;
    for (const ApplicationCatalog::Item& item : catalog->items()) {
        // Only files inside the person's own folder count; the folder itself is left out.
        if (!PathText::isSameOrInside(item.path, own) || item.path == own) continue;
        const std::string root = standardized(item.root);
        // An entry may start the link or what the link leads to, so both are compared.
        if (root == path || root == resolved) entries.push_back(item.path);
    }
    return entries;
}

const platform::AppRoots::Layout& AppMetadataReader::layout() const
{
    return facts_->sources.layout;
}

std::optional<InstalledApp> AppMetadataReader::readApp(std::string_view url) const
{
    const std::string path = standardized(url);
    if (path.empty() || path.front() != '/') return std::nullopt;
    struct stat st {};
    // An item that cannot be looked at is not refused at this point: it goes on with distantPast
    // as its date and counts as a folder.
    const bool known = ::lstat(path.c_str(), &st) == 0;
    const bool isLink = known && S_ISLNK(st.st_mode);
    const std::string bundle = isLink ? platform::PathResolution::resolvingSymlinks(path) : path;

    const platform::AppRoots::Layout& layout = facts_->sources.layout;
    // The facts come from where the links lead; a link that is a root only
    // by where it stands (in ~/Applications) is read as itself.
    std::string factsRoot = bundle;
    if (!platform::AppRoots::rootKind(bundle, layout)) {
        if (!platform::AppRoots::rootKind(path, layout)) return std::nullopt;
        factsRoot = path;
    }
    const std::optional<BundleInfo> info = readInfoPlist(factsRoot);
    const std::optional<std::string> identifier = info ? info->identifier : std::nullopt;
    // Asked about path and not factsRoot, because path is what a removal would take;
    // isWritableByUser below is asked the same way.
    const InstalledApp::Protection protection = protectionStatus(path, identifier);
    Date modified = distantPast;
    // lstat filled st, so for a link this is the link's own time, not that of its target.
    if (known) modified = dateFromFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    InstalledApp app(path, info && info->name ? *info->name : displayName(url), identifier,
                     info ? info->version : std::nullopt, std::nullopt, std::nullopt, lastUsedDate(factsRoot), modified,
                     info && info->isAppStore, std::nullopt, !isWritableByUser(path), protection);
    // A link stands as itself: removing the app removes the link.
    app.isFolder = !known || S_ISDIR(st.st_mode);
    app.packageLists = packageLists(factsRoot);
    app.remover = remover(factsRoot, identifier);
    // An entry that launches nothing is no app: one the person can remove
    // is offered as the launcher it is, one they cannot is not listed.
    if (platform::AppRoots::pathKind(factsRoot, layout) == Kind::desktopEntry) {
        const ApplicationCatalog::Item* item = itemAtPath(facts_->applications(), factsRoot);
        // Copied out of the catalog so that both sources give the same type. An entry that cannot
        // be read is not judged, and the app stays in the list.
        const std::optional<platform::DesktopEntry::Entry> entry =
            item ? std::optional(item->entry) : readEntryFile(factsRoot);
        if (entry && launchesNothing(*entry)) {
            if (!app.canUninstall()) return std::nullopt;
            app.isLeftBehindLauncher = true;
        }
    }
    return app;
}

}  // namespace brackwyn
