/*
 * Guards one scan tree with a lock and copies facts about it into separately readable values.
 * Writers go through withTree, which drops the shared copy, runs the change, then publishes new
 * totals and a new version. Readers either work briefly under the lock or take a copy and work
 * after it. Compaction is the exception: it takes the lock twice and replaces the tree only if the
 * version and the numbering holds allow it. Methods that need the root path read it before they
 * lock the tree, which keeps the lock order.
 */
#include "scan/tree/ScanStore.h"

#include "scan/tree/PathAlias.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace brackwyn {

ScanStore::ScanStore(ScanTree tree, std::uint64_t appliedEventID, std::string_view rootPath, bool isComplete,
                     const platform::Clock& clock)
    : clock_(clock),
      tree_(std::move(tree)),
      appliedEventID_(appliedEventID),
      isComplete_(isComplete),
      rootPath_(ScanTree::normalizePath(rootPath))
{
    // Seeds the totals directly instead of publishing, so a new store starts at version 0; an
    // empty tree has no root to read and leaves both at 0.
    tree_.withLock([&](const ScanTree& t) {
        if (t.isEmpty()) return;
        rootTotalBytes_.store(t.total(rootID));
        rootFileCount_.store(static_cast<std::int64_t>(t.fileCount(rootID)));
    });
}

std::string ScanStore::rootPath() const
{
    return rootPath_.withLock([](const std::string& p) { return p; });
}

void ScanStore::setRootPath(std::string_view path)
{
    // Normalised before the lock is taken, so the lock covers just the move.
    std::string normalized = ScanTree::normalizePath(path);
    rootPath_.withLock([&](std::string& p) { p = std::move(normalized); });
}

std::vector<SkippedItem> ScanStore::skippedItems() const
{
    return skippedItems_.withLock([](const std::vector<SkippedItem>& items) { return items; });
}

void ScanStore::recordSkipped(std::string_view path, PermissionDenialReason reason)
{
    SkippedItem item{std::string(path), reason, clock_.now()};
    skippedItems_.withLock([&](std::vector<SkippedItem>& items) { items.push_back(std::move(item)); });
}

void ScanStore::forgetSkippedInside(const std::vector<std::string>& folders)
{
    if (folders.empty()) return;
    skippedItems_.withLock([&](std::vector<SkippedItem>& items) {
        std::erase_if(items, [&](const SkippedItem& item) {
            return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                // The character after the prefix must be a slash, so "/a/b" covers "/a/b/c" but
                // not "/a/bc". The folder "/" already ends in its separator and needs no such
                // check.
                return item.path == folder ||
                       (item.path.size() > folder.size() && item.path.starts_with(folder) &&
                        (folder == "/" || item.path[folder.size()] == '/'));
            });
        });
    });
}

void ScanStore::forgetSkipped(const std::vector<std::string>& folders)
{
    if (folders.empty()) return;
    // The set holds views into `folders`, which outlives it, so no path is copied.
    const std::unordered_set<std::string_view> named(folders.begin(), folders.end());
    skippedItems_.withLock([&](std::vector<SkippedItem>& items) {
        std::erase_if(items, [&](const SkippedItem& item) { return named.contains(item.path); });
    });
}

std::vector<MovedFolder> ScanStore::movedFolders() const
{
    return movedFolders_.withLock([](const std::vector<MovedFolder>& moved) { return moved; });
}

void ScanStore::recordMoved(std::string from, std::string to)
{
    movedFolders_.withLock([&](std::vector<MovedFolder>& moved) { moved.push_back({std::move(from), std::move(to)}); });
}

ScanTree ScanStore::tree() const
{
    return tree_.withLock([](const ScanTree& t) { return t; });
}

std::shared_ptr<const ScanTree> ScanStore::sharedTree() const
{
    return tree_.withLock([&](const ScanTree& t) {
        // Built by the first reader after a write and reused until the next one. The tree lock is
        // held here, so two readers cannot both build it.
        if (!shared_) shared_ = std::make_shared<const ScanTree>(t);
        return shared_;
    });
}

ScanStore::VersionedTree ScanStore::versionedTree() const
{
    return tree_.withLock([&](const ScanTree& t) {
        if (!shared_) shared_ = std::make_shared<const ScanTree>(t);
        // The version and numbering rise under this same lock, so the three values describe one
        // state of the tree.
        return VersionedTree{shared_, version(), numbering()};
    });
}

