#pragma once

// The hub of every scan and every map of the running application, on the
// main thread. It keeps one map state per scanned target (the last complete
// map and, while a scan runs, the growing one), at most one running scan per
// target (several targets may scan at once), the target the window shows
// and what that target is doing, and the services its operations need.
//
// A run's events arrive on the engine's threads in a keep-newest-64 stream.
// The session has no thread per run: the stream's ready callback posts at
// most one drain at a time to the main thread, which takes the waiting
// events and applies each only while the run's generation still matches, so
// events the main thread had no time for are dropped by the stream as the
// engine intends. Every delay (progress throttle, stall watchdog, trailing
// preview, live-index spacing) goes through the injected scheduler; index
// builds run on a thread pool and post back.
//
// The operations are spread over source files by concern: state and
// accessors (ScanSession.cpp), scan runs (ScanRuns.cpp), the live preview
// of a growing map (LivePreview.cpp), the session as search provider
// (SessionSearch.cpp), saving the This Computer map and its persistence
// chain (MapSaving.cpp), map summaries (MapSummaries.cpp), out-of-date
// notices and automatic rescans (OutOfDateNotices.cpp), showing a target's
// map and the launch road's entry points (ShowingMaps.cpp), live changes to
// complete maps (LiveChanges.cpp), resident maps and memory pressure
// (ResidentMaps.cpp), removing deleted items from the maps (Removals.cpp).
//
// Persistence work (scan-start and scan-idle marks, saves, forgetting the
// saved map) runs on one thread of the session, the persistence chain: one
// job at a time, in the order queued, each waiting on the coordinator's
// own queue for its operation. A job copies what it needs when it is
// queued, except the tree, which it copies when it starts; it never touches
// the session. The coordinator must outlive the session: the session's
// destruction waits for the jobs already queued, so that a save handed over
// just before the end reaches the disk.

#include "changes/IncrementalUpdater.h"
#include "changes/LiveChangeMonitor.h"
#include "config/AppConfig.h"
#include "model/DiskNode.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/ChangeHistory.h"
#include "platform/Clock.h"
#include "platform/MemoryPressure.h"
#include "platform/ProcessActivity.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"
#include "scan/engine/ScanEngine.h"
#include "scan/tree/TreeProjector.h"
#include "search/SearchIndex.h"
#include "search/SearchProvider.h"
#include "services/FreedSpace.h"
#include "services/VolumeCapacity.h"
#include "session/BackgroundTask.h"
#include "session/ProjectionCoordinator.h"
#include "session/ScanProgressModel.h"
#include "session/ScanTelemetry.h"
#include "session/SessionTypes.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace brackwyn {

// What the session reaches outside itself besides its services. Empty
// members take the real ones.
struct ScanSessionEnvironment {
    // Delays and instants; null: Qt timers on the session and the system
    // clocks. Must outlive the session.
    platform::Scheduler* scheduler = nullptr;
    // Index builds; null: the global pool.
    QThreadPool* pool = nullptr;
    // Keeping the computer awake while a scan runs; null: the login manager.
    std::shared_ptr<platform::ProcessActivity> activity;
    ScanTelemetry telemetry;
    // The person's home folder, for the "home" root type; null: the real one.
    std::function<std::string()> homePath;
    // Reports of memory pressure; null: the kernel's, through the scheduler.
    std::shared_ptr<platform::MemoryPressureSource> memoryPressure;
    // Gives the memory the allocator holds free back to the system, on the
    // pool; null: the C library's, when it holds a few megabytes free.
    std::function<void()> returnFreeMemory;
};

class ScanSession final : public QObject, public SearchIndexProviding {
    Q_OBJECT

public:
    // A growing map gets a fresh live index, and a complete map changed in
    // place an index with its new names, at most this often.
    static constexpr std::chrono::seconds liveIndexSpacing{10};
    // The stall watchdog's tick.
    static constexpr std::chrono::seconds watchdogInterval{2};

    using OnDataChanged = std::function<void(const ScanTarget&, TargetDataChange)>;
    // Run on the main thread as the last step of every finished scan, with
    // the session's state already updated; lasting work of its own it
    // starts on its own.
    using OnFinish = std::function<void(const ScanSummary&)>;
    using RemembersMap = std::function<bool()>;
    // One job of the persistence chain, run on the chain's thread with the
    // coordinator and the startup volume's UUID.
    using PersistenceJob = std::function<void(PersistenceCoordinator&, const QUuid& startupVolumeUUID)>;

    static constexpr const char* persistenceChainLabel = "com.brackwyn.persistence-chain";
    // The notice raised when a save was refused for the map's losses.
    static constexpr const char* mapLossRescanReason =
        "Some changes couldn't be applied correctly, so the map needs a fresh scan.";

