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
        if (children.contains(entry.name)) continue;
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
        if (!d.counted) countRemoved(tree, d.node, result);
        tree.removeSubtree(d.node);
    }
    return result;
}

std::optional<PathSet> IncrementalUpdater::expandRecursiveFolder(const ScanTree& tree, const std::string& path,
                                                                 const std::string& rootPath, std::int64_t budget)
{
    PathSet result;
    const auto start = tree.nodeID(path, rootPath);
    if (!start || !tree.isLive(*start) || !MapFolders::isFolderType(tree.type(*start))) return result;
    result.insert(path);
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
                return IncrementalUpdater::expandRecursiveFolder(tree, path, rootPath_, budget);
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
            if (auto failed = rereadFolder(path)) return failed;
            while (!relinkedToRead_.empty()) {
                const std::string relinked = std::move(relinkedToRead_.front());
                relinkedToRead_.pop_front();
                if (auto failed = rereadFolder(relinked)) return failed;
            }
        }
        // What was detached and found nowhere else is gone.
        if (!detached_.empty()) {
            const MergeResult removed = working_->withTree(
                [&](ScanTree& tree) { return IncrementalUpdater::removeDetached(tree, detached_); });
            report_.bytesRemoved = saturatingAdd(report_.bytesRemoved, removed.bytesRemoved);
            report_.filesRemoved = saturatingAdd(report_.filesRemoved, removed.filesRemoved);
            detached_.clear();
        }

        correctDrift();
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

        // The hard-link rule, with the folder's own volume index.
        const bool anyLinked = std::any_of(listing.files.begin(), listing.files.end(),
                                           [](const DirectoryFileItem& f) { return f.linkCount > 1; });
        if (anyLinked) {
            auto conflict = working_->inspectTree([&](const ScanTree& tree) -> std::optional<std::string> {
                const std::uint16_t volume = IncrementalUpdater::listingVolumeIndex(tree, id);
                for (const auto& f : listing.files) {
                    const auto verdict = HardLinkPolicy::evaluate(volume, f.fileID, f.linkCount, f.modifiedTime,
                                                                  captureTime_, tree.columns().hardLinkIndex);
                    if (!verdict.isOk()) return verdict.conflict();
                }
                return std::nullopt;
            });
            if (conflict) return IncrementalUpdater::UpdateError::hardLinkConflict(std::move(*conflict));
        }

        merged_.insert(id);
        // Read now (perhaps after it could not be): marked or not as the
        // scan would mark it, entries it could not examine included.
        const FolderReadVerdict verdict = verdictOf(listing, path);
        noteSkip(path, verdict);
        MergeResult merged = working_->withTree([&](ScanTree& tree) {
            mark(tree, id, verdict);
            if (!folderIndex_ && listsUnknownFolder(tree, id, listing))
                folderIndex_ = scanContext_ == ScanContext::foreground ? IncrementalUpdater::buildDirectoryIndex(tree)
                                                                       : foldersThatMayHaveMoved(tree);
            return IncrementalUpdater::mergeListing(tree, id, path, listing, complete, folderIndex_, &detached_);
        });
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
            std::vector<std::pair<NodeID, std::string>> folders = working_->withTree([&](ScanTree& tree) {
                mark(tree, node, verdict);
                std::vector<std::pair<NodeID, std::string>> out;
                const std::uint16_t volume = IncrementalUpdater::listingVolumeIndex(tree, node);
                for (const NodeID id : tree.appendChildren(listing.files, listing.directories, node, volume)) {
                    const std::string name = tree.name(id).value_or(std::string());
                    out.emplace_back(id, platform::PathText::appendingPathComponent(path, name));
                }
                return out;
            });
            report_.filesAdded = saturatingAdd(report_.filesAdded, static_cast<std::int64_t>(listing.files.size()));
            for (const auto& f : listing.files) report_.bytesAdded = saturatingAdd(report_.bytesAdded, f.allocatedSize);
            for (auto& folder : folders) work.push_back(std::move(folder));
        }
        return std::nullopt;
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
