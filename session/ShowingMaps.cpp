// Showing a target's map: the launch road's entry points (installing the
// restored map, the first scan that never finished, the catch-up from the
// change history, starting live monitoring), projecting a folder for the
// canvas with the hidden-space figures at This Computer's root, the rows of
// an expanded folder, re-measuring one folder, the startup volume's
// capacity, and the small read accessors.

#include "scan/tree/ScanTree.h"
#include "session/ScanSession.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// Upper bound for the unsigned counts in a saved header once they are held as signed numbers.
constexpr std::uint64_t largestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Limits before casting, because a larger value would turn negative: 2^63 becomes 2^63 - 1, while
// 4096 passes through unchanged.
std::int64_t capped(std::uint64_t value)
{
    return static_cast<std::int64_t>(std::min(value, largestSigned));
}

}  // namespace

// --- the launch road's entry points -------------------------------------------

Date ScanSession::savedDate(const TreeFileHeader& header)
{
    // A NaN or infinite time cannot be cast to a usable clock duration, so such a header yields a
    // default-constructed Date.
    if (!std::isfinite(header.lastUpdatedAt)) return Date{};
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(header.lastUpdatedAt)));
}

// Takes its figures from the header rather than adding up the tree, so they are provisional:
// installRestoredMap shows them at once and then has refreshSummary replace them. A null store is
// accepted; the root path is then "/" and the refused count keeps its default.
ScanSummary ScanSession::restoredSummary(const std::shared_ptr<ScanStore>& store, const TreeFileHeader& header,
                                         Date now)
{
    const ScanTarget thisMac = ScanTarget::thisMac();
    const std::string rootPath = store ? store->rootPath() : std::string("/");
    ScanSummary summary;
    summary.target = thisMac;
    summary.store = store;
    summary.totalBytes = capped(header.totalAllocatedBytes);
    summary.rootNode = rootNodeWithoutTree(rootPath, thisMac.displayName(), summary.totalBytes, now);
    summary.fileCount = capped(header.fileCount);
    summary.directoryCount = capped(header.directoryCount);
    summary.unreadableCount = header.unreadableCount;
    // The folders refused to this account, from the map's own marks: the
    // file keeps no list of what its scan skipped.
    if (store) summary.refusedCount = store->inspectTree([](const ScanTree& t) { return t.unreadableMarks().refused; });
    summary.datalessCount = 0;
    summary.eventID = header.lastFSEventID;
    // Dividing by a floating-point 1000 keeps the fraction: 1500 ms becomes 1.5 seconds.
    summary.elapsedSeconds = header.fullScanDurationMs / 1000.0;
    summary.timestamp = savedDate(header);
    summary.coverage.reset();
    return summary;
}

// Installs the map in dependency order: the store is marked complete first, then the target's
// state is written, and only then are listeners notified, so whoever reacts finds the restored map
// in place. The store must not be null, as it is dereferenced at once.
void ScanSession::installRestoredMap(std::shared_ptr<ScanStore> store, const TreeFileHeader& header, bool interrupted)
{
    const ScanTarget thisMac = ScanTarget::thisMac();
    store->markComplete();
    // Taking the larger number keeps the generation from going backwards: with 7 held and 5 in the
    // header it stays 7.
    setPersistedGeneration(std::max(persistedGeneration_, header.generation));
    // The saved file holds this map: outside changes wait their interval
    // from here before it is written again.
    lastSaveQueuedAt_ = continuousNow();
    const Date completedAt = savedDate(header);
    const ScanSummary summary = restoredSummary(store, header, now());

    // An existing state is copied and amended rather than replaced, so a scan already under way
    // for this target keeps its scanning store. In that case the preview phase is left alone too.
    TargetState state = states_.find(thisMac) ? *states_.find(thisMac) : TargetState(thisMac, now());
    state.completeStore = store;
    state.completeSummary = summary;
    state.completedAt = completedAt;
    if (!state.scanningStore) state.previewPhase = PreviewPhase::complete;
    state.lastAccess = now();
    writeState(std::move(state));

    // While any target is being scanned, the session-wide summary and stage are left as they are;
    // the restored map is then reachable only through its target's state.
    if (runningTargets_.empty()) {
        setSummary(summary);
        setStage(ScanStage::completed(completedAt));
    }
    if (interrupted) blockAutomaticScans();
    setMapBaseline(MapBaseline{summary.totalBytes, std::nullopt});
    buildSearchIndex(store);
    startCapacityRefresh();
    notifyDataChanged(thisMac, TargetDataChange::restored);
    // The header's counts are what the save wrote; the tree itself has the
    // final word.
    refreshSummary(thisMac, store, header.lastFSEventID, completedAt);
}

