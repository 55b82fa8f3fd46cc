/*
 * Builds tables that sort well-known folders into system parts, app data, personal folders and
 * external drives, many with a short description to show. One builder fills the table for macOS
 * paths and one for Linux paths, both returning a Places by value. A caller can ask for either
 * layout with its own inputs, or take the shared table of the running system, which is filled in
 * once from the real home and user directories. The Linux builder gets its named folders through a
 * function, so the same code serves a given text and the live settings.
 */
#include "platform/ItemPlaces.h"

#include "platform/PathText.h"
#include "platform/ProtectedPlaces.h"
#include "platform/System.h"

#include <algorithm>
#include <functional>

namespace brackwyn::platform::ItemPlaces {

namespace {

using NamedFolder = std::function<std::optional<std::string>(std::string_view name)>;

std::string below(const std::string& home, std::string_view relative)
{
    return PathText::appendingPathComponent(home, relative);
}

// Everything here comes from literals and `home`, so the table can be built for a home that is not
// on this machine.
Places classicPlaces(const std::string& home)
{
    Places p;
    p.layout = Layout::classicDesktop;
    p.home = home;
    p.systemAppText = "macOS app";
    p.systemFileText = "macOS system file";
    p.protectedText = "Protected by macOS";
    p.systemSoftware = {"/System"};
    p.systemFolders = {"/private", "/usr", "/bin", "/sbin", "/var", "/etc", "/cores", "/dev"};
    // On macOS /var is a link to /private/var, so the log folder is listed under both spellings.
    p.systemRows = {
        {"/usr/local", "Developer tools (/usr/local)"},
        {"/private/var/folders", "Temporary system files"},
        {"/private/var/log", "System logs"},
        {"/var/log", "System logs"},
        {"/private/var/vm", "Swap and sleep image"},
    };
    // /opt counts as developer tools here, but as an application folder in linuxPlaces.
    p.developerTools = {"/opt/homebrew", "/opt"};
    p.applicationFolders = {"/Applications"};
    p.sharedLibrary = "/Library";
    p.sharedLibraryRows = {
        {"/Library/Caches", "Shared cache"},
        {"/Library/Logs", "Shared logs"},
        {"/Library/Application Support", "Shared app data", true},
        {"/Library/Developer", "Developer data"},
    };
    p.appDataFolder = below(home, "Library");
    using enum OwnerRule;
    // The owner rule follows how the entries are named: sandbox containers and preferences go by
    // bundle identifier, while caches, logs and app data may use an identifier or a plain name.
    // Rows that belong to no single app, such as Mail, leave the rule at its default.
    p.appDataRows = {
        {below(home, "Library/Caches"), "Cache", true, identifierOrName},
        {below(home, "Library/Logs"), "Logs", true, identifierOrName},
        {below(home, "Library/Application Support"), "App data", true, identifierOrName},
        {below(home, "Library/Containers"), "App sandbox data", true, identifier},
        {below(home, "Library/Group Containers"), "Shared app data", false, identifier, true},
        {below(home, "Library/Preferences"), "App settings", false, identifier},
        {below(home, "Library/Developer"), "Developer data"},
        {below(home, "Library/Mobile Documents"), "iCloud Drive"},
        {below(home, "Library/CloudStorage"), "Cloud storage"},
        {below(home, "Library/Mail"), "Mail"},
        {below(home, "Library/Messages"), "Messages"},
        {below(home, "Library/Saved Application State"), "App window state", false, identifier},
        {below(home, "Library/HTTPStorages"), "Web data", false, identifier},
        {below(home, "Library/WebKit"), "Web data", false, identifier},
    };
    // Endings that follow the identifier in an entry's name, as in com.example.app.plist.
    p.entrySuffixes = {".plist", ".savedState", ".binarycookies"};
    p.hiddenTrash = below(home, ".Trash");
    p.homeApplications = below(home, "Applications");
    p.downloads = below(home, "Downloads");
    p.homeRows = {
        {below(home, "Downloads"), "Downloads"}, {below(home, "Desktop"), "Desktop files"},
        {below(home, "Documents"), "Documents"}, {below(home, "Pictures"), "Pictures"},
        {below(home, "Movies"), "Movies"},       {below(home, "Music"), "Music"},
        {below(home, "Public"), "Shared files"},
    };
    p.externalDrives = {"/Volumes"};
    return p;
}

// `named` is called only while the table is being built and is not kept, so it may borrow from its
// caller.
Places linuxPlaces(const std::string& home, const NamedFolder& named, const std::string& dataHome)
{
    Places p;
    p.layout = Layout::linuxDesktop;
    p.home = home;
    p.systemAppText = "System app";
    p.systemFileText = "System file";
    p.protectedText = "Protected by the system";
    // The names come without a leading slash: usr becomes /usr.
    for (const std::string& name : ProtectedPlaces::systemRootNames()) p.systemFolders.push_back("/" + name);
    p.systemFolders.push_back("/tmp");
    // The set has no order of its own; a fixed one keeps the table the same
    // from run to run.
    std::sort(p.systemFolders.begin(), p.systemFolders.end());
    p.systemRows = {
        {"/usr/local", "Developer tools (/usr/local)"},
        {"/tmp", "Temporary system files"},
        {"/var/tmp", "Temporary system files"},
        {"/var/log", "System logs"},
        {"/run/media", "External drive"},
    };
    // Homebrew's own prefix on Linux; /opt holds add-on applications.
    p.developerTools = {"/home/linuxbrew"};
    p.applicationFolders = {"/opt"};
    using enum OwnerRule;
    // With the usual data home, Trash lies inside .local/share, so its row stands ahead of the
    // wider App data row.
    p.appDataRows = {
        {PathText::appendingPathComponent(dataHome, "Trash"), "Trash"},
        {below(home, ".cache"), "Cache", true, identifierOrName},
        {below(home, ".local/share"), "App data", true, identifierOrName},
        {below(home, ".local/state"), "App data", true, identifierOrName},
        {below(home, ".var/app"), "App sandbox data", true, identifier},
        {below(home, ".config"), "App settings", false, identifier},
    };
    p.homeApplications = below(home, "Applications");
    // Downloads has a fallback when the lookup finds nothing; the rows below have none, and such a
    // folder simply gets no row.
    p.downloads = named("DOWNLOAD").value_or(below(home, "Downloads"));
    const std::pair<std::string_view, std::string_view> homeRows[] = {
        {"DOWNLOAD", "Downloads"}, {"DESKTOP", "Desktop files"}, {"DOCUMENTS", "Documents"},
        {"PICTURES", "Pictures"},  {"VIDEOS", "Movies"},         {"MUSIC", "Music"},
        {"PUBLICSHARE", "Shared files"},
    };
    for (const auto& [name, description] : homeRows) {
        const std::optional<std::string> folder = named(name);
        // user-dirs.dirs switches a folder off by setting it to the home
        // folder itself, which is no named folder.
        if (!folder || *folder == "/" || *folder == home) continue;
        // With home /home/a, MUSIC set to /home/a adds nothing, or the whole home would be
        // described as Music; /home/a/Tunes gets the row. The comparison is on exact text, so
        // `home` must be spelled as the lookup spells it.
        p.homeRows.push_back({*folder, std::string(description)});
    }
    p.externalDrives = {"/media", "/mnt", "/run/media"};
    return p;
}

}  // namespace

Places places(Layout layout, const std::string& home, std::string_view userDirsText, const std::string& dataHome)
{
    if (layout == Layout::classicDesktop) return classicPlaces(home);
    // The lambda holds this copy by reference, so it must live until linuxPlaces returns.
    const std::string text(userDirsText);
    return linuxPlaces(
        home, [&](std::string_view name) { return SearchPlaces::userDirectory(name, home, text); }, dataHome);
}

const Places& running()
{
    // Set up once, on the first call, even when threads race to it. Later changes to the home path
    // or user directories do not show until the program restarts.
    static const Places p = linuxPlaces(
        realHomePath(), [](std::string_view name) { return SearchPlaces::userDirectory(name); }, xdgDataHome());
    return p;
}

}  // namespace brackwyn::platform::ItemPlaces
