#pragma once

// The files with several hard links that a map holds inside one item: what
// a removal of the item frees depends on them, since a file's blocks go
// only with the last of its links. The map knows every such file it met
// (the scan read each entry's link count), so the item's own part of the
// map is walked, never the whole map, and nothing is read from the disk.

#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class ScanStore;

struct LinkedFile {
    std::string path;
    // What the map counts for this link in its folders' sizes: the file's
    // bytes for the one link that carries them, 0 for the others.
    std::int64_t countedBytes = 0;
    friend bool operator==(const LinkedFile&, const LinkedFile&) = default;
};

// The live links of files with several links at `id` or below it, in the
// order the walk meets them; empty for a map without such files.
std::vector<LinkedFile> linkedFilesIn(const ScanTree& tree, NodeID id, std::string_view rootPath);

// The same for the item at `path` in the store's current map; nothing when
// the map does not hold the path.
std::optional<std::vector<LinkedFile>> linkedFilesAt(const ScanStore& store, std::string_view path);

}  // namespace brackwyn
