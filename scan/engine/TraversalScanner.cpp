#include "scan/engine/TraversalScanner.h"

#include "platform/Saturating.h"
#include "scan/engine/FolderAccess.h"
#include "scan/engine/ScanWorkerPool.h"
#include "scan/tree/PathAlias.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <span>
#include <thread>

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
    std::shared_ptr<DescriptorBudget> budget;
    TraversalScanner::BeforeOpen beforeOpen;
    // Mirrors the queue's cancellation for checks that must not take its lock.
    std::atomic<bool> cancelled{false};
    // The error of a root that could not be opened as a folder (0: none).
    std::atomic<int> rootFailure{0};
    // Descriptors ran out even with one folder open at a time (0: no).
    std::atomic<int> descriptorFailure{0};
    // Once the process runs out of descriptors the pass opens one folder at
    // a time: `scarce` is set, and the worker opening holds `alone`. Until
    // then `openers` counts the workers that open and read on their own.
    std::atomic<bool> scarce{false};
    std::mutex alone;
    std::atomic<int> openers{0};
    // Workers blocked waiting for the tree lock. While one waits, the others
    // do not try for the lock in passing: the mutex is not fair, and a stream
    // of quick tries would keep taking it from under the waiter.
    std::atomic<int> waitingMergers{0};

    explicit Pass(int maxWorkers) : queue(maxWorkers) {}
};

// What a folder's name turned out to hold when it was to be read, when that
// is no longer the folder its parent listed.
struct NameNow {
    bool gone = false;                        // nothing: the node goes
    std::optional<DirectoryFileItem> entry;   // a file or a link: it takes the node's place
};

// A folder read by a worker and not yet merged.
struct ReadFolder {
    FolderJob job;
    // Set when the folder has sub-folders: they are opened from it.
    std::shared_ptr<const FolderAnchor> anchor;
    FolderReadVerdict verdict;
    std::optional<NameNow> replaced;
};

// What one worker reads into; freed when the worker leaves, so that a
// parked thread keeps no listing memory between passes.
struct WorkerBuffers {
    explicit WorkerBuffers(const Pass& p) : reader(p.bufferSize, p.request) {}
    BulkDirectoryReader reader;
    std::vector<DirectoryListing> listings;
    std::vector<PreparedRows> prepared;  // per listing, laid out before the lock
    std::vector<ReadFolder> batch;
    std::vector<NodeID> children;
    std::vector<std::size_t> childEnds;  // per batch folder, the end of its children
    std::size_t entries = 0;
};

// A worker merges as soon as the tree lock is free; while another worker
// holds it, it reads further folders (while the stack is deep enough that no
// other worker waits for them) and merges them all at once, up to these.
constexpr std::size_t kMaxBatchFolders = 64;
constexpr std::size_t kMaxBatchEntries = 8192;
constexpr std::size_t kKeptListingCapacity = 8192;

bool isVolumeFailure(int err)
{
    switch (err) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case EREMOTEIO:
    case ESHUTDOWN:
        return true;
    default:
        return false;
    }
}

FolderReadVerdict verdictOfError(int err, std::string_view path)
{
    FolderReadVerdict v;
    if (err == ENOENT || err == ENOTDIR) {
        v.absent = true;
        return v;
    }
    if (err == ECANCELED) return v;  // the pass was cancelled while this read waited
    v.unreadable = true;
    if (err == EPERM || err == EACCES) v.skipReason = PermissionDenialClassifier::classifyScanDenial(err, path);
    // A folder (or one on the way to it) that is no longer the one listed,
    // a loop of links, a stale handle: the folder exists but was not read,
    // so its space is missing from the map as it is for a failing disk.
    else if (isVolumeFailure(err) || err == ELOOP || err == ESTALE)
        v.skipReason = PermissionDenialReason::volumeUnavailable;
    // Anything else (damage, an entry the system cannot describe, no memory
    // or descriptors left) still leaves the folder unread: every unreadable
    // folder is named in the coverage with why.
    else
        v.skipReason = PermissionDenialReason::readFailed;
    return v;
}

std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void runWorker(const std::shared_ptr<Pass>& pass);

void spawnWorkers(const std::shared_ptr<Pass>& pass, int count)
{
    for (int i = 0; i < count; ++i) pass->pool->dispatch([pass] { runWorker(pass); });
}

void cancelPass(Pass& p)
{
    p.cancelled.store(true);
    if (auto completion = p.queue.cancel()) p.pool->dispatch(std::move(completion));
}

