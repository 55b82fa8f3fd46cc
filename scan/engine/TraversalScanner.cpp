#include "scan/engine/TraversalScanner.h"

#include "platform/Saturating.h"
#include "scan/engine/FolderAccess.h"
#include "scan/engine/ScanWorkerPool.h"
#include "scan/tree/PathAlias.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_set>

namespace brackwyn {

namespace {

// The folders a pass has merged, by identity (volume index and inode): a
// folder met a second time under another name (it moved while the pass ran)
// is found here. Each slot keeps a node and the low half of its inode; the
// tree's own record of the node's identity settles a match, so that the
// folders of two subvolumes, which number their inodes each from the same
// start, are never taken for one another. Used only under the store's tree
// lock.
class FolderClaims {
public:
    // The node that stands for `inode` already, when there is one other than
    // `node` (`stands(other)` says whether that node still does); otherwise
    // `node` takes the inode and nothing is returned.
    template <class Stands>
    std::optional<NodeID> claim(NodeID node, const DirectoryFileID& identity, Stands&& stands)
    {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint32_t low = lowOf(identity);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slotOf(low) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.node == noneID) {
                slot = {node, low};
                ++count_;
                return std::nullopt;
            }
            if (slot.low == low && slot.node != node && stands(slot.node)) return slot.node;
        }
    }
    // `to` stands for the identity from now on instead of `from`.
    void reassign(NodeID from, NodeID to, const DirectoryFileID& identity)
    {
        if (slots_.empty()) return;
        const std::uint32_t low = lowOf(identity);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slotOf(low) & mask; slots_[i].node != noneID; i = (i + 1) & mask) {
            if (slots_[i].node == from && slots_[i].low == low) {
                slots_[i].node = to;
                return;
            }
        }
    }

private:
    struct Slot {
        NodeID node = noneID;
        std::uint32_t low = 0;
    };
    // The low half of the inode with the volume folded in: the copies of
    // one subvolume (writable snapshots of it) share their inode numbers.
    static std::uint32_t lowOf(const DirectoryFileID& identity)
    {
        return static_cast<std::uint32_t>(identity.fileID) ^ (std::uint32_t{identity.volume} * 0x9E3779B1u);
    }
    static std::size_t slotOf(std::uint32_t low)
    {
        return static_cast<std::size_t>((std::uint64_t{low} * 0x9E3779B97F4A7C15ULL) >> 24);
    }
    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 1024));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.node == noneID) continue;
            std::size_t i = slotOf(slot.low) & mask;
            while (slots_[i].node != noneID) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The sightings of moved folders the map must not keep: each node here goes,
// with everything below it, when the pass completes. Guarded by the store's
// tree lock; shared with the pass's completion.
struct Superseded {
    std::vector<NodeID> nodes;
    std::unordered_set<NodeID> set;

    void add(NodeID node)
    {
        if (set.insert(node).second) nodes.push_back(node);
    }
    // Whether `node` or a folder above it goes already.
    bool covers(const ScanTree& tree, NodeID node) const
    {
        const std::int64_t n = tree.nodeCount();
        std::int64_t steps = 0;
        for (NodeID p = node; p != noneID && tree.inRange(p) && steps < n; p = tree.parent(p), ++steps)
            if (set.contains(p)) return true;
        return false;
    }
    // Removes them from the store's map; their skipped items go with them.
    void dropFrom(ScanStore& store) const
    {
        if (nodes.empty()) return;
        const std::string root = store.rootPath();
        std::vector<std::string> paths;
        store.withTree([&](ScanTree& tree) {
            for (const NodeID node : nodes) {
                if (node == rootID || !tree.isLive(node)) continue;
                if (auto path = tree.path(node, root)) paths.push_back(std::move(*path));
                tree.removeSubtree(node);
            }
        });
        store.forgetSkippedInside(paths);
    }
};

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
    // Folders met twice (moved while the pass ran), under the tree lock: the
    // folders merged by inode, the pass root's own inode (the tree records
    // identities of the folders a listing appended, not of the root), and
    // the sightings to drop at the end.
    FolderClaims claims;
    NodeID rootNode = rootID;
    std::uint16_t rootVolume = 0;
    std::uint64_t rootInode = 0;
    std::shared_ptr<Superseded> superseded = std::make_shared<Superseded>();
    std::string storeRoot;

    explicit Pass(int maxWorkers) : queue(maxWorkers) {}

    // The identity a merged folder node stands for.
    std::optional<DirectoryFileID> identityOf(const ScanTree& tree, NodeID node) const
    {
        if (node == rootNode) return DirectoryFileID{rootVolume, rootInode};
        return tree.directoryFileID(node);
    }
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
    // The folder as it was opened; inode 0 when it was not.
    FolderIdentity identity;
};

