#pragma once

// The small scan the persistence tests save and read back: a tree of two
// files in two folders, and the volume and history it is saved under.

#include "scan/tree/ScanTree.h"

#include <QUuid>

#include <cstdint>

namespace brackwyn::testing {

inline const QUuid sampleVolumeUUID{"{1a2b3c4d-0000-4000-8000-00000000abcd}"};
inline const QUuid sampleHistoryUUID{"{99999999-0000-4000-8000-000000000001}"};

// root: a.bin (4 KiB + extraBytes), docs/ { b.txt (8 KiB) }
inline ScanTree savedScanTree(std::int64_t extraBytes = 0)
{
    ScanTree tree(16);
    DirectoryFileItem a;
    a.name = "a.bin";
    a.allocatedSize = 4096 + extraBytes;
    a.fileID = 11;
    DirectorySubdirItem docs;
    docs.name = "docs";
    docs.fileID = 12;
    const auto sub = tree.appendChildren({a}, {docs}, rootID, 0);
    DirectoryFileItem b;
    b.name = "b.txt";
    b.allocatedSize = 8192;
    b.fileID = 13;
    tree.appendChildren({b}, {}, sub.at(0), 0);
    tree.recomputeTotals();
    return tree;
}

}  // namespace brackwyn::testing
