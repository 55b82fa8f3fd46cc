#include "changes/IncrementalUpdater.h"

#include "changes/LargeFileDrift.h"
#include "changes/MapFolders.h"
#include "config/AppConfig.h"
#include "config/Log.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"
#include "scan/engine/BulkDirectoryReader.h"
#include "scan/engine/TraversalScanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brackwyn {

using platform::saturatingAdd;

namespace HardLinkPolicy {

PolicyResult evaluate(std::uint16_t volumeIndex, std::uint64_t fileID, std::uint32_t linkCount,
                      std::uint32_t modificationTime, std::uint32_t captureTime, const HardLinkIndex& index)
{
    if (linkCount < 2) return PolicyResult::ok();
    if (index.contains({volumeIndex, fileID})) return PolicyResult::ok();
    if (modificationTime >= captureTime) return PolicyResult::ok();
    return PolicyResult::hardLinkConflict("Untracked multi-link file (inode " + std::to_string(fileID) +
                                          ", linkCount " + std::to_string(linkCount) + ") predates capture");
}

}  // namespace HardLinkPolicy

std::string IncrementalUpdater::UpdateError::description() const
{
    switch (kind) {
    case Kind::hardLinkConflict: return "Hard link conflict: " + detail;
    case Kind::subtreeTooLarge: return "Too many folders to refresh under " + detail;
    case Kind::rootMissing: return "Root directory missing in tree";
    case Kind::outOfBounds: return "Tree index out of bounds";
    }
    return {};
}

FullScanReason IncrementalUpdater::UpdateError::fullScanReason() const
{
    return kind == Kind::subtreeTooLarge ? FullScanReason::tooManyChanges : FullScanReason::hardLinkConflict;
}

std::string describe(const IncrementalUpdater::Failure& failure)
{
    if (const auto* error = std::get_if<IncrementalUpdater::UpdateError>(&failure)) return error->description();
    return "The update was cancelled.";
}

namespace {

// The live store changed while a pass worked on a copy.
struct TreeChangedDuringUpdate {};

using PassError = std::variant<IncrementalUpdater::UpdateError, platform::TaskCancelled, TreeChangedDuringUpdate>;
using PassResult = std::expected<IncrementalUpdater::UpdateReport, PassError>;

}  // namespace

// Its sub-folders and hard-linked files carry it; a folder without either
// has its own entry's. The mount point where a further volume was grafted on
// holds its parent's volume in its own entry but its children hold the
// graft's (2 + i), so the children are asked first; a sub-folder that is a
// subvolume's top folder carries a volume of its own and is passed over.
std::uint16_t IncrementalUpdater::listingVolumeIndex(const ScanTree& tree, NodeID folder)
{
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    for (NodeID c = tree.firstChild(folder); c != noneID && steps < n; ++steps) {
        if (!tree.inRange(c)) break;
        if (tree.type(c) != ScanNodeType::removed && !tree.flags(c).contains(ScanNodeFlags::subvolume)) {
            if (const auto d = tree.directoryFileID(c)) return d->volume;
            if (const auto h = tree.hardLink(c)) return h->volumeIndex;
        }
        c = tree.nextSibling(c);
    }
    if (const auto own = tree.directoryFileID(folder)) return own->volume;
    return 0;
}

IncrementalUpdater::DirectoryIndex IncrementalUpdater::buildDirectoryIndex(const ScanTree& tree)
{
    DirectoryIndex index;
    tree.columns().directoryFileIDs.forEach([&](NodeID id, const DirectoryFileID& identity) {
        if (identity.fileID == 0 || !tree.isLive(id)) return;
        index[DirectoryKey{identity.volume, identity.fileID}] = id;
    });
    return index;
}

namespace {

using DirectoryIndex = IncrementalUpdater::DirectoryIndex;
using MergeResult = IncrementalUpdater::MergeResult;

// Whether `node` is `of` or one of its ancestors.
bool isAncestorOrSelf(const ScanTree& tree, NodeID node, NodeID of)
{
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    for (NodeID p = of; p != noneID && tree.inRange(p) && steps <= n; ++steps) {
        if (p == node) return true;
        p = tree.parent(p);
    }
    return false;
}

// What removing a child takes away: a file its size and itself, a folder
// its whole subtree.
void countRemoved(const ScanTree& tree, NodeID id, MergeResult& result)
{
    const std::vector<HardLinkKey> linked = tree.hardLinkKeysIn(id);
    result.lostLinks.insert(result.lostLinks.end(), linked.begin(), linked.end());
    if (tree.type(id) == ScanNodeType::file) {
        result.bytesRemoved = saturatingAdd(result.bytesRemoved, tree.rawSize(id));
        result.filesRemoved = saturatingAdd<std::int64_t>(result.filesRemoved, 1);
    } else {
        result.bytesRemoved = saturatingAdd(result.bytesRemoved, tree.total(id));
        result.filesRemoved = saturatingAdd<std::int64_t>(result.filesRemoved, tree.fileCount(id));
    }
}

}  // namespace

