/*
 * Paths are sorted into kinds of application in two stages. pathKind() goes by the names in the
 * path and its place in the given Layout, so its answer says nothing about whether the item
 * exists. rootKind() confirms that answer with stat and, for a standalone folder, a search two
 * levels deep. enclosingRoot() applies pathKind() to longer and longer prefixes to find the
 * application an inner path belongs to, and it does not confirm the result on disk.
 */
#include "platform/AppRoots.h"

#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace brackwyn::platform::AppRoots {

namespace {

// Bounds on the look inside a standalone folder: enough for any real
// application's top folders, small enough that a folder of a million files
// costs nothing noticeable.
constexpr std::size_t maximumEntriesPerFolder = 512;
constexpr int maximumSubfolders = 64;

// One execute bit is enough, whoever it is for; this does not tell whether the current user may
// run the file.
bool isExecutableFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// The suffix has 8 characters, so a file named just ".desktop" does not count.
bool isDesktopEntryName(std::string_view name)
{
    return name.size() > 8 && name.ends_with(".desktop");
}

// Whether the open folder holds a desktop entry or an executable; with
// `subfolders`, also collects its folders (not links) for the second level.
bool holdsProgram(int folderFd, std::vector<std::string>* subfolders)
{
    for (const std::string& name : entryNames(folderFd, maximumEntriesPerFolder)) {
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && (isDesktopEntryName(name) || isExecutableFile(st))) return true;
        if (S_ISDIR(st.st_mode) && subfolders && subfolders->size() < maximumSubfolders) subfolders->push_back(name);
    }
    return false;
}

// The top folder may be reached through a link, but a subfolder may not: O_NOFOLLOW also refuses
// one that was swapped for a link after it was listed. Passing nullptr for the second level is
// what stops the search from going deeper.
bool folderHoldsProgram(const std::string& path)
{
    const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    std::vector<std::string> subfolders;
    if (holdsProgram(folder.get(), &subfolders)) return true;
    for (const std::string& name : subfolders) {
        const UniqueFd sub(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub && holdsProgram(sub.get(), nullptr)) return true;
    }
    return false;
}

// Extensions are compared in ASCII lower case: the ones that matter here
// ("app", "appimage", "desktop") are ASCII.
std::string lowercasedPathExtension(std::string_view name)
{
    std::string extension = PathText::pathExtension(name);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// The search starts at the parent, so an item that is itself named "applications" does not count
// as its own ancestor.
bool hasApplicationsAncestor(std::string_view path)
{
    std::string folder = PathText::deletingLastPathComponent(path);
    while (folder.size() > 1) {
        if (PathText::lastPathComponent(folder) == "applications") return true;
        folder = PathText::deletingLastPathComponent(folder);
    }
    return false;
}

}  // namespace

// Built on the first call and kept for the life of the process, so a later change of the home
// folder is not seen.
const Layout& Layout::running()
{
    static const Layout layout{userDatabaseHomePath(), "/opt", "/snap"};
    return layout;
}

std::vector<std::string> Layout::standaloneFolders() const
{
    std::vector<std::string> folders;
    if (home) folders.push_back(PathText::appendingPathComponent(*home, "Applications"));
    folders.push_back(optFolder);
    return folders;
}

// The order of the tests decides when several fit. Location in the snap or flatpak folders comes
// before the extension, so "/snap/tool.app" is a snap; the extension comes before the standalone
// folders, so "/opt/Tool.AppImage" is an AppImage. Hidden names and "/" have no kind.
std::optional<Kind> pathKind(std::string_view rawPath, const Layout& layout)
{
    const std::string path = PathText::standardizingPath(rawPath, layout.home.value_or(std::string()));
    if (path.size() < 2 || path.front() != '/') return std::nullopt;
    const std::string name = PathText::lastPathComponent(path);
    if (name.empty() || name.front() == '.') return std::nullopt;
    const std::string parent = PathText::deletingLastPathComponent(path);

    if (parent == layout.snapFolder && name != "bin") return Kind::snap;
    // Just the last two folder names matter, so "/var/lib/flatpak/app/org.example.Tool" fits, and
    // so does the same layout below a home folder.
    if (PathText::lastPathComponent(parent) == "app" &&
        PathText::lastPathComponent(PathText::deletingLastPathComponent(parent)) == "flatpak" && parent.size() > 1)
        return Kind::flatpak;

    const std::string extension = lowercasedPathExtension(name);
    if (extension == "appimage") return Kind::appImage;
    if (extension == "app") return Kind::appFolder;

    const std::vector<std::string> standalone = layout.standaloneFolders();
    if (std::find(standalone.begin(), standalone.end(), parent) != standalone.end()) return Kind::standalone;

    if (extension == "desktop" && hasApplicationsAncestor(path)) return Kind::desktopEntry;
    return std::nullopt;
}

std::optional<Kind> rootKind(std::string_view rawPath, const Layout& layout)
{
    const std::optional<Kind> kind = pathKind(rawPath, layout);
    if (!kind) return std::nullopt;
    const std::string path = PathText::standardizingPath(rawPath, layout.home.value_or(std::string()));
    struct stat st {};
    // stat follows links, so a link to an application is judged by its target.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    switch (*kind) {
    case Kind::appImage:
    case Kind::desktopEntry: return S_ISREG(st.st_mode) ? kind : std::nullopt;
    case Kind::appFolder:
    case Kind::flatpak:
    case Kind::snap: return S_ISDIR(st.st_mode) ? kind : std::nullopt;
    case Kind::standalone:
        // A program file lying directly in a standalone folder is a root by itself; a folder must
        // hold a program to count.
        if (isExecutableFile(st)) return kind;
        return S_ISDIR(st.st_mode) && folderHoldsProgram(path) ? kind : std::nullopt;
    }
    return std::nullopt;
}

// The shortest matching prefix wins. For "/opt/tool/bin/run" the loop tries "/opt", which has no
// kind, then "/opt/tool", which is standalone and is returned. For "/opt/suite/Tool.app/data" the
// answer is "/opt/suite", not the inner folder.
std::optional<std::string> enclosingRoot(std::string_view rawPath, const Layout& layout)
{
    const std::string path = PathText::standardizingPath(rawPath, layout.home.value_or(std::string()));
    if (path.empty() || path.front() != '/') return std::nullopt;
    size_t end = 0;
    while (end != std::string::npos) {
        // Starting at end + 1 skips the leading slash. When no slash is left, end becomes npos,
        // substr takes the whole path, and the loop stops after that last try.
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        const std::optional<Kind> kind = pathKind(prefix, layout);
        // A desktop entry is a file, so it cannot enclose anything.
        if (kind && *kind != Kind::desktopEntry) return prefix;
    }
    return std::nullopt;
}

// Only the three known extensions are cut: "Tool.AppImage" gives "Tool", while "org.example.Tool"
// stays whole, as its last part is a piece of the name.
std::string plainName(std::string_view root)
{
    const std::string name = PathText::lastPathComponent(root);
    const std::string extension = lowercasedPathExtension(name);
    if (extension == "app" || extension == "appimage" || extension == "desktop")
        return PathText::deletingPathExtension(name);
    return name;
}

}  // namespace brackwyn::platform::AppRoots
