#pragma once

// The person's real home folder, as the user database records it for the
// real user id, and the two folders below it that many parts of the
// application name: the home Trash and Downloads. Each is absent when the
// user database gives no home folder, so nothing is built on a guessed one.

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform::UserDirectories {

// The home folder of the user database entry for getuid(); read once per
// process.
const std::optional<std::string>& realHome();

// The files folder of the home Trash ($XDG_DATA_HOME/Trash/files).
std::optional<std::string> trash();

// XDG_DOWNLOAD_DIR of user-dirs.dirs, else "Downloads" in the home folder.
std::optional<std::string> downloads();

// The same for a given home folder, data folder and user-dirs.dirs text.
std::optional<std::string> trash(const std::optional<std::string>& home, std::string_view dataHome);
std::optional<std::string> downloads(const std::optional<std::string>& home, std::string_view userDirsText);

}  // namespace brackwyn::platform::UserDirectories
