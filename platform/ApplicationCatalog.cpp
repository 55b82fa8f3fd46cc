/*
 * Builds the set of installed applications from desktop entry files and ties each one to the file
 * or folder it starts from. `below` turns data folders into an ordered list of entry folders
 * without repeats. `load` walks that list, lets the first entry that parses claim its id, filters
 * it and asks `rootOf` for its root. `rootOf` tries Flatpak, then Snap, then the program paths,
 * and falls back to the entry's own path. Both index maps hold positions in `items_`, which stay
 * right while the vector grows.
 */
#include "platform/ApplicationCatalog.h"

#include "platform/Launch.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"
#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace brackwyn::platform {

namespace {

// Entries are small; anything larger is not one.
constexpr std::size_t maximumEntrySize = 1024 * 1024;
// Applications folders nest a few levels at most ("kde4/..."); the bound
// keeps a link loop or a deep tree from running on.
constexpr int maximumFolderDepth = ApplicationCatalog::maximumFolderDepth;

// Keeps the first position of a repeated item, so a folder named twice keeps its higher
// precedence. Items are compared as text: two spellings of one folder both stay.
void appendUnique(std::vector<std::string>& list, std::string item)
{
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

// Relative paths of the ".desktop" files below a folder, sorted, without
// entering linked folders.
void collectEntries(int folderFd, const std::string& prefix, int depth, std::vector<std::string>& out)
{
    std::vector<std::string> subfolders;
    for (const std::string& name : entryNames(folderFd)) {
        struct stat st {};
        // The link itself is examined, so a link to a folder is never descended into, while a link
        // named "*.desktop" is still listed as a file.
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The applications folder has depth 0, so "a/b/c/d/e/f/x.desktop" is still found at
            // depth 6, but nothing one folder further down.
            if (depth < maximumFolderDepth) subfolders.push_back(name);
        } else if (name.size() > 8 && name.ends_with(".desktop")) {
            // ".desktop" has 8 characters, so a file with nothing before the suffix is left out.
            out.push_back(prefix + name);
        }
    }
    for (const std::string& name : subfolders) {
        // O_NOFOLLOW repeats the link test at opening time: a folder swapped for a link since the
        // fstatat call fails to open and is skipped.
        const UniqueFd sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) collectEntries(sub.get(), prefix + name + "/", depth + 1, out);
    }
}

// The top folder itself may be a link, unlike those below it; one that cannot be opened gives an
// empty list.
std::vector<std::string> entryFiles(const std::string& folder)
{
    std::vector<std::string> files;
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) collectEntries(fd.get(), {}, 0, files);
    // Sorting the whole relative paths makes id clashes within a folder independent of disk order:
    // "kde-a.desktop" and "kde/a.desktop" share an id, and the first wins because '-' sorts before
    // '/'.
    std::sort(files.begin(), files.end());
    return files;
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// An identifier that may stand as one path component.
bool isPlainComponent(std::string_view name)
{
    // Refusing a leading dot also refuses "." and "..", so a name taken from an entry cannot lead
    // out of the folder it is appended to.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Prefers the installation that exported the entry, then tries the listed ones in order. An entry
// in "/var/lib/flatpak/exports/share/applications/" gives "/var/lib/flatpak/app/<id>", if that
// folder exists.
std::optional<std::string> flatpakRoot(const std::string& entryPath, const std::string& id,
                                       const ApplicationPlaces& places)
{
    if (!isPlainComponent(id)) return std::nullopt;
    // An exported entry names its installation by where it lies.
    constexpr std::string_view exports = "/exports/share/applications/";
    const size_t at = entryPath.find(exports);
    if (at != std::string::npos) {
        const std::string installation = entryPath.substr(0, at);
        // Only a folder named "flatpak" gives a root of the form ".../flatpak/app/<id>", the one
        // AppRoots describes.
        if (PathText::lastPathComponent(installation) == "flatpak") {
            const std::string root = installation + "/app/" + id;
            if (isDirectory(root)) return root;
        }
    }
    for (const std::string& installation : places.flatpakInstallations) {
        const std::string root = PathText::appendingPathComponent(installation, "app/" + id);
        if (isDirectory(root)) return root;
    }
    return std::nullopt;
}

// The instance name written in the entry wins; the file name is used only for files directly in
// Snap's entry folder. "firefox_firefox.desktop" gives "firefox" and so "/snap/firefox".
std::optional<std::string> snapRoot(const std::string& entryPath, const DesktopEntry::Entry& entry,
                                    const ApplicationPlaces& places)
{
    std::string name;
    if (entry.snapInstanceName) {
        name = *entry.snapInstanceName;
    } else if (PathText::deletingLastPathComponent(entryPath) == places.snapEntryFolder) {
        // snapd names its entries "<snap>_<app>.desktop".
        const std::string file = PathText::lastPathComponent(entryPath);
        const size_t underscore = file.find('_');
        if (underscore == std::string::npos) return std::nullopt;
        name = file.substr(0, underscore);
    } else {
        return std::nullopt;
    }
    // Also catches a file name that starts with an underscore, which leaves an empty name.
    if (!isPlainComponent(name)) return std::nullopt;
    const std::string root = PathText::appendingPathComponent(places.layout.snapFolder, name);
    return isDirectory(root) ? std::optional(root) : std::nullopt;
}

// The root that holds a program given by absolute path, directly or through
// its links.
std::optional<std::string> programRoot(const std::string& program, const AppRoots::Layout& layout)
{
    // A bare command name has no root here, as PATH is not searched.
    if (program.empty() || program.front() != '/') return std::nullopt;
    // The path as written goes first, then its link target: "/usr/bin/zoom" lies in no root, but
    // if it links into "/opt/zoom", that folder is found. enclosingRoot judges text alone, hence
    // the check on disk.
    for (const std::string& candidate : {program, PathResolution::resolvingSymlinks(program)}) {
        const std::optional<std::string> root = AppRoots::enclosingRoot(candidate, layout);
        if (root && exists(*root)) return root;
    }
    return std::nullopt;
}

}  // namespace