// Names are compared as the raw bytes they are: two names that only decode
// alike are different files.
IncrementalUpdater::MergeResult IncrementalUpdater::mergeListing(ScanTree& tree, NodeID parent,
                                                                 const std::string& parentPath,
                                                                 const DirectoryListing& listing, bool complete,
                                                                 std::optional<DirectoryIndex>& folderIndex,
                                                                 DetachedFolders* detached)
{
    MergeResult result;

    // A child that is gone. A folder whose identity is known may only have
    // moved or been renamed, which a later listing of this pass would show:
    // it waits detached with its subtree when the caller keeps such folders.
    auto drop = [&](NodeID id) {
        const auto identity = tree.directoryFileID(id);
        if (detached && tree.type(id) != ScanNodeType::file && identity && identity->fileID != 0) {
            tree.unlinkFromParent(id);
            detached->push_back({id, false});
            return;
        }
        countRemoved(tree, id, result);
        tree.removeSubtree(id);
    };

    // 1-2. The children by name; a second child of one name is removed.
    std::unordered_map<std::string, NodeID> children;
    std::vector<NodeID> duplicates;
    for (const NodeID id : tree.childIDs(parent)) {
        auto name = tree.name(id);
        if (!name || name->empty()) continue;
        if (!children.emplace(std::move(*name), id).second) duplicates.push_back(id);
    }
    for (const NodeID id : duplicates) {
        countRemoved(tree, id, result);
        tree.removeSubtree(id);
    }

    // 3. The listing by name; the first entry of a name keeps it.
    std::unordered_map<std::string_view, std::size_t> files;
    std::unordered_map<std::string_view, std::size_t> folders;
    files.reserve(listing.files.size());
    folders.reserve(listing.directories.size());
    for (std::size_t i = 0; i < listing.files.size(); ++i) files.emplace(listing.files[i].name, i);
    for (std::size_t i = 0; i < listing.directories.size(); ++i) folders.emplace(listing.directories[i].name, i);

    // A folder child whose name now holds another folder (the map recorded
    // another identity for it, or it was a plain folder, a subvolume or a
    // snapshot and the entry is another of these) is that other folder: the
    // old one goes and the new one is read whole below, as if it had just
    // appeared.
    const auto sortOf = [](bool snapshot, bool subvolume) { return snapshot ? 2 : subvolume ? 1 : 0; };
    for (auto it = children.begin(); it != children.end();) {
        const NodeID id = it->second;
        const auto listed = folders.find(it->first);
        if (listed == folders.end() || tree.type(id) == ScanNodeType::file) {
            ++it;
            continue;
        }
        const DirectorySubdirItem& entry = listing.directories[listed->second];
        const auto recorded = tree.directoryFileID(id);
        const bool otherSort = sortOf(tree.type(id) == ScanNodeType::snapshot,
                                      tree.flags(id).contains(ScanNodeFlags::subvolume)) !=
                               sortOf(entry.isSnapshot, entry.isSubvolume);
        const bool otherIdentity =
            recorded && recorded->fileID != 0 && entry.fileID != 0 && entry.fileID != recorded->fileID;
        if (!otherSort && !otherIdentity) {
            ++it;
            continue;
        }
        drop(id);
        it = children.erase(it);
    }

    // 4. Only a complete listing proves that a child is gone.
    if (complete) {
        for (auto it = children.begin(); it != children.end();) {
            const NodeID id = it->second;
            const bool isFile = tree.type(id) == ScanNodeType::file;
            const bool listed = isFile ? files.contains(it->first) : folders.contains(it->first);
            if (listed) {
                ++it;
                continue;
            }
            drop(id);
            it = children.erase(it);
        }
    }

    // 5. Files: sizes and dates of the ones known, the rest are new.
    std::vector<DirectoryFileItem> newFiles;
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        const DirectoryFileItem& entry = listing.files[i];
        if (files.at(entry.name) != i) continue;
        const auto child = children.find(entry.name);
        if (child == children.end()) {
            newFiles.push_back(entry);
            continue;
        }
        const NodeID id = child->second;
        if (tree.type(id) != ScanNodeType::file) continue;
        // A further link to a file counted elsewhere in the map adds
        // nothing; its first link carries the size. Once it is the file's
        // only link, it carries the size itself.
        const ScanNodeFlags flags = tree.flags(id);
        bool countedElsewhere = flags.contains(ScanNodeFlags::hardLinkDuplicate);
        if (countedElsewhere && entry.linkCount < 2) {
            tree.setFlags(id, static_cast<std::uint8_t>(flags.rawValue & ~ScanNodeFlags::hardLinkDuplicate));
            countedElsewhere = false;
        }
        const std::int64_t oldSize = tree.rawSize(id);
        const std::int64_t newSize = countedElsewhere ? oldSize : entry.allocatedSize;
        if (newSize > oldSize) result.bytesAdded = saturatingAdd(result.bytesAdded, newSize - oldSize);
        if (newSize < oldSize) result.bytesRemoved = saturatingAdd(result.bytesRemoved, oldSize - newSize);
        if (newSize != oldSize) tree.applySizeCorrections({{id, newSize}});
        tree.setDates(id, entry.modifiedTime, entry.accessedTime.value_or(entry.modifiedTime));
    }

    // Snapshots: what each alone holds changes as its subvolume moves on.
    for (std::size_t i = 0; i < listing.directories.size(); ++i) {
        const DirectorySubdirItem& entry = listing.directories[i];
        if (!entry.isSnapshot || folders.at(entry.name) != i) continue;
        const auto child = children.find(entry.name);
        if (child == children.end() || tree.type(child->second) != ScanNodeType::snapshot) continue;
        const std::int64_t oldSize = tree.rawSize(child->second);
        const std::int64_t newSize = std::max<std::int64_t>(entry.snapshotBytes.value_or(0), 0);
        if (newSize > oldSize) result.bytesAdded = saturatingAdd(result.bytesAdded, newSize - oldSize);
        if (newSize < oldSize) result.bytesRemoved = saturatingAdd(result.bytesRemoved, oldSize - newSize);
        if (newSize != oldSize) tree.applySizeCorrections({{child->second, newSize}});
        tree.setDates(child->second, entry.modifiedTime, entry.accessedTime.value_or(entry.modifiedTime));
    }

    // 6. The volume the folder's entries belong to.
    const std::uint16_t volume = listingVolumeIndex(tree, parent);

    // 7. Folders: the ones known stay; one the map holds elsewhere under
    // this identity (moved here, detached above or by an earlier listing of
    // the pass, or renamed) keeps its subtree; the rest are new.
    std::vector<DirectorySubdirItem> newFolders;
    struct Renamed {
        std::size_t entry;
        NodeID node;
    };
    std::vector<Renamed> renamed;
    for (std::size_t i = 0; i < listing.directories.size(); ++i) {
        const DirectorySubdirItem& entry = listing.directories[i];
        if (folders.at(entry.name) != i) continue;
        if (const auto known = children.find(entry.name); known != children.end()) {
            // A folder's date moves with its entries, as the scan reads it
            // (its use time with it).
            const NodeID folder = known->second;
            const std::uint32_t accessed = entry.accessedTime.value_or(entry.modifiedTime);
            if (MapFolders::isFolderType(tree.type(folder)) &&
                (tree.modified(folder) != entry.modifiedTime || tree.accessed(folder) != accessed)) {
                tree.setDates(folder, entry.modifiedTime, accessed);
                result.otherChangedFolders.push_back(folder);
            }
            continue;
        }
        // A subvolume's top folder is known by its volume, which the map
        // gives it when it appends it: it is never one met elsewhere.
        if (entry.fileID != 0 && folderIndex && !entry.isSubvolume) {
            const auto found = folderIndex->find(DirectoryKey{volume, entry.fileID});
            if (found != folderIndex->end()) {
                const NodeID known = found->second;
                const bool usable = tree.isLive(known) && known != parent && !isAncestorOrSelf(tree, known, parent);
                if (usable && tree.name(known) == entry.name) {
                    const NodeID formerParent = tree.parent(known);
                    if (tree.moveNode(known, parent)) {
                        if (formerParent != noneID) result.otherChangedFolders.push_back(formerParent);
                        result.relinkedFolders.emplace_back(
                            known, platform::PathText::appendingPathComponent(parentPath, entry.name));
                        continue;
                    }
                } else if (usable && tree.type(known) == (entry.isMountPoint ? ScanNodeType::mountPoint
                                                                             : ScanNodeType::folder)) {
                    renamed.push_back({i, known});
                    continue;
                }
            }
        }
        newFolders.push_back(entry);
    }

    // 8. Append what is new.
    if (!newFiles.empty() || !newFolders.empty()) {
        const std::vector<NodeID> toRead = tree.appendChildren(newFiles, newFolders, parent, volume);
        result.filesAdded = static_cast<std::int64_t>(newFiles.size());
        for (const auto& f : newFiles) result.bytesAdded = saturatingAdd(result.bytesAdded, f.allocatedSize);
        for (const auto& d : newFolders)
            if (d.isSnapshot) result.bytesAdded = saturatingAdd(result.bytesAdded, d.snapshotBytes.value_or(0));
        for (const NodeID id : toRead) {
            const std::string name = tree.name(id).value_or(std::string());
            result.newFolders.emplace_back(id, platform::PathText::appendingPathComponent(parentPath, name));
            if (folderIndex) {
                if (const auto identity = tree.directoryFileID(id))
                    (*folderIndex)[DirectoryKey{identity->volume, identity->fileID}] = id;
            }
        }
    }

    // A renamed folder: its name needs a row of its own, so the new name
    // gets a new node that takes the old one's children; the old node alone
    // becomes a tombstone.
    for (const Renamed& r : renamed) {
        const DirectorySubdirItem& entry = listing.directories[r.entry];
        const NodeID formerParent = tree.parent(r.node);
        const NodeID fresh = static_cast<NodeID>(tree.nodeCount());
        (void)tree.appendChildren({}, {entry}, parent, volume);
        if (tree.nodeCount() != fresh + 1) continue;
        std::string path = platform::PathText::appendingPathComponent(parentPath, entry.name);
        if (folderIndex) (*folderIndex)[DirectoryKey{volume, entry.fileID}] = fresh;
        if (!tree.adoptChildren(r.node, fresh)) {
            result.newFolders.emplace_back(fresh, std::move(path));
            continue;
        }
        tree.removeSubtree(r.node);
        if (formerParent != noneID) result.otherChangedFolders.push_back(formerParent);
        result.otherChangedFolders.push_back(fresh);
        result.relinkedFolders.emplace_back(fresh, std::move(path));
    }
    return result;
}

