// Conversion of a scan tree's subtree into DiskNode values: the largest
// children first, to a depth and a number of children per folder.

#include "scan/tree/ScanTree.h"

#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "model/ItemKind.h"
#include "platform/Clock.h"
#include "platform/PathText.h"
#include "platform/PlatformWords.h"

#include <algorithm>

namespace brackwyn {

// Turns one node of the tree into a DiskNode with nested children. diskNode hands over to a
// recursive helper, which reads the tree's columns by node ID, ranks each folder's children by
// effective size and descends into the largest. Effective size is a folder's stored total or a
// file's own size, and 0 for an ID out of range, so ranking never reads past the columns.
std::int64_t ScanTree::effectiveSize(NodeID id) const
{
    if (!inRange(id)) return 0;
    return isFolder(id) ? s_.total(id) : s_.rawSize[id];
}

std::vector<NodeID> ScanTree::sortByEffectiveSize(std::vector<NodeID> ids) const
{
    // Stable, so children of equal size keep the order they came in and repeated calls list them
    // alike.
    std::stable_sort(ids.begin(), ids.end(),
                     [this](NodeID a, NodeID b) { return effectiveSize(a) > effectiveSize(b); });
    return ids;
}

namespace {

DiskNode buildDiskNode(const ScanTree& tree, NodeID id, std::string_view rootPath, int depth, int maxChildren)
{
    const bool folder = tree.isFolder(id);
    std::string name = tree.name(id).value_or(std::string());
    if (id == rootID && name.empty()) {
        name = rootPath == "/" ? std::string(platform::PlatformWords::rootVolumeName)
                               : platform::PathText::lastPathComponent(rootPath);
    }
    // Catches what the root case leaves empty, and any other node without a name.
    if (name.empty()) name = std::string(platform::PlatformWords::rootVolumeName);
    const std::string path = tree.path(id, rootPath).value_or(std::string(rootPath));

    DiskNode node(path, name, path);
    // The size is the whole subtree's, so it can exceed the sum of the children kept below.
    node.setSize(tree.effectiveSize(id))
        .setSizeIsKnown(true)
        .setCategory(storageCategoryFor(fileKindFromItemKind(ItemKind(tree.kind(id)))))
        .setIsDirectory(folder)
        .setIsSnapshot(tree.type(id) == ScanNodeType::snapshot)
        .setModifiedDate(Date(std::chrono::seconds(tree.modified(id))))
        .setAccessedDate(Date(std::chrono::seconds(tree.lastUse(id))))
        .setIsSafeToDelete(false)
        .setIsSIPProtected(false);
    if (folder) node.setFileCount(static_cast<std::int64_t>(tree.fileCount(id)));

    // At depth 0 a folder still carries its size and file count, but its children are not set.
    if (folder && depth > 0) {
        const std::vector<NodeID> kids = tree.childIDs(id);
        if (!kids.empty()) {
            std::vector<NodeID> sorted = tree.sortByEffectiveSize(kids);
            // A negative maxChildren is raised to 0 before the cast, which would otherwise make it
            // huge: with 5 children, 3 keeps 3 and -1 keeps none.
            const auto keep = std::min<std::size_t>(sorted.size(), static_cast<std::size_t>(std::max(maxChildren, 0)));
            DiskNode::Children children;
            children.reserve(keep);
            // The limit applies anew in each folder: depth 2 with maxChildren 10 gives at most 1 +
            // 10 + 100 nodes.
            for (std::size_t i = 0; i < keep; ++i)
                children.push_back(buildDiskNode(tree, sorted[i], rootPath, depth - 1, maxChildren));
            node.setChildren(std::move(children));
        }
    }
    return node;
}

}  // namespace

DiskNode ScanTree::diskNode(NodeID id, std::string_view rootPath, int depth, int maxChildren) const
{
    return buildDiskNode(*this, id, rootPath, depth, maxChildren);
}

}  // namespace brackwyn