// A folder read under one name whose inode the map holds already under
// another: which of the two the map keeps is settled after the tree lock.
struct MetAgain {
    std::size_t entry;     // in the worker's batch
    NodeID earlier;        // the node merged before
    std::string earlierPath;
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
    std::vector<MetAgain> metAgain;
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

// Whether `node` lies below `ancestor` (or is it).
bool isBelow(const ScanTree& tree, NodeID node, NodeID ancestor)
{
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    for (NodeID p = node; p != noneID && tree.inRange(p) && steps < n; p = tree.parent(p), ++steps)
        if (p == ancestor) return true;
    return false;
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
                 std::shared_ptr<const FolderAnchor>& anchor, std::optional<NameNow>& replaced,
                 FolderIdentity& identity)
{
    if (p.beforeOpen) p.beforeOpen(job);
    if (p.cancelled.load(std::memory_order_relaxed)) return false;  // not opened: dropped with the pass
    const bool isRoot = !job.parentLease;
    const std::shared_ptr<const FolderAnchor> parent = isRoot ? nullptr : job.parentLease->sharedAnchor();
    const auto open = [&] {
        return isRoot ? FolderAccess::openRoot(job.path)
                      : FolderAccess::openChild(*job.parentLease, lastComponent(job.path), job.expectedInode,
                                                job.expectedDevice);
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
    // The root is read only on the devices the plan allows. Every other
    // folder was opened checked against the device its parent lies on, or
    // the subvolume device its parent's listing recorded: the pass enters
    // no other device.
    static const DeviceSet anyDevice;
    b.reader.readOpened(listing, opened->fd.get(), opened->st, isRoot ? p.plan.allowedDevices : anyDevice);
    entryError = b.reader.lastEntryError();
    identity = FolderIdentity::of(opened->st);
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
    FolderIdentity identity;
    if (auto skipped = privacyGuardOutcome(job.path, p.scanContext, p.hasFullDiskAccess, {})) {
        listing.outcome = *skipped;
    } else if (!openAndList(p, b, job, listing, entryError, anchor, replaced, identity)) {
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
    b.batch.push_back(ReadFolder{std::move(job), std::move(anchor), verdict, std::nullopt, identity});
}

// The jobs of the new sub-folders `ids` of batch entry `i`, each with a
// lease of the entry's anchor.
void addChildJobs(WorkerBuffers& b, std::size_t i, std::span<const NodeID> ids, std::vector<FolderJob>& jobs)
{
    if (ids.empty() || !b.batch[i].anchor) return;
    const auto lease = std::make_shared<const FolderLease>(b.batch[i].anchor);
    auto items = TraversalScanner::childItems(b.batch[i].job, b.prepared[i], ids, b.listings[i]);
    for (std::size_t k = 0; k < items.size(); ++k) {
        FolderJob job(std::move(items[k]));
        const DirectorySubdirItem& entry = b.listings[i].directories[b.prepared[i].toListSource[k]];
        job.expectedInode = entry.fileID;
        job.expectedDevice = entry.isSubvolume ? entry.device : 0;
        job.parentLease = lease;
        jobs.push_back(std::move(job));
    }
}

// Under the tree lock: claims the inode of a folder about to be merged. When
// the map holds that inode already under another node (the folder moved
// while the pass ran, and was read at its old place and its new one), that
// node is returned and nothing is merged yet.
std::optional<NodeID> claimFolder(Pass& p, const ScanTree& tree, const ReadFolder& read)
{
    const std::uint64_t inode = read.identity.inode;
    if (inode == 0 || !tree.isLive(read.job.nodeID)) return std::nullopt;
    if (read.job.nodeID == p.rootNode) {
        p.rootInode = inode;
        p.rootVolume = read.job.volumeIndex;
    }
    const DirectoryFileID identity{read.job.volumeIndex, inode};
    return p.claims.claim(read.job.nodeID, identity,
                          [&](NodeID other) { return tree.isLive(other) && p.identityOf(tree, other) == identity; });
}

// Whether `path` names the folder `identity` now (a final link not followed).
bool namesFolder(const std::string& path, const FolderIdentity& identity)
{
    struct stat st {};
    return !path.empty() && ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           FolderIdentity::of(st) == identity;
}

// A folder met at two names keeps one place in the map, so its files count
// once: where its inode is now. When the name just read holds it and the
// earlier one no longer does, it moved there: this reading is merged and
// read on, and the earlier sighting (with all read below it) leaves the map
// at the end of the pass. Otherwise the earlier one stands and this one is
// left unread. What is at each name is looked at outside the tree lock.
void settleFoldersMetAgain(Pass& p, WorkerBuffers& b, std::vector<FolderJob>& jobs)
{
    std::vector<bool> movedHere(b.metAgain.size());
    for (std::size_t k = 0; k < b.metAgain.size(); ++k) {
        const MetAgain& met = b.metAgain[k];
        const ReadFolder& read = b.batch[met.entry];
        movedHere[k] = namesFolder(read.job.path, read.identity) && !namesFolder(met.earlierPath, read.identity);
    }
    std::vector<std::vector<NodeID>> ids(b.metAgain.size());
    std::vector<MovedFolder> moves;
    p.store->withTree([&](ScanTree& tree) {
        Superseded& gone = *p.superseded;
        for (std::size_t k = 0; k < b.metAgain.size(); ++k) {
            const MetAgain& met = b.metAgain[k];
            const ReadFolder& read = b.batch[met.entry];
            const NodeID here = read.job.nodeID;
            if (!tree.isLive(here)) continue;
            // The earlier node may have left the map meanwhile, or may hold
            // this one (then it cannot go without it).
            const bool earlierStands =
                tree.isLive(met.earlier) &&
                p.identityOf(tree, met.earlier) == DirectoryFileID{read.job.volumeIndex, read.identity.inode};
            if (movedHere[k] && earlierStands && !gone.covers(tree, here) && !isBelow(tree, here, met.earlier)) {
                // Only the top of a moved tree is news: the folders below it
                // are met again as its new place is read.
                if (!gone.covers(tree, met.earlier)) moves.push_back({met.earlierPath, read.job.path});
                gone.add(met.earlier);
                p.claims.reassign(met.earlier, here, DirectoryFileID{read.job.volumeIndex, read.identity.inode});
                ids[k] = TraversalScanner::mergePrepared(tree, read.job, b.prepared[met.entry], read.verdict);
            } else if (!earlierStands) {
                // Nothing else stands for the folder: it is merged as usual.
                p.claims.reassign(met.earlier, here, DirectoryFileID{read.job.volumeIndex, read.identity.inode});
                ids[k] = TraversalScanner::mergePrepared(tree, read.job, b.prepared[met.entry], read.verdict);
            } else {
                gone.add(here);
                (void)tree.completeDirectory(here);
            }
        }
    });
    for (std::size_t k = 0; k < b.metAgain.size(); ++k) addChildJobs(b, b.metAgain[k].entry, ids[k], jobs);
    for (MovedFolder& move : moves) p.store->recordMoved(std::move(move.from), std::move(move.to));
    b.metAgain.clear();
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
            // A subvolume's top folder took a volume of its own when its
            // parent's listing was merged: its entries, and those of every
            // folder below it, belong to that volume.
            if (b.batch[i].job.expectedDevice != 0 && tree.inRange(b.batch[i].job.nodeID))
                b.batch[i].job.volumeIndex = tree.volumeOf(b.batch[i].job.nodeID, b.batch[i].job.volumeIndex);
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
            if (const auto earlier = claimFolder(p, tree, b.batch[i])) {
                b.metAgain.push_back({i, *earlier, tree.path(*earlier, p.storeRoot).value_or(std::string())});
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
        addChildJobs(b, i, std::span<const NodeID>(b.children.data() + begin, end - begin), jobs);
        begin = end;
    }
    if (!b.metAgain.empty()) settleFoldersMetAgain(p, b, jobs);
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

std::uint8_t FolderReadVerdict::marks() const
{
    if (!unreadable) return 0;
    const bool refused = skipReason && isPermissionRefusal(*skipReason);
    return refused ? ScanNodeFlags::accessDenied : std::uint8_t(ScanNodeFlags::accessDenied | ScanNodeFlags::readError);
}

std::uint8_t FolderReadVerdict::flagsFor(std::uint8_t flags) const
{
    constexpr auto both = static_cast<std::uint8_t>(ScanNodeFlags::accessDenied | ScanNodeFlags::readError);
    return static_cast<std::uint8_t>((flags & ~both) | marks());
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
    if (verdict.unreadable && tree.inRange(item.nodeID)) tree.insertFlags(item.nodeID, verdict.marks());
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
    pass->rootNode = options.initialNodeID;
    pass->storeRoot = store->rootPath();
    pass->queue.push(WorkItem{options.initialNodeID, root, 0, volumeIndex});

    auto done = std::make_shared<std::promise<WorkQueue::Result>>();
    auto result = done->get_future();
    pass->queue.setCompletion([store, done, superseded = pass->superseded](WorkQueue::Result r) {
        if (r) {
            // No worker is left: every sighting of a moved folder that the
            // map does not keep can go before the totals are summed.
            superseded->dropFrom(*store);
            store->finalizeTotals();
        }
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