    // The reference of the map-loss check before saving.
    struct MapBaseline {
        std::int64_t bytes = 0;
        std::optional<std::int64_t> occupied;
        friend bool operator==(const MapBaseline&, const MapBaseline&) = default;
    };

    // The event loop of one run. The stream's ready callback (engine
    // threads) posts a drain when none is waiting; everything else is
    // main-thread state.
    struct RunTask {
        ScanTarget target;
        std::uint64_t generation = 0;
        ScanStream stream;
        std::atomic<bool> drainPosted{false};
        bool cancelled = false;
        bool ended = false;

        RunTask(ScanTarget t, std::uint64_t g, ScanStream s)
            : target(std::move(t)), generation(g), stream(std::move(s))
        {
        }
        // Ending the stream from this side stops the engine's scan.
        void cancel()
        {
            cancelled = true;
            stream->cancel();
        }
    };

    // One scan in progress.
    struct RunningScan {
        std::uint64_t generation = 0;
        std::shared_ptr<RunTask> task;  // the event loop, from the run's last start step
        std::optional<platform::ProcessActivity::Token> activity;
        ScanProgress lastProgress;
    };

    // `persistence` null: nothing is saved or recorded. `liveMonitor` null:
    // the session's own monitor on "com.brackwyn.liveMonitorQueue" (1.0 s,
    // 2.0 s), excluding the data folder when `persistence` is given.
    // `progressModel` null: one with the configuration's interval. The
    // three limits are clamped: livePreviewBytes to 0 and up, the other two
    // to 1 and up.
    ScanSession(std::shared_ptr<ScanServicing> scanService, PersistenceCoordinator* persistence,
                std::shared_ptr<LiveChangeMonitor> liveMonitor, std::shared_ptr<VolumeCapacityCache> capacityCache,
                std::int64_t livePreviewBytes, std::int64_t maxResidentTrees, std::int64_t stallSeconds,
                bool liveMonitoringEnabled, std::chrono::seconds commitDebounce,
                std::unique_ptr<ScanProgressModel> progressModel, RemembersMap remembersMap,
                ScanSessionEnvironment environment = {}, QObject* parent = nullptr);
    // Ends every run (its stream cancelled, its activity released) and
    // cancels the session's timers.
    ~ScanSession() override;

    // Built from the configuration record, as the explorer builds it.
    // `remembersMap` empty: the person's setting in the standard defaults.
    static std::unique_ptr<ScanSession> fromConfiguration(std::shared_ptr<ScanServicing> scanService,
                                                          PersistenceCoordinator* persistence,
                                                          ScanSessionEnvironment environment = {},
                                                          RemembersMap remembersMap = {});

    // --- observable state -------------------------------------------------

    const ScanStage& stage() const { return stage_; }
    void setStage(ScanStage value);
    ScanProgressModel& progressModel() const { return *progressModel_; }
    const std::optional<ScanSummary>& summary() const { return summary_; }
    void setSummary(std::optional<ScanSummary> value);
    std::uint64_t generation() const { return generation_; }
    const ScanTarget& target() const { return target_; }
    const InsertionOrderedMap<TargetState>& states() const { return states_; }
    const std::optional<FolderSnapshot>& snapshot() const { return snapshot_; }
    void setSnapshot(std::optional<FolderSnapshot> value);
    const std::optional<DiskNode>& projection() const { return projection_; }
    void setProjection(std::optional<DiskNode> value);
    const std::shared_ptr<const SearchIndex>& searchIndex() const { return searchIndex_; }
    bool isBuildingIndex() const { return isBuildingIndex_; }
    const std::shared_ptr<const SearchIndex>& liveSearchIndex() const { return liveSearchIndex_; }
    bool needsUserScan() const { return needsUserScan_; }
    const std::optional<std::string>& needsUserScanReason() const { return needsUserScanReason_; }
    const std::optional<ScanTarget>& needsUserScanTarget() const { return needsUserScanTarget_; }
    bool interruptedFirstScan() const { return interruptedFirstScan_; }
    void setInterruptedFirstScan(bool value);
    const OnDataChanged& onDataChanged() const { return onDataChanged_; }
    void setOnDataChanged(OnDataChanged callback);
    const OnFinish& onFinish() const { return onFinish_; }
    void setOnFinish(OnFinish callback);
    const AutoScanPolicy& autoScanPolicy() const { return autoScanPolicy_; }
    std::uint64_t persistedGeneration() const { return persistedGeneration_; }
    const std::optional<ScanTarget>& monitoredTarget() const { return monitoredTarget_; }
    platform::Clock::BootTime nextPreviewRefreshAt() const { return nextPreviewRefreshAt_; }
    bool needsCapacityRefreshNotice() const { return needsCapacityRefreshNotice_; }
    const std::map<std::string, std::vector<DiskNode>>& expandedRowsCache() const { return expandedRowsCache_; }
    const std::vector<ScanTarget>& runningTargets() const { return runningTargets_; }
    bool hasPendingPreviewRefresh() const { return hasPendingPreviewRefresh_; }
    const std::optional<ScanTarget>& trailingPreviewTarget() const { return trailingPreviewTarget_; }
    double outdatedNoticeMinimumAge() const { return outdatedNoticeMinimumAge_; }
    // Seconds; negative values count as 0.
    void setOutdatedNoticeMinimumAge(double seconds);
    const std::optional<MapBaseline>& mapBaseline() const { return mapBaseline_; }

