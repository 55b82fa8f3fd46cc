#pragma once

// The shared, thread-safe owner of one scan's tree, with the facts other
// components read without touching the tree: a change counter, the last
// applied change-history event, completion, the root path, the root's byte
// and file totals, and the folders the scan had to skip.
//
// Every field has its own lock, so a progress display reading the totals or
// the version never waits for the tree lock that scan workers hold while
// they append whole listings. Lock order: the root path's lock, then the
// tree lock, then the locks of the totals and the version. No lock is
// re-entrant: a body given to withTree or inspectTree must not call back
// into the same store.

#include "config/Locks.h"
#include "model/DiskNode.h"
#include "model/PermissionDenialReason.h"
#include "platform/Clock.h"
#include "scan/tree/DirectoryListing.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "scan/tree/ScanTree.h"
#include "scan/tree/TreeProjector.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brackwyn {

namespace detail {
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};
}  // namespace detail

struct UnreadableFolders {
    std::vector<std::string> paths;  // at most the limit, sorted
    std::int64_t total = 0;          // all of them
    std::int64_t refused = 0;        // of them, those refused to this person
    friend bool operator==(const UnreadableFolders&, const UnreadableFolders&) = default;
};

class ScanStore {
public:
    // The limit of TreeProjector::children for projection().
    static constexpr std::int64_t projectionLimit = 500;

    ScanStore(ScanTree tree, std::uint64_t appliedEventID, std::string_view rootPath, bool isComplete,
              const platform::Clock& clock = platform::Clock::system());
    ScanStore(const ScanStore&) = delete;
    ScanStore& operator=(const ScanStore&) = delete;

    // --- simple state (each takes only its own lock) ---------------------

    std::uint64_t version() const { return version_.load(AtomicOrdering::acquiring); }
    // How many times the tree's nodes were numbered anew (a compaction): an
    // identifier read from the tree names the same node only while this
    // stays the same. Read it inside inspectTree where it must agree with
    // the tree read.
    std::uint64_t numbering() const { return numbering_.load(AtomicOrdering::acquiring); }
    std::uint64_t appliedEventID() const { return appliedEventID_.load(AtomicOrdering::acquiring); }
    void setAppliedEventID(std::uint64_t id) { appliedEventID_.store(id, AtomicOrdering::releasing); }
    bool isComplete() const { return isComplete_.load(AtomicOrdering::acquiring); }
    void markComplete() { isComplete_.store(true, AtomicOrdering::releasing); }
    std::string rootPath() const;
    // Stores the path in ScanTree::normalizePath form.
    void setRootPath(std::string_view path);
    std::int64_t rootTotalBytes() const { return rootTotalBytes_.load(AtomicOrdering::acquiring); }
    std::int64_t rootFileCount() const { return rootFileCount_.load(AtomicOrdering::acquiring); }
    std::vector<SkippedItem> skippedItems() const;
    void recordSkipped(std::string_view path, PermissionDenialReason reason);
    // Forgets the skipped items at or inside these folders (a map that no
    // longer holds them).
    void forgetSkippedInside(const std::vector<std::string>& folders);
    // Forgets the skipped items of exactly these folders.
    void forgetSkipped(const std::vector<std::string>& folders);
    std::vector<MovedFolder> movedFolders() const;
    void recordMoved(std::string from, std::string to);

    // --- tree operations (each holds the tree lock throughout) -----------

    // A copy of the tree value; it shares the columns until one side writes.
    ScanTree tree() const;
    // One immutable copy of the current tree shared by every reader until
    // the next writer: readers of a complete map (the filter queries, one
    // per keystroke) then neither copy the column tables nor wait for each
    // other. A writer drops the store's reference before it writes, so it
    // copies no chunk unless a reader still holds the old tree.
    std::shared_ptr<const ScanTree> sharedTree() const;
    // sharedTree() with the version and numbering it is of, read together:
    // what a reader that follows the map from one version to the next
    // needs.
    struct VersionedTree {
        std::shared_ptr<const ScanTree> tree;
        std::uint64_t version = 0;
        std::uint64_t numbering = 0;
    };
    VersionedTree versionedTree() const;
    std::int64_t nodeCount() const;

    // Runs `body` on the live tree. When it returns normally (and, for a
    // std::expected result, holds a value) the root totals are refreshed
    // and the version goes up by 1 before the lock is released. A throwing
    // body or an error result changes neither; exceptions pass through.
    template <class Body>
    decltype(auto) withTree(Body&& body)
    {
        return tree_.withLock([&](ScanTree& tree) -> decltype(auto) {
            shared_.reset();
            using Result = std::invoke_result_t<Body&, ScanTree&>;
            if constexpr (std::is_void_v<Result>) {
                body(tree);
                publish(tree);
            } else {
                Result result = body(tree);
                if constexpr (detail::IsExpected<std::remove_cvref_t<Result>>::value) {
                    if (result.has_value()) publish(tree);
                } else {
                    publish(tree);
                }
                return result;
            }
        });
    }

    // withTree for a body returning nothing, run only when the tree lock is
    // free at once; false (nothing run, nothing published) when another
    // thread holds it. Lets a writer do other work instead of waiting.
    template <class Body>
    bool tryWithTree(Body&& body)
    {
        return tree_.tryWithLock([&](ScanTree& tree) {
            shared_.reset();
            body(tree);
            publish(tree);
        });
    }

