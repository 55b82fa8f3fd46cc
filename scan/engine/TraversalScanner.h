#pragma once

// One traversal pass: parallel workers walk a folder tree depth first, list
// each folder with a bulk reader, merge the listing into the scan store's
// tree and push the new sub-folders onto a shared stack. Folders that cannot
// be read are counted, flagged and recorded as skipped; nothing else stops a
// pass but cancellation.

#include "config/AppConfig.h"
#include "scan/engine/BulkDirectoryReader.h"
#include "scan/engine/ScanTypes.h"
#include "scan/engine/VolumePlan.h"
#include "scan/engine/WorkQueue.h"
#include "scan/tree/ScanStore.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace brackwyn {

class ScanWorkerPool;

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
    // The pool the workers run on (the process's by default).
    void setPool(ScanWorkerPool* pool) { pool_ = pool; }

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
    // the store when the pass completed, or `cancelled` once the workers
    // holding folders have finished them after `stop` was requested.
    std::expected<std::shared_ptr<ScanStore>, TraversalError> scan(const std::string& target,
                                                                   std::shared_ptr<ScanStore> store,
                                                                   const PassOptions& options,
                                                                   std::stop_token stop = {});

    // Merges one listing under `item`'s node; returns the work items of its
    // new sub-folders. Call with the store's tree lock held (inside
    // ScanStore::withTree).
    static std::vector<WorkItem> mergeListing(ScanTree& tree, const WorkItem& item, const DirectoryListing& listing);

private:
    ScanTargetType targetType_;
    SchedulingClass qos_;
    std::int64_t bufferSize_;
    AttributeRequest attributeRequest_;
    std::optional<int> workerOverride_;
    ScanWorkerPool* pool_ = nullptr;
};

}  // namespace brackwyn
