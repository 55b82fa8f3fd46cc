#include "rules/KindIndexer.h"

#include "platform/Saturating.h"

#include <array>
#include <vector>

namespace brackwyn {

KindIndexer::KindTotals KindIndexer::index(const DiskNode& root)
{
    KindTotals totals;
    std::vector<const DiskNode*> stack{&root};
    while (!stack.empty()) {
        const DiskNode* node = stack.back();
        stack.pop_back();
        const DiskNode::Children* children = node->children();
        if (children != nullptr && !children->empty()) {
            for (const DiskNode& child : *children) stack.push_back(&child);
            continue;
        }
        std::int64_t& total = totals[node->fileKind()];
        total = platform::saturatingAdd(total, node->size());
    }
    // A kind without bytes has no entry.
    for (auto it = totals.begin(); it != totals.end();) {
        if (it->second == 0) it = totals.erase(it);
        else ++it;
    }
    return totals;
}

KindIndexer::KindTotals KindIndexer::index(const ScanTree& tree, NodeID root)
{
    KindTotals totals;
    if (!tree.isLive(root)) return totals;
    // Bytes per stored kind byte first: one add per file, no map lookup.
    std::array<std::int64_t, 256> byCode{};
    const auto count = [&](NodeID id) {
        std::int64_t& bytes = byCode[tree.kind(id)];
        bytes = platform::saturatingAdd(bytes, tree.total(id));
    };
    if (tree.type(root) == ScanNodeType::file) count(root);
    std::vector<NodeID> folders;
    if (tree.isFolder(root)) folders.push_back(root);
    // A sound tree visits each node once; the bound only keeps a damaged
    // one (a loop in its links) from holding the walk forever.
    std::int64_t budget = tree.nodeCount();
    while (!folders.empty()) {
        const NodeID folder = folders.back();
        folders.pop_back();
        for (NodeID child = tree.firstChild(folder); tree.inRange(child) && budget-- > 0;
             child = tree.nextSibling(child)) {
            const std::uint8_t type = tree.type(child);
            if (type == ScanNodeType::file)
                count(child);
            else if (type != ScanNodeType::removed && isFolderLikeType(type))
                folders.push_back(child);
        }
    }
    for (std::size_t code = 0; code < byCode.size(); ++code) {
        if (byCode[code] == 0) continue;
        std::int64_t& total = totals[fileKindFromItemKind(ItemKind(static_cast<std::uint8_t>(code)))];
        total = platform::saturatingAdd(total, byCode[code]);
    }
    return totals;
}

std::optional<DiskNode> descendant(const DiskNode& root, std::string_view id)
{
    if (root.id() == id) return root;
    const DiskNode::Children* children = root.children();
    if (children == nullptr) return std::nullopt;
    std::vector<const DiskNode*> stack;
    for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const DiskNode* node = stack.back();
        stack.pop_back();
        if (node->id() == id) return *node;
        if (const DiskNode::Children* below = node->children())
            for (auto it = below->rbegin(); it != below->rend(); ++it) stack.push_back(&*it);
    }
    return std::nullopt;
}

}  // namespace brackwyn
