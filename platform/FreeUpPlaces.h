#pragma once

// Where "Free Up" never offers anything, whatever a cleanup rule says about
// an item there: places that hold the person's own files, and the system's
// own places.
//
// Two layouts, as for the search places. `classicDesktop` holds the rows the
// eligibility rule was first written with: twelve protected roots (/System,
// /usr, /Library/Mail, /Users/Shared, ...) and the names that mark the
// person's content wherever they stand in a path ("documents", "desktop",
// "mail", ".git", "volumes", ... and "system" and "usr"); it is kept so that
// the rule can be checked against them word for word. The native
// `linuxDesktop` layout keeps every row of it and adds this system's own:
//
// - the person's folders (PersonalFolders: the named folders wherever
//   user-dirs.dirs puts them, under their translated names, and the mail
//   stores), with everything below them;
// - the places other disks are mounted (/media, /run/media, /mnt): what is
//   on them is the person's, as the classic layout's "volumes" are;
// - the system's places: the top-level folders the highlight walks never
//   enter (/etc, /var, /boot, /run, /root, ...) and /opt, which holds
//   add-on applications, as protected roots;
// - the folders image-based systems use in place of top-level ones (/var/home
//   for /home, ...), judged as the folder they stand for, so that a home
//   below /var is not a system place.
//
// Folders are absolute and standardised, in their own letter case (the
// classic rows lower-cased, as the rule writes them); the eligibility tests
// compare them lower-cased.
//
// The mount places name only the disks mounted where desktops put them. A
// disk can be mounted at any folder (/srv/data, ~/usb), so what Free Up
// offers is also held to the file systems themselves (`OfferedDisks`):
// only those of "/" and of the home folder.

#include "platform/SearchPlaces.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn::platform::FreeUpPlaces {

using Layout = SearchPlaces::Layout;

struct Table {
    // Folders the system protects, each with everything below it.
    std::vector<std::string> protectedRoots;
    // Names of folders whose contents are the person's wherever they stand
    // in a path.
    std::vector<std::string> personalNames;
    // Folders whose contents are the person's, each with everything below it.
    std::vector<std::string> personalFolders;
    // A path below the first folder of a pair is judged as the same path
    // below the second.
    std::vector<std::pair<std::string, std::string>> twins;
};

// The table of a layout for a home folder. `userDirsText` is the text of
// user-dirs.dirs and `dataHome` $XDG_DATA_HOME (both read only by the native
// layout). A named folder that is the home folder or holds it is left out:
// the whole home folder is not personal content.
Table table(Layout layout, std::string_view home, std::string_view userDirsText, std::string_view dataHome);

// The running person's, in the native layout: the real home folder, the
// named folders of their user-dirs.dirs and $XDG_DATA_HOME. Built once per
// process.
const Table& running();

// The file systems Free Up offers items from: the one that holds "/" and
// the one that holds the home folder (the same one, or two, as with a /home
// of its own). Every other disk holds the person's own files, as the
// classic layout's "volumes" do, wherever it is mounted.
class OfferedDisks {
public:
    // The devices of "/" and `home` as they are now; one that cannot be
    // examined is left out.
    static OfferedDisks examine(std::string_view home);

    // Whether the entry at the absolute `path` (a final link not followed,
    // no automount triggered) lies on one of them; false when it cannot be
    // examined.
    bool holds(std::string_view path) const;

private:
    std::vector<std::uint64_t> devices_;
};

}  // namespace brackwyn::platform::FreeUpPlaces
