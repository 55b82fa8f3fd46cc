#pragma once

// The symbol every view draws beside an item: a folder, a file, or a
// snapshot (the snapshots lens's own), so that one item has one icon in the
// list, the inspector, Quick Look and the Collector.

#include "model/DiskNode.h"
#include "model/SmartLens.h"

#include <string_view>

namespace brackwyn {

// `filled`: the solid form the list and the Collector draw.
inline std::string_view nodeSymbol(const DiskNode& node, bool filled)
{
    if (node.isSnapshot()) return systemImage(SmartLens::snapshots);
    if (node.isDirectory()) return filled ? "folder.fill" : "folder";
    return filled ? "doc.fill" : "doc";
}

}  // namespace brackwyn
