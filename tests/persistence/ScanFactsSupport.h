#pragma once

// The finished-scan summary that the persistence tests save with a tree:
// its totals from the tree, and fixed values the tests look for in the rows
// (one unreadable folder, change-history event 42, a scan of 1.5 seconds).

#include "persistence/PersistenceCoordinator.h"
#include "scan/tree/ScanTree.h"

namespace brackwyn::testing {

inline FinishedScanFacts factsFor(const ScanTree& tree)
{
    FinishedScanFacts f;
    f.rootName = "File System";
    f.targetPath = "/";
    f.fileSystemType = "ext4";
    f.totalBytes = tree.total(rootID);
    f.fileCount = tree.fileCount(rootID);
    f.directoryCount = tree.nodeCount() - f.fileCount;
    f.unreadableCount = 1;
    f.eventID = 42;
    f.elapsedSeconds = 1.5;
    return f;
}

}  // namespace brackwyn::testing