std::int64_t ScanStore::nodeCount() const
{
    return tree_.withLock([](const ScanTree& t) { return t.nodeCount(); });
}

void ScanStore::finalizeTotals()
{
    withTree([](ScanTree& t) {
        (void)t.settleHardLinkOwners();
        // Recomputed after the links are settled, because settling can change which link carries a
        // file's bytes and so which folders count them.
        t.recomputeTotals();
    });
}

void ScanStore::commitDirectory(WorkItem job)
{
    const NodeID id = job.nodeID;
    withTree([id](ScanTree& t) { (void)t.completeDirectory(id); });
}

void ScanStore::finalizeAndClearOutstanding()
{
    withTree([](ScanTree& t) {
        (void)t.settleHardLinkOwners();
        t.recomputeTotals();
        t.clearOutstanding();
    });
}

bool ScanStore::compactIfSparse(double ratio)
{
    // An early exit that spares the copy; a hold may still begin later, so it is checked again
    // before the swap.
    if (!isComplete() || numberingHolds_.load(AtomicOrdering::acquiring) > 0) return false;
    struct Taken {
        ScanTree tree;
        std::uint64_t version;
    };
    // The version is taken together with the copy, so the later comparison tells whether anything
    // was published in between.
    std::optional<Taken> taken = tree_.withLock([&](const ScanTree& t) -> std::optional<Taken> {
        if (!isSparse(t.nodeCount(), t.tombstoneCount(), ratio)) return std::nullopt;
        return Taken{t, version()};
    });
    if (!taken) return false;
    ScanTree compact = taken->tree.compacted();
    const std::uint64_t seen = taken->version;
    // Lets go of the copy's share of the columns before waiting for the lock again.
    taken.reset();
    // The old columns are let go after the lock, not under it.
    ScanTree old;
    // Declared outside the lambda for the same reason as `old`: it may be the last reference to a
    // whole tree.
    std::shared_ptr<const ScanTree> oldShared;
    return tree_.withLock([&](ScanTree& t) {
        // A changed version means the compacted tree lacks a writer's work, and putting it in
        // place would lose that work.
        if (version() != seen || numberingHolds_.load(AtomicOrdering::acquiring) > 0) return false;
        // This path bypasses withTree, so it must drop the shared copy and publish by itself;
        // otherwise readers would keep getting the tree from before the swap.
        oldShared = std::move(shared_);
        old = std::exchange(t, std::move(compact));
        // Raised before the version, under the same lock, because identifiers read earlier may now
        // name other nodes.
        numbering_.wrappingAdd(1, AtomicOrdering::acquiringAndReleasing);
        publish(t);
        return true;
    });
}

void ScanStore::applyUpdateTotals(const std::vector<std::pair<NodeID, std::int64_t>>& sizes)
{
    withTree([&](ScanTree& t) { t.applySizeCorrections(sizes); });
}

bool ScanStore::removeSubtreeAtPath(std::string_view path)
{
    const std::string root = rootPath();
    return withTree([&](ScanTree& t) {
        const auto id = t.nodeID(path, root);
        if (!id || *id == rootID || !t.isLive(*id)) return false;
        const bool file = t.type(*id) == ScanNodeType::file;
        // Size, file count, parent and link keys are all read before the removal, while the node
        // is still live. A file counts as its raw size and 1 file, a folder as its totals.
        const std::int64_t bytes = file ? t.rawSize(*id) : t.total(*id);
        const std::uint32_t files = file ? 1u : t.fileCount(*id);
        const NodeID parent = t.parent(*id);
        const std::vector<HardLinkKey> linked = t.hardLinkKeysIn(*id);
        t.removeSubtree(*id);

        // The ancestors lose what the removed node counted; a file whose
        // carrying link went now counts at its next link.
        t.subtractFromAncestors(parent, bytes, files);
        const std::vector<NodeID> moved = t.settleHardLinkOwners(linked);
        // Only links that newly carry bytes need this. If a removed link carried 10 bytes and
        // another link remains elsewhere, the old ancestors lose 10 above and the other link's
        // folders gain 10 here.
        if (!moved.empty()) t.recomputeTotals(moved);
        return true;
    });
}

