#include "scan/engine/TraversalScanner.h"

#include "scan/engine/ScanWorkerPool.h"
#include "scan/tree/PathAlias.h"

#include <cerrno>
#include <future>

namespace brackwyn {

namespace {

// Everything the workers of one pass share. Lives until the last worker and
// the waiting caller have let go of it.
struct Pass {
    WorkQueue queue;
    std::shared_ptr<ScanStore> store;
    VolumePlan plan;
    std::shared_ptr<ScanTicker> ticker;
    bool hasFullDiskAccess = true;
    ScanContext scanContext = ScanContext::foreground;
    std::int64_t bufferSize = 0;
    AttributeRequest request;
    ScanWorkerPool* pool = nullptr;

    explicit Pass(int maxWorkers) : queue(maxWorkers) {}
};

// One reader and a few listings per thread, kept while the thread is parked,
// so that a worker reuses the buffers of the worker before it.
struct ThreadBuffers {
    std::unique_ptr<BulkDirectoryReader> reader;
    std::vector<DirectoryListing> listings;
    std::vector<WorkItem> batch;
};

ThreadBuffers& threadBuffers(std::int64_t bufferSize, const AttributeRequest& request)
{
    thread_local ThreadBuffers buffers;
    const std::int64_t clamped = std::min<std::int64_t>(std::max<std::int64_t>(bufferSize, 32768), 0x100000);
    if (!buffers.reader || buffers.reader->bufferSize() != clamped || !(buffers.reader->attributeRequest() == request))
        buffers.reader = std::make_unique<BulkDirectoryReader>(bufferSize, request);
    return buffers;
}

// A worker reads several small folders before it takes the tree lock once
// for all of them, while the stack is deep enough that no other worker waits
// for those folders: taking the lock for every folder of 25 entries costs
// more than appending them.
constexpr std::size_t kMaxBatchFolders = 64;
constexpr std::size_t kMaxBatchEntries = 8192;
constexpr std::size_t kKeptListingCapacity = 8192;

bool isPermissionRefusal(const DirectoryReadOutcome& outcome)
{
    if (const auto* skipped = outcome.get<DirectoryReadOutcome::SkippedByPolicy>())
        return skipped->reason == SkipReason::needsFullDiskAccess;
    if (const auto* unreadable = outcome.get<DirectoryReadOutcome::Unreadable>())
        return unreadable->errnoValue == EPERM || unreadable->errnoValue == EACCES;
    return false;
}

std::optional<PermissionDenialReason> skipReason(const DirectoryReadOutcome& outcome, const std::string& path)
{
    if (const auto* skipped = outcome.get<DirectoryReadOutcome::SkippedByPolicy>()) {
        switch (skipped->reason) {
        case SkipReason::needsFullDiskAccess: return PermissionDenialReason::needsFullDiskAccess;
        case SkipReason::backgroundSuppressed: return PermissionDenialReason::backgroundSuppressed;
        case SkipReason::other: return std::nullopt;
        }
    }
    if (const auto* unreadable = outcome.get<DirectoryReadOutcome::Unreadable>()) {
        if (unreadable->errnoValue == EPERM || unreadable->errnoValue == EACCES)
            return PermissionDenialClassifier::classifyScanDenial(unreadable->errnoValue, path);
    }
    return std::nullopt;
}

void runWorker(const std::shared_ptr<Pass>& pass);

void spawnWorkers(const std::shared_ptr<Pass>& pass, int count)
{
    for (int i = 0; i < count; ++i) pass->pool->dispatch([pass] { runWorker(pass); });
}

// Reads the folder of `item` into `listing`; false when the folder is one the
// plan completes unread (done here).
bool readOne(Pass& p, BulkDirectoryReader& reader, const WorkItem& item, DirectoryListing& listing)
{
    if (item.path != p.plan.targetPath && p.plan.skippedPaths.contains(item.path)) {
        p.store->commitDirectory(item);
        return false;
    }
    reader.readInto(listing, item.path, p.plan.allowedDevices, p.hasFullDiskAccess, p.scanContext, {});
    if (p.ticker) {
        p.ticker->setCurrentPath(item.path);
        p.ticker->addDirectories(static_cast<std::int64_t>(listing.directories.size()));
        p.ticker->addFiles(static_cast<std::int64_t>(listing.files.size()));
        std::int64_t bytes = 0;
        for (const auto& f : listing.files) bytes += f.allocatedSize;
        p.ticker->addBytes(bytes);
        if (isPermissionRefusal(listing.outcome)) p.ticker->addUnreadable(1);
    }
    if (const auto reason = skipReason(listing.outcome, item.path)) p.store->recordSkipped(item.path, *reason);
    return true;
}

// Reads `first` and, while the stack is deep, a few more folders; merges
// them under one hold of the tree lock and pushes their sub-folders.
void readFolders(const std::shared_ptr<Pass>& pass, ThreadBuffers& buffers, WorkItem first)
{
    Pass& p = *pass;
    auto& batch = buffers.batch;
    batch.clear();
    std::size_t entries = 0;
    std::optional<WorkItem> next(std::move(first));
    while (next) {
        if (buffers.listings.size() <= batch.size()) buffers.listings.emplace_back();
        DirectoryListing& listing = buffers.listings[batch.size()];
        if (readOne(p, *buffers.reader, *next, listing)) {
            entries += listing.files.size() + listing.directories.size();
            batch.push_back(std::move(*next));
        }
        next.reset();
        if (batch.size() < kMaxBatchFolders && entries < kMaxBatchEntries) next = p.queue.takeMore();
    }
    if (batch.empty()) return;

    std::vector<WorkItem> items = p.store->withTree([&](ScanTree& tree) {
        std::vector<WorkItem> all = TraversalScanner::mergeListing(tree, batch[0], buffers.listings[0]);
        for (std::size_t i = 1; i < batch.size(); ++i) {
            auto more = TraversalScanner::mergeListing(tree, batch[i], buffers.listings[i]);
            for (auto& m : more) all.push_back(std::move(m));
        }
        return all;
    });
    // A parked thread keeps its listings; one that held a huge folder gives
    // that memory back rather than keep it until the next scan.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto& listing = buffers.listings[i];
        if (listing.files.capacity() > kKeptListingCapacity) listing.files = {};
        if (listing.directories.capacity() > kKeptListingCapacity) listing.directories = {};
    }
    if (items.empty()) return;
    const int extra = p.queue.pushBatch(std::move(items));
    if (extra > 0) {
        p.queue.addInFlightSpawns(extra);
        spawnWorkers(pass, extra);
    }
}

void runWorker(const std::shared_ptr<Pass>& pass)
{
    IOPolicy::ScopedDisable materialization;
    ThreadBuffers& buffers = threadBuffers(pass->bufferSize, pass->request);

    if (pass->queue.isCancelled()) {
        if (auto completion = pass->queue.finishWorker(false)) completion();
        return;
    }
    bool finishedPrevious = false;
    for (;;) {
        auto next = pass->queue.nextItem(finishedPrevious);
        if (!next.item) {
            if (next.completion) next.completion();
            return;
        }
        finishedPrevious = true;
        readFolders(pass, buffers, std::move(*next.item));
        if (pass->queue.isCancelled()) {
            if (auto completion = pass->queue.finishWorker(true)) completion();
            return;
        }
    }
}

}  // namespace