// A worker that opens and reads a folder: while descriptors are plentiful
// one of `openers`, on its own; once they ran out, the one holding `alone`.
class Opening {
public:
    explicit Opening(Pass& p) : p_(p)
    {
        for (;;) {
            if (p_.scarce.load()) {
                alone_ = std::unique_lock(p_.alone);
                return;
            }
            p_.openers.fetch_add(1);
            if (!p_.scarce.load()) {
                counted_ = true;
                return;
            }
            p_.openers.fetch_sub(1);
        }
    }
    ~Opening()
    {
        if (counted_) p_.openers.fetch_sub(1);
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // From now on the pass opens one folder at a time, this worker first.
    void becomeAlone()
    {
        if (alone_) return;
        p_.scarce.store(true);
        if (counted_) {
            p_.openers.fetch_sub(1);
            counted_ = false;
        }
        alone_ = std::unique_lock(p_.alone);
    }
    // Whether another worker of the pass may still hold descriptors that it
    // gives back once its folder is read.
    bool othersHoldDescriptors() const { return p_.openers.load() > 0 || p_.budget->held() > 0; }

private:
    Pass& p_;
    std::unique_lock<std::mutex> alone_;
    bool counted_ = false;
};

// How long a worker alone waits for descriptors that other threads of the
// process hold, once none of the pass's own are left: then the scan cannot
// go on, and it says so.
constexpr int kDescriptorWaitsWhenAlone = 50;
constexpr auto kDescriptorWait = std::chrono::milliseconds(20);

// Opens the folder of `job` and lists it into `listing`; a folder with
// sub-folders becomes an anchor for them. False when the job is dropped: the
// pass was cancelled, its root is not a folder, or even one folder at a
// time could not be opened (the pass then fails). A name that no longer
// holds the folder listed is told in `replaced`.
bool openAndList(Pass& p, WorkerBuffers& b, FolderJob& job, DirectoryListing& listing, std::int32_t& entryError,
                 std::shared_ptr<const FolderAnchor>& anchor, std::optional<NameNow>& replaced)
{
    if (p.beforeOpen) p.beforeOpen(job);
    if (p.cancelled.load(std::memory_order_relaxed)) return false;  // not opened: dropped with the pass
    const bool isRoot = !job.parentLease;
    const std::shared_ptr<const FolderAnchor> parent = isRoot ? nullptr : job.parentLease->sharedAnchor();
    const auto open = [&] {
        return isRoot ? FolderAccess::openRoot(job.path)
                      : FolderAccess::openChild(*job.parentLease, lastComponent(job.path), job.expectedInode);
    };

    Opening opening(p);
    auto opened = open();
    if (!opened && FolderAccess::isExhaustion(opened.error().error)) {
        // Out of descriptors: the pass goes on one folder at a time, with
        // none kept for later opens. Other workers of the pass give theirs
        // back as they finish; when none is left and still nothing opens,
        // what is missing is held elsewhere, and after a short wait the scan
        // stops with a sentence instead of waiting without end.
        opening.becomeAlone();
        for (int idleWaits = 0;;) {
            p.budget->shed();
            opened = open();
            if (opened || !FolderAccess::isExhaustion(opened.error().error)) break;
            if (p.cancelled.load()) return false;
            if (!opening.othersHoldDescriptors() && ++idleWaits > kDescriptorWaitsWhenAlone) {
                p.descriptorFailure.store(opened.error().error);
                cancelPass(p);
                return false;
            }
            std::this_thread::sleep_for(kDescriptorWait);
        }
    }
    // This folder no longer waits on its parent's descriptor.
    job.parentLease.reset();
    if (!opened) {
        const FolderAccess::Miss& miss = opened.error();
        if (isRoot && (miss.error == ENOENT || miss.error == ENOTDIR || miss.error == ELOOP)) {
            p.rootFailure.store(miss.error);
            cancelPass(p);
            return false;
        }
        if (!isRoot && miss.atName && miss.now) {
            replaced = NameNow{false, fileItemFromStatx(lastComponent(job.path), *miss.now, b.reader.attributeRequest())};
            return true;
        }
        if (!isRoot && miss.atName && miss.error == ENOENT) {
            replaced = NameNow{true, std::nullopt};
            return true;
        }
        listing.outcome = DirectoryReadOutcome::unreadable(miss.error);
        return true;
    }
    b.reader.readOpened(listing, opened->fd.get(), opened->st, p.plan.allowedDevices);
    entryError = b.reader.lastEntryError();
    if (!listing.directories.empty()) {
        auto made = std::make_shared<FolderAnchor>(p.budget, parent,
                                                   isRoot ? job.path : std::string(lastComponent(job.path)),
                                                   FolderIdentity::of(opened->st));
        p.budget->offer(*made, std::move(opened->fd));
        anchor = std::move(made);
    }
    return true;
}

// Reads the folder of `job`, counts it and records it as skipped where it
// must be; the read joins the worker's batch unless the job was dropped or
// completed unread.
void readJob(Pass& p, WorkerBuffers& b, FolderJob job)
{
    if (p.cancelled.load(std::memory_order_relaxed)) return;  // not opened: dropped with the pass
    if (job.path != p.plan.targetPath && p.plan.skippedPaths.contains(job.path)) {
        p.store->commitDirectory(job);
        return;
    }
    if (b.listings.size() <= b.batch.size()) {
        b.listings.emplace_back();
        b.prepared.emplace_back();
    }
    DirectoryListing& listing = b.listings[b.batch.size()];
    clearListing(listing);
    std::int32_t entryError = 0;
    std::shared_ptr<const FolderAnchor> anchor;
    std::optional<NameNow> replaced;
    if (auto skipped = privacyGuardOutcome(job.path, p.scanContext, p.hasFullDiskAccess, {})) {
        listing.outcome = *skipped;
    } else if (!openAndList(p, b, job, listing, entryError, anchor, replaced)) {
        return;
    }
    if (replaced) {
        // Gone, or a file or a link now: the map takes what the name holds,
        // as a listing of its parent made now would.
        if (p.ticker && replaced->entry) {
            p.ticker->addFiles(1);
            p.ticker->addBytes(replaced->entry->allocatedSize);
        }
        b.prepared[b.batch.size()].clear();
        b.batch.push_back(ReadFolder{std::move(job), nullptr, {}, std::move(replaced)});
        return;
    }

    const FolderReadVerdict verdict =
        FolderReadVerdict::of(listing.outcome, listing.entryErrorCount, entryError, job.path);
    if (p.ticker) {
        p.ticker->setCurrentPath(job.path);
        p.ticker->addDirectories(static_cast<std::int64_t>(listing.directories.size()));
        p.ticker->addFiles(static_cast<std::int64_t>(listing.files.size()));
        p.ticker->addBytes(TraversalScanner::listedBytes(listing));
        if (verdict.unreadable) p.ticker->addUnreadable(1);
    }
    if (verdict.skipReason) p.store->recordSkipped(job.path, *verdict.skipReason);
    ScanTree::prepareRows(listing.files, listing.directories, b.prepared[b.batch.size()]);
    b.entries += listing.files.size() + listing.directories.size();
    b.batch.push_back(ReadFolder{std::move(job), std::move(anchor), verdict});
}

// Merges the worker's batch under one hold of the tree lock (waiting for it
// when `wait`, else only when it is free); then pushes the new sub-folders,
// each with a lease of its parent's anchor. False when the lock was busy.
bool mergeBatch(const std::shared_ptr<Pass>& pass, WorkerBuffers& b, bool wait)
{
    Pass& p = *pass;
    b.children.clear();
    b.childEnds.clear();
    auto body = [&](ScanTree& tree) {
        for (std::size_t i = 0; i < b.batch.size(); ++i) {
            if (const auto& replaced = b.batch[i].replaced) {
                try {
                    (void)tree.replaceUnreadFolder(b.batch[i].job.nodeID,
                                                   replaced->entry ? &*replaced->entry : nullptr,
                                                   b.batch[i].job.volumeIndex);
                } catch (const ScanTreeException&) {
                    // A full tree: the folder is gone, its new entry not
                    // recorded; the scan goes on.
                }
                b.childEnds.push_back(b.children.size());
                continue;
            }
            const auto ids = TraversalScanner::mergePrepared(tree, b.batch[i].job, b.prepared[i], b.batch[i].verdict);
            b.children.insert(b.children.end(), ids.begin(), ids.end());
            b.childEnds.push_back(b.children.size());
        }
    };
    if (wait) {
        p.waitingMergers.fetch_add(1, std::memory_order_relaxed);
        p.store->withTree([&](ScanTree& tree) {
            p.waitingMergers.fetch_sub(1, std::memory_order_relaxed);
            body(tree);
        });
    } else if (p.waitingMergers.load(std::memory_order_relaxed) > 0 || !p.store->tryWithTree(body)) {
        return false;
    }

    std::vector<FolderJob> jobs;
    jobs.reserve(b.children.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < b.batch.size(); ++i) {
        const std::size_t end = b.childEnds[i];
        if (end > begin && b.batch[i].anchor) {
            const auto lease = std::make_shared<const FolderLease>(b.batch[i].anchor);
            const std::span<const NodeID> ids(b.children.data() + begin, end - begin);
            auto items = TraversalScanner::childItems(b.batch[i].job, b.prepared[i], ids, b.listings[i]);
            for (std::size_t k = 0; k < items.size(); ++k) {
                FolderJob job(std::move(items[k]));
                job.expectedInode = b.listings[i].directories[b.prepared[i].toListSource[k]].fileID;
                job.parentLease = lease;
                jobs.push_back(std::move(job));
            }
        }
        begin = end;
    }
    // A listing that held a huge folder gives that memory back at once.
    for (std::size_t i = 0; i < b.batch.size(); ++i) {
        auto& listing = b.listings[i];
        if (listing.files.capacity() > kKeptListingCapacity) listing.files = {};
        if (listing.directories.capacity() > kKeptListingCapacity) listing.directories = {};
        if (b.prepared[i].size.capacity() > kKeptListingCapacity) b.prepared[i] = {};
    }
    b.batch.clear();
    b.entries = 0;
    if (jobs.empty()) return true;
    const int extra = p.queue.pushBatch(std::move(jobs));
    if (extra > 0) {
        p.queue.addInFlightSpawns(extra);
        spawnWorkers(pass, extra);
    }
    return true;
}

// Reads `first` and, while the tree lock is busy and the stack is deep, a
// few more folders; then merges them and pushes their sub-folders.
void processFrom(const std::shared_ptr<Pass>& pass, WorkerBuffers& b, FolderJob first)
{
    Pass& p = *pass;
    std::optional<FolderJob> job(std::move(first));
    for (;;) {
        if (job) {
            readJob(p, b, std::move(*job));
            job.reset();
        }
        if (b.batch.empty()) return;
        if (b.batch.size() < kMaxBatchFolders && b.entries < kMaxBatchEntries) {
            if (mergeBatch(pass, b, false)) return;
            job = p.queue.takeMore();
            if (job) continue;
        }
        mergeBatch(pass, b, true);
        return;
    }
}

void runWorker(const std::shared_ptr<Pass>& pass)
{
    IOPolicy::ScopedDisable materialization;
    WorkQueue::BoundCompletion completion;
    if (pass->queue.isCancelled()) {
        completion = pass->queue.finishWorker(false);
    } else {
        WorkerBuffers buffers(*pass);
        bool finishedPrevious = false;
        for (;;) {
            auto next = pass->queue.nextItem(finishedPrevious);
            if (!next.item) {
                completion = std::move(next.completion);
                break;
            }
            finishedPrevious = true;
            processFrom(pass, buffers, std::move(*next.item));
            if (pass->queue.isCancelled()) {
                completion = pass->queue.finishWorker(true);
                break;
            }
        }
    }
    // The buffers are gone before the pass is reported over.
    if (completion) completion();
}

}  // namespace