UnreadableFolders ScanStore::unreadableFolders(std::int64_t limit, bool refusedOnly) const
{
    const std::string root = rootPath();
    UnreadableFolders result;
    tree_.withLock([&](const ScanTree& t) {
        if (t.isEmpty()) return;
        const std::int64_t n = t.nodeCount();
        for (NodeID id = 0; id < n; ++id) {
            if (!t.isLive(id) || !t.flags(id).contains(ScanNodeFlags::accessDenied)) continue;
            // A folder flagged both as denied and as a read error counts in the total but not as
            // refused.
            const bool refused = !t.flags(id).contains(ScanNodeFlags::readError);
            if (refusedOnly && !refused) continue;
            ++result.total;
            if (refused) ++result.refused;
            // The limit bounds the listed paths, not the loop, so the counts still cover the whole
            // tree.
            if (static_cast<std::int64_t>(result.paths.size()) < limit) {
                if (auto p = t.path(id, root)) result.paths.push_back(std::move(*p));
            }
        }
    });
    // Sorted after the lock is released, so writers do not wait for it.
    std::sort(result.paths.begin(), result.paths.end());
    return result;
}

std::optional<FolderSnapshot> ScanStore::folderSnapshot(std::string_view folderPath,
                                                        const std::optional<std::string>& rootPath,
                                                        const ProjectionBudget& budget, std::uint64_t generation,
                                                        std::uint64_t sequence,
                                                        const std::optional<HiddenSpaceBreakdown>& hiddenSpace) const
{
    const std::string root = rootPath ? *rootPath : this->rootPath();
    const Date now = clock_.now();
    // The projection is bounded by its budget and runs under the lock; the
    // folder count of a subfolder walks its whole subtree, which for a big
    // folder would hold the scan's writers for milliseconds, so it runs on
    // a copy of the tree (its chunks shared) after the lock is released.
    const bool isScanRoot = PathAlias::normalize(folderPath) == PathAlias::normalize(root);
    std::optional<ScanTree> copy;
    std::optional<FolderSnapshot> snap = tree_.withLock([&](const ScanTree& t) -> std::optional<FolderSnapshot> {
        if (t.isEmpty()) return std::nullopt;
        auto made = TreeProjector::snapshot(t, folderPath, root, budget, generation, sequence, hiddenSpace, now,
                                            TreeProjector::SubtreeFolders::countLater);
        // Copied under the same lock as the projection, so the later count belongs to the same
        // state of the tree. The scan root skips both the copy and the recount.
        if (made && !isScanRoot) copy = t;
        return made;
    });
    if (snap && copy) {
        // When no count comes back, the snapshot keeps the directory count the projector gave it.
        if (const auto folders = TreeProjector::subtreeFolderCount(*copy, folderPath, root))
            snap->directoryCount = *folders;
    }
    return snap;
}

std::vector<DiskNode> ScanStore::projection(std::string_view folderPath,
                                            const std::optional<std::string>& rootPath) const
{
    const std::string root = rootPath ? *rootPath : this->rootPath();
    const Date now = clock_.now();
    return tree_.withLock([&](const ScanTree& t) -> std::vector<DiskNode> {
        if (t.isEmpty()) return {};
        return TreeProjector::children(folderPath, root, t, projectionLimit, now);
    });
}

std::optional<FoldedItems> ScanStore::foldedItems(std::string_view folderPath, std::int64_t foldedCount,
                                                  std::int64_t limit) const
{
    const std::string root = rootPath();
    const Date now = clock_.now();
    return tree_.withLock([&](const ScanTree& t) -> std::optional<FoldedItems> {
        if (t.isEmpty()) return std::nullopt;
        const std::string folder = PathAlias::normalize(folderPath);
        NodeID id = rootID;
        // The root is matched by comparing normal forms and needs no lookup; other folders must be
        // found in the tree.
        if (folder != PathAlias::normalize(root)) {
            const auto found = t.nodeID(folder, root);
            if (!found || *found < 0) return std::nullopt;
            id = *found;
        }
        if (!t.isLive(id)) return std::nullopt;
        const std::int64_t live = t.liveChildCount(id);
        // With 120 live children and 20 folded, the first 100 are skipped. A folded count above
        // the live count, possible once children were removed, gives 0 and skips none.
        const std::int64_t skip = std::max<std::int64_t>(live - foldedCount, 0);
        return TreeProjector::foldedItems(folderPath, root, t, skip, limit, now);
    });
}

}  // namespace brackwyn
