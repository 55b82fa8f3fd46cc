#pragma once

// The names in a folder already open, read through a descriptor of their
// own so that the caller's stays open and keeps its place: "." and ".."
// left out, in the order the file system gives them, the first `most` of
// them; none when the folder cannot be listed.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace brackwyn::platform {

std::vector<std::string> entryNames(int folderFd, std::size_t most = std::numeric_limits<std::size_t>::max());

// Whether `name` in the open folder is a folder itself; a link to one is not.
bool isSubfolderAt(int folderFd, const std::string& name);

}  // namespace brackwyn::platform