    // --- services and settings ---------------------------------------------

    ProjectionCoordinator& projector() const { return *projector_; }
    ScanServicing& scanService() const { return *scanService_; }
    PersistenceCoordinator* persistence() const { return persistence_; }
    LiveChangeMonitor& liveMonitor() const { return *liveMonitor_; }
    const std::shared_ptr<VolumeCapacityCache>& capacityCache() const { return capacityCache_; }
    std::int64_t livePreviewBytes() const { return livePreviewBytes_; }
    std::int64_t maxResidentTrees() const { return maxResidentTrees_; }
    std::int64_t stallSeconds() const { return stallSeconds_; }
    bool liveMonitoringEnabled() const { return liveMonitoringEnabled_; }
    std::chrono::seconds commitDebounce() const { return commitDebounce_; }
    const RemembersMap& remembersMap() const { return remembersMap_; }
    const std::map<std::string, QUuid>& deviceFSEventsUUIDs() const { return deviceFSEventsUUIDs_; }
    const InsertionOrderedMap<RunningScan>& runs() const { return runs_; }
    bool hasWatchdog() const { return watchdogTask_.has_value(); }

    // --- per-target accessors ----------------------------------------------

    // The complete map, else the growing one; none without a state.
    std::shared_ptr<ScanStore> store(const ScanTarget& target) const;
    std::optional<PreviewPhase> previewPhase(const ScanTarget& target) const;
    std::int64_t unreadableCount(const ScanTarget& target) const;
    void markAccessed(const ScanTarget& target);
    // Shows another running scan; nothing for the shown target or one that
    // does not run.
    void select(const ScanTarget& target);

    // --- scan runs -----------------------------------------------------------

    // Starts a run of the target, replacing a running scan of it.
    void startScan(const ScanTarget& target);
    // Cancels the target's run and keeps its last complete map.
    void cancelScan(const ScanTarget& target);
    void cancelCurrentScan() { cancelScan(target_); }
    // Rebuilds the search index from `store` in the background.
    void buildSearchIndex(std::shared_ptr<ScanStore> store);

    // --- live preview --------------------------------------------------------

    // The preview step of one store-changed event of a current run.
    void handleStoreChanged(const ScanTarget& target, std::int64_t scannedBytes);
    void cancelTrailingPreview();
    // The spacing of preview refreshes: eight times the last projection,
    // kept within the configuration's partial-map bounds.
    std::chrono::nanoseconds previewInterval() const;

    // --- search provider -----------------------------------------------------

