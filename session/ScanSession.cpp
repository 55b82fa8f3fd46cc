/*
 * Builds and takes down the session and holds the observable state that scan runs, search and live
 * monitoring share. The constructor fills in a default for services it was not given, and teardown
 * stops runs, scheduled tasks and monitoring once. In between, state changes go through small
 * setters that store a value and then emit its signal. Per-target state is replaced as a whole:
 * callers copy an entry, change the copy and hand it to writeState. Replacing the search index,
 * removing a state or reporting a lasting data change also schedules the return of freed memory.
 */
#include "session/ScanSession.h"

#include "config/AppConfig.h"
#include "persistence/StorageUsage.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/MemoryPressure.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>

namespace brackwyn {

// The complete map is asked first, so during a rescan the path is still that of the map in place.
// The target's own path serves when there is no store yet.
std::string TargetState::rootPath() const
{
    if (completeStore) return completeStore->rootPath();
    if (scanningStore) return scanningStore->rootPath();
    return target.path();
}

// Fills only the callbacks that are empty, so a caller can replace one and keep the defaults for
// the others. The session stores the result and calls all three without checking them.
ScanTelemetry ScanTelemetry::completed() const
{
    ScanTelemetry filled = *this;
    if (!filled.recordEvent) filled.recordEvent = [](const CrashReportEvent& e) { CrashReportingManager::recordEvent(e); };
    if (!filled.recordError) {
        filled.recordError = [](CrashReportFailure failure, const ReportedError& error) {
            CrashReportingManager::recordError(failure, error);
        };
    }
    if (!filled.track) {
        filled.track = [](BrackwynAnalyticsEvent event, Parameters parameters) {
            BrackwynAnalyticsManager::shared().track(event, std::move(parameters));
        };
    }
    return filled;
}

namespace {

std::shared_ptr<LiveChangeMonitor> defaultLiveMonitor(PersistenceCoordinator* persistence)
{
    std::vector<std::string> exclusions;
    // Leaving out the data directory keeps the application's own saving from coming back as
    // changes to the map. An empty path is not passed on as an exclusion.
    if (persistence && !persistence->dataDirectory().rootPath().empty())
        exclusions.push_back(persistence->dataDirectory().rootPath());
    auto queue = std::make_shared<platform::SerialQueue>(LiveChangeMonitor::queueLabel);
    return std::make_shared<LiveChangeMonitor>(std::move(queue), std::move(exclusions),
                                               LiveChangeMonitor::defaultLatency,
                                               LiveChangeMonitor::defaultFlushInterval);
}

// What a few passes over a large map leave free is worth giving back; a
// few megabytes are kept for the next small update.
constexpr std::int64_t memoryWorthReturning = 8 * 1024 * 1024;

// As the session's returnFreeMemory_ this runs on a pool thread, so it must not touch session
// state. The threshold comes to 8,388,608 bytes.
void returnFreeMemoryOfTheProcess()
{
    (void)platform::releaseFreeMemoryBeyond(memoryWorthReturning);
}

}  // namespace

// The initialisers depend on each other: scheduler_ may refer to ownScheduler_, and the progress
// model, the projector and nextPreviewRefreshAt_ use scheduler_ in turn, so the members must be
// declared in that order. Limits are raised to usable values: a maxResidentTrees of 0 or -1
// becomes 1, which also matters because eviction casts it to an unsigned type, where -1 would turn
// into a huge limit. A scheduler or persistence coordinator passed in is not owned and has to
// outlive the session.
ScanSession::ScanSession(std::shared_ptr<ScanServicing> scanService, PersistenceCoordinator* persistence,
                         std::shared_ptr<LiveChangeMonitor> liveMonitor,
                         std::shared_ptr<VolumeCapacityCache> capacityCache, std::int64_t livePreviewBytes,
                         std::int64_t maxResidentTrees, std::int64_t stallSeconds, bool liveMonitoringEnabled,
                         std::chrono::seconds commitDebounce, std::unique_ptr<ScanProgressModel> progressModel,
                         RemembersMap remembersMap, ScanSessionEnvironment environment, QObject* parent)
    : QObject(parent),
      ownScheduler_(environment.scheduler ? nullptr : std::make_unique<platform::QtScheduler>(this)),
      scheduler_(environment.scheduler ? *environment.scheduler : *ownScheduler_),
      pool_(environment.pool ? environment.pool : QThreadPool::globalInstance()),
      activity_(environment.activity ? std::move(environment.activity) : platform::ProcessActivity::loginManager()),
      telemetry_(environment.telemetry.completed()),
      homePath_(environment.homePath ? std::move(environment.homePath)
                                     : std::function<std::string()>([] { return platform::realHomePath(); })),
      progressModel_(progressModel ? std::move(progressModel)
                                   : std::make_unique<ScanProgressModel>(AppConfig::shared().progressUIIntervalMs,
                                                                         scheduler_)),
      projector_(std::make_unique<ProjectionCoordinator>(scheduler_.clock(), pool_)),
      scanService_(std::move(scanService)), persistence_(persistence),
      liveMonitor_(liveMonitor ? std::move(liveMonitor) : defaultLiveMonitor(persistence)),
      capacityCache_(std::move(capacityCache)), livePreviewBytes_(std::max<std::int64_t>(livePreviewBytes, 0)),
      maxResidentTrees_(std::max<std::int64_t>(maxResidentTrees, 1)),
      stallSeconds_(std::max<std::int64_t>(stallSeconds, 1)), liveMonitoringEnabled_(liveMonitoringEnabled),
      commitDebounce_(commitDebounce), partialMin_(AppConfig::shared().partialMinMs),
      partialMax_(AppConfig::shared().partialMaxMs),
      returnFreeMemory_(environment.returnFreeMemory ? std::move(environment.returnFreeMemory)
                                                     : std::function<void()>(returnFreeMemoryOfTheProcess)),
      nextPreviewRefreshAt_(scheduler_.clock().bootTimeNow()),
      remembersMap_(std::move(remembersMap)),
      outdatedNoticeMinimumAge_(AppConfig::shared().outdatedNoticeMinDays * 86'400.0)
{
    // The queue for saves is created only when there is something to save to.
    if (persistence_) persistenceChain_ = std::make_unique<platform::SerialQueue>(persistenceChainLabel);
    // A change the debounce still holds back is saved when the application
    // quits; the session's end then waits for that save.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ScanSession::saveUnsavedChanges);
    installMemoryPressureHandler(environment.memoryPressure ? std::move(environment.memoryPressure)
                                                            : platform::MemoryPressure::system(scheduler_));
}

ScanSession::~ScanSession()
{
    teardown();
}

// Can run ahead of the destructor, which then finds the work done. The flag is set before anything
// is cancelled, so that returnMemoryAfterLargeWork schedules nothing new from here on.
void ScanSession::teardown()
{
    if (tornDown_) return;
    tornDown_ = true;
    // Every run ends here: its stream is cancelled, which stops the engine,
    // and its activity is released.
    for (auto& [target, run] : runs_) {
        // Unlike teardownRun, this leaves the entries in runs_ and emits no signal.
        if (run.task) run.task->cancel();
        if (run.activity) activity_->end(*run.activity);
    }
    if (indexBuildTask_) indexBuildTask_->cancel();
    for (auto* task : {&debouncedCommitTask_, &watchdogTask_, &trailingPreviewTask_, &deferredNoticeTask_,
                       &memoryReturnTask_}) {
        // The scheduler may belong to the caller and go on running after the session, so its tasks
        // are cancelled rather than left to expire. The loop goes over pointers to the members in
        // order to clear each id in place.
        if (*task) scheduler_.cancel(**task);
        task->reset();
    }
    if (memoryPressureSource_) memoryPressureSource_->cancel();
    overflowCatchUpStop_.request_stop();
    // Synchronous, so that no batch of this session's maps starts after it;
    // a set-up in progress gives up within a few folders.
    liveMonitor_->stop();
    if (liveIndexTask_) liveIndexTask_->cancel();
}

std::unique_ptr<ScanSession> ScanSession::fromConfiguration(std::shared_ptr<ScanServicing> scanService,
                                                           PersistenceCoordinator* persistence,
                                                           ScanSessionEnvironment environment,
                                                           RemembersMap remembersMap)
{
    const AppConfig& config = AppConfig::shared();
    // The default reads the preference on each call instead of once here, so a changed setting
    // counts without a new session.
    if (!remembersMap)
        remembersMap = [] { return ScanPersistencePreference::isEnabled(platform::UserDefaults::standard()); };
    // The two null arguments, for the live monitor and the progress model, make the constructor
    // build its defaults.
    return std::make_unique<ScanSession>(
        std::move(scanService), persistence, nullptr, VolumeCapacityCache::shared(), config.livePreviewBytes,
        config.maxResidentTrees, config.scanStallSeconds, config.liveMonitorEnabled,
        std::chrono::seconds(config.treeSaveDebounceS), nullptr, std::move(remembersMap), std::move(environment));
}

// --- observable state ---------------------------------------------------------

namespace {

// Stores `value` and runs `notify` only when it differs from the current one.
template <class T, class Notify>
void assignNotifying(T& field, T value, Notify&& notify)
{
    // An equal value returns without a signal, which also ends loops in which a listener sets the
    // same value again. The field is written before notify runs, so listeners that read it back
    // get the new value.
    if (field == value) return;
    field = std::move(value);
    notify();
}

}  // namespace

void ScanSession::setStage(ScanStage value)
{
    assignNotifying(stage_, std::move(value), [&] { emit stageChanged(); });
}

void ScanSession::setSummary(std::optional<ScanSummary> value)
{
    // A summary has no equality: every assignment notifies.
    summary_ = std::move(value);
    emit summaryChanged();
}

void ScanSession::setGeneration(std::uint64_t value)
{
    assignNotifying(generation_, value, [&] { emit generationChanged(); });
}

void ScanSession::setTarget(ScanTarget value)
{
    assignNotifying(target_, std::move(value), [&] { emit targetChanged(); });
}

// Replaces the target's whole entry and always notifies, even if nothing differs. Treat a pointer
// obtained from states_ earlier as outdated after this call.
void ScanSession::writeState(TargetState state)
{
    // Copied first, because the state that contains it is moved from in the next call.
    const ScanTarget key = state.target;
    states_.insertOrAssign(key, std::move(state));
    emit statesChanged();
}

void ScanSession::setSnapshot(std::optional<FolderSnapshot> value)
{
    assignNotifying(snapshot_, std::move(value), [&] { emit snapshotChanged(); });
}

void ScanSession::setProjection(std::optional<DiskNode> value)
{
    assignNotifying(projection_, std::move(value), [&] { emit projectionChanged(); });
}

// Indexes are compared by pointer: a rebuilt index for the same map counts as a change, while
// setting null over null neither notifies nor schedules a memory return. That matters under memory
// pressure, where the index is cleared whether or not there is one.
void ScanSession::setSearchIndex(std::shared_ptr<const SearchIndex> value)
{
    assignNotifying(searchIndex_, std::move(value), [&] {
        emit searchIndexChanged();
        returnMemoryAfterLargeWork();
    });
}

void ScanSession::setIsBuildingIndex(bool value)
{
    assignNotifying(isBuildingIndex_, value, [&] { emit isBuildingIndexChanged(); });
}

void ScanSession::setNeedsUserScan(bool value)
{
    assignNotifying(needsUserScan_, value, [&] { emit needsUserScanChanged(); });
}

void ScanSession::setNeedsUserScanReason(std::optional<std::string> value)
{
    assignNotifying(needsUserScanReason_, std::move(value), [&] { emit needsUserScanReasonChanged(); });
}

void ScanSession::setNeedsUserScanTarget(std::optional<ScanTarget> value)
{
    assignNotifying(needsUserScanTarget_, std::move(value), [&] { emit needsUserScanTargetChanged(); });
}

void ScanSession::setInterruptedFirstScan(bool value)
{
    assignNotifying(interruptedFirstScan_, value, [&] { emit interruptedFirstScanChanged(); });
}

void ScanSession::setOnDataChanged(OnDataChanged callback)
{
    // Callbacks cannot be compared, so each assignment notifies.
    onDataChanged_ = std::move(callback);
    emit onDataChangedChanged();
}

void ScanSession::setOnFinish(OnFinish callback)
{
    onFinish_ = std::move(callback);
    emit onFinishChanged();
}

void ScanSession::setAutoScanPolicy(AutoScanPolicy value)
{
    assignNotifying(autoScanPolicy_, value, [&] { emit autoScanPolicyChanged(); });
}

void ScanSession::setNextPreviewRefreshAt(platform::Clock::BootTime value)
{
    assignNotifying(nextPreviewRefreshAt_, value, [&] { emit nextPreviewRefreshAtChanged(); });
}

void ScanSession::setHasPendingPreviewRefresh(bool value)
{
    assignNotifying(hasPendingPreviewRefresh_, value, [&] { emit hasPendingPreviewRefreshChanged(); });
}

void ScanSession::setTrailingPreviewTarget(std::optional<ScanTarget> value)
{
    assignNotifying(trailingPreviewTarget_, std::move(value), [&] { emit trailingPreviewTargetChanged(); });
}

void ScanSession::setMonitoredTarget(std::optional<ScanTarget> value)
{
    assignNotifying(monitoredTarget_, std::move(value), [&] { emit monitoredTargetChanged(); });
}

void ScanSession::setNeedsCapacityRefreshNotice(bool value)
{
    assignNotifying(needsCapacityRefreshNotice_, value, [&] { emit needsCapacityRefreshNoticeChanged(); });
}

void ScanSession::clearExpandedRows()
{
    if (expandedRowsCache_.empty()) return;
    expandedRowsCache_.clear();
    emit expandedRowsCacheChanged();
}

// Drops a target's maps from the session; a target without an entry causes no signal and no memory
// return. The target is passed by reference, so it must not be a reference into the entry being
// erased.
void ScanSession::removeState(const ScanTarget& target)
{
    if (!states_.erase(target)) return;
    emit statesChanged();
    returnMemoryAfterLargeWork();
}

// Keeps the targets free of duplicates and in the order in which they were added.
void ScanSession::addRunningTarget(const ScanTarget& target)
{
    if (std::find(runningTargets_.begin(), runningTargets_.end(), target) != runningTargets_.end()) return;
    runningTargets_.push_back(target);
    emit runningTargetsChanged();
}

void ScanSession::removeRunningTarget(const ScanTarget& target)
{
    if (std::erase(runningTargets_, target) > 0) emit runningTargetsChanged();
}

// The data callback runs first. searchedMapChanged follows only for changes within the searched
// map; for a completed scan installSearchIndex sends it, once the new index is there. The two
// preview changes schedule no memory return, because the scan they belong to is still at work.
void ScanSession::notifyDataChanged(const ScanTarget& target, TargetDataChange change)
{
    if (onDataChanged_) onDataChanged_(target, change);
    const bool inPlace = change == TargetDataChange::updated || change == TargetDataChange::removed;
    if (inPlace && isSearched(target)) emit searchedMapChanged();
    // The views' own passes over the map (highlights, figures) follow this
    // and are over by the time the return comes.
    if (change != TargetDataChange::preview && change != TargetDataChange::previewFinished)
        returnMemoryAfterLargeWork();
}

// Calendar time, for dates kept with a map such as lastAccess and completedAt. Waits and quiet
// times use continuousNow instead, which setting the computer's clock does not move.
Date ScanSession::now() const
{
    return scheduler_.clock().now();
}

platform::Clock::BootTime ScanSession::continuousNow() const
{
    return scheduler_.clock().bootTimeNow();
}

// --- per-target accessors -------------------------------------------------------

std::shared_ptr<ScanStore> ScanSession::store(const ScanTarget& target) const
{
    const TargetState* state = states_.find(target);
    return state ? state->store() : nullptr;
}

std::optional<PreviewPhase> ScanSession::previewPhase(const ScanTarget& target) const
{
    const TargetState* state = states_.find(target);
    if (!state) return std::nullopt;
    return state->previewPhase;
}

// A complete map answers from its own summary, even while a rescan runs. During a first scan the
// target on screen takes the count from the progress model, so that it agrees with the other
// figures shown and may trail the engine by up to one interval. Other running targets use the last
// progress received, and an unknown target gives 0.
std::int64_t ScanSession::unreadableCount(const ScanTarget& target) const
{
    const TargetState* state = states_.find(target);
    if (!state) return 0;
    if (state->completeStore) return state->completeSummary ? state->completeSummary->unreadableCount : 0;
    if (target == target_) return progressModel_->progress().unreadableCount;
    if (const RunningScan* run = runs_.find(target)) return run->lastProgress.unreadableCount;
    return 0;
}

// Makes the target the most recently used one, so evictResidentMaps reaches it last. A target
// without a state gets none. The copy goes through writeState, so statesChanged is emitted
// although only the access time differs.
void ScanSession::markAccessed(const ScanTarget& target)
{
    const TargetState* state = states_.find(target);
    if (!state) return;
    TargetState updated = *state;
    updated.lastAccess = now();
    writeState(std::move(updated));
}

// Brings another running scan on screen. A target that is not being scanned is ignored, and
// target, progress and stage stay as they are.
void ScanSession::select(const ScanTarget& target)
{
    if (target == target_) return;
    const RunningScan* run = runs_.find(target);
    if (!run) return;
    // Copied before the setters run: their signals reach listeners that may end the run, after
    // which the pointer would no longer be valid.
    const ScanProgress last = run->lastProgress;
    setTarget(target);
    // Emptied first, as in settleStage, so that a scan with less elapsed time than the previous
    // one is not taken for outdated.
    progressModel_->reset();
    progressModel_->publish(last);
    setStage(ScanStage::scanning(target));
}

ScanRootType ScanSession::rootType(const ScanTarget& target) const
{
    switch (target.kind()) {
    case ScanTarget::Kind::thisMac: return ScanRootType::startupDisk;
    case ScanTarget::Kind::volume: return ScanRootType::volume;
    case ScanTarget::Kind::folder: break;
    }
    const std::string home = homePath_();
    // Without a known home folder there is nothing to compare with, so the folder counts as a
    // selected one.
    if (home.empty()) return ScanRootType::selectedFolder;
    // Both paths are brought into standard form, so that a mere difference in spelling does not
    // make the home folder a selected one.
    return platform::PathText::standardizingPath(target.path()) == platform::PathText::standardizingPath(home)
               ? ScanRootType::home
               : ScanRootType::selectedFolder;
}

}  // namespace brackwyn

#include "moc_ScanSession.cpp"
