/*
 * Turns part of a scan tree into a bounded set of DiskNode values for drawing and listing. A
 * folder path is normalized and resolved to a node identifier, topChildren picks that node's
 * largest children in one pass, and leafNode builds an item for each. snapshot goes several levels
 * deep through expand, which spends one node budget on the largest folders first, while children
 * and foldedItems answer for a single level. What does not fit is gathered into one folded item
 * carrying the count and bytes left over. Nothing is kept between calls: the tree is only read,
 * and the remaining budget and the pending paths belong to the caller.
 */
#include "scan/tree/TreeProjector.h"

#include "config/AppConfig.h"
#include "model/FileKind.h"
#include "model/ItemKind.h"
#include "platform/PathText.h"
#include "platform/PlatformWords.h"
#include "scan/tree/PathAlias.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <queue>

namespace brackwyn {

// --- budgets ----------------------------------------------------------------

ProjectionBudget ProjectionBudget::treemap()
{
    const AppConfig& config = AppConfig::shared();
    // In order: nodes in the whole projection, levels below its root, the smallest share of its
    // parent a child needs to stand alone, and children per folder. In a folder of 100 GB the
    // share of 0.0005 folds children below 50 MB, snapshots aside.
    return {config.treemapNodeBudget, config.treemapMaxDepth, 0.0005, 500};
}

ProjectionBudget ProjectionBudget::sunburst()
{
    const AppConfig& config = AppConfig::shared();
    // The share is four times the treemap's: in a folder of 100 GB, children below 200 MB are
    // folded.
    return {config.sunburstSegmentBudget, config.sunburstMaxDepth, 0.002, 200};
}

ProjectionBudget ProjectionBudget::list()
{
    const AppConfig& config = AppConfig::shared();
    // Depth 1 opens the root alone, because expand opens a box only while its depth is below the
    // limit. A share of 0 lets even empty items qualify, so only the row count limits the list.
    return {config.listRowsPerLevel * 5, 1, 0, config.listRowsPerLevel};
}

std::optional<std::string> FoldedItems::folderPathFromID(std::string_view id)
{
    // An identifier without the prefix belongs to an ordinary item and gives no path. One that is
    // only the prefix gives an empty path, not nullopt.
    if (!id.starts_with(idPrefix)) return std::nullopt;
    return std::string(id.substr(idPrefix.size()));
}

namespace TreeProjector {

namespace {

// Mount points count as folders, so their size is the subtree total. Files, snapshots and removed
// nodes do not.
bool isFolderType(std::uint8_t t) { return t == ScanNodeType::folder || t == ScanNodeType::mountPoint; }

std::string childPath(std::string_view parentPath, std::string_view name)
{
    std::string out;
    // The root already ends in a slash: "/" and "usr" give "/usr", where the general branch would
    // give "//usr".
    if (parentPath == "/") {
        out.reserve(name.size() + 1);
        out.push_back('/');
    } else {
        out.reserve(parentPath.size() + name.size() + 1);
        out.append(parentPath);
        out.push_back('/');
    }
    out.append(name);
    return out;
}

// minFraction × size, truncated toward zero, kept inside the 64-bit range.
std::int64_t thresholdFor(double fraction, std::int64_t size)
{
    // Casting a double outside the 64-bit range is undefined, so both ends are clamped first. The
    // comparisons are negated so that NaN, which fails every comparison, enters the first branch
    // and becomes 0.
    const double value = fraction * static_cast<double>(size);
    if (!(value > -9.2e18)) return value != value ? 0 : std::numeric_limits<std::int64_t>::min();
    if (!(value < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

// A projected item without children of its own: a folder gets an empty
// list and its file count, anything else neither. Its dates are the tree's
// own (a folder's last use is its newest file's), so the inspector and the
// age groups read when the item was touched, not when the map was drawn.
DiskNode leafNode(NodeID id, std::string_view name, std::string_view path, std::int64_t size,
                  const ScanTree& tree)
{
    const bool folder = tree.isFolder(id);
    DiskNode node(path, name, path);
    node.setSize(size)
        .setSizeIsKnown(true)
        .setCategory(category(id, name, tree))
        .setIsDirectory(folder)
        .setModifiedDate(Date(std::chrono::seconds(tree.modified(id))))
        .setAccessedDate(Date(std::chrono::seconds(tree.lastUse(id))))
        .setIsSafeToDelete(false)
        .setIsSIPProtected(false)
        .setIsSnapshot(tree.type(id) == ScanNodeType::snapshot);
    // The empty list marks a folder that is not opened here; expand replaces it with the real
    // children when it opens the box.
    if (folder) {
        node.setFileCount(static_cast<std::int64_t>(tree.fileCount(id)));
        node.setChildren(DiskNode::Children{});
    }
    return node;
}

std::optional<NodeID> resolveFolder(const ScanTree& tree, const std::string& folder, const std::string& root)
{
    // Both paths must already be normalized, since they are compared as plain text. The result may
    // still be a node that is out of range, removed or not a folder, so callers check that
    // themselves.
    if (folder == root) return rootID;
    auto id = tree.nodeID(folder, root);
    if (!id || *id < 0) return std::nullopt;
    return id;
}

// Folders in the subtree of `id`, the folder itself included.
std::int64_t folderCountBelow(const ScanTree& tree, NodeID id)
{
    std::int64_t count = 0;
    tree.walkPreorder(id, [&](NodeID node) {
        if (isFolderType(tree.type(node))) ++count;
        return true;
    });
    return count;
}

}  // namespace

std::string rootDisplayName(std::string_view normalizedRootPath)
{
    // "/" has no last component to show, so the platform's name for the root volume stands in; the
    // same name covers any other path that yields none.
    if (normalizedRootPath == "/") return std::string(platform::PlatformWords::rootVolumeName);
    std::string last = platform::PathText::lastPathComponent(normalizedRootPath);
    if (last.empty()) return std::string(platform::PlatformWords::rootVolumeName);
    return last;
}

std::int64_t nodeSize(NodeID id, const ScanTree& tree)
{
    if (!tree.inRange(id)) return 0;
    // A folder's size is that of its subtree, anything else's is its own. topChildren applies the
    // same rule inline, so the two must change together or parents and children stop adding up.
    return isFolderType(tree.type(id)) ? tree.total(id) : tree.rawSize(id);
}

StorageCategory category(NodeID id, std::string_view name, const ScanTree& tree)
{
    if (!tree.inRange(id)) return StorageCategory::other;
    // A snapshot is the file system's own copy of itself, as the snapshots
    // lens shows it.
    if (tree.type(id) == ScanNodeType::snapshot) return StorageCategory::system;
    // Only "app" packages are sorted by name; other packages and plain folders go by their
    // recorded kind. The extension is lowercased, so "Tool.APP" counts as an app too.
    if (isFolderType(tree.type(id)) && DiskNode::isPackageName(name)) {
        std::string ext = platform::PathText::pathExtension(name);
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which bytes of non-ASCII names can be where char is signed.
        std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == "app") return StorageCategory::apps;
    }
    return storageCategoryFor(fileKindFromItemKind(ItemKind(tree.kind(id))));
}

// Keeps the k best children in a bounded heap, so a folder of a million entries needs memory for k
// pairs only. With k = 2 and sizes 5, 9, 7, the heap holds 5 and 9, then 7 displaces 5, and the
// result is 9, 7. childCount covers every child not removed and qualifying every one past the
// threshold, both also beyond k, so callers can work out what was left over. With k below 1 it
// only counts.
TopChildren topChildren(NodeID id, const ScanTree& tree, std::int64_t k, std::int64_t threshold)
{
    TopChildren result;
    if (!tree.inRange(id)) return result;
    using Pair = std::pair<NodeID, std::int64_t>;
    // `better(a, b)`: larger size, or equal size and smaller identifier.
    auto better = [](const Pair& a, const Pair& b) {
        // The identifier breaks ties, so equal sizes come out in the same order on every call and
        // foldedItems can continue where an earlier list stopped.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    auto& kept = result.kept;
    // k can be as large as the 64-bit maximum when foldedItems saturates it, so the reservation is
    // capped; the vector still grows past 1,024 when needed.
    if (k >= 1) kept.reserve(static_cast<std::size_t>(std::min<std::int64_t>(k, 1024)));

    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    // No sibling chain can be longer than the node table, so the step limit ends the loop even if
    // the links form a ring.
    for (NodeID c = tree.firstChild(id); c != noneID && steps < n; ++steps) {
        if (!tree.inRange(c)) break;
        const std::uint8_t t = tree.type(c);
        const NodeID next = tree.nextSibling(c);
        if (t != ScanNodeType::removed) {
            ++result.childCount;
            const std::int64_t size = isFolderType(t) ? tree.total(c) : tree.rawSize(c);
            // A snapshot stands as an item of its own however little it alone
            // holds (nothing, where the disk's quotas are off), so that the
            // inspector can say why.
            if (size >= threshold || t == ScanNodeType::snapshot) {
                ++result.qualifying;
                if (k >= 1) {
                    const Pair pair{c, size};
                    // Min-heap by "better": the worst kept pair is on top.
                    if (static_cast<std::int64_t>(kept.size()) < k) {
                        kept.push_back(pair);
                        std::push_heap(kept.begin(), kept.end(), better);
                    } else if (better(pair, kept.front())) {
                        std::pop_heap(kept.begin(), kept.end(), better);
                        kept.back() = pair;
                        std::push_heap(kept.begin(), kept.end(), better);
                    }
                }
            }
        }
        c = next;
    }
    std::sort(kept.begin(), kept.end(), better);
    return result;
}

void sortBySize(std::vector<DiskNode>& nodes)
{
    // The sort is stable, so items of equal size keep the order they came in.
    std::stable_sort(nodes.begin(), nodes.end(), [](const DiskNode& a, const DiskNode& b) { return a.size() > b.size(); });
}

// Opens folders from a priority queue, the largest first whatever its depth, until the budget or
// the queue runs out, then builds the nodes from the bottom up. The caller has already paid for
// the first box; every other box and every folded item takes 1 from `remaining`, which holds the
// unspent rest on return. Folders still queued at the end stay closed, with an empty list.
DiskNode expand(NodeID id, std::string_view name, std::string_view path, const ScanTree& tree,
                const ProjectionBudget& budget, std::int64_t& remaining, std::set<std::string>& pendingPaths,
                Date now)
{
    struct Box {
        NodeID node;
        std::string name;
        std::string path;
        std::int64_t depth;
        std::int64_t size;
        bool expanded = false;
        std::vector<std::size_t> children;
        std::optional<DiskNode> smaller;
    };
    // A box's creation number is its index here.
    std::vector<Box> boxes;
    // Every box but the first is paid from the budget: the vector is not
    // grown (and its boxes moved) as the walk goes.
    boxes.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 0, 4096)) + 1);
    boxes.push_back(Box{id, std::string(name), std::string(path), 0, nodeSize(id, tree), false, {}, std::nullopt});

