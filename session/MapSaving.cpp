// Saving the This Computer map: when a save is made, the map-loss guard in
// front of every save but a full scan's, the debounced save after changes,
// the persistence chain, forgetting the saved map, and the commit job that
// each save queues.

#include "config/Log.h"
#include "platform/MountInfo.h"
#include "platform/PathText.h"
#include "platform/Uuid.h"
#include "scan/tree/ScanTree.h"
#include "services/VolumeService.h"
#include "session/ScanSession.h"

#include <algorithm>
#include <limits>

namespace brackwyn {

namespace {

// What a save keeps of a finished scan's summary. The file-system type is
// the kernel's name for the mount holding the map's root.
FinishedScanFacts finishedScanFacts(const ScanSummary& summary, std::string fileSystemType)
{
    FinishedScanFacts facts;
    facts.rootName = std::string(summary.rootNode.name());
    facts.targetPath = summary.target.path();
    facts.fileSystemType = std::move(fileSystemType);
    facts.totalBytes = summary.totalBytes;
    facts.fileCount = summary.fileCount;
    facts.directoryCount = summary.directoryCount;
    facts.unreadableCount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(summary.unreadableCount, 0, std::numeric_limits<std::int32_t>::max()));
    facts.eventID = summary.eventID;
    facts.elapsedSeconds = summary.elapsedSeconds;
    return facts;
}

// Everything one commit takes with it when it is queued.
struct CommitInputs {
    std::shared_ptr<ScanStore> store;
    std::string rootPath;
    ScanSummary summary;
    std::uint64_t generation = 0;
    QUuid fseventsDatabaseUUID;
    bool keep = true;
    std::function<void(CrashReportFailure, const ReportedError&)> recordError;
};

// The commit of one save, on the chain: the tree copied now (the live map
// goes on changing freely), then the coordinator's save, which writes the
// volume row, the state row marked running, the tree file (or removes the
// saved one when the map is not kept), the finished state row and the
// history row. A failure is logged and reported; the chain goes on.
// Answers whether the map was written.
bool commitMap(CommitInputs inputs, PersistenceCoordinator& coordinator, const QUuid& volumeUUID)
{
    ScanTree snapshot = inputs.store->tree();
    const auto mount = platform::MountInfo::mountHolding(inputs.rootPath);
    FinishedScanFacts facts = finishedScanFacts(inputs.summary, mount ? mount->fileSystem : std::string());
    const PersistenceResult result =
        coordinator
            .save(std::move(snapshot), true, inputs.rootPath, std::move(facts), inputs.generation, volumeUUID,
                  inputs.fseventsDatabaseUUID, VolumeRole::startup, inputs.keep)
            .get();
    if (result) return true;
    qCCritical(Log::scanSession(), "Commit failed: %s", describe(result.error()).c_str());
    // The reporter itself skips this when it is off or the error expected.
    if (inputs.recordError) inputs.recordError(CrashReportFailure::commitFailed, reportedError(result.error()));
    return false;
}

bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    return path == folder || folder == "/" ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

void ScanSession::setPersistedGeneration(std::uint64_t value)
{
    if (persistedGeneration_ == value) return;
    persistedGeneration_ = value;
    emit persistedGenerationChanged();
}

void ScanSession::setMapBaseline(std::optional<MapBaseline> value)
{
    if (mapBaseline_ == value) return;
    mapBaseline_ = std::move(value);
    emit mapBaselineChanged();
}

// --- when a save is made -----------------------------------------------------------

void ScanSession::saveMap(const std::shared_ptr<ScanStore>& store, const ScanSummary& summary, bool isFullScan)
{
    if (!persistence_ || !store || !store->isComplete()) return;
    if (isFullScan) {
        savedMapCleared_ = false;
        recordMapBaseline(store->rootTotalBytes());
    } else if (isMapLossExcessive(*store)) {
        qCCritical(Log::scanSession(), "Refused to save the map: it lost far more than the disk freed since the last full scan");
        requestAutomaticRescan(ScanTarget::thisMac(), std::string(mapLossRescanReason), true);
        return;
    }

    lastSaveQueuedAt_ = continuousNow();
    CommitInputs inputs;
    inputs.store = store;
    inputs.rootPath = store->rootPath();
    inputs.summary = summary;
    setPersistedGeneration(persistedGeneration_ + 1);
    inputs.generation = persistedGeneration_;
    inputs.fseventsDatabaseUUID = cachedFSEventsDatabaseUUID(inputs.rootPath);
    inputs.keep = (!remembersMap_ || remembersMap_()) && !savedMapCleared_;
    inputs.recordError = telemetry_.recordError;
    QPointer<ScanSession> guard(this);
    enqueuePersistenceWork(
        [inputs = std::move(inputs), guard](PersistenceCoordinator& coordinator, const QUuid& volume) {
            const bool written = commitMap(inputs, coordinator, volume);
            // The copy of the map and the file's buffers are gone.
            postToObject(guard, [written, store = inputs.store](ScanSession& session) {
                session.returnMemoryAfterLargeWork();
                if (written) session.readDataFolderAfterSave(store);
            });
        });
}

void ScanSession::readDataFolderAfterSave(const std::shared_ptr<ScanStore>& store)
{
    if (tornDown_ || !persistence_ || monitoredTarget_ != ScanTarget::thisMac()) return;
    const TargetState* state = states_.find(ScanTarget::thisMac());
    if (!state || state->completeStore != store) return;
    const std::string folder = ScanTree::normalizePath(persistence_->dataDirectory().rootPath());
    if (folder.empty() || folder == "/" || !isAtOrBelow(folder, store->rootPath())) return;
    liveMonitor_->noteChanged(folder, true);
    if (const std::string above = platform::PathText::deletingLastPathComponent(folder); !above.empty())
        liveMonitor_->noteChanged(above, false);
}

bool ScanSession::changesOnlyOwnData(const PathSet& changed, const PathSet& recursive) const
{
    if (!persistence_) return false;
    const std::string folder = ScanTree::normalizePath(persistence_->dataDirectory().rootPath());
    if (folder.empty() || folder == "/") return false;
    const std::string above = platform::PathText::deletingLastPathComponent(folder);
    for (const PathSet* set : {&changed, &recursive})
        for (const std::string& path : *set)
            if (!isAtOrBelow(path, folder) && path != above) return false;
    return !changed.empty() || !recursive.empty();
}

bool ScanSession::isMapLossExcessive(const ScanStore& store) const
{
    if (!mapBaseline_) return false;
    const std::int64_t baseline = mapBaseline_->bytes;
    const std::int64_t lost = baseline - store.rootTotalBytes();
    if (lost < 1) return false;
    std::int64_t freed = 0;
    const std::optional<VolumeCapacity> now = capacityCache_ ? capacityCache_->cached() : std::nullopt;
    if (mapBaseline_->occupied && now) freed = std::max<std::int64_t>(0, *mapBaseline_->occupied - now->occupied);
    const std::int64_t allowance = baseline >= 200'000'000'000 ? baseline / 20 : 10'000'000'000;
    return lost - freed > allowance;
}

void ScanSession::recordMapBaseline(std::int64_t bytes)
{
    std::optional<std::int64_t> occupied;
    if (capacityCache_) {
        if (const auto cached = capacityCache_->cached()) occupied = cached->occupied;
    }
    setMapBaseline(MapBaseline{bytes, occupied});
}

void ScanSession::scheduleDebouncedCommit(SaveCause cause)
{
    if (!persistence_) return;
    const TargetState* thisMac = states_.find(ScanTarget::thisMac());
    if (!thisMac || !thisMac->completeStore || !thisMac->completeStore->isComplete()) return;
    if (debouncedCommitTask_) scheduler_.cancel(*debouncedCommitTask_);
    if (cause == SaveCause::ownChange) unsavedOwnChange_ = true;
    // A map that changes more often than the debounce would never be saved:
    // the save comes at the latest the longest wait after the first change
    // it has not saved yet.
    const platform::Clock::BootTime now = continuousNow();
    if (!unsavedSince_) unsavedSince_ = now;
    platform::Clock::BootTime due =
        std::min(now + commitDebounce_, *unsavedSince_ + longestCommitWait());
    if (!unsavedOwnChange_ && lastSaveQueuedAt_) due = std::max(due, *lastSaveQueuedAt_ + quietSaveInterval);
    const auto delay =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(due - now), std::chrono::milliseconds(0));
    debouncedCommitDue_ = now + delay;
    debouncedStore_ = thisMac->completeStore;
    QPointer<ScanSession> guard(this);
    debouncedCommitTask_ = scheduler_.schedule(delay, [guard, store = thisMac->completeStore] {
        if (ScanSession* session = guard.data()) session->commitDebounced(store);
    });
}