TraversalScanner::TraversalScanner(ScanTargetType targetType, SchedulingClass qos)
    : targetType_(targetType)
    , qos_(qos)
    , bufferSize_(AppConfig::shared().scanBufferKB * 1024)
    , attributeRequest_(AttributeRequest::configured())
{
}

std::vector<WorkItem> TraversalScanner::mergeListing(ScanTree& tree, const WorkItem& item,
                                                     const DirectoryListing& listing)
{
    std::vector<NodeID> children;
    try {
        children = tree.appendChildren(listing.files, listing.directories, item.nodeID, item.volumeIndex);
    } catch (const ScanTreeException&) {
        // A full tree or a refused parent: the folder keeps no sub-folders
        // to read and the scan goes on.
        children.clear();
    }
    if (isPermissionRefusal(listing.outcome) && tree.inRange(item.nodeID))
        tree.insertFlags(item.nodeID, ScanNodeFlags::accessDenied);
    if (children.empty()) {
        if (tree.inRange(item.nodeID)) (void)tree.completeDirectory(item.nodeID);
        return {};
    }

    std::vector<std::string_view> firmlinks;
    for (const auto& d : listing.directories)
        if (d.isFirmlink) firmlinks.push_back(d.name);

    std::vector<WorkItem> items;
    items.reserve(children.size());
    std::string scratch;
    for (const NodeID child : children) {
        const std::string_view name = tree.nameView(child, scratch);
        WorkItem next;
        next.nodeID = child;
        next.path.reserve(item.path.size() + 1 + name.size());
        if (item.path != "/") next.path = item.path;
        next.path.push_back('/');
        next.path.append(name);
        next.depth = item.depth + 1;
        next.volumeIndex = item.volumeIndex;
        for (auto f : firmlinks) {
            if (f == name) {
                next.volumeIndex = 1;
                break;
            }
        }
        items.push_back(std::move(next));
    }
    return items;
}

std::expected<std::shared_ptr<ScanStore>, TraversalError> TraversalScanner::scan(const std::string& target,
                                                                                 std::shared_ptr<ScanStore> store,
                                                                                 const PassOptions& options,
                                                                                 std::stop_token stop)
{
    const std::string root = PathAlias::normalize(target);
    VolumePlan plan = options.plan ? *options.plan : VolumeTopology::plan(root);
    const int workers = workerOverride_ ? std::max(*workerOverride_, 1) : WorkerPolicy::workerCount(targetType_);

    auto pass = std::make_shared<Pass>(workers);
    pass->store = store;
    pass->ticker = options.ticker;
    pass->hasFullDiskAccess = options.hasFullDiskAccess;
    pass->scanContext = options.scanContext;
    pass->bufferSize = bufferSize_;
    pass->request = attributeRequest_;
    pass->pool = pool_ ? pool_ : &ScanWorkerPool::shared();
    const std::uint16_t volumeIndex = options.initialVolumeIndex.value_or(plan.initialVolumeIndex);
    pass->plan = std::move(plan);
    pass->queue.push(WorkItem{options.initialNodeID, root, 0, volumeIndex});

    auto done = std::make_shared<std::promise<WorkQueue::Result>>();
    auto result = done->get_future();
    pass->queue.setCompletion([store, done](WorkQueue::Result r) {
        if (r) store->finalizeTotals();
        done->set_value(r);
    });
    pass->queue.addInFlightSpawns(1);
    spawnWorkers(pass, 1);

    {
        std::stop_callback onCancel(stop, [pass] {
            if (auto completion = pass->queue.cancel()) pass->pool->dispatch(std::move(completion));
        });
        result.wait();
    }
    if (!result.get()) return std::unexpected(TraversalError::cancelled);
    return store;
}

}  // namespace brackwyn
