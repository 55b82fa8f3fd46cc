#pragma once

// Small utilities over node trees: the bytes of a subtree per file kind
// (of a projection, or of the scan tree itself), and the search for a node by
// its identifier.

#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace brackwyn {

namespace KindIndexer {

// Bytes per kind; a kind without bytes has no entry.
using KindTotals = std::map<FileKind, std::int64_t>;

// Sums the leaves of the subtree (nodes without children, or with an empty
// child list) by the kind of their name, else by their storage category.
// A folder with children never counts its own size.
KindTotals index(const DiskNode& root);

// The same over every file of the scan tree below `root` (itself included
// when it is a file), each counted once with the bytes the tree gives it
// and the kind it stored for it. Unlike a projection, which folds small
// items and stops at a depth, nothing is left out, so the sum is the
// folder's own total. Nothing for an identifier that is not live.
KindTotals index(const ScanTree& tree, NodeID root);

}  // namespace KindIndexer

// The first node of the subtree, in pre-order with the first child first
// (the root itself included), whose identifier equals `id`.
std::optional<DiskNode> descendant(const DiskNode& root, std::string_view id);

}  // namespace brackwyn