ApplicationPlaces ApplicationPlaces::below(const std::string& dataHome, const std::vector<std::string>& dataDirs,
                                           AppRoots::Layout layout, std::vector<std::string> flatpakInstallations,
                                           std::string snapEntryFolder)
{
    ApplicationPlaces places;
    places.layout = std::move(layout);
    places.flatpakInstallations = std::move(flatpakInstallations);
    places.snapEntryFolder = std::move(snapEntryFolder);
    // The order of these additions is the precedence `load` uses: the person's folder, the data
    // folders, the Flatpak exports, Snap's folder.
    appendUnique(places.entryFolders, PathText::appendingPathComponent(dataHome, "applications"));
    for (const std::string& dir : dataDirs)
        appendUnique(places.entryFolders, PathText::appendingPathComponent(dir, "applications"));
    // Reads the member, since the parameter was moved from above.
    for (const std::string& installation : places.flatpakInstallations)
        appendUnique(places.entryFolders, PathText::appendingPathComponent(installation, "exports/share/applications"));
    if (!places.snapEntryFolder.empty()) appendUnique(places.entryFolders, places.snapEntryFolder);
    return places;
}

ApplicationPlaces ApplicationPlaces::running()
{
    const std::string dataHome = xdgDataHome();
    return below(dataHome, xdgDataDirs(), AppRoots::Layout::running(),
                 {PathText::appendingPathComponent(dataHome, "flatpak"), "/var/lib/flatpak"},
                 "/var/lib/snapd/desktop/applications");
}

// Flatpak and Snap come before the program paths because their entries usually start a shared
// launcher, whose path says nothing about the application.
std::string ApplicationCatalog::rootOf(const std::string& entryPath, const DesktopEntry::Entry& entry,
                                       const ApplicationPlaces& places)
{
    if (entry.flatpakId)
        if (auto root = flatpakRoot(entryPath, *entry.flatpakId, places)) return *root;
    if (auto root = snapRoot(entryPath, entry, places)) return *root;
    if (entry.exec)
        if (const auto program = DesktopEntry::execProgram(*entry.exec))
            if (auto root = programRoot(*program, places.layout)) return *root;
    if (entry.tryExec)
        if (auto root = programRoot(*entry.tryExec, places.layout)) return *root;
    return entryPath;
}

std::shared_ptr<const ApplicationCatalog> ApplicationCatalog::load(const ApplicationPlaces& places,
                                                                   const DesktopEntry::Locale& locale)
{
    auto catalog = std::make_shared<ApplicationCatalog>();
    catalog->places_ = places;
    // Kept apart from `byId_` because an entry that is hidden or filtered out must still block its
    // id in later folders.
    std::unordered_set<std::string> claimed;
    for (const std::string& folder : places.entryFolders) {
        for (const std::string& relative : entryFiles(folder)) {
            std::string id = relative;
            std::replace(id.begin(), id.end(), '/', '-');
            if (claimed.contains(id)) continue;
            const std::string path = PathText::appendingPathComponent(folder, relative);
            const std::optional<std::string> text = SmallFile::read(path, maximumEntrySize);
            // A file that cannot be read or parsed claims nothing, so a later folder may still
            // supply the id.
            if (!text) continue;
            std::optional<DesktopEntry::Entry> entry = DesktopEntry::readEntry(*text, locale);
            if (!entry) continue;
            // The claim comes before the filters below; after them, a Hidden entry in the person's
            // folder would no longer hide the system's one.
            claimed.insert(id);
            if (entry->hidden || !entry->isApplication()) continue;
            if (entry->tryExec && !Launch::findProgram(*entry->tryExec)) continue;
            // Without an Exec line, only D-Bus activation can start the application.
            if (!entry->exec && !entry->dbusActivatable) continue;
            Item item;
            item.id = std::move(id);
            item.path = path;
            // Needs `entry` intact, so it must run before the move below.
            item.root = rootOf(path, *entry, places);
            item.rootKind = AppRoots::pathKind(item.root, places.layout);
            item.entry = std::move(*entry);
            // The size before push_back is the index the item is about to get.
            catalog->byId_.emplace(item.id, catalog->items_.size());
            // emplace leaves an existing key alone, so when several entries start one root, the
            // first stays its answer.
            catalog->byRoot_.emplace(PathText::standardizingPath(item.root, {}), catalog->items_.size());
            catalog->items_.push_back(std::move(item));
        }
    }
    return catalog;
}

std::shared_ptr<const ApplicationCatalog> ApplicationCatalog::loadRunning()
{
    return load(ApplicationPlaces::running(), DesktopEntry::Locale::fromEnvironment());
}

const ApplicationCatalog::Item* ApplicationCatalog::byId(std::string_view id) const
{
    const auto it = byId_.find(std::string(id));
    return it == byId_.end() ? nullptr : &items_[it->second];
}

// Standardises the argument just as `load` does the keys; if the two differed, lookups would miss.
const ApplicationCatalog::Item* ApplicationCatalog::forRoot(std::string_view root) const
{
    const auto it = byRoot_.find(PathText::standardizingPath(root, {}));
    return it == byRoot_.end() ? nullptr : &items_[it->second];
}

}  // namespace brackwyn::platform
