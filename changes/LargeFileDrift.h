#pragma once

// Files that grow or shrink while their folder stays as it was: writing into
// a file (a virtual machine's disk image, a database, a download still being
// written) changes the file's size and times but not its folder's entries,
// so neither the folder's change time nor a new listing of an unchanged
// folder tells of it. The map's large files are measured again whenever the
// map is brought up to date: each through its folder opened as the scan
// opens folders (MapFolders), never following a link.

#include "changes/MapFolders.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn::LargeFileDrift {

// The smallest file measured again (the drift check's setting, in
// megabytes).
std::int64_t minimumBytes();

struct LargeFile {
    NodeID id = noneID;
    MapFolders::Chain folder;  // the steps from the map's root to its folder
    std::string name;
    std::int64_t size = 0;  // as the map holds it
};

// The tree's files of at least `minimumBytes`, those of one folder next to
// each other so that each folder is opened once. Read under the tree's lock.
std::vector<LargeFile> largeFiles(const ScanTree& tree, std::int64_t minimumBytes);

// The files whose allocated size on disk is no longer the map's, with their
// size now. A file that cannot be examined (gone, its folder not as the map
// recorded it) is left out: the reading of its folder puts that right.
std::vector<std::pair<NodeID, std::int64_t>> resized(const std::vector<LargeFile>& files, MapFolders& folders);

}  // namespace brackwyn::LargeFileDrift