IncrementalUpdater::MergeResult IncrementalUpdater::removeDetached(ScanTree& tree, const DetachedFolders& detached)
{
    MergeResult result;
    for (const DetachedFolder& d : detached) {
        // Taken back by a merge (it has a parent again), or renamed (its
        // node went).
        if (!tree.isLive(d.node) || tree.parent(d.node) != noneID) continue;
        if (!d.counted) {
            countRemoved(tree, d.node, result);
        } else {
            const std::vector<HardLinkKey> linked = tree.hardLinkKeysIn(d.node);
            result.lostLinks.insert(result.lostLinks.end(), linked.begin(), linked.end());
        }
        tree.removeSubtree(d.node);
    }
    return result;
}

std::optional<PathSet> IncrementalUpdater::expandRecursiveFolder(const ScanTree& tree, const std::string& path,
                                                                 const std::string& rootPath, std::int64_t budget,
                                                                 std::vector<NodeID>* nodes)
{
    PathSet result;
    const auto start = tree.nodeID(path, rootPath);
    if (!start || !tree.isLive(*start) || !MapFolders::isFolderType(tree.type(*start))) return result;
    result.insert(path);
    if (nodes) nodes->push_back(*start);
    if (static_cast<std::int64_t>(result.size()) > budget) return std::nullopt;
    std::vector<std::pair<NodeID, std::string>> stack{{*start, path}};
    const std::int64_t n = tree.nodeCount();
    std::string scratch;
    while (!stack.empty()) {
        const auto [node, nodePath] = std::move(stack.back());
        stack.pop_back();
        std::int64_t steps = 0;
        for (NodeID c = tree.firstChild(node); c != noneID && steps <= n; ++steps) {
            if (!tree.inRange(c)) break;
            if (MapFolders::isFolderType(tree.type(c))) {
                std::string sub = platform::PathText::appendingPathComponent(nodePath, tree.nameView(c, scratch));
                result.insert(sub);
                if (static_cast<std::int64_t>(result.size()) > budget) return std::nullopt;
                if (nodes) nodes->push_back(c);
                stack.emplace_back(c, std::move(sub));
            }
            c = tree.nextSibling(c);
        }
    }
    return result;
}

namespace {

std::size_t slashCount(const std::string& path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// A file met with two links or more in a listing the pass read.
struct LinkSighting {
    NodeID node = noneID;
    HardLinkKey key;
    std::uint32_t linkCount = 0;
    std::int64_t size = 0;
    std::uint32_t modified = 0;
    std::uint64_t device = 0;  // its folder's
    std::string name;
    bool inChangedFolder = false;  // read as a changed folder, not as part of a new one
};

// One attempt at an update.
class Pass {
public:
    Pass(const PathSet& changed, const PathSet& recursive, std::uint64_t eventID, ScanStore& store,
         std::uint32_t captureTime, ScanContext scanContext, bool hasFullDiskAccess,
         const BlockingWorkQueue::IsCancelled& isCancelled, std::int64_t maxRecursive, bool workOnCopy, int attempt,
         const std::function<void(int, bool)>& beforePublish)
        : changed_(changed),
          recursive_(recursive),
          eventID_(eventID),
          live_(store),
          captureTime_(captureTime),
          scanContext_(scanContext),
          hasFullDiskAccess_(hasFullDiskAccess),
          isCancelled_(isCancelled),
          maxRecursive_(maxRecursive),
          workOnCopy_(workOnCopy),
          attempt_(attempt),
          beforePublish_(beforePublish),
          reader_(AppConfig::shared().scanBufferKB * 1024, AttributeRequest::configured())
    {
    }

    PassResult run()
    {
        rootPath_ = live_.rootPath();
        const std::uint64_t startVersion = live_.version();
        std::shared_ptr<ScanStore> copy;
        if (workOnCopy_) {
            copy = std::make_shared<ScanStore>(live_.tree(), live_.appliedEventID(), rootPath_, true);
            working_ = copy.get();
        } else {
            working_ = &live_;
            // Identifiers read in one step are used in the next: the live
            // tree keeps its numbering until the pass is done.
            hold_.emplace(live_);
        }

        firstNewNode_ = static_cast<NodeID>(working_->inspectTree([](const ScanTree& t) { return t.nodeCount(); }));
        std::optional<PassError> failed;
        try {
            failed = readChanges();
        } catch (const ScanTreeException& e) {
            qCWarning(Log::scan()) << "Incremental update stopped:" << e.what();
            failed = IncrementalUpdater::UpdateError::outOfBounds();
        }
        if (failed) {
            // What a direct pass merged before it stopped stays, without
            // what it had detached; its totals are made whole again. A copy
            // is simply dropped.
            if (!workOnCopy_) {
                if (!detached_.empty())
                    live_.withTree([&](ScanTree& tree) { (void)IncrementalUpdater::removeDetached(tree, detached_); });
                live_.finalizeAndClearOutstanding();
            }
            return std::unexpected(std::move(*failed));
        }

        if (beforePublish_) beforePublish_(attempt_, workOnCopy_);

        if (workOnCopy_) {
            if (isCancelled_()) return std::unexpected(platform::TaskCancelled{});
            ScanTree done = copy->tree();
            working_ = nullptr;
            copy.reset();
            const bool replaced = live_.withTree([&](ScanTree& tree) {
                if (live_.version() != startVersion) return false;
                tree = std::move(done);
                return true;
            });
            if (!replaced) return std::unexpected(TreeChangedDuringUpdate{});
        }
        live_.setAppliedEventID(eventID_);
        settleSkipped();
        hold_.reset();
        // Folders renamed, moved or gone leave removed nodes behind: once
        // they are a good part of the map, it is numbered anew without them.
        (void)live_.compactIfSparse(AppConfig::shared().compactTombstoneRatio);
        return report_;
    }

private:
    std::optional<PassError> readChanges()
    {
        PathSet changed = changed_;

        // Recursive folders, in a fixed order so that the cap is met the
        // same way every time.
        std::vector<std::string> recursive(recursive_.begin(), recursive_.end());
        std::sort(recursive.begin(), recursive.end());
        for (const std::string& raw : recursive) {
            if (isCancelled_()) return platform::TaskCancelled{};
            const std::string path = ScanTree::normalizePath(raw);
            if (path == rootPath_) {
                // Never the whole map; the root's own listing is read.
                changed.insert(path);
                continue;
            }
            const std::int64_t budget = maxRecursive_ - static_cast<std::int64_t>(changed.size());
            auto expanded = working_->inspectTree([&](const ScanTree& tree) {
                return IncrementalUpdater::expandRecursiveFolder(tree, path, rootPath_, budget, &expanded_);
            });
            if (!expanded) return IncrementalUpdater::UpdateError::subtreeTooLarge(path);
            changed.merge(*expanded);
        }

        // Parents before their sub-folders.
        std::vector<std::string> order(changed.begin(), changed.end());
        std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
            const std::size_t sa = slashCount(a), sb = slashCount(b);
            return sa != sb ? sa < sb : a < b;
        });
        order_ = std::move(order);
        for (const std::string& path : order_) {
            if (auto failed = readWithRelinked(path)) return failed;
        }
        if (auto failed = readMovedSubtrees()) return failed;
        // What was detached and found nowhere else is gone.
        if (!detached_.empty()) {
            const MergeResult removed = working_->withTree(
                [&](ScanTree& tree) { return IncrementalUpdater::removeDetached(tree, detached_); });
            report_.bytesRemoved = saturatingAdd(report_.bytesRemoved, removed.bytesRemoved);
            report_.filesRemoved = saturatingAdd(report_.filesRemoved, removed.filesRemoved);
            lostLinks_.insert(lostLinks_.end(), removed.lostLinks.begin(), removed.lostLinks.end());
            detached_.clear();
        }

        correctDrift();
        if (auto failed = pairLinks()) return failed;
        if (changed_.empty() && recursive_.empty()) {
            // Nothing to follow: every total is made again (the launch
            // catch-up of an unchanged map).
            working_->finalizeAndClearOutstanding();
        } else {
            // Only the folders whose children changed, and the folders above
            // them, can have other totals: a batch of a few hundred folders
            // in a map of millions of items stays a few hundred folders of
            // work.
            working_->withTree([&](ScanTree& tree) {
                const std::vector<NodeID> moved = tree.settleHardLinkOwners();
                changedFolders_.insert(changedFolders_.end(), moved.begin(), moved.end());
                tree.recomputeTotals(changedFolders_);
                tree.clearOutstanding(changedFolders_);
            });
        }
        return std::nullopt;
    }

