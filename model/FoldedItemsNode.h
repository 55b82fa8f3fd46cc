#pragma once

// The node that stands for the items of a folder too small to show one by
// one: the map and the rings fold them into this one node, built the same
// way wherever they are folded.

#include "model/Date.h"
#include "model/DiskNode.h"

#include <cstdint>
#include <string_view>

namespace brackwyn {

// The start of a folded node's identifier; the folder's path follows it.
inline constexpr std::string_view foldedItemsIdPrefix = "::smaller:";

// The node for `count` items of `bytes` folded together in the folder at
// `folderPath`: named "N smaller items", dated `now`, and never safe to
// delete as a whole.
DiskNode foldedItemsNode(std::string_view folderPath, std::int64_t count, std::int64_t bytes, Date now);

}  // namespace brackwyn