FolderReadVerdict FolderReadVerdict::of(const DirectoryReadOutcome& outcome, int entryErrorCount,
                                        std::int32_t entryError, std::string_view path)
{
    FolderReadVerdict v;
    if (const auto* skipped = outcome.get<DirectoryReadOutcome::SkippedByPolicy>()) {
        switch (skipped->reason) {
        case SkipReason::needsFullDiskAccess:
            v.unreadable = true;
            v.skipReason = PermissionDenialReason::needsFullDiskAccess;
            break;
        case SkipReason::backgroundSuppressed: v.skipReason = PermissionDenialReason::backgroundSuppressed; break;
        case SkipReason::other: break;
        }
        return v;
    }
    if (const auto* unreadable = outcome.get<DirectoryReadOutcome::Unreadable>())
        return verdictOfError(unreadable->errnoValue, path);
    if (const auto* partial = outcome.get<DirectoryReadOutcome::Partial>()) {
        // What was listed stays; a folder removed while it was read is gone.
        v = verdictOfError(partial->errnoValue, path);
        v.absent = false;
        return v;
    }
    // Listed, but some entries could not be examined: the map is missing
    // them, so the folder was not wholly read.
    if (entryErrorCount > 0) {
        v = verdictOfError(entryError != 0 ? entryError : EIO, path);
        if (v.absent) v = {};
    }
    return v;
}