    auto canOpen = [&](const Box& box) {
        // Packages are shown as single items and never opened, and a box at the maximum depth
        // stays closed.
        return tree.isFolder(box.node) && !DiskNode::isPackageName(box.name) && box.depth < budget.maxDepth;
    };
    // Largest size first; equal sizes in creation order.
    auto lowerPriority = [&](std::size_t a, std::size_t b) {
        // The queue puts the greatest element on top, so this answers whether `a` should wait for
        // `b`. The queue holds indices rather than pointers, which stay valid while `boxes` grows.
        return boxes[a].size != boxes[b].size ? boxes[a].size < boxes[b].size : a > b;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(lowerPriority)> queue(lowerPriority);
    if (canOpen(boxes[0])) queue.push(0);

    std::string scratch;
    while (remaining >= 1 && !queue.empty()) {
        const std::size_t index = queue.top();
        queue.pop();
        const std::int64_t threshold = thresholdFor(budget.minFraction, boxes[index].size);
        const std::int64_t k = std::max<std::int64_t>(std::min(remaining, budget.maxChildrenPerFolder), 0);
        TopChildren top = topChildren(boxes[index].node, tree, k, threshold);
        boxes[index].expanded = true;
        if (top.childCount == 0) continue;

        const std::int64_t keptCount = static_cast<std::int64_t>(top.kept.size());
        const std::int64_t cap = std::min(top.qualifying, budget.maxChildrenPerFolder);
        const std::int64_t allowed = std::min(remaining, cap);
        std::int64_t emitCount;
        // If every child qualifies and fits, all are emitted and no place is held back. Otherwise
        // one place is reserved for the folded item: with 10 places left and 12 qualifying
        // children, 9 are emitted and the tenth place stands for the other 3.
        if (allowed >= top.childCount) emitCount = std::min(keptCount, allowed);
        else if (cap < 0) emitCount = 0;
        else emitCount = std::min({keptCount, remaining - 1, cap});
        emitCount = std::max<std::int64_t>(emitCount, 0);

        std::int64_t emittedBytes = 0;
        for (std::int64_t i = 0; i < emitCount; ++i) {
            const auto [child, size] = top.kept[static_cast<std::size_t>(i)];
            const std::string_view childName = tree.nameView(child, scratch);
            // The name is copied into the box at once, because the view may point into `scratch`,
            // which the next child reuses.
            Box box{child, std::string(childName), childPath(boxes[index].path, childName),
                    boxes[index].depth + 1, size, false, {}, std::nullopt};
            // Children still being counted are reported even when they stay closed. The first box
            // is not covered here; snapshot adds it.
            if (tree.outstanding(child) >= 1) pendingPaths.insert(box.path);
            emittedBytes = platform::saturatingAdd(emittedBytes, size);
            const bool open = canOpen(box);
            boxes.push_back(std::move(box));
            const std::size_t created = boxes.size() - 1;
            boxes[index].children.push_back(created);
            if (open) queue.push(created);
        }
        remaining -= emitCount;

        const std::int64_t leftCount = top.childCount - static_cast<std::int64_t>(boxes[index].children.size());
        // The rest is measured from the folder's own size, not by adding up the skipped children:
        // a folder of 100 with 60 and 30 emitted leaves 10. A rest of zero bytes gets no folded
        // item.
        const std::int64_t leftBytes = platform::saturatingAdd(boxes[index].size, -emittedBytes);
        if (leftBytes >= 1 && leftCount >= 1 && remaining >= 1) {
            remaining -= 1;
            boxes[index].smaller = foldedItemsNode(boxes[index].path, leftCount, leftBytes, now);
        }
    }

    // Children are created after their parents, so building backwards
    // finishes every child before the box that holds it.
    std::vector<std::optional<DiskNode>> built(boxes.size());
    for (std::size_t i = boxes.size(); i-- > 0;) {
        Box& box = boxes[i];
        DiskNode node = leafNode(box.node, box.name, box.path, box.size, tree);
        if (box.expanded) {
            DiskNode::Children kids;
            kids.reserve(box.children.size() + (box.smaller ? 1 : 0));
            // Each box is listed by exactly one parent, so its built node can be moved out. The
            // folded item goes last, whatever its size.
            for (const std::size_t c : box.children) kids.push_back(std::move(*built[c]));
            if (box.smaller) kids.push_back(std::move(*box.smaller));
            node.setChildren(std::move(kids));
        }
        built[i] = std::move(node);
    }
    return std::move(*built[0]);
}

std::vector<DiskNode> children(std::string_view folderPath, std::string_view rootPath, const ScanTree& tree,
                               std::int64_t limit, Date now)
{
    const std::string folder = PathAlias::normalize(folderPath);
    const std::string root = PathAlias::normalize(rootPath);
    const auto id = resolveFolder(tree, folder, root);
    if (!id || !tree.inRange(*id) || !tree.isFolder(*id)) return {};

    // The threshold of 0 leaves only `limit` to decide. With a limit of 0 nothing is kept and the
    // whole content appears as one folded item; otherwise the answer can hold one entry more than
    // the limit.
    const TopChildren top = topChildren(*id, tree, limit, 0);
    if (top.childCount == 0) return {};

    std::vector<DiskNode> out;
    out.reserve(top.kept.size() + 1);
    std::string scratch;
    std::int64_t listedBytes = 0;
    for (const auto& [child, size] : top.kept) {
        const std::string_view name = tree.nameView(child, scratch);
        out.push_back(leafNode(child, name, childPath(folder, name), size, tree));
        listedBytes = platform::saturatingAdd(listedBytes, size);
    }
    const std::int64_t leftCount = top.childCount - static_cast<std::int64_t>(out.size());
    const std::int64_t leftBytes = platform::saturatingAdd(tree.total(*id), -listedBytes);
    if (leftCount > 0 && leftBytes > 0) out.push_back(foldedItemsNode(folder, leftCount, leftBytes, now));
    return out;
}

std::optional<FolderSnapshot> snapshot(const ScanTree& tree, std::string_view folderPath,
                                       std::string_view rootPath, const ProjectionBudget& budget,
                                       std::uint64_t generation, std::uint64_t sequence,
                                       const std::optional<HiddenSpaceBreakdown>& hiddenSpace, Date now,
                                       SubtreeFolders subtreeFolders)
{
    if (tree.isEmpty()) return std::nullopt;
    const std::string folder = PathAlias::normalize(folderPath);
    const std::string root = PathAlias::normalize(rootPath);
    const bool isScanRoot = folder == root;
    const auto id = resolveFolder(tree, folder, root);
    if (!id || !tree.isLive(*id)) return std::nullopt;

    std::string name = tree.name(*id).value_or(std::string());
    // A node without a stored name is named from its path, so the title is not blank.
    if (name.empty()) name = *id == rootID ? rootDisplayName(root) : platform::PathText::lastPathComponent(folder);

    const bool folderNode = tree.isFolder(*id);
    FolderSnapshot snap;
    snap.generation = generation;
    snap.sequence = sequence;
    snap.folderPath = folder;
    snap.totalBytes = folderNode ? tree.total(*id) : tree.rawSize(*id);
    snap.fileCount = tree.fileCount(*id);
    // For the scan's root every entry of the node table that is not a file
    // is a folder, as the scan's summary counts them; for any other folder
    // only its own subtree counts.
    if (*id == rootID) {
        // For example, 100 entries with 80 files give 20 folders, without walking the tree.
        snap.directoryCount = std::max<std::int64_t>(tree.nodeCount() - snap.fileCount, 0);
    } else if (subtreeFolders == SubtreeFolders::count) {
        // This walks the whole subtree, so it is done only on request. Without it the count keeps
        // its default, and subtreeFolderCount can supply the same number separately.
        snap.directoryCount = folderCountBelow(tree, *id);
    }
    snap.isStillCounting = tree.outstanding(*id) > 0;

    // The root takes one node of the budget, and even a budget of 0 or less still yields the root
    // alone.
    std::int64_t remaining = std::max<std::int64_t>(budget.maxNodes, 1) - 1;
    if (snap.isStillCounting) snap.pendingPaths.insert(folder);
    snap.root = expand(*id, name, folder, tree, budget, remaining, snap.pendingPaths, now);

    // Hidden space concerns the whole scan, so only the scan's root shows it. The item is added
    // after the budget is spent and is not charged to it, and totalBytes stays the tree's own
    // total.
    if (isScanRoot && hiddenSpace) {
        if (auto hidden = hiddenSpace->hiddenNode(now)) {
            DiskNode::Children kids;
            if (const auto* existing = snap.root.children()) kids = *existing;
            kids.push_back(std::move(*hidden));
            // The added item has to be sorted into place by size, which can also move the folded
            // item away from the end.
            sortBySize(kids);
            snap.root.setSizeIsKnown(true);
            snap.root.setChildren(std::move(kids));
        }
    }
    return snap;
}

std::optional<std::int64_t> subtreeFolderCount(const ScanTree& tree, std::string_view folderPath,
                                               std::string_view rootPath)
{
    if (tree.isEmpty()) return std::nullopt;
    const auto id = resolveFolder(tree, PathAlias::normalize(folderPath), PathAlias::normalize(rootPath));
    // The scan's root gets no answer here, because snapshot always fills in its count from the
    // node table.
    if (!id || *id == rootID || !tree.isLive(*id)) return std::nullopt;
    return folderCountBelow(tree, *id);
}

// Returns one page of a folder's children, in the same order as `children` lists them: skipping as
// many as that list showed continues it, as long as the tree is unchanged. With 1,000 children, a
// skip of 200 and a limit of 50, the 250 largest are picked, the last 50 of them returned, and
// totalCount is 800.
std::optional<FoldedItems> foldedItems(std::string_view folderPath, std::string_view rootPath,
                                       const ScanTree& tree, std::int64_t skip, std::int64_t limit, Date now)
{
    if (tree.isEmpty()) return std::nullopt;
    const std::string folder = PathAlias::normalize(folderPath);
    const std::string root = PathAlias::normalize(rootPath);
    const auto id = resolveFolder(tree, folder, root);
    if (!id || !tree.inRange(*id) || !tree.isFolder(*id)) return std::nullopt;

    const std::int64_t s = std::max<std::int64_t>(skip, 0);
    const std::int64_t l = std::max<std::int64_t>(limit, 0);
    std::int64_t k;
    // A huge limit means "all the rest"; adding the skip to it could overflow, so the sum stops at
    // the maximum.
    if (__builtin_add_overflow(s, l, &k)) k = std::numeric_limits<std::int64_t>::max();
    const TopChildren top = topChildren(*id, tree, k, 0);

    FoldedItems result;
    result.folderPath = folder;
    result.folderName = folder == "/" ? std::string(platform::PlatformWords::rootVolumeName)
                                      : platform::PathText::lastPathComponent(folder);
    std::int64_t shownBytes = 0;
    std::string scratch;
    for (std::size_t i = 0; i < top.kept.size(); ++i) {
        const auto [child, size] = top.kept[i];
        if (static_cast<std::int64_t>(i) < s) {
            // Skipped items are needed only for their bytes, so no DiskNode is built for them.
            shownBytes = platform::saturatingAdd(shownBytes, size);
            continue;
        }
        const std::string_view name = tree.nameView(child, scratch);
        result.items.push_back(leafNode(child, name, childPath(folder, name), size, tree));
    }
    // Both totals describe everything after the skipped items, not just this page, so a caller can
    // tell how much is still to come. A skip past the end gives 0 rather than a negative count.
    result.totalCount = std::max<std::int64_t>(top.childCount - s, 0);
    result.totalBytes = std::max<std::int64_t>(platform::saturatingAdd(tree.total(*id), -shownBytes), 0);
    return result;
}

}  // namespace TreeProjector

}  // namespace brackwyn
