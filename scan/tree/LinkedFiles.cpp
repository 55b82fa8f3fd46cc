#include "scan/tree/LinkedFiles.h"

#include "scan/tree/ScanStore.h"

namespace brackwyn {

namespace {

// Whether `node` lies at or below `id`, by its parents; a damaged chain
// ends the climb.
bool isAtOrBelow(const ScanTree& tree, NodeID node, NodeID id)
{
    for (std::int64_t steps = 0; node != noneID && tree.inRange(node) && steps <= tree.nodeCount(); ++steps) {
        if (node == id) return true;
        node = tree.parent(node);
    }
    return false;
}

}  // namespace

std::vector<LinkedFile> linkedFilesIn(const ScanTree& tree, NodeID id, std::string_view rootPath)
{
    std::vector<LinkedFile> found;
    const auto& links = tree.columns().hardLinks;
    if (links.empty() || !tree.isLive(id)) return found;
    // A large folder holds more files than the whole map has links: then
    // each link climbs to see whether it is inside, which costs the map's
    // links times their depth instead of a walk of the folder.
    if (static_cast<std::int64_t>(tree.fileCount(id)) > 8 * static_cast<std::int64_t>(links.size())) {
        links.forEach([&](NodeID node, const HardLinkRecord&) {
            if (!tree.isLive(node) || tree.type(node) != ScanNodeType::file || !isAtOrBelow(tree, node, id)) return;
            if (std::optional<std::string> path = tree.path(node, rootPath))
                found.push_back({std::move(*path), tree.rawSize(node)});
        });
        return found;
    }
    const std::int64_t n = tree.nodeCount();
    std::vector<NodeID> stack{id};
    // A damaged child list cannot make the walk go round for ever.
    std::int64_t visited = 0;
    while (!stack.empty() && visited++ <= n) {
        const NodeID node = stack.back();
        stack.pop_back();
        if (!tree.isLive(node)) continue;
        const std::uint8_t type = tree.type(node);
        if (type == ScanNodeType::file) {
            if (tree.hardLink(node))
                if (std::optional<std::string> path = tree.path(node, rootPath))
                    found.push_back({std::move(*path), tree.rawSize(node)});
            continue;
        }
        if (!isFolderLikeType(type)) continue;
        for (NodeID c = tree.firstChild(node); c != noneID && tree.inRange(c); c = tree.nextSibling(c)) {
            stack.push_back(c);
            if (static_cast<std::int64_t>(stack.size()) > n) break;
        }
    }
    return found;
}

std::optional<std::vector<LinkedFile>> linkedFilesAt(const ScanStore& store, std::string_view path)
{
    const std::shared_ptr<const ScanTree> tree = store.sharedTree();
    const std::string root = store.rootPath();
    if (!tree) return std::nullopt;
    const std::optional<NodeID> id = tree->nodeID(path, root);
    if (!id) return std::nullopt;
    return linkedFilesIn(*tree, *id, root);
}

}  // namespace brackwyn