void ScanSession::markInterruptedFirstScan()
{
    setInterruptedFirstScan(true);
    blockAutomaticScans();
}

// Applies recorded changes to the complete map, then refreshes the summary, notifies, saves and
// fulfils the task, in that order, so a caller who waits sees the finished state. A failed update
// is handed on unchanged, with no refresh, notice or save. The store is captured at the start, so
// every step works on the same map.
platform::Task<IncrementalUpdater::Result> ScanSession::applyCatchUp(PathSet changed, PathSet recursive,
                                                                     std::uint64_t eventID, const ScanTarget& target,
                                                                     std::uint32_t time,
                                                                     const IncrementalUpdater& updater)
{
    platform::Task<IncrementalUpdater::Result> done;
    const TargetState* state = states_.find(target);
    // Only a complete map can be caught up; a target that has just a scan in progress is answered
    // with rootMissing straight away.
    if (!state || !state->completeStore) {
        done.fulfil(std::unexpected(IncrementalUpdater::UpdateError::rootMissing()));
        return done;
    }
    std::shared_ptr<ScanStore> store = state->completeStore;
    updater.apply(std::move(changed), std::move(recursive), eventID, store, time, ScanContext::background, false)
        .then(this, [this, target, store, eventID, done](IncrementalUpdater::Result result) {
            if (!result) {
                done.fulfil(std::move(result));
                return;
            }
            refreshSummary(target, store, eventID, now()).then(this, [this, target, store, done,
                                                                      report = *result](Done) {
                notifyDataChanged(target, TargetDataChange::updated);
                if (target.isThisComputer()) {
                    // Looked up again because the earlier pointer may be out of date by now, and
                    // because the save needs the summary that refreshSummary has just renewed.
                    const TargetState* current = states_.find(target);
                    if (current && current->completeSummary) saveMap(store, *current->completeSummary, false);
                }
                done.fulfil(report);
            });
        });
    return done;
}

void ScanSession::startMonitoring(const ScanTarget& target)
{
    const TargetState* state = states_.find(target);
    if (!state || !state->completeStore) return;
    // Monitoring resumes from the last event the store has applied, so a catch-up has to finish
    // first if its changes are not to be delivered again.
    startLiveMonitoring(target, state->completeStore, state->completeStore->appliedEventID());
}

// --- projections and rows ------------------------------------------------------

void ScanSession::requestProjection(const ScanTarget& target, const std::string& path, const ProjectionBudget& budget,
                                    ProjectionCompletion completion)
{
    const TargetState* state = states_.find(target);
    std::shared_ptr<ScanStore> store = state ? state->store() : nullptr;
    if (!store) {
        // With no map to show, an earlier request is cancelled too, so that its result does not
        // arrive after this empty answer.
        projector_->cancel();
        if (completion) (void)completion(std::nullopt);
        return;
    }
    // Rows cached for the previous projection may no longer match the map, so expandedRows has to
    // read them afresh.
    clearExpandedRows();
    std::optional<HiddenSpaceBreakdown> breakdown = hiddenSpaceBreakdown(target, store, path);
    // The projector's callback may run after the session is gone. The guard is tested after the
    // completion has run, which also covers a completion that destroys the session.
    QPointer<ScanSession> guard(this);
    projector_->request(target, path, store, budget, generation_, std::move(breakdown),
                        [guard, completion = std::move(completion)](std::optional<FolderSnapshot> snapshot) {
                            // The completion decides whether the result is still wanted. If it
                            // declines, or none was given, the session's snapshot and projection
                            // stay as they were.
                            const bool wanted = completion ? completion(snapshot) : false;
                            if (wanted && snapshot && guard) {
                                guard->setSnapshot(*snapshot);
                                guard->setProjection(snapshot->root);
                            }
                            return wanted;
                        });
}

