#pragma once

// Where things live on this system, as the file-name search needs to know it:
// the folder prefixes that decide an item's search zone (the person's own
// files, their hidden settings, applications, shared places, the system),
// and the person's named folders (Desktop, Documents, ...).
//
// Two layouts exist. `linuxDesktop` is the one this system runs on. The
// `classicDesktop` layout (/Applications, /System, /Users/...) is kept so that
// the zone rules can be checked against the layout they were first written
// for; nothing in the application uses it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::SearchPlaces {

enum class Layout { linuxDesktop, classicDesktop };
inline constexpr Layout nativeLayout = Layout::linuxDesktop;

// Zone codes, equal to the raw values of the search's zone enumeration.
namespace ZoneCode {
inline constexpr std::uint8_t userContent = 0;
inline constexpr std::uint8_t userLibrary = 1;
inline constexpr std::uint8_t applications = 2;
inline constexpr std::uint8_t shared = 3;
inline constexpr std::uint8_t system = 4;
inline constexpr std::uint8_t protectedSystem = 5;
}  // namespace ZoneCode

struct ZoneRow {
    std::string prefix;
    std::uint8_t zone = ZoneCode::shared;
    friend bool operator==(const ZoneRow&, const ZoneRow&) = default;
};

// The ordered prefix rows: the fixed rows of the layout, then, when the home
// folder is known, the rows built below it (the home folder itself first).
std::vector<ZoneRow> zoneRows(const std::optional<std::string>& home, Layout layout = nativeLayout);

// The person's named folders, keyed as in user-dirs.dirs without the XDG_
// prefix and _DIR suffix: DESKTOP, DOCUMENTS, DOWNLOAD, MUSIC, PICTURES,
// VIDEOS, ...
//
// `parseUserDirs` reads the text of a user-dirs.dirs file: lines of
// XDG_<NAME>_DIR="<value>", where the value is "$HOME/<path>" or an absolute
// path; comments, other lines and relative values are ignored. Trailing "/"
// are removed.
std::map<std::string, std::string> parseUserDirs(std::string_view text, std::string_view home);

// The folder of one named folder: from `userDirsText` when it names it,
// else the freedesktop default below the home folder ("Desktop",
// "Documents", "Downloads", "Music", "Pictures", "Videos", "Templates",
// "Public"); nothing for a name without a default.
std::optional<std::string> userDirectory(std::string_view name, std::string_view home,
                                         std::string_view userDirsText);
// The same for the running user: $XDG_CONFIG_HOME/user-dirs.dirs (read
// once per process) and the real home folder.
std::optional<std::string> userDirectory(std::string_view name);

// The files folder of the home Trash: $XDG_DATA_HOME/Trash/files.
std::string trashFilesFolder();
// Per-user application data: $XDG_DATA_HOME (default ~/.local/share).
std::string userDataFolder();

// Folders that hold installed applications for the person and for all
// users, in the native layout.
std::vector<std::string> applicationFolders(std::string_view home);

}  // namespace brackwyn::platform::SearchPlaces
