#include "rules/KindIndexer.h"

#include "platform/Saturating.h"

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