    bool isReady() const override;
    bool isIndexing() const override;
    std::int64_t indexedCount() const override;
    std::optional<Date> lastUpdated() const override;
    // Follows the observable properties these answers read: the index and
    // its build, the stage, the maps, the shown target and the running
    // scans.
    void observeReadiness(QObject* context, std::function<void()> changed) const override;
    // The index choice of a query, without the query: a complete map
    // without an index starts its build, a growing one its live index.
    void prepareIndex() const override;
    void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop, QObject* context,
                SearchCompletion completion) const override;
    using SearchIndexProviding::search;
    SearchStream searchStream(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                              std::optional<std::string> folderPath, std::int64_t limit) const override;
    // The node at `path` as the map a search hit came from holds it now
    // (the searched map, else the complete map holding the path), with its
    // largest children one level down, at most `childLimit`: what a hit
    // does not carry (a folder's file count, what fills it). Read at once,
    // under the tree's lock; nothing when no map holds a live node there.
    std::optional<DiskNode> searchedNode(const std::string& path, int childLimit) const;

    // The crash-report root type of a target.
    ScanRootType rootType(const ScanTarget& target) const;

    // --- map summaries (any thread) -----------------------------------------

    // Stands in wherever a volume or change-history identifier cannot be
    // read: 00000000-0000-0000-0000-000000000001.
    static const QUuid& placeholderVolumeUUID();
    // A summary of a map without a scan: totals from its root, the root node
    // projected alone; what only a scan knows (unreadable items, duration,
    // coverage) left empty.
    static ScanSummary buildSummary(const std::shared_ptr<ScanStore>& store, const ScanTarget& target,
                                    std::uint64_t eventID, Date date);
    // The root node of a summary made without reading a tree: a known size,
    // no children, dated `now`.
    static DiskNode rootNodeWithoutTree(const std::string& path, const std::string& name, std::int64_t size, Date now);
    // The identity of the change history of the device holding `path`:
    // Linux keeps none, so the startup volume's UUID when it parses, else
    // the placeholder. Never fails.
    static QUuid fseventsDatabaseUUID(const std::string& path);
    static QUuid fseventsDatabaseUUID(const std::string& path, const std::optional<std::string>& startupVolumeUUID);

    // --- saving the This Computer map (main thread) ---------------------------

    // Saves a complete map: as the new baseline after a full scan, else only
    // when it did not lose far more than the disk freed.
    void saveMap(const std::shared_ptr<ScanStore>& store, const ScanSummary& summary, bool isFullScan);
    // Whether the map lost more bytes since the baseline, beyond what the
    // disk freed, than the allowance (a twentieth of the baseline from
    // 200,000,000,000 bytes, else 10,000,000,000).
    bool isMapLossExcessive(const ScanStore& store) const;
    // Takes the map's root total, with the startup volume's cached occupied
    // bytes, as the reference of the map-loss check.
    void recordMapBaseline(std::int64_t bytes);
    // The data folder is left out of the live watch, so that a save does not
    // wake the monitor for its own file; after each save of `store` its
    // figures in the map are read again from the disk instead (with the
    // folder above it, where the folder may be new), in the next batch.
    void readDataFolderAfterSave(const std::shared_ptr<ScanStore>& store);
    // Whether a batch of these folders changed only the application's own
    // data, which asks for no save of the map: saved again, the map would
    // never be done following its own file.
    bool changesOnlyOwnData(const PathSet& changed, const PathSet& recursive) const;
    // What a change to the This Computer map that asks for its save was.
    enum class SaveCause {
        outsideChange,  // a live batch, a catch-up after lost notifications
        ownChange,      // the person's own removal or re-measured folder
    };
    // (Re)starts the save that follows changes to the This Computer map:
    // `commitDebounce` after the last change, but never later than
    // longestCommitWait after the first change not saved yet, so that a map
    // that never stops changing is still saved. A save for outside changes
    // alone waits until quietSaveInterval has passed since the map was last
    // written: on a computer that never settles a whole write of a large map
    // every few minutes would cost the disk far more than the launch's
    // catch-up, which re-reads what changed since, costs at the next start.
    // The person's own changes are saved after the debounce alone.
    void scheduleDebouncedCommit(SaveCause cause = SaveCause::outsideChange);
    bool hasDebouncedCommit() const { return debouncedCommitTask_.has_value(); }
    std::chrono::seconds longestCommitWait() const { return commitDebounce_ * 4; }
    static constexpr std::chrono::minutes quietSaveInterval{15};
    // When the debounced save will run, on the continuous clock.
    std::optional<platform::Clock::BootTime> debouncedCommitDue() const { return debouncedCommitDue_; }
    // The application quits: a change to This Computer's map still waiting
    // for its debounced save is saved now (queued on the persistence chain,
    // which the session's end waits for), unless a scan of it runs or the
    // save would be refused. Nothing else is waited for. Run when the
    // application's event loop ends.
    void saveUnsavedChanges();
    // Queues one job on the persistence chain; dropped without persistence.
    void enqueuePersistenceWork(PersistenceJob job);
    // Done once every job queued so that far has finished.
    platform::Task<Done> waitForPendingSaves();
    // Later saves keep no tree file; the saved map is cleared once the jobs
    // queued before have finished. The coordinator's refusal is passed on.
    platform::Task<PersistenceResult> forgetSavedMap();
    // Saving with the tree file again, and a save of the current map.
    void resumeSavingMap();
    bool savedMapCleared() const { return savedMapCleared_; }
    // fseventsDatabaseUUID of a map's root path, worked out once per path.
    QUuid cachedFSEventsDatabaseUUID(const std::string& rootPath);

    // --- out-of-date notices and automatic rescans (main thread) --------------

    // Raises the notice, or holds it back while the map is younger than the
    // minimum age (unless `immediate`).
    void markOutOfDate(std::optional<std::string> reason, const ScanTarget& target, bool immediate, Date now);
    // Starts the launch's automatic rescan when allowed (true), else raises
    // the notice, unless a scan runs.
    bool requestAutomaticRescan(const ScanTarget& target, std::optional<std::string> reason, bool immediate);
    // Hides the notice and drops a held-back one.
    void clearNeedsUserScan();
    // clearNeedsUserScan when the shown or held-back notice is about `target`.
    void clearNeedsUserScanIfAbout(const ScanTarget& target);
    // When the target's map was completed; none without a summary.
    std::optional<Date> mapDate(const ScanTarget& target) const;
    void scheduleDeferredNotice(std::optional<std::string> reason, const ScanTarget& target, double delaySeconds);
    // Holds automatic rescans back until some scan finishes.
    void blockAutomaticScans();
    bool hasDeferredNotice() const { return deferredNoticeTask_.has_value(); }
    const std::optional<ScanTarget>& deferredNoticeTarget() const { return deferredNoticeTarget_; }

    // --- showing a target's map and the launch road (main thread) -------------

    // The sentence of a live change monitor that cannot watch a map whole.
    static constexpr const char* liveUnavailableReason =
        "Linux can't watch all the folders of this map for changes, so it won't stay current while Brackwyn runs.";
    static constexpr const char* liveBatchFailedReason = "Some file changes couldn't be applied to the map.";
    static constexpr const char* liveOverflowReason =
        "Linux stopped reporting some file changes (its queue of change events overflowed), so sizes may have drifted.";

    // Installs a saved map as This Computer's complete map.
    void installRestoredMap(std::shared_ptr<ScanStore> store, const TreeFileHeader& header, bool interrupted);
    // The summary of a restored map, from its header alone.
    static ScanSummary restoredSummary(const std::shared_ptr<ScanStore>& store, const TreeFileHeader& header,
                                       Date now);
    // When a saved map was written: its header's seconds since 1970; what
    // cannot be a date reads as the epoch.
    static Date savedDate(const TreeFileHeader& header);
    // The very first scan never finished: no map, automatic rescans held.
    void markInterruptedFirstScan();
    // Re-reads the folders the change history named in the target's
    // complete map; fails with rootMissing without one, else with the
    // updater's failure.
    platform::Task<IncrementalUpdater::Result> applyCatchUp(PathSet changed, PathSet recursive,
                                                            std::uint64_t eventID, const ScanTarget& target,
                                                            std::uint32_t time, const IncrementalUpdater& updater);
    // Live monitoring of the target's complete map from its applied event.
    void startMonitoring(const ScanTarget& target);
    // Whether the caller still wants the snapshot it is handed.
    using ProjectionCompletion = std::function<bool(std::optional<FolderSnapshot>)>;
    void requestProjection(const ScanTarget& target, const std::string& path, const ProjectionBudget& budget,
                           ProjectionCompletion completion);
    // The hidden-space figures at the root of This Computer's complete map.
    std::optional<HiddenSpaceBreakdown> hiddenSpaceBreakdown(const ScanTarget& target,
                                                             const std::shared_ptr<ScanStore>& store,
                                                             const std::string& path);
    std::vector<DiskNode> expandedRows(const std::string& path, const ScanTarget& target);
    // Re-measures one folder of a complete map; false while any scan runs,
    // for a path no map holds, or when the updater failed.
    platform::Task<bool> refreshFolder(const std::string& path);
    // Reads the startup volume's capacity again; the views hear of it when
    // a projection went without hidden-space figures for the want of it.
    void refreshCapacity();
    // Ends every run, timer and task and stops live monitoring; the
    // destructor runs it. Idempotent.
    void teardown();

    std::optional<TargetState> state(const ScanTarget& target) const;
    bool hasRunningScans() const { return !runningTargets_.empty(); }
    bool isRunning(const ScanTarget& target) const;
    std::shared_ptr<ScanStore> currentStore() const;
    ScanProgress progress() const { return progressModel_->progress(); }

    // --- live changes to complete maps ----------------------------------------

    // Applies one batch of the monitor to the target's complete map; done
    // once it was applied or dropped.
    platform::Task<Done> applyLiveBatch(const ScanTarget& target, PathSet changed, PathSet recursive,
                                        std::uint64_t eventID);
    void handleLiveOutdated(const ScanTarget& target);
    void handleLiveUnavailable(const ScanTarget& target);

    // --- giving memory back (main thread) -----------------------------------

    // Large transient work ended (a scan, a map updated, restored or
    // dropped, a new search index, a save): what it freed stays with the C
    // library, in the arenas of the threads that did it, until it is asked
    // to give it back. Once the session has been quiet for
    // memoryReturnDelay, and at the latest longestMemoryReturnWait after the
    // first such end not followed yet (a map that keeps changing), that
    // memory goes back to the system on the pool. A quiet session asks
    // nothing.
    void returnMemoryAfterLargeWork();
    bool hasPendingMemoryReturn() const { return memoryReturnTask_.has_value(); }
    static constexpr std::chrono::seconds memoryReturnDelay{5};
    static constexpr std::chrono::seconds longestMemoryReturnWait{30};

    // The monitor lost notifications of the target's map and stopped
    // watching it: the launch's catch-up runs in the background (the change
    // time of every folder from the loss on, every file measured again),
    // what it and the monitor found is applied as one batch, and the map is
    // watched again from before the catch-up read anything. Where the
    // catch-up cannot run (too many changes, too slow, the root gone), the
    // automatic rescan or the notice.
    void catchUpAfterOverflow(const ScanTarget& target, LiveChangeMonitor::Overflow lost);
    // The catch-ups after lost notifications: whether one runs, how many
    // ended, and of the last one whether it caught up and how long it took
    // from the loss to the map updated.
    struct OverflowCatchUps {
        bool running = false;
        int ended = 0;
        bool lastCaughtUp = false;
        double lastSeconds = 0;
    };
    const OverflowCatchUps& overflowCatchUps() const { return overflowCatchUps_; }
    // Rebuilds the target's summary from its store; dropped when the store
    // is no longer the target's complete map.
    platform::Task<Done> refreshSummary(const ScanTarget& target, std::shared_ptr<ScanStore> store,
                                        std::uint64_t eventID, Date timestamp);
    using MapEntry = std::pair<ScanTarget, std::shared_ptr<ScanStore>>;
    // The complete map holding `path`: This Computer's first, then the one
    // with the longest root.
    std::optional<MapEntry> mapContaining(const std::string& path) const;
    // Whether `a` comes before `b`: This Computer first, then longer roots.
    static bool preferredMapOrder(const ScanTarget& a, const std::string& rootA, const ScanTarget& b,
                                  const std::string& rootB);

    // --- resident maps and memory pressure -------------------------------------

    // Keeps at most maxResidentTrees complete folder and volume maps besides
    // This Computer's, dropping the least recently used.
    void evictResidentMaps();
    // Drops every map but This Computer's, `keep` and those being scanned,
    // and the search index.
    void evictForMemoryPressure(const std::optional<ScanTarget>& keep);
    const std::shared_ptr<platform::MemoryPressureSource>& memoryPressureSource() const
    {
        return memoryPressureSource_;
    }

    // --- removing deleted items from the maps ----------------------------------

    // Cuts removed items out of every map in memory; done once the views
    // were told.
    platform::Task<Done> applyRemovals(std::vector<std::string> paths);
    // Removes the paths from each pair's store (any thread) and answers the
    // pairs that lost something, in order. `layout` names the path rules the
    // paths follow.
    static std::vector<MapEntry> affectedTargets(
        const std::vector<std::string>& paths, const std::vector<MapEntry>& pairs,
        platform::ChangeHistory::Layout layout = platform::ChangeHistory::nativeLayout);
    // The files with several hard links the complete maps in memory know at
    // a path (the item, or inside a folder), for what removing it frees: the
    // map with the deepest root that holds the path answers. It holds the
    // maps of now and may be called on any thread.
    FreedSpace::MapLinks mapLinks() const;