// Yields figures only for the root of a complete map whose target has hidden space. Negative
// inputs are raised to zero before they reach the breakdown.
std::optional<HiddenSpaceBreakdown> ScanSession::hiddenSpaceBreakdown(const ScanTarget& target,
                                                                      const std::shared_ptr<ScanStore>& store,
                                                                      const std::string& path)
{
    if (!target.hasHiddenSpace() || !store || !store->isComplete()) return std::nullopt;
    if (ScanTree::normalizePath(path) != store->rootPath()) return std::nullopt;
    // Without a capacity source there is nothing to wait for.
    if (!capacityCache_) return std::nullopt;
    const std::optional<VolumeCapacity> capacity = capacityCache_->cached();
    // The projection goes ahead without the figures. The notice flag makes refreshCapacity
    // announce a data change once a capacity arrives, so that the canvas can ask again.
    if (!capacity) {
        setNeedsCapacityRefreshNotice(true);
        startCapacityRefresh();
        return std::nullopt;
    }
    // A stale capacity is still used for this projection; the refresh only benefits later ones.
    if (capacityCache_->isStale()) startCapacityRefresh();

    std::int64_t unreadable = 0;
    if (const TargetState* state = states_.find(target); state && state->completeSummary)
        unreadable = std::max<std::int64_t>(state->completeSummary->unreadableCount, 0);
    return HiddenSpaceBreakdown(std::max<std::int64_t>(capacity->occupied, 0),
                                std::max<std::int64_t>(store->rootTotalBytes(), 0),
                                std::max<std::int64_t>(capacity->purgeable, 0), 0, unreadable, 0, 0);
}

std::vector<DiskNode> ScanSession::expandedRows(const std::string& path, const ScanTarget& target)
{
    // The target is part of the key because two maps can hold the same path: target "/" and path
    // "/home" give "/|/home".
    const std::string key = target.path() + "|" + path;
    if (auto it = expandedRowsCache_.find(key); it != expandedRowsCache_.end()) return it->second;
    const std::shared_ptr<ScanStore> found = store(target);
    // The empty answer is not cached, so a later call can succeed once a store exists.
    if (!found) return {};
    std::vector<DiskNode> rows = found->projection(path);
    expandedRowsCache_.emplace(key, rows);
    emit expandedRowsCacheChanged();
    return rows;
}

// --- re-measuring a folder and the capacity ----------------------------------------

platform::Task<bool> ScanSession::refreshFolder(const std::string& path)
{
    platform::Task<bool> done;
    const std::optional<MapEntry> map = runningTargets_.empty() ? mapContaining(path) : std::nullopt;
    if (!map) {
        done.fulfil(false);
        return done;
    }
    auto [target, store] = *map;
    const IncrementalUpdater updater(IncrementalUpdater::defaultMaxRecursiveDirectories);
    // The folder goes in as the single recursive path. The store's own event ID is passed back,
    // since this measurement does not come from the change history and must not move its position
    // forward.
    updater
        .apply(PathSet{}, PathSet{ScanTree::normalizePath(path)}, store->appliedEventID(), store, 0,
               ScanContext::foreground, true)
        .then(this, [this, target, store, done](IncrementalUpdater::Result result) {
            if (!result) {
                done.fulfil(false);
                return;
            }
            refreshSummary(target, store, store->appliedEventID(), now()).then(this, [this, target, done](Done) {
                notifyDataChanged(target, TargetDataChange::updated);
                // Only This Computer's map is saved, and here through the debounced commit, so
                // several re-measurements in a row need not each write the file.
                if (target.isThisComputer()) scheduleDebouncedCommit(SaveCause::ownChange);
                done.fulfil(true);
            });
        });
    return done;
}

// Queued rather than called directly, so a caller in the middle of a projection or an install
// finishes first. Qt drops the call if the session is destroyed before it runs.
void ScanSession::startCapacityRefresh()
{
    QMetaObject::invokeMethod(this, [this] { refreshCapacity(); }, Qt::QueuedConnection);
}

void ScanSession::refreshCapacity()
{
    // Checked here and not when queuing, because teardown can happen in between.
    if (!capacityCache_ || tornDown_) return;
    capacityCache_->refresh().then(this, [this](std::optional<VolumeCapacity>) {
        // If the refresh brought no capacity, the flag stays set and a later successful one still
        // sends the notice.
        if (!needsCapacityRefreshNotice_ || !capacityCache_->cached()) return;
        // Cleared before notifying, since a listener may request a projection that sets it again.
        setNeedsCapacityRefreshNotice(false);
        notifyDataChanged(ScanTarget::thisMac(), TargetDataChange::updated);
    });
}

// --- read accessors -----------------------------------------------------------------

std::optional<TargetState> ScanSession::state(const ScanTarget& target) const
{
    const TargetState* found = states_.find(target);
    if (!found) return std::nullopt;
    return *found;
}

bool ScanSession::isRunning(const ScanTarget& target) const
{
    return std::find(runningTargets_.begin(), runningTargets_.end(), target) != runningTargets_.end();
}

std::shared_ptr<ScanStore> ScanSession::currentStore() const
{
    return store(target_);
}

}  // namespace brackwyn
