#pragma once

// Small utilities over node trees: the bytes of a subtree per file kind
// (of a projection, or of the scan tree itself), and the search for a node by
// its identifier.

#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "scan/tree/ScanTree.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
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

// The totals of one folder of a map, kept up as the map changes: after a
// batch only the files whose rows changed count again, and the subtrees
// that came, went or moved with everything in them (see TreeChanges), not
// every file of the folder. Sums are exact and stop at the 64-bit limit
// only in totals(), so that what is taken back leaves no error; they equal
// index() of the map as it is.
class KeptTotals {
public:
    // Counts every file below `root` of `tree`.
    KeptTotals(std::shared_ptr<const ScanTree> tree, NodeID root);
    // Brings the totals to `now`, a later version of the map in the same
    // numbering (ScanStore::numbering). False, with nothing changed, when
    // `now` holds fewer nodes, the folder is no longer in it or the changes
    // are most of the map: the caller counts anew.
    bool follow(std::shared_ptr<const ScanTree> now);

    const KindTotals& totals() const { return totals_; }
    NodeID root() const { return root_; }
    const std::shared_ptr<const ScanTree>& tree() const { return tree_; }

private:
    std::shared_ptr<const ScanTree> tree_;
    NodeID root_ = noneID;
    // Bytes per stored kind byte.
    std::array<__int128, 256> byCode_{};
    KindTotals totals_;
};

}  // namespace KindIndexer

// The first node of the subtree, in pre-order with the first child first
// (the root itself included), whose identifier equals `id`.
std::optional<DiskNode> descendant(const DiskNode& root, std::string_view id);

}  // namespace brackwyn
