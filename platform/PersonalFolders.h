#pragma once

// The person's own folders: documents, pictures, films, music, mail. An
// item in one of them is the person's content, never something that comes
// back by itself, whatever a rule or a model says about it.
//
// Two layouts, as for the search places: on this system the XDG named
// folders (Documents, Desktop, Pictures, Videos, Music, wherever
// user-dirs.dirs puts them) and the mail stores of Thunderbird and
// Evolution; the classic layout's ten folders of the home folder are kept
// so that the rule can be checked against the layout it was written for.

#include "platform/SearchPlaces.h"

#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::PersonalFolders {

// The folders, as absolute paths in their own letter case. A named folder
// that user-dirs.dirs sets to the home folder itself (its way of switching
// the folder off) is left out: the whole home folder is not personal
// content. `dataHome` is $XDG_DATA_HOME.
std::vector<std::string> folders(std::string_view home, SearchPlaces::Layout layout, std::string_view userDirsText,
                                 std::string_view dataHome);

// The running user's folders in the native layout.
std::vector<std::string> runningUserFolders();

}  // namespace brackwyn::platform::PersonalFolders
