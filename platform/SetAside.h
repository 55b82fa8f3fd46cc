#pragma once

// Moving a damaged or unusable file out of the way without losing it: the
// entry is renamed beside itself under a dated name
// ("defaults.json.unusable-20261215T054000Z", then "-2", "-3", … when that
// name is taken), so whatever it held can still be looked at or put back by
// hand, and the name is free for a new file. The rename moves the entry
// itself: a link in its place is moved, never followed, and a folder moves
// whole. Nothing is ever replaced.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace brackwyn::platform::SetAside {

// The dated name for `name` at `when` (UTC, whole seconds), with `attempt`
// above 1 appended as "-<attempt>".
std::string datedName(std::string_view name, std::chrono::system_clock::time_point when, int attempt = 1);

// Moves the entry `name` of the open folder `dirFd` to a free dated name in
// the same folder; the new name, or the errno of the rename (ENOENT when
// there is nothing to move).
std::expected<std::string, int> moveAt(int dirFd, std::string_view name,
                                       std::chrono::system_clock::time_point when);

// The same for a path: its folder is opened (the folder's own path is
// trusted as given), the last component is moved. The new path or an errno.
std::expected<std::string, int> move(const std::string& path, std::chrono::system_clock::time_point when);

}  // namespace brackwyn::platform::SetAside