TraversalScanner::TraversalScanner(ScanTargetType targetType, SchedulingClass qos)
    : targetType_(targetType)
    , qos_(qos)
    , bufferSize_(AppConfig::shared().scanBufferKB * 1024)
    , attributeRequest_(AttributeRequest::configured())
{
}

std::int64_t TraversalScanner::listedBytes(const DirectoryListing& listing)
{
    std::int64_t bytes = 0;
    for (const auto& f : listing.files) bytes = platform::saturatingAdd(bytes, f.allocatedSize);
    return bytes;
}

std::vector<WorkItem> TraversalScanner::mergeListing(ScanTree& tree, const WorkItem& item,
                                                     const DirectoryListing& listing)
{
    return mergeListing(tree, item, listing, FolderReadVerdict::of(listing.outcome, 0, 0, item.path));
}

std::vector<WorkItem> TraversalScanner::mergeListing(ScanTree& tree, const WorkItem& item,
                                                     const DirectoryListing& listing, const FolderReadVerdict& verdict)
{
    PreparedRows rows;
    ScanTree::prepareRows(listing.files, listing.directories, rows);
    const auto ids = mergePrepared(tree, item, rows, verdict);
    return childItems(item, rows, ids, listing);
}

std::vector<NodeID> TraversalScanner::mergePrepared(ScanTree& tree, const WorkItem& item, const PreparedRows& rows,
                                                    const FolderReadVerdict& verdict)
{
    std::vector<NodeID> children;
    try {
        children = tree.appendPrepared(rows, item.nodeID, item.volumeIndex);
    } catch (const ScanTreeException&) {
        // A full tree or a refused parent: the folder keeps no sub-folders
        // to read and the scan goes on.
        children.clear();
    }
    if (verdict.unreadable && tree.inRange(item.nodeID)) {
        // The map keeps whether it was a refusal, so that a map opened from
        // its file still tells refusals from failed reads.
        const bool refused = verdict.skipReason && isPermissionRefusal(*verdict.skipReason);
        tree.insertFlags(item.nodeID, refused ? ScanNodeFlags::accessDenied
                                              : std::uint8_t(ScanNodeFlags::accessDenied | ScanNodeFlags::readError));
    }
    if (children.empty() && tree.inRange(item.nodeID)) (void)tree.completeDirectory(item.nodeID);
    return children;
}

