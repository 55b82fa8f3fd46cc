// The window's scan actions and sidebar locations: scanning This Computer
// (with the Full Disk Access recommendation before the first scan), a
// target or a chosen folder, opening This Computer, Home or a folder, the
// re-measuring of one folder, and the data of the two detail sheets of
// synthetic map tiles.

#include "explorer/ExplorerViewModel.h"

#include "platform/PathText.h"
#include "scan/engine/VolumePlan.h"
#include "scan/tree/ScanTree.h"

#include <algorithm>
#include <future>
#include <set>

namespace brackwyn {

namespace {

// The root of the target's map when the session holds one, else the
// target's own path.
std::string startPath(const ScanSession& session, const ScanTarget& target)
{
    if (const TargetState* state = session.states().find(target)) return state->rootPath();
    return target.path();
}

}  // namespace

void ExplorerViewModel::scanThisMac()
{
    setDestination(SidebarDestination::disk);
    // A running scan of This Computer is never restarted from here.
    if (session_->isRunning(ScanTarget::thisMac())) return;
    const bool suppressed = defaults_.boolean(QString::fromLatin1(suppressFDASheetKey)).value_or(false);
    if (suppressed || hasCompletedScan_) {
        startThisMacScan();
        return;
    }
    // Before the first scan, recommend Full Disk Access when it is known
    // to be off; the sheet's continue action starts the scan.
    auto check = environment_.fullDiskAccessStatus;
    runInBackground<PermissionStatus>(
        [permissions = permissions_, check] {
            return check ? check(permissions) : permissions.fullDiskAccessStatus();
        },
        [](ExplorerViewModel& model, PermissionStatus status) {
            if (status == PermissionStatus::denied)
                model.setShowFullDiskAccessSheet(true);
            else
                model.startThisMacScan();
        });
}

void ExplorerViewModel::startThisMacScan()
{
    const ScanTarget thisMac = ScanTarget::thisMac();
    refreshFullDiskAccessStatus();
    setDestination(SidebarDestination::disk);
    const bool wasHome = requiresThisMacScanForHome_;
    setRequiresThisMacScanForHome(false);
    const std::string home = homePath();
    setActiveLocation(wasHome ? ScanLocation::home() : ScanLocation::thisMac());
    const TargetState* before = session_->states().find(thisMac);
    const bool keepFolder = displayedTarget_ == thisMac && before && before->completeStore;
    session_->startScan(thisMac);
    if (keepFolder) {
        // The folder on display stays while the new scan runs.
        loadFolder();
        return;
    }
    selectTarget(thisMac, wasHome ? home : startPath(*session_, thisMac));
}

ScanTarget ExplorerViewModel::storageCardScanTarget() const
{
    if (displayedTarget_ == ScanTarget::thisMac()) return displayedTarget_;
    const TargetState* state = session_->states().find(displayedTarget_);
    return state && state->completedAt ? displayedTarget_ : ScanTarget::thisMac();
}

ScanPhase ExplorerViewModel::storageCardScanPhase() const
{
    const ScanPhase phase = scanPhase();
    if (phase.isScanning()) return phase;
    if (const TargetState* state = session_->states().find(storageCardScanTarget()); state && state->completedAt)
        return ScanPhase::completed(*state->completedAt);
    // This Computer never scanned: its button offers a first scan, even
    // when a folder's scan completed.
    if (std::holds_alternative<ScanPhase::Completed>(phase.value)) return ScanPhase::idle();
    return phase;
}

void ExplorerViewModel::scanStorageCardTarget()
{
    const ScanTarget target = storageCardScanTarget();
    if (target == ScanTarget::thisMac()) {
        scanThisMac();
        return;
    }
    // A running scan of it is never restarted from here.
    if (session_->isRunning(target)) return;
    scan(target);
}

void ExplorerViewModel::scan(const ScanTarget& target)
{
    if (target == ScanTarget::thisMac()) {
        scanThisMac();
        return;
    }
    setDestination(SidebarDestination::disk);
    setActiveLocation(scanLocationForTarget(target, target.path(), homePath()));
    session_->startScan(target);
    selectTarget(target, startPath(*session_, target));
}

void ExplorerViewModel::scanFolder(const std::string& path)
{
    setDestination(SidebarDestination::disk);
    setRequiresThisMacScanForHome(false);
    const ScanTarget target = ScanTarget::folder(path);
    setActiveLocation(scanLocationForTarget(target, target.path(), homePath()));
    session_->startScan(target);
    selectTarget(target, startPath(*session_, target));
}

void ExplorerViewModel::handleFolderPanelResult(bool accepted, std::optional<std::string> path)
{
    if (!accepted || !path || path->empty()) return;
    QPointer<ExplorerViewModel> guard(this);
    platform::postTo(this, [guard, chosen = std::move(*path)] {
        if (guard) guard->scanFolder(chosen);
    });
}

bool ExplorerViewModel::isRestoringThisMacMap() const
{
    return launchCoordinator_->state().is<LaunchCoordinator::LaunchState::Restoring>() &&
           !session_->states().contains(ScanTarget::thisMac());
}

void ExplorerViewModel::openLocation(const ScanLocation& location)
{
    const SidebarDestination previous = destination_;
    setDestination(SidebarDestination::disk);
    setSelectedNode(std::nullopt);
    setSearchQuery("");
    setActiveLens(SmartLens::all);

    // Back from the Applications screen to the same place: the disk view
    // comes back exactly as it was left.
    if (previous == SidebarDestination::applications && location == activeLocation_ &&
        session_->states().contains(displayedTarget_)) {
        loadFolder();
        return;
    }

    const ScanTarget thisMac = ScanTarget::thisMac();
    switch (location.kind()) {
    case ScanLocation::Case::thisMac: {
        setActiveLocation(ScanLocation::thisMac());
        if (const TargetState* state = session_->states().find(thisMac)) {
            selectTarget(thisMac, state->rootPath());
        } else if (!hasCompletedScan_ && session_->runningTargets().empty()) {
            scanThisMac();
        } else {
            selectTarget(thisMac, "/");
        }
        return;
    }
    case ScanLocation::Case::home: {
        setActiveLocation(ScanLocation::home());
        const std::string home = homePath();
        setRequiresThisMacScanForHome(false);
        if (const std::optional<ScanTarget> target = targetForPath(home, true)) {
            selectTarget(*target, home);
            return;
        }
        // Only a This Computer map can show Home, unless the saved one is
        // about to arrive.
        if (!isRestoringThisMacMap()) setRequiresThisMacScanForHome(true);
        selectTarget(thisMac, home);
        return;
    }
    case ScanLocation::Case::folder: {
        const std::string p = ScanTree::normalizePath(location.path());
        setActiveLocation(ScanLocation::folder(p));
        if (const std::optional<ScanTarget> target = targetForPath(p, false)) {
            selectTarget(*target, p);
        } else if (isRestoringThisMacMap()) {
            selectTarget(thisMac, p);
        } else {
            scanFolder(p);
        }
        return;
    }
    }
}

void ExplorerViewModel::requestFolderRefresh(const DiskNode& node)
{
    if (!node.isDirectory() || !session_->runningTargets().empty()) return;
    setRescanNotice(std::nullopt);
    refreshFolder(std::string(node.path()));
}

void ExplorerViewModel::refreshFolder(const std::string& path)
{
    session_->refreshFolder(path).then(this, [this, path](bool ok) {
        if (ok)
            setRescanNotice("Updated the scan for " + platform::PathText::lastPathComponent(path) + ".");
        else
            setScanErrorMessage(std::string(folderRefreshFailedMessage));
    });
}

void ExplorerViewModel::dismissRescanNotice()
{
    setRescanNotice(std::nullopt);
}

void ExplorerViewModel::cancelScan()
{
    session_->cancelScan(session_->isRunning(displayedTarget_) ? displayedTarget_ : session_->target());
}

bool ExplorerViewModel::isIdle() const
{
    return session_->runningTargets().empty();
}

bool ExplorerViewModel::openSyntheticDetail(const DiskNode& node)
{
    if (!node.id().starts_with(syntheticPrefix) && !node.path().starts_with(syntheticPrefix)) return false;
    setSelectedNode(node);
    setSyntheticDetail(node.id() == hiddenSpaceID ? SyntheticDetail::hiddenSpace(node) : SyntheticDetail::folded(node));
    return true;
}

platform::Task<std::optional<FoldedItems>> ExplorerViewModel::foldedItems(const DiskNode& node)
{
    platform::Task<std::optional<FoldedItems>> result;
    std::shared_ptr<ScanStore> store = session_->store(displayedTarget_);
    if (!node.id().starts_with(foldedPrefix) || !store) {
        result.fulfil(std::nullopt);
        return result;
    }
    std::string folderPath(node.id().substr(foldedPrefix.size()));
    const std::int64_t foldedCount = node.fileCount().value_or(0);
    pool_->start([result, store = std::move(store), folderPath = std::move(folderPath), foldedCount] {
        result.fulfil(store->foldedItems(folderPath, foldedCount, foldedItemsLimit));
    });
    return result;
}

platform::Task<HiddenSpaceDetail> ExplorerViewModel::hiddenSpaceDetails(const DiskNode& node)
{
    platform::Task<HiddenSpaceDetail> result;
    const std::shared_ptr<VolumeCapacityCache>& cache =
        environment_.capacityCache ? environment_.capacityCache : VolumeCapacityCache::shared();
    const std::int64_t hiddenBytes = node.size();
    const std::int64_t unreadable = session_->unreadableCount(displayedTarget_);
    std::shared_ptr<ScanStore> store = session_->store(displayedTarget_);
    auto systemVolumes = environment_.systemVolumes ? environment_.systemVolumes : &HiddenSpaceProbe::systemVolumes;
    auto snapshotCount =
        environment_.localSnapshotCount ? environment_.localSnapshotCount : &HiddenSpaceProbe::localSnapshotCount;
    auto findings = environment_.hiddenSpaceFindings;
    cache->refresh().then(this, [=, this](std::optional<VolumeCapacity> capacity) {
        if (!capacity) capacity = cache->cached();
        // Without any figure the whole tile counts as occupied and nothing
        // as represented.
        const std::int64_t occupied = capacity ? capacity->occupied : hiddenBytes;
        const std::int64_t purgeable = capacity ? capacity->purgeable : 0;
        const std::int64_t reserved = capacity ? capacity->reserved : 0;
        HiddenSpaceBreakdown breakdown;
        breakdown.occupiedBytes = std::max<std::int64_t>(occupied, 0);
        breakdown.representedBytes = std::max<std::int64_t>(occupied - hiddenBytes, 0);
        breakdown.purgeableBytes = std::max<std::int64_t>(purgeable, 0);
        breakdown.localSnapshotCount = 0;
        breakdown.unreadableCount = std::max<std::int64_t>(unreadable, 0);
        breakdown.otherVolumeBytes = 0;
        breakdown.systemManagedBytes = 0;
        pool_->start([result, store, breakdown, systemVolumes, snapshotCount, reserved, findings] {
            result.fulfil(buildHiddenSpaceDetail(store, breakdown, systemVolumes, snapshotCount, reserved, findings));
        });
    });
    return result;
}

HiddenSpaceProbe::Findings ExplorerViewModel::probeHiddenSpace(const std::string& root)
{
    HiddenSpaceProbe::Findings found;
    // The disks whose used space the capacity sums: this computer's for a
    // map of "/", else the one holding the map's root.
    found.disks = root == "/" ? VolumeTopology::coveredDisks() : std::vector<std::string>{root};
    found.heldOpen = HiddenSpaceProbe::deletedFilesHeldOpen(found.disks);
    found.swapFiles = HiddenSpaceProbe::swapFiles(found.disks);
    std::set<std::string> covered;
    for (const std::string& disk : found.disks)
        for (std::string& point : HiddenSpaceProbe::coveredMountPoints(disk)) covered.insert(std::move(point));
    found.coveredMountPoints.assign(covered.begin(), covered.end());
    return found;
}

HiddenSpaceDetail ExplorerViewModel::buildHiddenSpaceDetail(
    const std::shared_ptr<ScanStore>& store, const HiddenSpaceBreakdown& breakdown,
    const std::function<std::vector<HiddenSpaceProbe::SystemVolume>()>& systemVolumes,
    const std::function<std::optional<std::int64_t>()>& localSnapshotCount, std::int64_t reservedBytes,
    const std::function<HiddenSpaceProbe::Findings(const std::string& root)>& findings)
{
    // The two probes may block up to their deadlines: they run side by side
    // while the store is read here.
    auto volumes = std::async(std::launch::async, systemVolumes);
    auto snapshots = std::async(std::launch::async, localSnapshotCount);
    std::vector<std::string> paths;
    std::int64_t total = 0;
    std::int64_t refused = 0;
    const std::string root = store ? store->rootPath() : std::string("/");
    if (store) {
        UnreadableFolders unreadable = store->unreadableFolders(unreadablePathsLimit);
        paths = std::move(unreadable.paths);
        total = unreadable.total;
        refused = unreadable.refused;
    }
    HiddenSpaceProbe::Findings found = findings ? findings(root) : probeHiddenSpace(root);
    found.reservedBytes = reservedBytes;
    // A swap file the scan listed is in the scanned folders already.
    if (store) {
        std::erase_if(found.swapFiles, [&](const HiddenSpaceProbe::SwapFile& swap) {
            return store->inspectTree([&](const ScanTree& tree) { return tree.nodeID(swap.path, root).has_value(); });
        });
    }
    // The sheet's figures: the larger unreadable count, the system volumes
    // as other volumes, and what is left of the hidden space as managed by
    // the system.
    HiddenSpaceDetail detail = HiddenSpaceDetail::assemble(breakdown, volumes.get(), snapshots.get(), std::move(paths),
                                                           total, std::move(found));
    detail.failedTotal = std::clamp<std::int64_t>(total - refused, 0, detail.unreadableTotal);
    return detail;
}

}  // namespace brackwyn
