#pragma once

// Two small utilities over projected node trees: the bytes of a subtree per
// file kind, and the search for a node by its identifier.

#include "model/DiskNode.h"
#include "model/FileKind.h"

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

}  // namespace KindIndexer

// The first node of the subtree, in pre-order with the first child first
// (the root itself included), whose identifier equals `id`.
std::optional<DiskNode> descendant(const DiskNode& root, std::string_view id);

}  // namespace brackwyn