void ScanSession::commitDebounced(const std::shared_ptr<ScanStore>& store)
{
    debouncedCommitTask_.reset();
    debouncedStore_.reset();
    unsavedSince_.reset();
    debouncedCommitDue_.reset();
    unsavedOwnChange_ = false;
    const ScanTarget target = ScanTarget::thisMac();
    const TargetState* state = states_.find(target);
    if (!state || state->completeStore != store || !state->completeSummary) return;
    if (std::find(runningTargets_.begin(), runningTargets_.end(), target) != runningTargets_.end()) return;
    // A copy: the save may change the states it was read from.
    const ScanSummary summary = *state->completeSummary;
    saveMap(store, summary, false);
}

void ScanSession::cancelDebouncedCommit()
{
    if (debouncedCommitTask_) scheduler_.cancel(*debouncedCommitTask_);
    debouncedCommitTask_.reset();
    debouncedStore_.reset();
    unsavedSince_.reset();
    debouncedCommitDue_.reset();
    unsavedOwnChange_ = false;
}

void ScanSession::saveUnsavedChanges()
{
    if (!debouncedCommitTask_ || tornDown_) return;
    const std::shared_ptr<ScanStore> store = debouncedStore_;
    scheduler_.cancel(*debouncedCommitTask_);
    // The quit starts no rescan: a save the loss check would refuse is not
    // made, and the next launch checks the map as it was saved before.
    if (store && isMapLossExcessive(*store)) {
        cancelDebouncedCommit();
        return;
    }
    commitDebounced(store);
}

