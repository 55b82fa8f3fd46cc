#pragma once

// The places the path-safety gate never lets a removal take: system folders
// that nothing may touch below them ("critical"), and folders that hold other
// data and so may only be emptied item by item ("containers": the root's own
// items, homes, volume roots, a home's standard folders, the Trash folders).
//
// Two layouts, as for the search places. `classicDesktop` is the layout the
// gate's rules were first written for (/System, /Users/<name>, /Volumes);
// it is kept so that those rules can be checked word for word. The native
// `linuxDesktop` layout keeps every row of it and adds this system's own:
// the FHS folders, /home, /media and /mnt, the desktop's named folders by
// their real (possibly translated) names, the XDG base folders and every
// Trash folder of the freedesktop Trash.
//
// The rows are given as the system names them; the gate compares them
// lower-cased.

#include "platform/SearchPlaces.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn::platform::ProtectedPlaces {

using Layout = SearchPlaces::Layout;

// Whose folders the tables protect besides the system's.
struct Person {
    // The home folder the user database records for the real user; no rows
    // below a home when absent.
    std::optional<std::string> home;
    // The desktop's named folders (Desktop, Documents, ... as user-dirs.dirs
    // names them), absolute.
    std::vector<std::string> namedFolders;
    // $XDG_DATA_HOME, which holds the home Trash.
    std::string dataHome;
    std::uint32_t uid = 0;

    // The running user, read once per process.
    static const Person& running();
    // A person with `home`, the named folders of `userDirsText` (freedesktop
    // defaults where it names none) and the default data folder.
    static Person below(std::string home, std::uint32_t uid, std::string_view userDirsText = {});
};

struct Table {
    // Folders that are critical with everything below them, in the order
    // they are tried.
    std::vector<std::string> criticalPrefixes;
    // Folders below a critical prefix that are not critical: the folder and
    // everything below it are judged by the container rules alone.
    std::vector<std::string> openBelow;
    // Folders that some systems use in place of a top-level folder (and link
    // that folder to): a path below the first is judged as the same path
    // below the second.
    std::vector<std::pair<std::string, std::string>> twins;
    // The names of the standard folders of any home.
    std::vector<std::string> homeFolderNames;
    // Containers by their components, matched against the whole path: "*"
    // is any one component, "@" one of `homeFolderNames`; a leading "**/"
    // lets any components come before the rest.
    std::vector<std::string> containerPatterns;
    // Containers by their full path.
    std::vector<std::string> containerPaths;
};

Table table(const Person& person, Layout layout = SearchPlaces::nativeLayout);

}  // namespace brackwyn::platform::ProtectedPlaces