    // A folder, then the folders found again by their identity meanwhile.
    std::optional<PassError> readWithRelinked(const std::string& path)
    {
        if (auto failed = rereadFolder(path)) return failed;
        while (!relinkedToRead_.empty()) {
            const std::string relinked = std::move(relinkedToRead_.front());
            relinkedToRead_.pop_front();
            if (auto failed = rereadFolder(relinked)) return failed;
        }
        return std::nullopt;
    }

    // A folder to be read whole keeps its node when a folder above it was
    // renamed or moved and found again by its identity in this pass, but no
    // longer its path: it is read where it is now. (The launch's catch-up
    // asks for the whole of a folder that left its name, as nothing else
    // tells what changed inside it while the application was closed.)
    // Each is tried once; a read may put others in place, so this goes on
    // until none is left that is in the map and unread.
    std::optional<PassError> readMovedSubtrees()
    {
        std::unordered_set<NodeID> tried;
        for (;;) {
            if (isCancelled_()) return platform::TaskCancelled{};
            std::vector<std::string> pending = working_->inspectTree([&](const ScanTree& tree) {
                std::vector<std::string> out;
                for (const NodeID id : expanded_) {
                    if (merged_.contains(id) || tried.contains(id)) continue;
                    if (!tree.isLive(id) || !MapFolders::isFolderType(tree.type(id)) || !reachesRoot(tree, id))
                        continue;
                    tried.insert(id);
                    if (auto path = tree.path(id, rootPath_)) out.push_back(std::move(*path));
                }
                return out;
            });
            if (pending.empty()) return std::nullopt;
            std::sort(pending.begin(), pending.end(), [](const std::string& a, const std::string& b) {
                const std::size_t sa = slashCount(a), sb = slashCount(b);
                return sa != sb ? sa < sb : a < b;
            });
            for (const std::string& path : pending)
                if (auto failed = readWithRelinked(path)) return failed;
        }
    }

    static bool reachesRoot(const ScanTree& tree, NodeID id)
    {
        const std::int64_t n = tree.nodeCount();
        std::int64_t steps = 0;
        for (NodeID p = id; steps <= n; ++steps) {
            if (p == rootID) return true;
            if (!tree.isLive(p)) return false;
            p = tree.parent(p);
        }
        return false;
    }

    std::optional<PassError> rereadFolder(const std::string& path)
    {
        if (isCancelled_()) return platform::TaskCancelled{};
        // Only absolute paths name a folder of the map; anything else would
        // be read relative to the working directory.
        if (path.empty() || path.front() != '/') return std::nullopt;
        struct Found {
            NodeID id;
            bool isFolder;
        };
        const auto found = working_->inspectTree([&](const ScanTree& tree) -> std::optional<Found> {
            const auto id = tree.nodeID(path, rootPath_);
            if (!id || !tree.isLive(*id)) return std::nullopt;
            return Found{*id, MapFolders::isFolderType(tree.type(*id))};
        });
        // A path that is a file in the map is its parent's to fix.
        if (!found || !found->isFolder) return std::nullopt;
        const NodeID id = found->id;
        // Named twice (a folder found again elsewhere is often reported under
        // its new path too).
        if (merged_.contains(id)) return std::nullopt;

        // Privacy first, as the scan asks it: a folder it may not open is
        // left as it is.
        if (privacyGuardOutcome(path, scanContext_, hasFullDiskAccess_, {})) return std::nullopt;
        DirectoryListing listing;
        read_.insert(path);
        const auto read = readFolder(id, listing);
        if (read == FolderRead::vanished) {
            // Gone, or something else holds its name now (a file, a link,
            // another folder): its parent's own reading puts that right.
            removeVanished(id);
            return std::nullopt;
        }
        if (read == FolderRead::unreachable) return std::nullopt;  // left as it is
        if (isRefusal(listing.outcome)) {
            // It can no longer be opened: what it held can no longer be
            // seen, and it is marked and counted as the scan marks it.
            dropChildren(id);
            const FolderReadVerdict verdict = verdictOf(listing, path);
            noteSkip(path, verdict);
            working_->withTree([&](ScanTree& tree) { mark(tree, id, verdict); });
            return std::nullopt;
        }
        bool complete = true;
        if (listing.outcome.is<DirectoryReadOutcome::Ok>()) {
            complete = true;
        } else if (listing.outcome.is<DirectoryReadOutcome::Partial>()) {
            complete = false;
        } else {
            return std::nullopt;  // unreadable, another device or evicted: left as it is
        }

        // Hard links are paired, and the hard-link rule applied, once every
        // folder of the pass is read (pairLinks).
        const std::uint64_t device = readDevice_;
        merged_.insert(id);
        // Read now (perhaps after it could not be): marked or not as the
        // scan would mark it, entries it could not examine included.
        const FolderReadVerdict verdict = verdictOf(listing, path);
        noteSkip(path, verdict);
        const std::uint32_t modified = readModified_;
        MergeResult merged = working_->withTree([&](ScanTree& tree) {
            mark(tree, id, verdict);
            // Its entries changed, so did its own date: the scan would read
            // it from the folder's parent, which need not be read again.
            tree.setDates(id, modified, tree.accessed(id));
            if (!folderIndex_ && listsUnknownFolder(tree, id, listing))
                folderIndex_ = scanContext_ == ScanContext::foreground ? IncrementalUpdater::buildDirectoryIndex(tree)
                                                                       : foldersThatMayHaveMoved(tree);
            const std::uint16_t volume = IncrementalUpdater::listingVolumeIndex(tree, id);
            MergeResult result =
                IncrementalUpdater::mergeListing(tree, id, path, listing, complete, folderIndex_, &detached_);
            noteLinks(tree, id, listing, volume, device, true);
            return result;
        });
        lostLinks_.insert(lostLinks_.end(), merged.lostLinks.begin(), merged.lostLinks.end());
        report_.bytesAdded = saturatingAdd(report_.bytesAdded, merged.bytesAdded);
        report_.bytesRemoved = saturatingAdd(report_.bytesRemoved, merged.bytesRemoved);
        report_.filesAdded = saturatingAdd(report_.filesAdded, merged.filesAdded);
        report_.filesRemoved = saturatingAdd(report_.filesRemoved, merged.filesRemoved);
        report_.directoriesRescanned = saturatingAdd<std::int64_t>(report_.directoriesRescanned, 1);
        changedFolders_.push_back(id);
        changedFolders_.insert(changedFolders_.end(), merged.otherChangedFolders.begin(),
                               merged.otherChangedFolders.end());
        for (auto& folder : merged.relinkedFolders) relinkedToRead_.push_back(std::move(folder.second));
        for (auto& folder : merged.newFolders)
            if (auto failed = readNewSubtree(folder.first, std::move(folder.second))) return failed;
        return std::nullopt;
    }