void ScanSession::resumeSavingMap()
{
    savedMapCleared_ = false;
    const ScanTarget target = ScanTarget::thisMac();
    if (std::find(runningTargets_.begin(), runningTargets_.end(), target) != runningTargets_.end()) return;
    const TargetState* state = states_.find(target);
    if (!state || !state->completeStore || !state->completeStore->isComplete() || !state->completeSummary) return;
    // Copies: the save may change the states it was read from.
    const std::shared_ptr<ScanStore> store = state->completeStore;
    const ScanSummary summary = *state->completeSummary;
    saveMap(store, summary, false);
}

QUuid ScanSession::cachedFSEventsDatabaseUUID(const std::string& rootPath)
{
    if (const auto it = deviceFSEventsUUIDs_.find(rootPath); it != deviceFSEventsUUIDs_.end()) return it->second;
    const QUuid uuid = fseventsDatabaseUUID(rootPath);
    deviceFSEventsUUIDs_.emplace(rootPath, uuid);
    return uuid;
}

// --- the persistence chain -------------------------------------------------------------

void ScanSession::enqueuePersistenceWork(PersistenceJob job)
{
    if (!persistence_ || !persistenceChain_) return;
    const std::optional<std::string>& startup = VolumeProbe::cachedStartupVolumeUUID();
    std::optional<QUuid> parsed = startup ? platform::Uuid::parse(*startup) : std::nullopt;
    const QUuid volume = parsed ? *parsed : placeholderVolumeUUID();
    persistenceChain_->async([job = std::move(job), coordinator = persistence_, volume] { job(*coordinator, volume); });
}

platform::Task<Done> ScanSession::waitForPendingSaves()
{
    platform::Task<Done> task;
    if (!persistence_ || !persistenceChain_) {
        task.fulfil(Done{});
        return task;
    }
    persistenceChain_->async([task] { task.fulfil(Done{}); });
    return task;
}

platform::Task<PersistenceResult> ScanSession::forgetSavedMap()
{
    savedMapCleared_ = true;
    cancelDebouncedCommit();
    platform::Task<PersistenceResult> task;
    if (!persistence_) {
        task.fulfil(Done{});
        return task;
    }
    // A job of the chain: it runs once the saves queued before it are done.
    enqueuePersistenceWork([task](PersistenceCoordinator& coordinator, const QUuid&) {
        task.fulfil(coordinator.clearSavedScan().get());
    });
    return task;
}

void ScanSession::recordScanStarted()
{
    enqueuePersistenceWork([](PersistenceCoordinator& coordinator, const QUuid& volume) {
        coordinator.markScanStarted(volume, ScanStatus::full).get();
    });
}

void ScanSession::recordScanIdle()
{
    enqueuePersistenceWork(
        [](PersistenceCoordinator& coordinator, const QUuid& volume) { coordinator.markScanIdle(volume).get(); });
}

}  // namespace brackwyn
