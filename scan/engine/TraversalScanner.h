#pragma once

// One traversal pass: parallel workers walk a folder tree depth first, list
// each folder with a bulk reader, merge the listing into the scan store's
// tree and push the new sub-folders onto a shared stack. Every folder below
// the pass root is opened relative to its parent's descriptor and checked
// against what the parent's listing recorded (FolderAccess). Folders that
// exist but cannot be read are counted, flagged and, where a reason fits,
// recorded as skipped; a folder whose name, when it is to be opened, holds
// nothing any more leaves the map, and one whose name holds a file or a link
// now is replaced by that entry, as a listing of its parent made then would
// show it. When the process runs out of descriptors the pass goes on one
// folder at a time. Nothing stops a pass but cancellation, a root that is
// not a folder, and a process that cannot open even one folder at a time.

#include "config/AppConfig.h"
#include "scan/engine/BulkDirectoryReader.h"
#include "scan/engine/ScanTypes.h"
#include "scan/engine/VolumePlan.h"
#include "scan/engine/WorkQueue.h"
#include "scan/tree/ScanStore.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace brackwyn {

class ScanWorkerPool;

// What one folder read means for the map.
struct FolderReadVerdict {
    // Vanished between its parent's listing and its own reading: nothing is
    // counted or recorded; its node stays an empty folder.
    bool absent = false;
    // Exists but could not be read (or not wholly): counted in the
    // unreadable count and flagged on its node.
    bool unreadable = false;
    // Recorded as a skipped item with this reason, where one fits.
    std::optional<PermissionDenialReason> skipReason;

    // From the read's outcome, its count of entries that could not be
    // examined and the error number of the first of them.
    static FolderReadVerdict of(const DirectoryReadOutcome& outcome, int entryErrorCount, std::int32_t entryError,
                                std::string_view path);

    // The unreadable marks its node carries (ScanNodeFlags): none for a
    // folder read whole; accessDenied for a refusal, with readError beside
    // it for any other failure, so that a map opened from its file still
    // tells the two apart.
    std::uint8_t marks() const;
    // The node's flags with its unreadable marks set to this verdict's.
    std::uint8_t flagsFor(std::uint8_t flags) const;

    friend bool operator==(const FolderReadVerdict&, const FolderReadVerdict&) = default;
};

class TraversalScanner {
public:
    TraversalScanner(ScanTargetType targetType, SchedulingClass qos);

    ScanTargetType targetType() const { return targetType_; }
    SchedulingClass qos() const { return qos_; }
    std::int64_t bufferSize() const { return bufferSize_; }
    const AttributeRequest& attributeRequest() const { return attributeRequest_; }

    // A worker limit for this scanner's passes instead of the worker rule
    // (benchmarks compare widths with it; the product never sets it).
    void overrideWorkerCount(std::optional<int> count) { workerOverride_ = count; }
    // The pool the workers run on (the process's pool of the scanner's
    // scheduling class by default).
    void setPool(ScanWorkerPool* pool) { pool_ = pool; }
    // How many descriptors a pass may keep open for folders still to be
    // opened from, instead of the limit taken from the process's descriptor
    // limit (tests force re-opening with 0).
    void overrideDescriptorLimit(std::optional<int> limit) { descriptorLimit_ = limit; }

    // Test seam: called on the worker's thread just before it opens a
    // folder, with that folder's work item.
    using BeforeOpen = std::function<void(const WorkItem&)>;
    void setBeforeOpen(BeforeOpen hook) { beforeOpen_ = std::move(hook); }

    struct PassOptions {
        std::int32_t initialNodeID = 0;
        std::optional<std::uint16_t> initialVolumeIndex;
        std::shared_ptr<ScanTicker> ticker;
        bool hasFullDiskAccess = true;
        ScanContext scanContext = ScanContext::foreground;
        // The plan to use instead of the one the topology gives (tests).
        std::optional<VolumePlan> plan;
    };

    // Runs one pass rooted at `target` and blocks until it is over. Returns
    // the store when the pass completed; `cancelled` once the workers holding
    // folders have finished them after `stop` was requested; `targetMissing`
    // or `targetNotAFolder` when the root cannot be opened as a folder.
    std::expected<std::shared_ptr<ScanStore>, TraversalError> scan(const std::string& target,
                                                                   std::shared_ptr<ScanStore> store,
                                                                   const PassOptions& options,
                                                                   std::stop_token stop = {});

    // Merges one listing under `item`'s node; returns the work items of its
    // new sub-folders. Call with the store's tree lock held (inside
    // ScanStore::withTree). The folder is flagged when `verdict` says it
    // could not be read.
    static std::vector<WorkItem> mergeListing(ScanTree& tree, const WorkItem& item, const DirectoryListing& listing,
                                              const FolderReadVerdict& verdict);
    // The same with the verdict of the listing alone (no entry errors).
    static std::vector<WorkItem> mergeListing(ScanTree& tree, const WorkItem& item, const DirectoryListing& listing);
    // mergeListing in its two halves: under the tree lock, the prepared rows
    // appended (the folder flagged, completed when it has no sub-folders),
    // giving the new folders' nodes; after it, their work items.
    static std::vector<NodeID> mergePrepared(ScanTree& tree, const WorkItem& item, const PreparedRows& rows,
                                             const FolderReadVerdict& verdict);
    static std::vector<WorkItem> childItems(const WorkItem& item, const PreparedRows& rows,
                                            std::span<const NodeID> ids, const DirectoryListing& listing);

    // The allocated bytes of a listing's files, stopping at the largest
    // total rather than overflowing.
    static std::int64_t listedBytes(const DirectoryListing& listing);

private:
    ScanTargetType targetType_;
    SchedulingClass qos_;
    std::int64_t bufferSize_;
    AttributeRequest attributeRequest_;
    std::optional<int> workerOverride_;
    std::optional<int> descriptorLimit_;
    ScanWorkerPool* pool_ = nullptr;
    BeforeOpen beforeOpen_;
};

}  // namespace brackwyn