    // Whether the listing of `folder` holds a folder the map does not hold
    // there by name: one that may have moved or been renamed here.
    static bool listsUnknownFolder(const ScanTree& tree, NodeID folder, const DirectoryListing& listing)
    {
        if (listing.directories.empty()) return false;
        std::unordered_set<std::string> known;
        for (const NodeID child : tree.childIDs(folder))
            if (auto name = tree.name(child)) known.insert(std::move(*name));
        return std::any_of(listing.directories.begin(), listing.directories.end(),
                           [&](const DirectorySubdirItem& entry) { return !known.contains(entry.name); });
    }

    // The folders a listing of this pass may meet again under another name
    // or in another place, by identity: the folders the pass reads and
    // their sub-folders, and those it took out meanwhile. A folder that moves
    // leaves one of those folders, and the live monitor and the launch's
    // catch-up report both (its old parent changed too): the map's other
    // folders stay out of it, so that a batch costs what its folders hold
    // and never a walk of the map. A folder the person refreshes alone
    // looks through every folder of the map (buildDirectoryIndex): the one
    // it left is not read then.
    DirectoryIndex foldersThatMayHaveMoved(const ScanTree& tree) const
    {
        DirectoryIndex index;
        const auto add = [&](NodeID id) {
            const auto identity = tree.directoryFileID(id);
            if (identity && identity->fileID != 0 && tree.isLive(id) && tree.type(id) != ScanNodeType::file)
                index[DirectoryKey{identity->volume, identity->fileID}] = id;
        };
        for (const std::string& path : order_) {
            const auto folder = tree.nodeID(path, rootPath_);
            if (!folder || !tree.isLive(*folder)) continue;
            add(*folder);  // found gone at its own path, it may have moved
            for (const NodeID child : tree.childIDs(*folder)) add(child);
        }
        for (const IncrementalUpdater::DetachedFolder& folder : detached_) add(folder.node);
        return index;
    }

    // The folder is gone: its children go; the node stays for its parent's
    // own listing to remove.
    void removeVanished(NodeID id) { dropChildren(id); }

    // What the folder held goes, counted as removed. Its folders wait
    // detached: one may turn up elsewhere in this pass, moved with the
    // folder.
    void dropChildren(NodeID id)
    {
        const auto removed = working_->withTree([&](ScanTree& tree) -> std::pair<std::int64_t, std::int64_t> {
            if (!tree.isLive(id)) return {0, 0};
            const std::pair<std::int64_t, std::int64_t> amounts{tree.total(id), tree.fileCount(id)};
            for (const NodeID child : tree.childIDs(id)) {
                const auto identity = tree.directoryFileID(child);
                if (tree.type(child) != ScanNodeType::file && identity && identity->fileID != 0) {
                    tree.unlinkFromParent(child);
                    detached_.push_back({child, true});
                }
            }
            const std::vector<HardLinkKey> linked = tree.hardLinkKeysIn(id);
            lostLinks_.insert(lostLinks_.end(), linked.begin(), linked.end());
            tree.removeChildren(id);
            return amounts;
        });
        report_.bytesRemoved = saturatingAdd(report_.bytesRemoved, removed.first);
        report_.filesRemoved = saturatingAdd(report_.filesRemoved, removed.second);
        changedFolders_.push_back(id);
        report_.directoriesRescanned = saturatingAdd<std::int64_t>(report_.directoriesRescanned, 1);
    }

    // A folder that appeared is read whole, breadth first. These reads do
    // not count as rescanned folders.
    std::optional<PassError> readNewSubtree(NodeID top, std::string topPath)
    {
        std::deque<std::pair<NodeID, std::string>> work;
        work.emplace_back(top, std::move(topPath));
        while (!work.empty()) {
            if (isCancelled_()) return platform::TaskCancelled{};
            auto [node, path] = std::move(work.front());
            work.pop_front();
            if (TCCGuard::decision(path, scanContext_, hasFullDiskAccess_, {}) != TCCDecision::open) continue;
            DirectoryListing listing;
            read_.insert(path);
            if (readFolder(node, listing) != FolderRead::read) continue;
            // A folder of the new subtree that cannot be opened, or not
            // wholly read, is marked and counted as the scan marks it.
            const FolderReadVerdict verdict = verdictOf(listing, path);
            noteSkip(path, verdict);
            if (!listing.outcome.is<DirectoryReadOutcome::Ok>() && !listing.outcome.is<DirectoryReadOutcome::Partial>()) {
                if (verdict.unreadable) working_->withTree([&](ScanTree& tree) { mark(tree, node, verdict); });
                continue;
            }
            changedFolders_.push_back(node);
            const std::uint64_t device = readDevice_;
            std::vector<std::pair<NodeID, std::string>> folders = working_->withTree([&](ScanTree& tree) {
                mark(tree, node, verdict);
                std::vector<std::pair<NodeID, std::string>> out;
                const std::uint16_t volume = IncrementalUpdater::listingVolumeIndex(tree, node);
                for (const NodeID id : tree.appendChildren(listing.files, listing.directories, node, volume)) {
                    const std::string name = tree.name(id).value_or(std::string());
                    out.emplace_back(id, platform::PathText::appendingPathComponent(path, name));
                }
                noteLinks(tree, node, listing, volume, device, false);
                return out;
            });
            report_.filesAdded = saturatingAdd(report_.filesAdded, static_cast<std::int64_t>(listing.files.size()));
            for (const auto& f : listing.files) report_.bytesAdded = saturatingAdd(report_.bytesAdded, f.allocatedSize);
            for (auto& folder : folders) work.push_back(std::move(folder));
        }
        return std::nullopt;
    }

