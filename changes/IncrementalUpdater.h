#pragma once

// Brings one scan store up to date for a set of changed folders instead of
// scanning the whole target again: each changed folder is listed again (opened
// as the scan opens folders: from the map's root, one component at a time,
// never through a link, each step checked against the map) and
// compared with its children by name (raw bytes); sizes and dates of files
// are patched, vanished children removed, folders moved in or renamed found
// again by their identity and kept with their subtree (only their own
// listing is read again; in background work, where the folder a move left
// is reported too, they are looked for among the sub-folders of the changed
// folders, not through the whole map), new folders read whole;
// large files are measured again for drift; hard links made or undone
// since the map read their files are paired as a scan pairs them (a new
// link's other names, which the kernel does not tell of, are found among
// the files the map read with one link, by size and date, and proven by
// their inode on disk); totals are recomputed; and the store records the
// change-history event it is now current to. Every folder read takes the
// unreadable marks the scan would give it: one that can no longer be opened
// loses what it held and is marked, with its skipped item, and one that
// opens again is unmarked and read whole. A folder
// that left one place waits detached until the pass has read every changed
// folder, so it is found again whichever of its two places is read first.
// Once the nodes the map removed are a good part of it, the map is
// compacted (ScanStore::compactIfSparse).
//
// A pass works on a private copy of the tree and publishes it in one step
// when the live store's version has not moved meanwhile, so every reader
// sees the old map or the new one. A pass that loses against a concurrent
// writer is run again; after three lost attempts the fourth patches the
// live store directly, folder by folder.
//
// Passes run one at a time on the shared blocking work queue
// ("com.brackwyn.incremental-updates").

#include "changes/FreshnessCheck.h"
#include "changes/PathSet.h"
#include "config/BlockingWorkQueue.h"
#include "platform/Task.h"
#include "scan/engine/TCCGuard.h"
#include "scan/tree/HardLinks.h"
#include "scan/tree/ScanStore.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace brackwyn {

// A folder's identity independent of its path: the tree's volume index and
// the file identifier.
struct DirectoryKey {
    std::uint16_t volume = 0;
    std::uint64_t fileID = 0;
    friend bool operator==(const DirectoryKey&, const DirectoryKey&) = default;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::DirectoryKey> {
    std::size_t operator()(const brackwyn::DirectoryKey& key) const noexcept
    {
        return brackwyn::hashHardLinkKey({key.volume, key.fileID});
    }
};

namespace brackwyn {

namespace HardLinkPolicy {

class PolicyResult {
public:
    static PolicyResult ok() { return PolicyResult(std::nullopt); }
    static PolicyResult hardLinkConflict(std::string text) { return PolicyResult(std::move(text)); }
    bool isOk() const { return !conflict_; }
    // The conflict's text.
    const std::optional<std::string>& conflict() const { return conflict_; }
    friend bool operator==(const PolicyResult&, const PolicyResult&) = default;

private:
    explicit PolicyResult(std::optional<std::string> conflict) : conflict_(std::move(conflict)) {}
    std::optional<std::string> conflict_;
};

// Whether a changed folder's file can be accounted for exactly: a single
// link, a link target the map already holds, or one modified at or after
// the capture time (0 turns the rule off) is fine; an older multi-link file
// the map never saw is a conflict. A pass applies it once its links are
// paired, with the files the map held before the pass as what it holds.
PolicyResult evaluate(std::uint16_t volumeIndex, std::uint64_t fileID, std::uint32_t linkCount,
                      std::uint32_t modificationTime, std::uint32_t captureTime, const HardLinkIndex& index);

}  // namespace HardLinkPolicy

class IncrementalUpdater {
public:
    // The cap every updater of the application is built with.
    static constexpr std::int64_t defaultMaxRecursiveDirectories = 150000;
    // Attempts on a copy before the direct one.
    static constexpr int copyAttempts = 3;

    struct UpdateReport {
        std::int64_t directoriesRescanned = 0;  // changed folders listed again or found vanished
        std::int64_t bytesAdded = 0;            // growth of files plus new files
        std::int64_t bytesRemoved = 0;          // shrinkage of files plus removed children
        std::int64_t filesAdded = 0;
        std::int64_t filesRemoved = 0;          // files inside removed children
        friend bool operator==(const UpdateReport&, const UpdateReport&) = default;
    };

    struct UpdateError {
        enum class Kind { hardLinkConflict, subtreeTooLarge, rootMissing, outOfBounds };
        Kind kind = Kind::outOfBounds;
        std::string detail;  // the conflict's text, or the folder's path

        static UpdateError hardLinkConflict(std::string text) { return {Kind::hardLinkConflict, std::move(text)}; }
        static UpdateError subtreeTooLarge(std::string path) { return {Kind::subtreeTooLarge, std::move(path)}; }
        static UpdateError rootMissing() { return {Kind::rootMissing, {}}; }
        static UpdateError outOfBounds() { return {Kind::outOfBounds, {}}; }

