#pragma once

// The folders behind the named places of a query ("in downloads", "not in
// trash") and behind the search scopes, for one person. On this system the
// named folders come from the desktop's user folders (user-dirs.dirs), the
// library is the per-user data folder, the Trash is its files folder, and
// iCloud Drive does not exist.

#include "search/FinderSearchQuery.h"

#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct SearchPlaceFolders {
    std::string home;          // the home folder
    std::string userDirsText;  // the text of user-dirs.dirs (may be empty)
    std::string dataHome;      // per-user data folder
    std::string trashFiles;    // the Trash's files folder

    // The running user's folders.
    static const SearchPlaceFolders& running();
    // Folders below `home` with the freedesktop defaults.
    static SearchPlaceFolders below(std::string home, std::string userDirsText = {});

    // The folders of a place; empty when the place has none here (iCloud).
    // Applications are the per-user and system-wide application folders.
    std::vector<std::string> folders(SearchLocation location) const;
    // The folder a scope restricts to; nothing for thisMac.
    std::optional<std::string> folder(FinderSearchScope scope) const;
};

}  // namespace brackwyn