    // A file met with more links than the map holds, and how many more.
    struct Need {
        HardLinkKey key;
        const LinkSighting* sighting = nullptr;
        std::int64_t missing = 0;
    };

    // What a listing of `folder`, just merged, says of the links of its
    // files: a file of two links or more is a sighting to pair at the end
    // of the pass; one that holds a record but has one link now loses it
    // there. `volume` is the folder's listing volume before the merge.
    void noteLinks(const ScanTree& tree, NodeID folder, const DirectoryListing& listing, std::uint16_t volume,
                   std::uint64_t device, bool changedFolder)
    {
        const bool multiLinked = std::any_of(listing.files.begin(), listing.files.end(),
                                             [](const DirectoryFileItem& f) { return f.linkCount > 1; });
        if (!multiLinked && tree.columns().hardLinks.empty()) return;
        std::unordered_map<std::string, NodeID> files;
        for (const NodeID c : tree.childIDs(folder))
            if (tree.type(c) == ScanNodeType::file)
                if (auto name = tree.name(c)) files.emplace(std::move(*name), c);
        std::unordered_set<std::string_view> met;
        for (const DirectoryFileItem& f : listing.files) {
            // The first entry of a name is the one merged.
            if (!met.insert(f.name).second) continue;
            const auto found = files.find(f.name);
            if (found == files.end()) continue;
            const NodeID node = found->second;
            const auto record = tree.hardLink(node);
            if (f.linkCount >= 2) {
                HardLinkKey key{volume, f.fileID};
                if (record && node >= firstNewNode_) key = record->key();  // as the append keyed it
                else if (record && record->key() != key) lostLinks_.push_back(record->key());
                sightings_.push_back({node, key, f.linkCount, f.allocatedSize, f.modifiedTime, device, f.name,
                                      changedFolder});
            } else if (record) {
                oneLinkNow_.push_back(node);
                lostLinks_.push_back(record->key());
            }
        }
    }

    // Hard links made or undone since the map read their files, paired as
    // a scan pairs them (every link of a file keyed by volume and inode,
    // its bytes counted once):
    //   1. a file met with several links gets its record; one that has
    //      one link now loses it;
    //   2. a file met with more links than the map holds, where the map
    //      held none of them before this pass, has its other names looked
    //      for among the files the map read with one link: same size and
    //      date, proven by the inode on disk (the kernel tells a new link's
    //      folder only, nothing of the file it shares);
    //   3. a file that lost a link here and has one link left in the map
    //      is examined: with one link on disk it counts alone again, as a
    //      scan would have it;
    //   4. with a capture time (the launch's catch-up), a file of several
    //      links older than the map, none of whose links the map held, is
    //      the hard-link rule's conflict: the map cannot prove where its
    //      other links were.
    // Which link carries the bytes is then settled with the others.
    std::optional<PassError> pairLinks()
    {
        if (sightings_.empty() && oneLinkNow_.empty() && lostLinks_.empty()) return std::nullopt;

        // 1.
        std::unordered_set<NodeID> recordedNow;
        std::vector<HardLinkKey> keys;
        working_->withTree([&](ScanTree& tree) {
            std::vector<NodeID> forget;
            for (const NodeID id : oneLinkNow_)
                if (tree.isLive(id)) forget.push_back(id);
            tree.forgetHardLinks(forget);
            std::vector<std::pair<NodeID, HardLinkRecord>> add;
            for (const LinkSighting& sighting : sightings_) {
                if (!tree.isLive(sighting.node) || tree.type(sighting.node) != ScanNodeType::file) continue;
                keys.push_back(sighting.key);
                const auto record = tree.hardLink(sighting.node);
                if (record && record->key() == sighting.key) continue;
                add.push_back({sighting.node, {sighting.key.volumeIndex, sighting.key.fileID, sighting.size}});
                recordedNow.insert(sighting.node);
            }
            tree.recordHardLinks(add);
        });
        for (const NodeID id : oneLinkNow_) changedFolders_.push_back(parentOf(id));

        // 2.
        std::vector<HardLinkKey> asked = keys;
        asked.insert(asked.end(), lostLinks_.begin(), lostLinks_.end());
        std::unordered_map<HardLinkKey, std::vector<NodeID>> links = liveLinks(asked);
        std::vector<Need> needs;
        std::unordered_map<HardLinkKey, std::uint32_t> mostLinks;
        for (const LinkSighting& sighting : sightings_)
            mostLinks[sighting.key] = std::max(mostLinks[sighting.key], sighting.linkCount);
        std::unordered_set<HardLinkKey> planned;
        std::vector<std::pair<NodeID, std::int64_t>> carriers;
        for (const LinkSighting& sighting : sightings_) {
            if (!planned.insert(sighting.key).second) continue;
            const std::vector<NodeID>& live = links[sighting.key];
            const bool heldBefore = std::any_of(live.begin(), live.end(), [&](NodeID id) {
                return id < firstNewNode_ && !recordedNow.contains(id);
            });
            if (heldBefore) continue;
            const std::uint32_t most = mostLinks[sighting.key];
            if (static_cast<std::int64_t>(live.size()) < most)
                needs.push_back({sighting.key, &sighting,
                                 static_cast<std::int64_t>(most) - static_cast<std::int64_t>(live.size())});
            // A link appended under a key no file of the map held (an inode
            // number met again) counts its own bytes until it is settled.
            for (const NodeID id : live)
                if (id >= firstNewNode_) carriers.emplace_back(id, sighting.size);
        }
        if (!carriers.empty()) {
            working_->withTree([&](ScanTree& tree) {
                for (const auto& [id, size] : carriers) {
                    if (!tree.flags(id).contains(ScanNodeFlags::hardLinkDuplicate)) continue;
                    tree.setFlags(id, static_cast<std::uint8_t>(tree.flags(id).rawValue &
                                                                ~ScanNodeFlags::hardLinkDuplicate));
                    tree.applySizeCorrections({{id, size}});
                    changedFolders_.push_back(tree.parent(id));
                }
            });
        }
        const auto found = findOtherNames(needs);
        if (!found.empty()) {
            working_->withTree([&](ScanTree& tree) { tree.recordHardLinks(found); });
            for (const auto& [id, record] : found) links[record.key()].push_back(id);
        }

        // 3.
        std::vector<HardLinkKey> gone;
        std::unordered_set<HardLinkKey> examined(planned.begin(), planned.end());
        for (const HardLinkKey& key : lostLinks_) {
            if (!examined.insert(key).second) continue;
            const std::vector<NodeID>& live = links[key];
            if (live.empty()) {
                gone.push_back(key);
                continue;
            }
            if (live.size() != 1) continue;
            const NodeID last = live.front();
            const auto where = working_->inspectTree([&](const ScanTree& tree) { return placeOf(tree, last); });
            if (!where) continue;
            const auto disk = examine(*where);
            if (!disk || disk->inode != key.fileID || disk->links >= 2) continue;
            working_->withTree([&](ScanTree& tree) {
                tree.forgetHardLinks({last});
                tree.applySizeCorrections({{last, disk->bytes}});
            });
            changedFolders_.push_back(parentOf(last));
            gone.push_back(key);
        }
        if (!gone.empty()) working_->withTree([&](ScanTree& tree) { tree.forgetHardLinkKeys(gone); });

        // 4.
        if (captureTime_ != 0) {
            const HardLinkIndex none;
            for (const LinkSighting& sighting : sightings_) {
                if (!sighting.inChangedFolder) continue;
                const std::vector<NodeID>& live = links[sighting.key];
                if (std::any_of(live.begin(), live.end(), [&](NodeID id) { return id < firstNewNode_; })) continue;
                const auto verdict =
                    HardLinkPolicy::evaluate(sighting.key.volumeIndex, sighting.key.fileID, sighting.linkCount,
                                             sighting.modified, captureTime_, none);
                if (!verdict.isOk()) return IncrementalUpdater::UpdateError::hardLinkConflict(*verdict.conflict());
            }
        }
        return std::nullopt;
    }