std::vector<WorkItem> TraversalScanner::childItems(const WorkItem& item, const PreparedRows& rows,
                                                   std::span<const NodeID> ids, const DirectoryListing& listing)
{
    // The tree gives the new folders in the order of the prepared rows'
    // folders to list, which name them.
    std::vector<WorkItem> items;
    items.reserve(ids.size());
    for (std::size_t k = 0; k < ids.size() && k < rows.toList.size(); ++k) {
        const std::string_view name = rows.name(rows.fileRows + rows.toList[k]);
        WorkItem next;
        next.nodeID = ids[k];
        next.path.reserve(item.path.size() + 1 + name.size());
        if (item.path != "/") next.path = item.path;
        next.path.push_back('/');
        next.path.append(name);
        next.depth = item.depth + 1;
        // A folder reached through a firmlink lies on the data volume.
        next.volumeIndex = listing.directories[rows.toListSource[k]].isFirmlink ? 1 : item.volumeIndex;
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
    pass->pool = pool_ ? pool_ : &ScanWorkerPool::shared(qos_);
    pass->budget = std::make_shared<DescriptorBudget>(descriptorLimit_.value_or(DescriptorBudget::defaultLimit()));
    pass->beforeOpen = beforeOpen_;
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
    {
        // Listening before the first worker starts: a stop that comes while
        // it runs is never missed.
        std::stop_callback onCancel(stop, [pass] { cancelPass(*pass); });
        spawnWorkers(pass, 1);
        result.wait();
    }
    if (const int err = pass->rootFailure.load()) {
        return std::unexpected(err == ENOENT ? TraversalError::targetMissing : TraversalError::targetNotAFolder);
    }
    if (pass->descriptorFailure.load() != 0) return std::unexpected(TraversalError::tooFewDescriptors);
    if (!result.get()) return std::unexpected(TraversalError::cancelled);
    return store;
}

}  // namespace brackwyn