signals:
    void stageChanged();
    void summaryChanged();
    void generationChanged();
    void targetChanged();
    void statesChanged();
    void snapshotChanged();
    void projectionChanged();
    void searchIndexChanged();
    // What the search answers from changed: items of the searched map
    // removed, their sizes or dates changed, an index with the map's new
    // names installed, or the index of another map (a rescan's) or of a
    // whole map whose growing part answered during its scan. Results on
    // screen are to be searched again.
    void searchedMapChanged();
    void isBuildingIndexChanged();
    void needsUserScanChanged();
    void needsUserScanReasonChanged();
    void needsUserScanTargetChanged();
    void interruptedFirstScanChanged();
    void onDataChangedChanged();
    void onFinishChanged();
    void autoScanPolicyChanged();
    void persistedGenerationChanged();
    void monitoredTargetChanged();
    void nextPreviewRefreshAtChanged();
    void needsCapacityRefreshNoticeChanged();
    void expandedRowsCacheChanged();
    void runningTargetsChanged();
    void hasPendingPreviewRefreshChanged();
    void trailingPreviewTargetChanged();
    void outdatedNoticeMinimumAgeChanged();
    void mapBaselineChanged();

private:
    // --- state ---
    void setGeneration(std::uint64_t value);
    void setTarget(ScanTarget value);
    void writeState(TargetState state);
    void setSearchIndex(std::shared_ptr<const SearchIndex> value);
    void setIsBuildingIndex(bool value);
    void setNeedsUserScan(bool value);
    void setNeedsUserScanReason(std::optional<std::string> value);
    void setNeedsUserScanTarget(std::optional<ScanTarget> value);
    void setAutoScanPolicy(AutoScanPolicy value);
    void setNextPreviewRefreshAt(platform::Clock::BootTime value);
    void setHasPendingPreviewRefresh(bool value);
    void setTrailingPreviewTarget(std::optional<ScanTarget> value);
    void setMonitoredTarget(std::optional<ScanTarget> value);
    void setNeedsCapacityRefreshNotice(bool value);
    void clearExpandedRows();
    void removeState(const ScanTarget& target);
    void addRunningTarget(const ScanTarget& target);
    void removeRunningTarget(const ScanTarget& target);
    void notifyDataChanged(const ScanTarget& target, TargetDataChange change);
    Date now() const;
    platform::Clock::BootTime continuousNow() const;

    // --- scan runs ---
    void consumeEvents(const std::shared_ptr<RunTask>& task);
    void finishScan(ScanSummary summary, const ScanTarget& target);
    void failScan(const ScanFailure& error, const ScanTarget& target);
    void endRun(const ScanTarget& target, std::optional<std::string> message);
    void teardownRun(const ScanTarget& target);
    void discardScanningStore(const ScanTarget& target);
    void settleStage(ScanStage fallback);
    void resumeLiveMonitoring();
    void startWatchdog();
    void stopWatchdog();
    void watchdogTick();
    void installSearchIndex(const std::shared_ptr<BackgroundTask>& task, std::shared_ptr<const SearchIndex> index,
                            platform::Clock::Monotonic start);
    void cancelDebouncedCommit();
    // The debounced save's own step: the checks, then the save.
    void commitDebounced(const std::shared_ptr<ScanStore>& store);

    // --- saving ---
    void setPersistedGeneration(std::uint64_t value);
    void setMapBaseline(std::optional<MapBaseline> value);
    // The metadata store's scan-start and scan-idle marks of the startup
    // volume, through the chain.
    void recordScanStarted();
    void recordScanIdle();
    void cancelDeferredNotice();

    // --- live changes and resident maps ---
    void startLiveMonitoring(const ScanTarget& target, const std::shared_ptr<ScanStore>& store,
                             std::uint64_t sinceEventID);
    void installMemoryPressureHandler(std::shared_ptr<platform::MemoryPressureSource> source);
    void startCapacityRefresh();
    // Steps 4 to 6 of a removal, back on the main thread.
    void settleRemovals(const std::vector<MapEntry>& affected, platform::Task<Done> done);

    // --- live preview ---
    // The held-back refresh, due at the end of the interval it came in.
    void runTrailingPreview(const ScanTarget& target);

    // --- search ---
    std::shared_ptr<ScanStore> searchStore() const;
    std::shared_ptr<const SearchIndex> currentSearchIndex();
    void scheduleLiveIndexBuild(const std::shared_ptr<ScanStore>& store);
    using InstallIndex = void (ScanSession::*)(const std::shared_ptr<BackgroundTask>&,
                                               const std::shared_ptr<ScanStore>&, std::shared_ptr<const SearchIndex>);
    // Builds an index of the store on the pool, without a copy of its
    // tree, and hands it to `install` on the main thread.
    void buildIndexInBackground(std::shared_ptr<ScanStore> store, std::shared_ptr<BackgroundTask> task,
                                InstallIndex install);
    // A new index of the map the installed one came from, for the names it
    // gained; the installed one answers until it lands.
    void scheduleSearchIndexRefresh(const std::shared_ptr<ScanStore>& store);
    // The same at once when the store was numbered anew since the index.
    void refreshSearchIndexIfRenumbered(const std::shared_ptr<ScanStore>& store);
    void installRefreshedIndex(const std::shared_ptr<BackgroundTask>& task, const std::shared_ptr<ScanStore>& store,
                               std::shared_ptr<const SearchIndex> index);
    // Whether the search reads the target's map.
    bool isSearched(const ScanTarget& target) const;
    void installLiveIndex(const std::shared_ptr<BackgroundTask>& task, const std::shared_ptr<ScanStore>& store,
                          std::shared_ptr<const SearchIndex> index);
    // Chooses the index for one query and what it answers without one.
    struct SearchChoice {
        std::shared_ptr<const SearchIndex> index;
        bool isScanInProgress = false;
        SearchResults answerWithoutIndex;
    };
    SearchChoice chooseForQuery();

    // Declared first: everything below may use it until it is destroyed.
    std::unique_ptr<platform::QtScheduler> ownScheduler_;
    platform::Scheduler& scheduler_;
    QThreadPool* pool_;
    std::shared_ptr<platform::ProcessActivity> activity_;
    ScanTelemetry telemetry_;
    std::function<std::string()> homePath_;

    ScanStage stage_ = ScanStage::idle();
    std::unique_ptr<ScanProgressModel> progressModel_;
    std::optional<ScanSummary> summary_;
    std::uint64_t generation_ = 0;
    ScanTarget target_ = ScanTarget::thisMac();
    InsertionOrderedMap<TargetState> states_;
    std::optional<FolderSnapshot> snapshot_;
    std::optional<DiskNode> projection_;
    std::shared_ptr<const SearchIndex> searchIndex_;
    bool isBuildingIndex_ = false;
    std::shared_ptr<const SearchIndex> liveSearchIndex_;
    std::optional<platform::Clock::Monotonic> liveIndexBuiltAt_;
    std::shared_ptr<BackgroundTask> liveIndexTask_;
    // When the installed index was built, and its refresh under way.
    std::optional<platform::Clock::Monotonic> searchIndexBuiltAt_;
    std::shared_ptr<BackgroundTask> indexRefreshTask_;
    bool needsUserScan_ = false;
    std::optional<std::string> needsUserScanReason_;
    std::optional<ScanTarget> needsUserScanTarget_;
    bool interruptedFirstScan_ = false;
    OnDataChanged onDataChanged_;
    OnFinish onFinish_;
    std::unique_ptr<ProjectionCoordinator> projector_;
    std::shared_ptr<ScanServicing> scanService_;
    PersistenceCoordinator* persistence_;
    std::shared_ptr<LiveChangeMonitor> liveMonitor_;
    std::shared_ptr<VolumeCapacityCache> capacityCache_;
    std::int64_t livePreviewBytes_;
    std::int64_t maxResidentTrees_;
    std::int64_t stallSeconds_;
    bool liveMonitoringEnabled_;
    std::chrono::seconds commitDebounce_;
    std::chrono::milliseconds partialMin_;
    std::chrono::milliseconds partialMax_;
    AutoScanPolicy autoScanPolicy_{1};
    std::uint64_t persistedGeneration_ = 0;
    std::optional<ScanTarget> monitoredTarget_;
    OverflowCatchUps overflowCatchUps_;
    std::stop_source overflowCatchUpStop_;
    std::function<void()> returnFreeMemory_;
    std::optional<platform::Scheduler::TaskId> memoryReturnTask_;
    // When the first large work not followed by a return yet ended.
    std::optional<platform::Clock::BootTime> memoryUnreturnedSince_;
    platform::Clock::BootTime nextPreviewRefreshAt_;
    std::map<std::string, QUuid> deviceFSEventsUUIDs_;
    bool needsCapacityRefreshNotice_ = false;
    std::map<std::string, std::vector<DiskNode>> expandedRowsCache_;
    InsertionOrderedMap<RunningScan> runs_;
    std::vector<ScanTarget> runningTargets_;
    std::shared_ptr<BackgroundTask> indexBuildTask_;
    std::optional<platform::Scheduler::TaskId> debouncedCommitTask_;
    // The map the pending debounced save is for, and when the first change
    // it has not saved yet came.
    std::shared_ptr<ScanStore> debouncedStore_;
    std::optional<platform::Clock::BootTime> unsavedSince_;
    std::optional<platform::Clock::BootTime> debouncedCommitDue_;
    // Whether a change of the person's own waits in the pending save.
    bool unsavedOwnChange_ = false;
    // When a save of the This Computer map was last queued.
    std::optional<platform::Clock::BootTime> lastSaveQueuedAt_;
    std::optional<platform::Scheduler::TaskId> watchdogTask_;
    std::optional<platform::Scheduler::TaskId> trailingPreviewTask_;
    bool hasPendingPreviewRefresh_ = false;
    std::optional<ScanTarget> trailingPreviewTarget_;
    RemembersMap remembersMap_;
    bool savedMapCleared_ = false;
    double outdatedNoticeMinimumAge_;
    std::optional<platform::Scheduler::TaskId> deferredNoticeTask_;
    std::optional<ScanTarget> deferredNoticeTarget_;
    std::optional<MapBaseline> mapBaseline_;
    std::shared_ptr<platform::MemoryPressureSource> memoryPressureSource_;
    bool tornDown_ = false;
    // Last: destroyed first, it waits for the jobs already queued.
    std::unique_ptr<platform::SerialQueue> persistenceChain_;
};

}  // namespace brackwyn