    // The live files holding these keys, by key.
    std::unordered_map<HardLinkKey, std::vector<NodeID>> liveLinks(const std::vector<HardLinkKey>& keys)
    {
        std::unordered_map<HardLinkKey, std::vector<NodeID>> out;
        if (keys.empty()) return out;
        const auto found = working_->inspectTree([&](const ScanTree& tree) { return tree.liveLinks(keys); });
        for (const auto& [key, id] : found) out[key].push_back(id);
        return out;
    }

    // The other names of files met with more links than the map holds:
    // files of the same size and date that the map read with one link,
    // those of a sighting's own name first (a link often keeps its name),
    // each proven by the inode it has on disk. The files of one size and
    // date are examined once for every sighting that shares them, and no
    // more than `budget` in all, in proportion to the sightings: a date and
    // size that thousands of files share (a package manager's fixed dates)
    // is not searched through for one link.
    std::vector<std::pair<NodeID, HardLinkRecord>> findOtherNames(const std::vector<Need>& needs)
    {
        std::vector<std::pair<NodeID, HardLinkRecord>> found;
        if (needs.empty()) return found;
        std::int64_t budget = 1024 + 64 * static_cast<std::int64_t>(needs.size());
        std::map<std::pair<std::int64_t, std::uint32_t>, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < needs.size(); ++i)
            groups[{needs[i].sighting->size, needs[i].sighting->modified}].push_back(i);
        std::vector<std::int64_t> missing;
        for (const Need& need : needs) missing.push_back(need.missing);

