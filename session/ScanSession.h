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
// (SessionSearch.cpp). Steps that belong to the saving, resident-map, live
// change and notice logic are declared here and called at their step; they
// do nothing yet.

#include "changes/LiveChangeMonitor.h"
#include "config/AppConfig.h"
#include "model/DiskNode.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/Clock.h"
#include "platform/ProcessActivity.h"
#include "scan/engine/ScanEngine.h"
#include "scan/tree/TreeProjector.h"
#include "search/SearchIndex.h"
#include "search/SearchProvider.h"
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
};

class ScanSession final : public QObject, public SearchIndexProviding {
    Q_OBJECT

public:
    // A growing map gets a fresh live index at most this often.
    static constexpr std::chrono::seconds liveIndexSpacing{10};
    // The stall watchdog's tick.
    static constexpr std::chrono::seconds watchdogInterval{2};

    using OnDataChanged = std::function<void(const ScanTarget&, TargetDataChange)>;
    // Run on the main thread as the last step of every finished scan, with
    // the session's state already updated; lasting work of its own it
    // starts on its own.
    using OnFinish = std::function<void(const ScanSummary&)>;
    using RemembersMap = std::function<bool()>;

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
    static std::unique_ptr<ScanSession> fromConfiguration(std::shared_ptr<ScanServicing> scanService,
                                                          PersistenceCoordinator* persistence,
                                                          ScanSessionEnvironment environment = {});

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
    void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop, QObject* context,
                SearchCompletion completion) const override;
    using SearchIndexProviding::search;
    SearchStream searchStream(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                              std::optional<std::string> folderPath, std::int64_t limit) const override;

    // The crash-report root type of a target.
    ScanRootType rootType(const ScanTarget& target) const;

signals:
    void stageChanged();
    void summaryChanged();
    void generationChanged();
    void targetChanged();
    void statesChanged();
    void snapshotChanged();
    void projectionChanged();
    void searchIndexChanged();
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

    // --- steps of the saving, notice, resident-map and live-change logic ---
    void recordScanStarted();
    void recordScanIdle();
    void clearNeedsUserScanIfAbout(const ScanTarget& target);
    void evictResidentMaps();
    void refreshCapacity();
    void saveMap(const std::shared_ptr<ScanStore>& store, const ScanSummary& summary, bool isFullScan);
    void startLiveMonitoring(const ScanTarget& target, const std::shared_ptr<ScanStore>& store,
                             std::uint64_t sinceEventID);
    void installMemoryPressureHandler();

    // --- live preview ---
    // The held-back refresh, due at the end of the interval it came in.
    void runTrailingPreview(const ScanTarget& target);

    // --- search ---
    std::shared_ptr<ScanStore> searchStore() const;
    std::shared_ptr<const SearchIndex> currentSearchIndex();
    void scheduleLiveIndexBuild(const std::shared_ptr<ScanStore>& store);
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
    platform::Clock::BootTime nextPreviewRefreshAt_;
    std::map<std::string, QUuid> deviceFSEventsUUIDs_;
    bool needsCapacityRefreshNotice_ = false;
    std::map<std::string, std::vector<DiskNode>> expandedRowsCache_;
    InsertionOrderedMap<RunningScan> runs_;
    std::vector<ScanTarget> runningTargets_;
    std::shared_ptr<BackgroundTask> indexBuildTask_;
    std::optional<platform::Scheduler::TaskId> debouncedCommitTask_;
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
};

}  // namespace brackwyn
