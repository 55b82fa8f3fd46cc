#include "rules/KindIndexer.h"

#include "platform/Saturating.h"
#include "scan/tree/TreeChanges.h"

#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>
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

namespace {

using Wide = __int128;
using CodeSums = std::array<Wide, 256>;

KindIndexer::KindTotals totalsOf(const CodeSums& byCode)
{
    std::map<FileKind, Wide> sums;
    for (std::size_t code = 0; code < byCode.size(); ++code)
        if (byCode[code] != 0) sums[fileKindFromItemKind(ItemKind(static_cast<std::uint8_t>(code)))] += byCode[code];
    KindIndexer::KindTotals totals;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    for (const auto& [kind, sum] : sums)
        if (sum != 0) totals.emplace(kind, sum > most ? most : sum < least ? least : static_cast<std::int64_t>(sum));
    return totals;
}

// Calls `visit` for `top` and every live node the walk from it reaches,
// entering folders only.
template <class Visit>
void forEachBelow(const ScanTree& tree, NodeID top, Visit&& visit)
{
    if (!tree.isLive(top)) return;
    visit(top);
    std::vector<NodeID> folders;
    if (isFolderLikeType(tree.type(top))) folders.push_back(top);
    // A sound tree visits each node once; the bound only keeps a damaged
    // one (a loop in its links) from holding the walk forever.
    std::int64_t budget = tree.nodeCount();
    while (!folders.empty()) {
        const NodeID folder = folders.back();
        folders.pop_back();
        for (NodeID child = tree.firstChild(folder); tree.inRange(child) && budget-- > 0;
             child = tree.nextSibling(child)) {
            const std::uint8_t type = tree.type(child);
            if (type == ScanNodeType::removed) continue;
            visit(child);
            if (isFolderLikeType(type)) folders.push_back(child);
        }
    }
}

// Whether a node of `tree` lies in the walk from `root`: every folder
// between them live. Folders already asked are remembered.
class Inside {
public:
    Inside(const ScanTree& tree, NodeID root) : tree_(tree), root_(root) {}

    bool operator()(NodeID id)
    {
        if (id == root_) return true;
        if (!tree_.isLive(id)) return false;
        return folderInside(tree_.parent(id));
    }

private:
    bool folderInside(NodeID folder)
    {
        std::vector<NodeID> chain;
        bool inside = false;
        NodeID at = folder;
        for (std::int64_t steps = 0; steps <= tree_.nodeCount(); ++steps) {
            if (const auto known = memo_.find(at); known != memo_.end()) {
                inside = known->second;
                break;
            }
            if (at == root_) {
                inside = true;
                break;
            }
            if (!tree_.isLive(at) || !isFolderLikeType(tree_.type(at))) break;
            chain.push_back(at);
            at = tree_.parent(at);
        }
        for (const NodeID f : chain) memo_.emplace(f, inside);
        return inside;
    }

    const ScanTree& tree_;
    NodeID root_;
    std::unordered_map<NodeID, bool> memo_;
};

}  // namespace

KindIndexer::KindTotals KindIndexer::index(const ScanTree& tree, NodeID root)
{
    // Bytes per stored kind byte first: one add per file, no map lookup.
    CodeSums byCode{};
    forEachBelow(tree, root, [&](NodeID id) {
        if (tree.type(id) == ScanNodeType::file) byCode[tree.kind(id)] += tree.total(id);
    });
    return totalsOf(byCode);
}

KindIndexer::KeptTotals::KeptTotals(std::shared_ptr<const ScanTree> tree, NodeID root)
    : tree_(std::move(tree)), root_(root)
{
    if (!tree_) return;
    const ScanTree& t = *tree_;
    forEachBelow(t, root_, [&](NodeID id) {
        if (t.type(id) == ScanNodeType::file) byCode_[t.kind(id)] += t.total(id);
    });
    totals_ = totalsOf(byCode_);
}

bool KindIndexer::KeptTotals::follow(std::shared_ptr<const ScanTree> now)
{
    if (!tree_ || !now || !now->isLive(root_)) return false;
    const ScanTree& before = *tree_;
    const ScanTree& after = *now;
    const TreeChanges changes = TreeChanges::between(before, after);
    if (!changes.comparable) return false;
    if (changes.empty()) {
        tree_ = std::move(now);
        return true;
    }
    // Changes to most of the map (the rest of a scan seen part of the way):
    // counting afresh costs less.
    const std::int64_t touched =
        static_cast<std::int64_t>(changes.rewritten.size()) + (changes.endNew - changes.firstNew);
    if (touched > 4096 && touched > after.nodeCount() / 4) return false;

    // Each node whose share can have changed counts once: what it gave
    // before out, what it gives now in.
    Inside wasInside(before, root_);
    Inside isInside(after, root_);
    std::unordered_set<NodeID> seen;
    const auto recount = [&](NodeID id) {
        if (!seen.insert(id).second) return;
        if (before.inRange(id) && before.type(id) == ScanNodeType::file && wasInside(id))
            byCode_[before.kind(id)] -= before.total(id);
        if (after.type(id) == ScanNodeType::file && isInside(id)) byCode_[after.kind(id)] += after.total(id);
    };
    for (const NodeID id : changes.rewritten) {
        recount(id);
        // What came, went or moved takes everything in it along.
        if (before.parent(id) != after.parent(id) || before.type(id) != after.type(id)) {
            forEachBelow(before, id, recount);
            forEachBelow(after, id, recount);
        }
    }
    // A node of before that lies under a new one moved there: it is among
    // the rewritten already.
    for (NodeID id = changes.firstNew; id < changes.endNew; ++id) recount(id);
    totals_ = totalsOf(byCode_);
    tree_ = std::move(now);
    return true;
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
