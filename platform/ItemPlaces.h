#pragma once

// Where things live, as the assistant says in a few words what an item is
// ("Cache (Maps)", "Temporary system files", "Movies") and which
// application a folder of application data belongs to.
//
// Two layouts, as for the search places. `classicDesktop` holds the rows as
// they were first written (/System, ~/Library/Caches, ~/Movies, /Volumes),
// kept so that the rules can be checked against them word for word.
// `linuxDesktop` is this system's:
//
// - the person's named folders from user-dirs.dirs (Videos is "Movies",
//   Public "Shared files");
// - application data: the home Trash "Trash", ~/.cache "Cache",
//   ~/.local/share and ~/.local/state "App data", ~/.var/app (Flatpak's
//   per-application folders) "App sandbox data" and ~/.config "App
//   settings";
// - the system: every top-level folder the highlight walks never enter, and
//   /tmp, with /usr/local, /tmp and /var/tmp, /var/log and /run/media
//   answered before the general "System data"; /media and /mnt hold external
//   drives; /opt holds applications and /home/linuxbrew Homebrew.
//
// The rows of application data also say how an entry directly inside them
// names its owner: as an application identifier (three dotted parts, no
// blank: a desktop file id, which for a Flatpak is its reverse-DNS id), or,
// where a row allows it, by the application's display name. Rows are tried
// in order and the first that holds a path decides, so the Trash inside
// ~/.local/share names no owner.
//
// Folders are absolute and in their own letter case; the descriptions
// compare them lower-cased, the owner rules exactly.

#include "platform/SearchPlaces.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::ItemPlaces {

using Layout = SearchPlaces::Layout;

// How an entry directly inside a row of application data names its owner.
enum class OwnerRule {
    none,              // it names none
    identifier,        // by an application identifier only
    identifierOrName,  // by an identifier, else by the application's display name
};

struct Row {
    std::string folder;
    std::string description;
    // The description is followed by " (<owner's name>)" when the owner is
    // known by name.
    bool addsOwnerName = false;
    OwnerRule owner = OwnerRule::none;
    // Identifiers may carry a ten-character upper-case team prefix
    // ("AB12CD34EF.com.example.shared"), and whether the application is
    // installed cannot be told (the classic layout's shared containers).
    bool teamPrefixed = false;
};

struct Places {
    Layout layout = SearchPlaces::nativeLayout;
    std::string home;

    // Texts of the answers that name the system itself.
    std::string systemAppText;     // an application of the system
    std::string systemFileText;    // a file of the system
    std::string protectedText;     // an item the system protects

    // Where the system's own software lives (applications and files there
    // are the system's).
    std::vector<std::string> systemSoftware;
    // Top-level folders of the system's data, and the answers for places in
    // them, tried before "System data".
    std::vector<std::string> systemFolders;
    std::vector<Row> systemRows;
    // Developer tools and software installed outside the package manager.
    std::vector<std::string> developerTools;
    // Folders of applications for all users.
    std::vector<std::string> applicationFolders;
    // The shared library of application data (none on this system) and its
    // rows; without a matching row its answer is "Shared app data".
    std::optional<std::string> sharedLibrary;
    std::vector<Row> sharedLibraryRows;
    // The person's folder of application data holding every row below (the
    // classic layout's ~/Library, answered "Library data" without a row);
    // none on this system, where only the rows count.
    std::optional<std::string> appDataFolder;
    std::vector<Row> appDataRows;
    // Suffixes an entry's name drops before it is read as an identifier.
    std::vector<std::string> entrySuffixes;
    // The home Trash where it is a hidden folder of the home folder.
    std::optional<std::string> hiddenTrash;
    std::string homeApplications;
    std::string downloads;
    // The person's named folders, for folders and packages.
    std::vector<Row> homeRows;
    std::vector<std::string> externalDrives;
};

// The places of a layout for a home folder. `userDirsText` is the text of
// user-dirs.dirs and `dataHome` $XDG_DATA_HOME (both read only by the native
// layout).
Places places(Layout layout, const std::string& home, std::string_view userDirsText, const std::string& dataHome);

// The running person's, in the native layout: the real home folder, the
// desktop's named folders and $XDG_DATA_HOME. Built once per process.
const Places& running();

}  // namespace brackwyn::platform::ItemPlaces
