#pragma once

#include <string>
#include <unordered_set>

namespace brackwyn {

// A set of folder paths (raw bytes) that changed: hashed, so that many
// events for one folder cost one entry.
using PathSet = std::unordered_set<std::string>;

}  // namespace brackwyn
