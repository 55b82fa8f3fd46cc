/*
 * Builds the rows of paths that the removal gate checks against; no path is judged here. A Person
 * supplies the home, uid, data folder and named folders, either read from the running system or
 * made from given values. table() puts down the classic rows first, and for the Linux layout
 * addLinuxRows then extends the same lists. That order is needed, because the first step assigns
 * some lists outright and the second looks for rows already present.
 */
#include "platform/ProtectedPlaces.h"

#include "platform/PathText.h"
#include "platform/System.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace brackwyn::platform::ProtectedPlaces {

namespace {

using PathText::appendingPathComponent;

// The keys of user-dirs.dirs for the named folders.
constexpr std::array<std::string_view, 8> kNamedFolderKeys{
    "DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS", "TEMPLATES", "PUBLICSHARE"};

// With `running` set, the other two arguments are not used, which is why Person::running can pass
// an empty text. A key without a folder is skipped, so the result can be shorter than the key
// list.
std::vector<std::string> namedFoldersOf(const std::string& home, std::string_view userDirsText, bool running)
{
    std::vector<std::string> folders;
    for (const std::string_view key : kNamedFolderKeys) {
        const std::optional<std::string> folder =
            running ? SearchPlaces::userDirectory(key) : SearchPlaces::userDirectory(key, home, userDirsText);
        if (folder) folders.push_back(*folder);
    }
    return folders;
}

void addClassicRows(Table& t, const Person& person)
{
    t.criticalPrefixes = {
        "/system",  "/bin",           "/sbin",          "/usr",
        "/private/var/db", "/private/var", "/private/etc", "/library/apple",
        "/library/preferences/systemconfiguration", "/dev", "/etc", "/var", "/cores",
    };
    t.homeFolderNames = {"library", "documents", "desktop", "downloads", "movies",
                         "music",   "pictures",  "public",  "applications"};
    t.containerPatterns = {"users/*", "volumes/*", "applications/utilities", "users/*/@"};
    if (person.home) {
        t.containerPaths.push_back(*person.home);
        for (const std::string& name : t.homeFolderNames)
            t.containerPaths.push_back(appendingPathComponent(*person.home, name));
    }
}

void addLinuxRows(Table& t, const Person& person)
{
    // Five of these, such as "/usr" and "/var", are already classic rows and are skipped. "/bin"
    // is not repeated here because the classic rows supply it.
    for (const std::string_view prefix : {"/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/lost+found",
                                          "/proc", "/root", "/run", "/sbin", "/snap", "/sys", "/usr", "/var"})
        if (std::find(t.criticalPrefixes.begin(), t.criticalPrefixes.end(), prefix) == t.criticalPrefixes.end())
            t.criticalPrefixes.emplace_back(prefix);
    // Temporary files anyone may leave: the folder stays, its items may go.
    t.openBelow = {"/var/tmp"};
    // Both rows are needed: the one above lifts the critical "/var" from this folder, and this one
    // still keeps the folder itself from being removed.
    t.containerPaths.emplace_back("/var/tmp");
    // Image-based systems keep homes and mounts below /var and link the
    // top-level names there.
    t.twins = {{"/var/home", "/home"}, {"/var/mnt", "/mnt"}, {"/var/opt", "/opt"}, {"/var/srv", "/srv"}};

    // The freedesktop names of the named folders that the classic list lacks.
    t.homeFolderNames.emplace_back("videos");
    t.homeFolderNames.emplace_back("templates");
    for (const char* pattern : {"home/*", "home/*/@", "media/*", "media/*/*", "mnt/*"})
        t.containerPatterns.emplace_back(pattern);

    // The Trash: the home Trash below the data folder, and on other volumes
    // "$topdir/.Trash" with the person's "<uid>" folder, or
    // "$topdir/.Trash-<uid>"; each with its "files" and "info" folders.
    const std::string uid = std::to_string(person.uid);
    // For uid 1000 this gives ".trash", ".trash/1000" and ".trash-1000". The shared ".trash" gets
    // no "files" or "info" rows, as those lie in the person's own folder.
    for (const std::string& folder : {std::string(".trash"), ".trash/" + uid, ".trash-" + uid}) {
        t.containerPatterns.push_back("**/" + folder);
        if (folder != ".trash") {
            t.containerPatterns.push_back("**/" + folder + "/files");
            t.containerPatterns.push_back("**/" + folder + "/info");
        }
    }
    // Stands outside the home block because the data folder may be elsewhere, so its Trash is
    // protected even when no home is known.
    if (!person.dataHome.empty()) {
        const std::string trash = appendingPathComponent(person.dataHome, "Trash");
        t.containerPaths.push_back(trash);
        t.containerPaths.push_back(appendingPathComponent(trash, "files"));
        t.containerPaths.push_back(appendingPathComponent(trash, "info"));
    }

    if (person.home) {
        // addClassicRows had already gone through homeFolderNames before these two were added, so
        // their full paths are added here.
        for (const char* name : {"videos", "templates"})
            t.containerPaths.push_back(appendingPathComponent(*person.home, name));
        // A row in containerPaths stands for that one folder, so each level is listed:
        // ".local/share" alone would not cover ".local".
        for (const char* folder : {".local", ".local/share", ".config", ".cache"})
            t.containerPaths.push_back(appendingPathComponent(*person.home, folder));
        for (const std::string& folder : person.namedFolders) t.containerPaths.push_back(folder);
    }
}

}  // namespace

const Person& Person::running()
{
    // Initialised on the first call, once even with several threads. A folder setting changed
    // later is not noticed until the process restarts.
    static const Person person = [] {
        Person p;
        p.home = userDatabaseHomePath();
        p.uid = static_cast<std::uint32_t>(::getuid());
        p.dataHome = xdgDataHome();
        if (p.home) p.namedFolders = namedFoldersOf(*p.home, {}, true);
        return p;
    }();
    return person;
}

Person Person::below(std::string home, std::uint32_t uid, std::string_view userDirsText)
{
    Person p;
    // `home` is still needed for the named folders and the data folder, so it is moved into the
    // Person last.
    p.namedFolders = namedFoldersOf(home, userDirsText, false);
    p.dataHome = appendingPathComponent(home, ".local/share");
    p.uid = uid;
    p.home = std::move(home);
    return p;
}

Table table(const Person& person, Layout layout)
{
    Table t;
    addClassicRows(t, person);
    if (layout == Layout::linuxDesktop) addLinuxRows(t, person);
    return t;
}

}  // namespace brackwyn::platform::ProtectedPlaces