    // Takes a copy of the tree under the lock and runs `body` on it after
    // the lock is released, so a long reader never delays the writers. The
    // version and the totals are unchanged.
    template <class Body>
    decltype(auto) readTree(Body&& body) const
    {
        const ScanTree copy = tree();
        return std::forward<Body>(body)(copy);
    }

    // Runs `body` on the live tree, read-only, under the lock, without
    // copying; for short readers. Nothing is published.
    template <class Body>
    decltype(auto) inspectTree(Body&& body) const
    {
        return tree_.withLock([&](const ScanTree& tree) -> decltype(auto) { return body(tree); });
    }

    // Settles which link carries each hard-linked file's bytes, then
    // recomputes every total (the end of a traversal pass).
    void finalizeTotals();
    // Completes a folder job that needs no further listing.
    void commitDirectory(WorkItem job);
    // The closing step of a scan or an incremental update: hard-linked
    // files' bytes settled and totals recomputed, then every outstanding
    // count cleared.
    void finalizeAndClearOutstanding();
    // Sets the sizes of listed file nodes; totals are not recomputed.
    void applyUpdateTotals(const std::vector<std::pair<NodeID, std::int64_t>>& sizes);
    // Drops the removed nodes of a complete map once they are more than
    // `ratio` of its nodes (isSparse), so that its memory follows what it
    // holds: a copy is compacted outside the lock, then put in place as a
    // new version with a new numbering, unless a writer changed the tree
    // meanwhile (then nothing happens, and the next change tries again). A
    // map still being scanned is left alone: its scan holds identifiers.
    // Returns whether the tree was replaced. Runs for as long as a pass over
    // the whole tree: never on the main thread.
    bool compactIfSparse(double ratio);
    // Keeps the numbering while it lives: a writer that reads identifiers
    // under one lock and uses them under a later one (an update patching
    // the live tree step by step) holds it, and no compaction happens
    // meanwhile.
    class NumberingHold {
    public:
        explicit NumberingHold(ScanStore& store) : store_(&store)
        {
            store_->numberingHolds_.wrappingAdd(1, AtomicOrdering::acquiringAndReleasing);
        }
        ~NumberingHold() { store_->numberingHolds_.wrappingAdd(-1, AtomicOrdering::acquiringAndReleasing); }
        NumberingHold(const NumberingHold&) = delete;
        NumberingHold& operator=(const NumberingHold&) = delete;

    private:
        ScanStore* store_;
    };
    static bool isSparse(std::int64_t nodes, std::int64_t tombstones, double ratio)
    {
        return tombstones > 0 && static_cast<double>(tombstones) > ratio * static_cast<double>(nodes);
    }
    // Removes the node at `path` and lowers its ancestors' totals. False
    // when there is no such node or it is the root; the version rises
    // either way.
    bool removeSubtreeAtPath(std::string_view path);
    // Live folders marked unreadable (only those refused to this person
    // with `refusedOnly`): the first `limit` by identifier, sorted by path,
    // with the count of all of them.
    UnreadableFolders unreadableFolders(std::int64_t limit, bool refusedOnly = false) const;

    // Projections, read under the tree lock (a snapshot of a subfolder
    // counts its folders on a copy, after the lock). An absent root path
    // means the store's own.
    std::optional<FolderSnapshot> folderSnapshot(std::string_view folderPath,
                                                 const std::optional<std::string>& rootPath,
                                                 const ProjectionBudget& budget, std::uint64_t generation,
                                                 std::uint64_t sequence,
                                                 const std::optional<HiddenSpaceBreakdown>& hiddenSpace) const;
    std::vector<DiskNode> projection(std::string_view folderPath,
                                     const std::optional<std::string>& rootPath = std::nullopt) const;
    // The folder's items the chart folded away: the `foldedCount` smallest
    // children, at most `limit` of them listed.
    std::optional<FoldedItems> foldedItems(std::string_view folderPath, std::int64_t foldedCount,
                                           std::int64_t limit) const;

private:
    // Called with the tree lock held: root totals, then the version.
    void publish(const ScanTree& tree)
    {
        if (!tree.isEmpty()) {
            rootTotalBytes_.store(tree.total(rootID), AtomicOrdering::releasing);
            rootFileCount_.store(static_cast<std::int64_t>(tree.fileCount(rootID)), AtomicOrdering::releasing);
        }
        version_.wrappingAdd(1, AtomicOrdering::acquiringAndReleasing);
    }

    const platform::Clock& clock_;
    mutable Locked<ScanTree> tree_;
    // sharedTree()'s copy; read and written only under the tree lock.
    mutable std::shared_ptr<const ScanTree> shared_;
    AtomicValue<std::uint64_t> version_{0};
    AtomicValue<std::uint64_t> numbering_{0};
    AtomicValue<std::int64_t> numberingHolds_{0};
    AtomicValue<std::uint64_t> appliedEventID_{0};
    AtomicValue<bool> isComplete_{false};
    Locked<std::string> rootPath_;
    AtomicValue<std::int64_t> rootTotalBytes_{0};
    AtomicValue<std::int64_t> rootFileCount_{0};
    Locked<std::vector<SkippedItem>> skippedItems_;
    Locked<std::vector<MovedFolder>> movedFolders_;
};

}  // namespace brackwyn