        for (const auto& [sizeDate, members] : groups) {
            if (budget <= 0) break;
            std::unordered_set<std::string_view> names;
            for (const std::size_t m : members) names.insert(needs[m].sighting->name);
            struct Candidate {
                NodeID node;
                Place place;
            };
            const std::vector<Candidate> candidates = working_->inspectTree([&](const ScanTree& tree) {
                std::vector<NodeID> ids = tree.singleLinkFiles(sizeDate.first, sizeDate.second);
                std::string scratch;
                std::stable_partition(ids.begin(), ids.end(),
                                      [&](NodeID id) { return names.contains(tree.nameView(id, scratch)); });
                if (static_cast<std::int64_t>(ids.size()) > budget) ids.resize(static_cast<std::size_t>(budget));
                std::vector<Candidate> out;
                for (const NodeID id : ids)
                    if (auto place = placeOf(tree, id)) out.push_back({id, std::move(*place)});
                return out;
            });
            // The sightings of this size and date by the inode they stand for.
            std::unordered_map<std::uint64_t, std::vector<std::size_t>> byInode;
            std::int64_t wanted = 0;
            for (const std::size_t m : members) {
                byInode[needs[m].key.fileID].push_back(m);
                wanted += missing[m];
            }
            for (const Candidate& candidate : candidates) {
                if (wanted <= 0 || budget <= 0) break;
                --budget;
                const auto disk = examine(candidate.place);
                if (!disk) continue;
                const auto sharing = byInode.find(disk->inode);
                if (sharing == byInode.end()) continue;
                for (const std::size_t m : sharing->second) {
                    const Need& need = needs[m];
                    if (missing[m] <= 0 || disk->device != need.sighting->device) continue;
                    found.push_back({candidate.node, {need.key.volumeIndex, need.key.fileID, sizeDate.first}});
                    --missing[m];
                    --wanted;
                    break;
                }
            }
        }
        return found;
    }

    struct Place {
        MapFolders::Chain folder;
        std::string name;
    };
    static std::optional<Place> placeOf(const ScanTree& tree, NodeID file)
    {
        auto folder = MapFolders::chainOf(tree, tree.parent(file));
        auto name = tree.name(file);
        if (!folder || !name) return std::nullopt;
        return Place{std::move(*folder), std::move(*name)};
    }

    struct OnDisk {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t links = 0;
        std::int64_t bytes = 0;
    };
    // A file of the map as it is on disk, its folder opened as the scan
    // opens folders and the file not followed.
    std::optional<OnDisk> examine(const Place& place)
    {
        const auto opened = folders().open(place.folder);
        if (!opened) return std::nullopt;
        struct stat st {};
        if (::fstatat(opened->fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            return std::nullopt;
        return OnDisk{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_nlink), static_cast<std::int64_t>(st.st_blocks) * 512};
    }

    NodeID parentOf(NodeID id)
    {
        return working_->inspectTree([&](const ScanTree& tree) { return tree.inRange(id) ? tree.parent(id) : noneID; });
    }

    // Large files may have grown or shrunk without their folder changing
    // (written in place): they are measured again, each through its folder
    // opened as the scan opens folders.
    void correctDrift()
    {
        const std::int64_t threshold = LargeFileDrift::minimumBytes();
        const auto files = working_->inspectTree(
            [&](const ScanTree& tree) { return LargeFileDrift::largeFiles(tree, threshold); });
        const auto corrections = LargeFileDrift::resized(files, folders());
        for (const auto& [id, size] : corrections) changedFolders_.push_back(id);  // its folders' totals follow
        if (!corrections.empty()) working_->applyUpdateTotals(corrections);
    }

    // A folder this person may not open (or list at all).
    static bool isRefusal(const DirectoryReadOutcome& outcome)
    {
        const auto* unreadable = outcome.get<DirectoryReadOutcome::Unreadable>();
        return unreadable && (unreadable->errnoValue == EACCES || unreadable->errnoValue == EPERM);
    }

    FolderReadVerdict verdictOf(const DirectoryListing& listing, const std::string& path) const
    {
        return FolderReadVerdict::of(listing.outcome, listing.entryErrorCount, reader_.lastEntryError(), path);
    }

    // The folder's unreadable marks become the verdict's.
    static void mark(ScanTree& tree, NodeID id, const FolderReadVerdict& verdict)
    {
        if (tree.isLive(id)) tree.setFlags(id, verdict.flagsFor(tree.flags(id).rawValue));
    }

    // The folder's skipped item, for the live store: the last reading of a
    // folder read twice in one pass says it.
    void noteSkip(const std::string& path, const FolderReadVerdict& verdict)
    {
        if (verdict.skipReason) skipped_[path] = *verdict.skipReason;
        else skipped_.erase(path);
    }

    // The live store's skipped items follow the published map: those of the
    // folders this pass read, and of folders below them it no longer holds,
    // go; what the pass could not read is recorded. Only skipped items at or
    // below a folder the pass read are looked at.
    void settleSkipped()
    {
        std::vector<std::string> stale;
        const std::vector<SkippedItem> items = live_.skippedItems();
        if (!items.empty() && !read_.empty()) {
            live_.inspectTree([&](const ScanTree& tree) {
                for (const SkippedItem& item : items) {
                    if (!isAtOrBelowRead(item.path)) continue;
                    const auto id = tree.nodeID(item.path, rootPath_);
                    const bool held = id && tree.isLive(*id) && MapFolders::isFolderType(tree.type(*id));
                    if (!held || read_.contains(item.path)) stale.push_back(item.path);
                }
            });
        }
        live_.forgetSkipped(stale);
        std::vector<std::pair<std::string, PermissionDenialReason>> recorded(skipped_.begin(), skipped_.end());
        std::sort(recorded.begin(), recorded.end());
        for (const auto& [path, reason] : recorded) live_.recordSkipped(path, reason);
    }

    bool isAtOrBelowRead(std::string_view path) const
    {
        std::string at(path);
        for (;;) {
            if (read_.contains(at)) return true;
            if (at.size() <= rootPath_.size() || at == "/") return false;
            at = platform::PathText::deletingLastPathComponent(at);
            if (at.empty()) return false;
        }
    }

    enum class FolderRead { read, vanished, unreachable };

    // Reads the folder of `node` through the map's folders (see MapFolders):
    // `vanished` when its own name no longer holds the folder the map
    // recorded, `unreachable` when a folder above it did not open as
    // recorded or it could not be opened.
    FolderRead readFolder(NodeID node, DirectoryListing& listing)
    {
        const auto chain = working_->inspectTree([&](const ScanTree& tree) { return MapFolders::chainOf(tree, node); });
        if (!chain) return FolderRead::unreachable;
        const auto opened = folders().open(*chain);
        if (!opened) {
            const int err = opened.error().error;
            const bool replaced = err == ENOENT || err == ENOTDIR || err == ELOOP || err == ESTALE;
            if (opened.error().atFolder && replaced) return FolderRead::vanished;
            if (opened.error().atFolder && (err == EACCES || err == EPERM)) {
                // Refused: the listing says so, as the scan's reader says it.
                listing.outcome = DirectoryReadOutcome::unreadable(err);
                return FolderRead::read;
            }
            return FolderRead::unreachable;
        }
        readDevice_ = static_cast<std::uint64_t>(opened->st.st_dev);
        readModified_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(opened->st.st_mtim.tv_sec, 0, std::numeric_limits<std::uint32_t>::max()));
        reader_.readOpened(listing, opened->fd, opened->st, {});
        return FolderRead::read;
    }

    MapFolders& folders()
    {
        if (!folders_) folders_.emplace(rootPath_);
        return *folders_;
    }

    const PathSet& changed_;
    const PathSet& recursive_;
    std::uint64_t eventID_;
    ScanStore& live_;
    std::uint32_t captureTime_;
    ScanContext scanContext_;
    bool hasFullDiskAccess_;
    const BlockingWorkQueue::IsCancelled& isCancelled_;
    std::int64_t maxRecursive_;
    bool workOnCopy_;
    int attempt_;
    const std::function<void(int, bool)>& beforePublish_;

    BulkDirectoryReader reader_;
    std::optional<MapFolders> folders_;
    ScanStore* working_ = nullptr;
    std::optional<ScanStore::NumberingHold> hold_;
    std::string rootPath_;
    std::optional<DirectoryIndex> folderIndex_;
    // The folders the pass reads, parents first.
    std::vector<std::string> order_;
    // Folders taken out while the pass reads on; folders merged so far;
    // folders found again elsewhere whose own listings are still to read.
    IncrementalUpdater::DetachedFolders detached_;
    std::unordered_set<NodeID> merged_;
    std::deque<std::string> relinkedToRead_;
    // Folders whose children changed, for the totals.
    std::vector<NodeID> changedFolders_;
    // The folders the recursive folders expanded to, by node.
    std::vector<NodeID> expanded_;
    // The device and modification time of the folder read last.
    std::uint64_t readDevice_ = 0;
    std::uint32_t readModified_ = 0;
    // Hard links met in the listings read (files of two links or more);
    // files that hold a record but one link now; the keys of linked files
    // the pass took out, or whose name holds another inode now.
    std::vector<LinkSighting> sightings_;
    std::vector<NodeID> oneLinkNow_;
    std::vector<HardLinkKey> lostLinks_;
    // Nodes from here on were appended by this pass.
    NodeID firstNewNode_ = 0;
    // Every folder this pass read (or found gone), and the folders among
    // them it could not read wholly, with why: the skipped items of the
    // live store follow once the pass is published.
    PathSet read_;
    std::unordered_map<std::string, PermissionDenialReason> skipped_;
    IncrementalUpdater::UpdateReport report_;
};

}  // namespace

IncrementalUpdater::Result IncrementalUpdater::applyNow(const PathSet& changedDirectories,
                                                        const PathSet& recursiveDirectories, std::uint64_t eventID,
                                                        ScanStore& store, std::uint32_t captureTime,
                                                        ScanContext scanContext, bool hasFullDiskAccess,
                                                        const BlockingWorkQueue::IsCancelled& isCancelled) const
{
    for (int attempt = 1; attempt <= copyAttempts + 1; ++attempt) {
        const bool workOnCopy = attempt <= copyAttempts;
        Pass pass(changedDirectories, recursiveDirectories, eventID, store, captureTime, scanContext,
                  hasFullDiskAccess, isCancelled, maxRecursiveDirectories_, workOnCopy, attempt, beforePublish_);
        PassResult result = pass.run();
        if (result) return *result;
        if (std::holds_alternative<TreeChangedDuringUpdate>(result.error())) continue;
        if (const auto* error = std::get_if<UpdateError>(&result.error())) return std::unexpected(*error);
        return std::unexpected(platform::TaskCancelled{});
    }
    // The direct attempt cannot lose against another writer.
    return std::unexpected(UpdateError::outOfBounds());
}

platform::Task<IncrementalUpdater::Result> IncrementalUpdater::apply(PathSet changedDirectories,
                                                                     PathSet recursiveDirectories,
                                                                     std::uint64_t eventID,
                                                                     std::shared_ptr<ScanStore> store,
                                                                     std::uint32_t captureTime,
                                                                     ScanContext scanContext, bool hasFullDiskAccess,
                                                                     std::stop_token stop) const
{
    platform::Task<Result> task;
    if (!store) {
        task.fulfil(std::unexpected(UpdateError::rootMissing()));
        return task;
    }
    IncrementalUpdater updater = *this;
    auto body = [task, updater = std::move(updater), changed = std::move(changedDirectories),
                 recursive = std::move(recursiveDirectories), eventID, store = std::move(store), captureTime,
                 scanContext, hasFullDiskAccess](const BlockingWorkQueue::IsCancelled& isCancelled) {
        task.fulfil(updater.applyNow(changed, recursive, eventID, *store, captureTime, scanContext, hasFullDiskAccess,
                                     isCancelled));
    };
    (void)BlockingWorkQueue::shared().submit(std::move(stop), std::move(body));
    return task;
}

}  // namespace brackwyn
