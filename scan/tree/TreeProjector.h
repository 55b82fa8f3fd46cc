#pragma once

// Turns one folder of a scan tree into a bounded DiskNode tree a chart can
// draw: the largest folders are opened first within a node budget, a depth
// limit and a per-folder cap, children too small for their folder are
// dropped, and whatever a folder leaves out is folded into one "::smaller:"
// node. Also builds folder snapshots and the listing of folded items.
//
// Every function here is pure over the tree it is given and takes no lock;
// the scan store calls them while it holds its tree lock.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/FoldedItemsNode.h"
#include "model/StorageCategory.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn {

struct ProjectionBudget {
    std::int64_t maxNodes = 1;
    std::int64_t maxDepth = 0;
    double minFraction = 0;
    std::int64_t maxChildrenPerFolder = 500;

    // Presets read from the configuration each time they are asked for.
    static ProjectionBudget treemap();
    static ProjectionBudget sunburst();
    static ProjectionBudget list();

    friend bool operator==(const ProjectionBudget&, const ProjectionBudget&) = default;
};

struct FolderSnapshot {
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::string folderPath;
    DiskNode root;
    std::set<std::string> pendingPaths;
    std::int64_t totalBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    bool isStillCounting = false;

    friend bool operator==(const FolderSnapshot&, const FolderSnapshot&) = default;
};

struct FoldedItems {
    static constexpr std::string_view idPrefix = foldedItemsIdPrefix;

    std::string folderPath;
    std::string folderName;
    std::vector<DiskNode> items;
    std::int64_t totalCount = 0;
    std::int64_t totalBytes = 0;

    // The folder path inside a fold node's identifier, or nothing when the
    // identifier is not one.
    static std::optional<std::string> folderPathFromID(std::string_view id);

    friend bool operator==(const FoldedItems&, const FoldedItems&) = default;
};

namespace TreeProjector {

struct TopChildren {
    std::vector<std::pair<NodeID, std::int64_t>> kept;  // best first
    std::int64_t childCount = 0;                        // live children
    std::int64_t qualifying = 0;                        // at least the threshold
};

// The name shown for a scan's root when the tree holds none: the root
// volume's name for "/", else the path's last component.
std::string rootDisplayName(std::string_view normalizedRootPath);

// `total` for a folder, `rawSize` for anything else; 0 out of range.
std::int64_t nodeSize(NodeID id, const ScanTree& tree);
StorageCategory category(NodeID id, std::string_view name, const ScanTree& tree);
// The k largest live children (ties: smaller identifier first) of at
// least `threshold` bytes, with the counts of live and qualifying children.
TopChildren topChildren(NodeID id, const ScanTree& tree, std::int64_t k, std::int64_t threshold);
// Largest first; equal sizes keep their order.
void sortBySize(std::vector<DiskNode>& nodes);

// Projects the subtree of `id`. `remaining` is how many nodes may still be
// added below it; `pendingPaths` collects projected folders still listing.
DiskNode expand(NodeID id, std::string_view name, std::string_view path, const ScanTree& tree,
                const ProjectionBudget& budget, std::int64_t& remaining, std::set<std::string>& pendingPaths,
                Date now);

// The largest `limit` children of one folder, one level deep, with a fold
// node for the rest. Empty for an unknown folder or one without children.
std::vector<DiskNode> children(std::string_view folderPath, std::string_view rootPath, const ScanTree& tree,
                               std::int64_t limit, Date now);

// How a snapshot of a folder other than the scan's root gets its folder
// count, which costs a walk of the whole subtree: counted in the snapshot,
// or left at 0 for the caller to count with subtreeFolderCount (the scan
// store does that on a copy of the tree, after releasing its lock).
enum class SubtreeFolders { count, countLater };

// The scan's root counts every entry of the node table that is not a file
// as a folder; any other folder the folders of its own subtree, itself
// included.
std::optional<FolderSnapshot> snapshot(const ScanTree& tree, std::string_view folderPath,
                                       std::string_view rootPath, const ProjectionBudget& budget,
                                       std::uint64_t generation, std::uint64_t sequence,
                                       const std::optional<HiddenSpaceBreakdown>& hiddenSpace, Date now,
                                       SubtreeFolders subtreeFolders = SubtreeFolders::count);
// The folder count a snapshot of `folderPath` leaves for later; nothing for
// the scan's root (whose snapshot has its count) or a folder not in the tree.
std::optional<std::int64_t> subtreeFolderCount(const ScanTree& tree, std::string_view folderPath,
                                               std::string_view rootPath);

std::optional<FoldedItems> foldedItems(std::string_view folderPath, std::string_view rootPath,
                                       const ScanTree& tree, std::int64_t skip, std::int64_t limit, Date now);

}  // namespace TreeProjector

}  // namespace brackwyn