        std::string description() const;
        // What a failed launch catch-up tells the person: too many changes
        // for a subtree over the cap, otherwise that changes could not be
        // applied exactly.
        FullScanReason fullScanReason() const;
        friend bool operator==(const UpdateError&, const UpdateError&) = default;
    };

    using Failure = std::variant<UpdateError, platform::TaskCancelled>;
    using Result = std::expected<UpdateReport, Failure>;

    explicit IncrementalUpdater(std::int64_t maxRecursiveDirectories = defaultMaxRecursiveDirectories)
        : maxRecursiveDirectories_(maxRecursiveDirectories)
    {
    }

    std::int64_t maxRecursiveDirectories() const { return maxRecursiveDirectories_; }

    // Updates `store` for the changed folders (their own listings) and the
    // recursive ones (everything below them), and records `eventID` as the
    // event the store is current to. `captureTime` (seconds; 0 turns it off)
    // is when the saved map was made, for the hard-link rule. The launch
    // catch-up and live batches run as background work without full disk
    // access; a folder refresh asked for by the person in the foreground
    // with it. A stop requested on `stop` ends the pass at its next check
    // with TaskCancelled.
    platform::Task<Result> apply(PathSet changedDirectories, PathSet recursiveDirectories, std::uint64_t eventID,
                                 std::shared_ptr<ScanStore> store, std::uint32_t captureTime,
                                 ScanContext scanContext, bool hasFullDiskAccess, std::stop_token stop = {}) const;

    // The same on the calling thread, for a caller that already runs on the
    // blocking work queue.
    Result applyNow(const PathSet& changedDirectories, const PathSet& recursiveDirectories, std::uint64_t eventID,
                    ScanStore& store, std::uint32_t captureTime, ScanContext scanContext, bool hasFullDiskAccess,
                    const BlockingWorkQueue::IsCancelled& isCancelled) const;

    // --- the steps of a pass, public for the tests of their rules --------

    using DirectoryIndex = std::unordered_map<DirectoryKey, NodeID>;

    struct MergeResult {
        std::int64_t bytesAdded = 0;
        std::int64_t bytesRemoved = 0;
        std::int64_t filesAdded = 0;
        std::int64_t filesRemoved = 0;
        // New folders still to read, with their paths.
        std::vector<std::pair<NodeID, std::string>> newFolders;
        // Folders found again by their identity, moved here or renamed,
        // with their new paths: each keeps its subtree, and only its own
        // listing is read again (what it lost while it was found vanished at
        // its old place, or an identity the file system gave a new folder
        // after the old one went, is put right there, level by level).
        std::vector<std::pair<NodeID, std::string>> relinkedFolders;
        // Folders other than the merged one whose children changed (those a
        // moved folder left, the new node of a renamed one).
        std::vector<NodeID> otherChangedFolders;
        // The keys of the hard-linked files it took out: their other links
        // may count alone now.
        std::vector<HardLinkKey> lostLinks;
    };

    // A folder a pass took out of the map with its subtree because its place
    // no longer holds it. A later merge of the same pass may find it again
    // by its identity, moved or renamed, and take it back whole; what no
    // merge takes goes when the pass has read everything (removeDetached).
    struct DetachedFolder {
        NodeID node = noneID;
        bool counted = false;  // its bytes and files were counted as removed already
    };
    using DetachedFolders = std::vector<DetachedFolder>;

    // Every live folder identity of the tree (file identifier not 0); a
    // later entry of one key wins.
    static DirectoryIndex buildDirectoryIndex(const ScanTree& tree);
    // Merges one folder's new listing into its node (see the .cpp for the
    // rules). Only a complete listing removes children. With `detached`, a
    // folder child that is gone is detached there instead of removed.
    // Throws ScanTreeException when the tree cannot take the new entries.
    static MergeResult mergeListing(ScanTree& tree, NodeID parent, const std::string& parentPath,
                                    const DirectoryListing& listing, bool complete,
                                    std::optional<DirectoryIndex>& folderIndex,
                                    DetachedFolders* detached = nullptr);
    // Removes the detached folders no merge took back, counting those not
    // counted yet.
    static MergeResult removeDetached(ScanTree& tree, const DetachedFolders& detached);
    // Every folder at or below `path` as paths, or nothing when they are
    // more than `budget`; the empty set when the tree holds no such folder.
    // With `nodes`, their nodes too.
    static std::optional<PathSet> expandRecursiveFolder(const ScanTree& tree, const std::string& path,
                                                        const std::string& rootPath, std::int64_t budget,
                                                        std::vector<NodeID>* nodes = nullptr);
    // The volume index a folder's listing was stored with.
    static std::uint16_t listingVolumeIndex(const ScanTree& tree, NodeID folder);

    // Runs in every pass after the changed folders were merged and before
    // the result is published, with the attempt (1...4) and whether it
    // works on a copy. Only tests set it, to play a concurrent writer.
    void setBeforePublish(std::function<void(int attempt, bool workOnCopy)> hook) { beforePublish_ = std::move(hook); }

private:
    std::int64_t maxRecursiveDirectories_;
    std::function<void(int, bool)> beforePublish_;
};

std::string describe(const IncrementalUpdater::Failure& failure);

}  // namespace brackwyn

