#pragma once

// The main window's one model: everything the window shows and does apart
// from drawing. It lives on the main thread for the life of the process.
//
// State. Every observable property has a getter, a setter and a
// `<name>Changed` signal. A setter stores a value equal to the stored one
// silently; the properties whose types have no equality test (the filter
// result, the highlight report and selection, the resolved highlight
// projection, the pending review, its feed and the confirmed free-up) notify
// on every assignment. The `modify…` functions change a collection in place
// and always notify. Some properties run a change handler after the value is
// stored: most only when the value changed (they compare old and new
// themselves); the lens, report and root handlers run on every assignment.
//
// Work. Nothing here waits. What takes time runs on a thread pool and comes
// back with postToObject, dropped once the model is gone; delays run on the
// injected scheduler. Each kind of work keeps one handle, so a newer start
// cancels the older one and a result applies only while its handle (and, for
// the kind breakdown, its generation) is still the live one.
//
// The operations are spread over source files by concern: state, handlers
// and derived values (ExplorerViewModel.cpp); construction, start-up tasks
// and the storage refresh (ExplorerStartup.cpp); reactions to scan data and
// the home state (ExplorerDataChanges.cpp); navigation and folder loading
// (ExplorerNavigation.cpp); scan actions, folder refresh and synthetic
// details (ExplorerScanActions.cpp); entry actions and presentation
// (ExplorerEntryActions.cpp); filters, highlights and the cleanup review
// (ExplorerFilters.cpp, ExplorerHighlights.cpp, ExplorerReview.cpp).

#include "config/Log.h"
#include "explorer/ExplorerTypes.h"
#include "explorer/RefreshPace.h"
#include "model/DevBloatFilter.h"
#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "model/FolderLoadState.h"
#include "model/HighlightReport.h"
#include "model/ScanLocation.h"
#include "model/ScanPhase.h"
#include "model/SmartLens.h"
#include "model/StageReview.h"
#include "model/StageReviewFeed.h"
#include "model/VisualizationMode.h"
#include "model/Volume.h"
#include "platform/Clock.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "removal/PrivacyPermissions.h"
#include "rules/KeptHighlightReport.h"
#include "rules/KindIndexer.h"
#include "scan/engine/HiddenSpace.h"
#include "scan/engine/ScanTypes.h"
#include "scan/tree/TreeFilterQuery.h"
#include "scan/tree/TreeProjector.h"
#include "scan/tree/TreeQueryOptions.h"
#include "services/FreedSpace.h"
#include "services/LocalSnapshotsService.h"
#include "services/VolumeCapacity.h"
#include "services/VolumeService.h"
#include "session/LaunchCoordinator.h"
#include "session/ScanSession.h"

#include "platform/MainThread.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <unordered_set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brackwyn {

class ReportPathSets;

class PersistenceCoordinator;

// What the model reaches outside itself besides the collaborators of its
// initializer. Empty members take the real ones.
struct ExplorerEnvironment {
    // Delays (slow load, refresh spacing, filter delays) and the monotonic
    // clock; null: Qt timers on the model and the system clock. Must outlive
    // the model.
    platform::Scheduler* scheduler = nullptr;
    // Background work; null: the global pool.
    QThreadPool* pool = nullptr;
    // The real home folder; empty: platform::realHomePath().
    std::function<std::string()> homePath;
    // The Full Disk Access check, run off the main thread; empty: the
    // permission service's own (which never answers denied on Linux).
    std::function<PermissionStatus(const PermissionsService&)> fullDiskAccessStatus;
    // The configuration's persistTree; none: AppConfig::shared().
    std::optional<bool> persistTree;
    // The projection budget's node count and depth; none: the configuration.
    std::optional<std::int64_t> treemapNodeBudget;
    std::optional<std::int64_t> treemapMaxDepth;
    // The startup volume's capacity for the hidden-space sheet; null: the
    // shared cache of "/".
    std::shared_ptr<VolumeCapacityCache> capacityCache;
    // The hidden-space probes, run off the main thread; empty: the system's.
    std::function<std::vector<HiddenSpaceProbe::SystemVolume>()> systemVolumes;
    std::function<std::optional<std::int64_t>()> localSnapshotCount;
    // What Linux can name of the hidden space under a scanned root (deleted
    // files held open, swap files, mounts over its folders), run off the
    // main thread; empty: the system's probes.
    std::function<HiddenSpaceProbe::Findings(const std::string& root)> hiddenSpaceFindings;
    // The running system's build for the launch coordinator; empty: the
    // kernel release.
    LaunchCoordinator::OSBuildProvider osBuildProvider;
    // What the launch coordinator reaches outside itself.
    LaunchCoordinatorEnvironment launch;
    // Told of every outermost call of an operation of the filters,
    // highlights and review (not of those they call in turn), with its
    // delay, so the change handlers are observed here.
    std::function<void(std::string_view operation, std::chrono::milliseconds delay)> traceDeferred;
    // The paths of the running applications for a free-up review; empty:
    // the live list from /proc.
    std::function<std::unordered_set<std::string>()> runningAppPaths;
    // The review's and highlights' signposts; null: the shared signposter.
    Signposter* signposter = nullptr;
    // The processor time the calling worker has used so far, which paces
    // the passes over the whole map; empty: RefreshPace::threadCpuTime.
    std::function<std::chrono::nanoseconds()> processorTime;
};

class ExplorerViewModel final : public QObject {
    Q_OBJECT

public:
    using Environment = ExplorerEnvironment;
    using KindBreakdown = std::map<FileKind, std::int64_t>;

    // The folder panel the window shows ("Scan Folder"): it returns at once
    // and later calls the completion with whether a folder was chosen and
    // its path.
    using FolderPanelCompletion = std::function<void(bool accepted, std::optional<std::string> path)>;
    using FolderPanel = std::function<void(FolderPanelCompletion)>;

    // What a filter result was computed for.
    struct FilterKey {
        TreeQueryOptions options{SmartLens::all, 0, false, false, "", 200};
        std::string scopePath;
        ScanTarget target = ScanTarget::thisMac();
        std::uint64_t storeVersion = 0;
        friend bool operator==(const FilterKey&, const FilterKey&) = default;
    };
    // The last filter result with its key; compared by nobody.
    struct FilterResult {
        FilterKey key;
        TreeFilterQuery::Result result;
    };

    struct HighlightProjectionKey {
        std::string rootID;
        std::string rootPath;
        std::int64_t childCount = 0;
        std::uint64_t snapshotGeneration = 0;
        std::uint64_t snapshotSequence = 0;
        std::uint64_t filterStoreVersion = 0;
        TreeQueryOptions filterOptions{SmartLens::all, 0, false, false, "", 200};
        std::string filterScopePath;
        bool includeAncestors = false;
        std::uint64_t selectionRevision = 0;
        std::uint64_t reportRevision = 0;
        friend bool operator==(const HighlightProjectionKey&, const HighlightProjectionKey&) = default;
    };
    // The highlighted node ids of the last resolved visible folder.
    struct ResolvedHighlightProjection {
        HighlightProjectionKey key;
        std::set<std::string> ids;
    };

    // The last finished build of a review before adding, valid for one
    // report revision.
    struct StageReviewCache {
        std::uint64_t reportRevision = 0;
        std::set<DevBloatFilter> filters;
        std::vector<StageReviewFeed::SharedPage> pages;
        std::vector<StageReviewPageSummary> summaries;
        std::int64_t totalCount = 0;
        std::int64_t totalBytes = 0;
        std::int64_t selectedCount = 0;
        std::int64_t selectedBytes = 0;
        std::int64_t selectedTierBCount = 0;
        std::int64_t selectedTierBBytes = 0;
    };

    // A handle of one piece of running work. Cancelling it marks its shared
    // flag, which the work's continuation reads on the main thread, and
    // drops its timer if it is still waiting.
    struct TaskHandle {
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        std::optional<platform::Scheduler::TaskId> timer;
        // Requested with the flag, for work off the main thread.
        std::stop_source stop;
        bool isCancelled() const { return *cancelled; }
    };

    // The projection budget's fixed parts.
    static constexpr std::int64_t maxChildrenPerFolder = 500;
    static constexpr double minFraction = 0.0005;
    static constexpr std::chrono::seconds slowLoadDelay{2};
    // Synthetic tiles.
    static constexpr std::string_view syntheticPrefix = "::";
    static constexpr std::string_view hiddenSpaceID = "::hidden";
    static constexpr std::string_view foldedPrefix = "::smaller:";
    static constexpr std::int64_t foldedItemsLimit = 1000;
    static constexpr std::int64_t unreadablePathsLimit = 25;
    // Settings.
    static constexpr const char* hasCompletedScanKey = "hasCompletedScan";
    static constexpr const char* defaultVisualizationModeKey = "defaultVisualizationMode";
    static constexpr const char* suppressFDASheetKey = "suppressFDASheet";
    // Texts.
    static constexpr const char* folderPanelPrompt = "Scan Folder";
    static constexpr const char* folderRefreshFailedMessage =
        "Brackwyn couldn't update this folder's scan. The existing map was kept.";

    // Builds or takes the session (a given one is not owned and must
    // outlive the model; `persistence` is then unused; otherwise the
    // process-wide coordinator stands in for a null one), builds the launch
    // coordinator and starts it when a scan was ever completed, starts the
    // kind breakdown of the initial root, installs the session's two hooks
    // and starts the initial-data task. Waits for nothing. `volumeService`,
    // `scanService` and `snapshotsService` are shared with the caller;
    // `defaults` must outlive the model.
    ExplorerViewModel(std::shared_ptr<VolumeProviding> volumeService, std::shared_ptr<ScanServicing> scanService,
                      ScanSession* session, PersistenceCoordinator* persistence,
                      std::shared_ptr<LocalSnapshotsServicing> snapshotsService, PermissionsService permissions,
                      platform::UserDefaults& defaults, Environment environment = {}, QObject* parent = nullptr);
    // Cancels the initial-data, volume-updates, slow-load, highlight,
    // filter and storage-refresh work, in that order, and removes the hooks.
    ~ExplorerViewModel() override;

    // --- collaborators -------------------------------------------------------

    ScanSession& scanSession() const { return *session_; }
    LaunchCoordinator& launchCoordinator() const { return *launchCoordinator_; }
    const PermissionsService& permissions() const { return permissions_; }
    platform::UserDefaults& defaults() const { return defaults_; }
    VolumeProviding& volumeService() const { return *volumeService_; }
    LocalSnapshotsServicing& snapshotsService() const { return *snapshotsService_; }
    // The session in its role of search provider, for the search overlay.
    SearchIndexProviding& searchIndexProvider() const { return *session_; }
    // The window sets the folder panel; without one, choosing a folder does
    // nothing.
    void setFolderPanel(FolderPanel panel) { folderPanel_ = std::move(panel); }

    // --- observable state: volumes and disk root ---------------------------

    const std::vector<Volume>& volumes() const { return volumes_; }
    void setVolumes(std::vector<Volume> value);
    const std::string& currentVolumeId() const { return currentVolumeId_; }
    void setCurrentVolumeId(std::string value);
    const DiskNode& diskRoot() const { return diskRoot_; }
    // Notifies on change; restarts the kind breakdown on every assignment.
    void setDiskRoot(DiskNode value);
    void modifyDiskRoot(const std::function<void(DiskNode&)>& change);
    const KindBreakdown& kindBreakdown() const { return kindBreakdown_; }
    void setKindBreakdown(KindBreakdown value);

    // --- selection and presentation ------------------------------------------

    const std::optional<DiskNode>& selectedNode() const { return selectedNode_; }
    void setSelectedNode(std::optional<DiskNode> value);
    SidebarDestination destination() const { return destination_; }
    void setDestination(SidebarDestination value);
    VisualizationMode visualizationMode() const { return visualizationMode_; }
    void setVisualizationMode(VisualizationMode value);
    bool isSidebarVisible() const { return isSidebarVisible_; }
    void setIsSidebarVisible(bool value);
    bool isInspectorVisible() const { return isInspectorVisible_; }
    void setIsInspectorVisible(bool value);
    InspectorTab inspectorTab() const { return inspectorTab_; }
    void setInspectorTab(InspectorTab value);
    bool isCollectorVisible() const { return isCollectorVisible_; }
    void setIsCollectorVisible(bool value);
    bool isQuickLookPresented() const { return isQuickLookPresented_; }
    void setIsQuickLookPresented(bool value);
    const std::optional<DiskNode>& quickLookNode() const { return quickLookNode_; }
    void setQuickLookNode(std::optional<DiskNode> value);
    const std::optional<SyntheticDetail>& syntheticDetail() const { return syntheticDetail_; }
    void setSyntheticDetail(std::optional<SyntheticDetail> value);
    bool isFinderPresented() const { return isFinderPresented_; }
    void setIsFinderPresented(bool value);
    bool isFilterPopoverPresented() const { return isFilterPopoverPresented_; }
    void setIsFilterPopoverPresented(bool value);
    bool isTrashSheetPresented() const { return isTrashSheetPresented_; }
    void setIsTrashSheetPresented(bool value);
    const std::optional<std::string>& rescanNotice() const { return rescanNotice_; }
    void setRescanNotice(std::optional<std::string> value);
    // Said once, when the settings file could not be used at this start
    // and the defaults took its place; dismissed by the person.
    const std::optional<std::string>& settingsResetNotice() const { return settingsResetNotice_; }
    void setSettingsResetNotice(std::optional<std::string> value);
    // The sentence for a settings file that could not be used.
    static std::string settingsResetSentence(const platform::UserDefaults::Reset& reset);
    const std::optional<std::string>& scanErrorMessage() const { return scanErrorMessage_; }
    void setScanErrorMessage(std::optional<std::string> value);

    // --- canvas and navigation -------------------------------------------------

    const ScanTarget& displayedTarget() const { return displayedTarget_; }
    // On a new target: closes a review being built, then re-runs the filter.
    void setDisplayedTarget(ScanTarget value);
    const ScanLocation& activeLocation() const { return activeLocation_; }
    void setActiveLocation(ScanLocation value);
    bool requiresThisMacScanForHome() const { return requiresThisMacScanForHome_; }
    void setRequiresThisMacScanForHome(bool value);
    const std::string& currentPath() const { return currentPath_; }
    // On a new path: re-runs the filter.
    void setCurrentPath(std::string value);
    FolderLoadState loadState() const { return loadState_; }
    void setLoadState(FolderLoadState value);
    const std::optional<FolderSnapshot>& snapshot() const { return snapshot_; }
    void setSnapshot(std::optional<FolderSnapshot> value);
    const std::vector<NavigationLocation>& history() const { return history_; }
    void setHistory(std::vector<NavigationLocation> value);
    void modifyHistory(const std::function<void(std::vector<NavigationLocation>&)>& change);
    std::int64_t historyIndex() const { return historyIndex_; }
    void setHistoryIndex(std::int64_t value);

    // --- filters and lenses ------------------------------------------------------

    SmartLens activeLens() const { return activeLens_; }
    // Every assignment: the snapshots lens reloads its listing; a new lens
    // re-runs the filter.
    void setActiveLens(SmartLens value);
    const std::vector<DiskNode>& localSnapshots() const { return localSnapshots_; }
    void setLocalSnapshots(std::vector<DiskNode> value);
    SnapshotLensState snapshotLensState() const { return snapshotLensState_; }
    void setSnapshotLensState(SnapshotLensState value);
    // What the last listing said beside its snapshots: why there was none,
    // the disk's file system, whether it was partial. Set before the state
    // moves on from loading, so the lens reads it with the new state.
    const SnapshotListing& snapshotListingFacts() const { return snapshotListingFacts_; }
    const std::string& searchQuery() const { return searchQuery_; }
    // On a new text: re-runs the filter after 120 ms.
    void setSearchQuery(std::string value);
    double filterMinimumSizeGB() const { return filterMinimumSizeGB_; }
    // On a new size: re-runs the filter after 30 ms.
    void setFilterMinimumSizeGB(double value);
    bool filterDormantOnly() const { return filterDormantOnly_; }
    void setFilterDormantOnly(bool value);
    bool filterSafeOnly() const { return filterSafeOnly_; }
    void setFilterSafeOnly(bool value);
    const std::optional<FilterResult>& filterResult() const { return filterResult_; }
    void setFilterResult(std::optional<FilterResult> value);
    bool isFiltering() const { return isFiltering_; }
    void setIsFiltering(bool value);

    // --- highlights --------------------------------------------------------------

    const std::set<DevBloatFilter>& devBloatFilters() const { return devBloatFilters_; }
    // On a new set: recomputes the highlight selection.
    void setDevBloatFilters(std::set<DevBloatFilter> value);
    void modifyDevBloatFilters(const std::function<void(std::set<DevBloatFilter>&)>& change);
    const std::set<FileKind>& highlightedKinds() const { return highlightedKinds_; }
    void setHighlightedKinds(std::set<FileKind> value);
    void modifyHighlightedKinds(const std::function<void(std::set<FileKind>&)>& change);
    const HighlightReport& highlightReport() const { return *highlightReport_; }
    // The same report, shared: what a background task or a node producer
    // keeps without copying the matches.
    const std::shared_ptr<const HighlightReport>& sharedHighlightReport() const { return highlightReport_; }
    // What Free Up frees: the report's tier-A bytes less what hard links
    // outside them keep (a project's node_modules linked to a package
    // store frees nothing of those files), counted by FreedSpace over the
    // map's links after each pass; the report's own figure until then.
    std::int64_t freeUpBytes() const;
    // What those links keep, once counted.
    const FreedSpace::Kept& freeUpKept() const { return freeUpKept_; }
    // Always notifies, then runs the report handler. `pathSets`, when
    // given, are the filter's path sets built from the same report.
    void setHighlightReport(HighlightReport value, std::shared_ptr<const ReportPathSets> pathSets = {});
    void setHighlightReport(std::shared_ptr<const HighlightReport> value,
                            std::shared_ptr<const ReportPathSets> pathSets = {});
    const HighlightSelection& highlightSelection() const { return highlightSelection_; }
    void setHighlightSelection(HighlightSelection value);
    std::uint64_t highlightSelectionRevision() const { return highlightSelectionRevision_; }
    void incrementHighlightSelectionRevision();
    std::uint64_t highlightReportRevision() const { return highlightReportRevision_; }
    const std::optional<ResolvedHighlightProjection>& resolvedHighlightProjection() const
    {
        return resolvedHighlightProjection_;
    }
    void setResolvedHighlightProjection(std::optional<ResolvedHighlightProjection> value);
    bool isComputingHighlights() const { return isComputingHighlights_; }
    void setIsComputingHighlights(bool value);

    // --- review ------------------------------------------------------------------

    const std::optional<StageReview>& pendingStageReview() const { return pendingStageReview_; }
    void setPendingStageReview(std::optional<StageReview> value);
    const std::shared_ptr<StageReviewFeed>& pendingStageReviewFeed() const { return pendingStageReviewFeed_; }
    void setPendingStageReviewFeed(std::shared_ptr<StageReviewFeed> value);
    bool isStageReviewPresented() const { return isStageReviewPresented_; }
    void setIsStageReviewPresented(bool value);
    bool isStageReviewMinimized() const { return isStageReviewMinimized_; }
    void setIsStageReviewMinimized(bool value);
    bool isPreparingFreeUpSpace() const { return isPreparingFreeUpSpace_; }
    void setIsPreparingFreeUpSpace(bool value);
    const std::optional<FreeUpRequest>& pendingFreeUp() const { return pendingFreeUp_; }
    void setPendingFreeUp(std::optional<FreeUpRequest> value);

    // --- permissions and first run ----------------------------------------------

    // Linux has no permission to read other people's folders: the status
    // follows what the displayed map met. A map that skipped folders for
    // lack of permission reads as denied; otherwise the probe's answer
    // (granted outside a sandbox that hides the host's files).
    std::optional<PermissionStatus> fullDiskAccessStatus() const;
    // The probe's answer, as the background check left it.
    const std::optional<PermissionStatus>& probedFullDiskAccessStatus() const { return fullDiskAccessStatus_; }
    void setFullDiskAccessStatus(std::optional<PermissionStatus> value);
    bool isFullDiskAccessBannerDismissed() const { return isFullDiskAccessBannerDismissed_; }
    void setIsFullDiskAccessBannerDismissed(bool value);
    bool showFullDiskAccessSheet() const { return showFullDiskAccessSheet_; }
    void setShowFullDiskAccessSheet(bool value);
    bool hasCompletedScan() const { return hasCompletedScan_; }
    void setHasCompletedScan(bool value);

    // --- derived values ------------------------------------------------------------

    ScanPhase scanPhase() const;
    // What the storage card's scan button scans again: the map on screen
    // when it is of a folder that was scanned (Home, or one the person
    // chose), which a scan of the whole computer in its place would take
    // far longer to read and write a far larger map for; else This
    // Computer.
    ScanTarget storageCardScanTarget() const;
    // The phase the card's button shows for that target: the running scan,
    // else the target's own last scan (its date), else the session's.
    ScanPhase storageCardScanPhase() const;
    // Scans the card's target (This Computer as scanThisMac does).
    void scanStorageCardTarget();
    bool hasCompleteMap() const;
    std::optional<ScanCoverage> displayedCoverage() const;
    // The displayed map's folders skipped for lack of permission (refused
    // by their permissions or by the system, or left out by a privacy rule),
    // as the map holds them now: the count the banner, the status bar, the
    // folders' sheet and the Permissions tab all show. 0 without a complete
    // map.
    std::int64_t fullDiskAccessSkippedCount() const;
    static bool isPermissionSkip(PermissionDenialReason reason);
    struct UnreadableFolder {
        std::string path;                  // raw bytes
        std::optional<std::string> owner;  // the user name, else "user <uid>"; none when it can't be examined
        bool isYours = false;              // owned by the account Brackwyn runs as
        std::int64_t knownBytes = 0;       // what the map holds of it
        friend bool operator==(const UnreadableFolder&, const UnreadableFolder&) = default;
    };
    // The displayed map's folders skipped for lack of permission, the
    // person's own first, then the largest the map knows of (then by
    // path), at most `limit` (all with a negative one), each with its
    // owner; read off the main thread.
    platform::Task<std::vector<UnreadableFolder>> unreadableFolders(std::int64_t limit);
    std::optional<PermissionDenialReason> primarySkipReason() const;
    // The status bar's count of unreadable folders: of a complete map the
    // count above; while a first scan of the target runs, the folders it
    // could not read so far. Nothing below 1.
    std::optional<std::int64_t> displayedUnreadableCount() const;
    std::optional<std::int64_t> datalessCount() const;
    std::optional<Volume> currentVolume() const;
    // The disk holding the folder on screen: volumeHolding(currentPath).
    std::optional<Volume> openFolderVolume() const;
    // The disk holding `path`: the volume whose mount point, or a further
    // mount of one of its folders (a bind mount), holds it most closely;
    // of a volume summed over several disks, the one disk's own figures
    // and name. The selected volume when none holds it.
    std::optional<Volume> volumeHolding(const std::string& path) const;
    bool isScanning() const;
    bool isScanningDisplayedTarget() const;
    ScanProgress scanProgress() const;
    bool hasFullDiskAccess() const;
    // Re-reads the Full Disk Access status in the background.
    void refreshFullDiskAccessStatus();

    // --- construction and start-up ---------------------------------------------------

    // Refreshes the volume list unless the last refresh is younger than the
    // interval; zero forces one.
    void refreshStorage(std::chrono::milliseconds minimumInterval);
    // The bytes per kind under `root`, computed in the background: every
    // file of the displayed map below the root's path, from the scan tree
    // itself (the projection folds small items away and stops at a depth,
    // so its leaves would leave most files out); the projection's own
    // leaves only where the map holds no such folder.
    // Again for the same folder of the same map (the map changed under
    // it), the breakdown waits as RefreshPace says, unless the person's own
    // removal asked for it at once.
    void computeKindBreakdown(DiskNode root);
    // Called by the session after every finished scan.
    void handleScanFinished(const ScanSummary& summary);
    // The initial disk root: "/" named after the root volume.
    static DiskNode initialDiskRoot(Date now);
    // The chart mode a stored "defaultVisualizationMode" names; treemap for
    // anything else.
    static VisualizationMode visualizationModeFromDefaults(const platform::UserDefaults& defaults);

    // --- scan data changes and home state ----------------------------------------------

    void handleDataChange(const ScanTarget& target, TargetDataChange change);
    // The selected item as the shown map holds it now: its new figures
    // after a change the map took in, or no selection once it is gone.
    void followSelection(const ScanTarget& target);
    void settleSelection(const std::string& path, const std::optional<DiskNode>& now, bool gone);
    // Looks `path` up in the target's map on the pool and hands `settle` the
    // map's node there now (nothing when gone from the map) and whether the
    // item is gone from disk too; nothing happens when the map does not
    // reach the path.
    using Settle = void (ExplorerViewModel::*)(const std::string& path, const std::optional<DiskNode>& now, bool gone);
    void followInMap(const ScanTarget& target, std::string path, Settle settle);
    // A selected tile of the map (hidden space, folded small items) as the
    // map's new projection draws it: its own size, count and dates.
    void followSyntheticSelection();
    // The item Quick Look shows as the target's map holds it now: its new
    // figures, or Quick Look closed once the item is gone.
    void followQuickLook(const ScanTarget& target);
    void settleQuickLook(const std::string& path, const std::optional<DiskNode>& now, bool gone);
    std::string displayedRootPath() const;
    DiskNode placeholderFolderNode(std::string_view path) const;
    DiskNode currentFolderNode() const;
    bool needsScanForDisplayedTarget() const;
    bool isRestoringSavedMap() const;
    std::string homeTitle() const;
    std::optional<std::string> homeMessage() const;
    std::string homeButtonTitle() const;

    // --- navigation and folder loading ---------------------------------------------------

    void navigate(std::string_view path);
    void goBack();
    void goForward();
    void goTo(const NavigationLocation& location);
    void pushHistory(const NavigationLocation& location);
    void resetHistory(std::vector<NavigationLocation> entries);
    void selectTarget(const ScanTarget& target, std::string_view path);
    void loadFolder();
    std::optional<ScanTarget> targetForPath(std::string_view path, bool includeScanning) const;
    bool isFolderLoaded(std::string_view path) const;
    void startSlowLoadTimer();
    bool applyFolderSnapshot(std::optional<FolderSnapshot> result, const ScanTarget& target, const std::string& path);
    // Whether `next`, a newer projection of the folder `shown` holds, draws
    // the same: every field but the request's sequence number equal, the
    // tiles Brackwyn makes up (hidden space, folded small items) apart from
    // the moment they were made. A change of the map elsewhere projects
    // the folder again the same.
    static bool showsSameFolder(const FolderSnapshot& shown, const FolderSnapshot& next);
    void handleMissingFolder(const ScanTarget& target, const std::string& path);
    // The parent of `path` kept inside `root`; none at the root.
    static std::optional<std::string> parentWithinRoot(std::string_view path, std::string_view root);
    // Whether a map state holds `path` (its complete map, or with
    // `includeScanning` its growing one).
    // A map of a folder mounted again elsewhere holds an empty mount point
    // there: it covers nothing at or below it.
    static bool covers(const TargetState& state, std::string_view path, bool includeScanning);
    // Whether `store`'s map reaches `path` without passing an unread mount.
    static bool readsThrough(const ScanStore& store, std::string_view path);
    // The real home folder, normalised.
    std::string homePath() const;

    // --- scan actions, folder refresh and synthetic details --------------------------------

    void scanThisMac();
    void startThisMacScan();
    void scan(const ScanTarget& target);
    void scanFolder(const std::string& path);
    void chooseFolderToScan();
    void handleFolderPanelResult(bool accepted, std::optional<std::string> path);
    void openLocation(const ScanLocation& location);
    bool isRestoringThisMacMap() const;
    void requestFolderRefresh(const DiskNode& node);
    void refreshFolder(const std::string& path);
    void dismissRescanNotice();
    void cancelScan();
    bool isIdle() const;
    bool openSyntheticDetail(const DiskNode& node);
    platform::Task<std::optional<FoldedItems>> foldedItems(const DiskNode& node);
    platform::Task<HiddenSpaceDetail> hiddenSpaceDetails(const DiskNode& node);
    // Off the main thread: the probes, the store's unreadable folders and
    // the breakdown assembled into the sheet's record.
    // `reservedBytes` is the volume's reserve for the administrator;
    // `findings` empty: the system's probes.
    static HiddenSpaceDetail buildHiddenSpaceDetail(
        const std::shared_ptr<ScanStore>& store, const HiddenSpaceBreakdown& breakdown,
        const std::function<std::vector<HiddenSpaceProbe::SystemVolume>()>& systemVolumes,
        const std::function<std::optional<std::int64_t>()>& localSnapshotCount, std::int64_t reservedBytes = 0,
        const std::function<HiddenSpaceProbe::Findings(const std::string& root)>& findings = {});
    // The system's probes under `root`: the reserve is left 0.
    static HiddenSpaceProbe::Findings probeHiddenSpace(const std::string& root);

    // --- entry actions and presentation ----------------------------------------------------

    void open(const DiskNode& node);
    void quickLook(const DiskNode& node);
    void showInfo(const DiskNode& node);
    void askAdvisor(const DiskNode& node);
    void showApplications();
    // Back from the Applications screen to the map where it was.
    void showMap();
    void openHome();
    std::vector<DiskNode> breadcrumbNodes() const;
    bool canGoToEnclosingFolder() const;
    void goToEnclosingFolder();
    bool canGoBack() const;
    bool canGoForward() const;
    bool showsFullDiskAccessBanner() const;
    void dismissFullDiskAccessBanner();

    // --- filters, highlights and the review (their bodies come later) ---------------------

    // `followsMap`: a run for the map's new state, not for the person's new
    // options; the old results stay on screen without a busy state until
    // it starts.
    void refreshFilter(std::chrono::milliseconds delay, bool followsMap = false);
    // The filter's results follow an outside change of the shown map as
    // RefreshPace says; a run already due no later, or under way, stays.
    void followMapInFilter();
    void refreshHighlights();
    void scheduleHighlightRefresh(std::chrono::milliseconds delay);
    void recomputeHighlightSelection();
    void loadLocalSnapshots();
    void closeStageReview();

    // Filters, search and lenses (ExplorerFilters.cpp).
    // Gigabytes of 1,000,000,000 bytes as a byte count: NaN and sizes below
    // 0 give 0, sizes the count cannot hold the largest count.
    static std::int64_t minimumSizeBytes(double gigabytes);
    TreeQueryOptions filterOptions() const;
    // A lens, a minimum, a switch or visible search text is on.
    bool isFilterConditionOn() const;
    bool isFilterActive() const;
    // The held result while it answers the live options, folder and target;
    // null otherwise.
    const TreeFilterQuery::Result* currentFilterResult() const;
    DiskNode canvasRoot() const;
    bool showsNoMatchingItems() const;
    bool isAwaitingFilterResult() const;
    std::string emptyResultDescription() const;
    // The query off the main thread: the report's path sets (built on the
    // first run over a report), the store's shared copy of the tree,
    // TreeQuery::run.
    static TreeFilterQuery::Result runFilterQuery(const ScanStore& store, const std::string& scopePath,
                                                  const TreeQueryOptions& options, const ReportPathSets* pathSets,
                                                  Date now, std::stop_token stop);

    // Highlights (ExplorerHighlights.cpp).
    void toggleHighlightFilter(DevBloatFilter filter);
    void highlightOnly(DevBloatFilter filter);
    void setAllHighlights(bool on);
    void toggleHighlightedKind(FileKind kind);
    std::vector<DiskNode> preselectableCandidateNodes() const;
    // Why this person's removal would not take an item (nothing: it would).
    using RemovalRefusal = std::function<std::optional<std::string>(const DiskNode&)>;
    // The review part counts only what `refusal` lets go, as the review
    // preselects it; every review match without one. With the report's
    // map (`tree` at `rootPath`), the reclaimable part is what removing
    // those items frees, hard links outside kept (as Free Up counts it).
    static HighlightSelection computeHighlightSelection(const HighlightReport& report,
                                                        const std::set<DevBloatFilter>& filters,
                                                        std::stop_token stop, const RemovalRefusal& refusal = {},
                                                        const ScanTree* tree = nullptr, std::string_view rootPath = {});
    // The bytes and count of the review matches not inside another review
    // match or a reclaimable node and not refused by `refusal`; 0 and 0
    // when stopped.
    static std::pair<std::int64_t, std::int64_t> reviewTotals(const HighlightReport& report,
                                                              const std::set<DevBloatFilter>& filters,
                                                              const std::vector<const DiskNode*>& reclaimable,
                                                              std::stop_token stop,
                                                              const RemovalRefusal& refusal = {});
    // Whether the current report was built from this very store object.
    bool highlightSourceNames(const std::shared_ptr<ScanStore>& store) const;
    HighlightProjectionKey highlightProjectionKey(const DiskNode& root) const;
    // Null when nothing is switched on or the memo is for another key.
    const std::set<std::string>* cachedHighlightIDs(const HighlightProjectionKey& key) const;
    // Resolves the ids off the main thread and memoises them while the key
    // still holds; `stop` is the canvas's task for that key.
    void resolveHighlightProjection(const DiskNode& root, const HighlightProjectionKey& key,
                                    std::stop_token stop = {});
    static std::set<std::string> resolveVisibleHighlightIDs(const DiskNode& root, const HighlightReport& report,
                                                            const std::set<DevBloatFilter>& filters,
                                                            const std::set<FileKind>& kinds, bool includeAncestors,
                                                            std::stop_token stop, Signposter& signposter);
    Signposter& signposter() const;

    // The cleanup review (ExplorerReview.cpp).
    void requestStageReview(const std::set<DevBloatFilter>& filters);
    void prepareFreeUpSpace();
    void minimizeStageReview();
    void restoreMinimizedReview();
    bool isMinimizedReviewPreparing(const std::optional<std::set<DevBloatFilter>>& filters) const;
    bool isMinimizedReviewReady(const std::optional<std::set<DevBloatFilter>>& filters) const;
    bool canRestoreMinimizedReview() const;
    const std::optional<QUuid>& stageReviewTaskID() const { return stageReviewTaskID_; }
    const std::optional<QUuid>& freeUpPreparationID() const { return freeUpPreparationID_; }
    const std::optional<std::set<DevBloatFilter>>& activeStageReviewFilters() const
    {
        return activeStageReviewFilters_;
    }

    // --- bookkeeping the later work reads and writes ----------------------------------------

    const std::optional<TaskHandle>& slowLoadTask() const { return slowLoadTask_; }
    const std::optional<TaskHandle>& storageRefreshTask() const { return storageRefreshTask_; }
    const std::optional<TaskHandle>& stageReviewTask() const { return stageReviewTask_; }
    const std::optional<StageReviewCache>& stageReviewCache() const { return stageReviewCache_; }
    std::optional<platform::Clock::Monotonic> lastStorageRefresh() const { return lastStorageRefresh_; }
    platform::Scheduler& scheduler() const { return scheduler_; }

signals:
    void volumesChanged();
    void currentVolumeIdChanged();
    void diskRootChanged();
    void kindBreakdownChanged();
    void selectedNodeChanged();
    void destinationChanged();
    void visualizationModeChanged();
    void isSidebarVisibleChanged();
    void isInspectorVisibleChanged();
    void inspectorTabChanged();
    void isCollectorVisibleChanged();
    void isQuickLookPresentedChanged();
    void quickLookNodeChanged();
    void syntheticDetailChanged();
    void isFinderPresentedChanged();
    void isFilterPopoverPresentedChanged();
    void isTrashSheetPresentedChanged();
    void rescanNoticeChanged();
    void settingsResetNoticeChanged();
    void scanErrorMessageChanged();
    void displayedTargetChanged();
    void activeLocationChanged();
    void requiresThisMacScanForHomeChanged();
    void currentPathChanged();
    void loadStateChanged();
    void snapshotChanged();
    void historyChanged();
    void historyIndexChanged();
    void activeLensChanged();
    void localSnapshotsChanged();
    void snapshotLensStateChanged();
    void searchQueryChanged();
    void filterMinimumSizeGBChanged();
    void filterDormantOnlyChanged();
    void filterSafeOnlyChanged();
    void filterResultChanged();
    void isFilteringChanged();
    void devBloatFiltersChanged();
    void highlightedKindsChanged();
    void highlightReportChanged();
    void freeUpBytesChanged();
    void highlightSelectionChanged();
    void highlightSelectionRevisionChanged();
    void highlightReportRevisionChanged();
    void resolvedHighlightProjectionChanged();
    void isComputingHighlightsChanged();
    void pendingStageReviewChanged();
    void pendingStageReviewFeedChanged();
    void isStageReviewPresentedChanged();
    void isStageReviewMinimizedChanged();
    void isPreparingFreeUpSpaceChanged();
    void pendingFreeUpChanged();
    void fullDiskAccessStatusChanged();
    void isFullDiskAccessBannerDismissedChanged();
    void showFullDiskAccessSheetChanged();
    void hasCompletedScanChanged();
    // The scan session's figures the sidebar and the highlights show,
    // passed on so that views observe this model only.
    void scanSummaryChanged();
    void scanStatesChanged();
    void runningTargetsChanged();
    // The launch road moved on (a saved map opened, or the road ended
    // without one): what the canvas shows for a restore may have changed.
    void launchStateChanged();

private:
    // Start-up.
    void loadInitialData();
    void observeVolumeUpdates();
    void stopVolumeUpdates();
    void applyVolumeUpdate(std::vector<Volume> list);
    // Handlers.
    void runReportHandler();
    // Work.
    TaskHandle startTask(std::optional<TaskHandle>& slot);
    void cancelTask(std::optional<TaskHandle>& slot);
    // Runs `work` on the pool and `done` with its result on the main thread
    // unless the model is gone.
    template <class Result, class Work, class Done>
    void runInBackground(Work work, Done done);
    void traceDeferred(std::string_view operation, std::chrono::milliseconds delay = {}) const;
    // The review's steps and the free-up preparation.
    struct FreeUpPlan;
    void startStageReviewBuild(QUuid reviewID, const std::set<DevBloatFilter>& filters,
                               const std::shared_ptr<StageReviewFeed>& feed);
    void publishStageReviewBatch(StageReviewFeed::Page page, const StageReviewPageSummary& summary, QUuid buildID,
                                 QUuid reviewID, StageReviewFeed& feed);
    void completeStageReviewBuild(StageReviewFeed& feed, const std::set<DevBloatFilter>& filters,
                                  std::uint64_t revision);
    void continueFreeUpPreparation(const TaskHandle& handle, std::shared_ptr<FreeUpPlan> plan);
    void finishFreeUpPreparation(QUuid id, std::optional<StageReview> review);
    // Lowers the calling worker's priority (background "utility" work) for
    // its scope.
    class LowPriorityScope {
    public:
        LowPriorityScope();
        ~LowPriorityScope();
        LowPriorityScope(const LowPriorityScope&) = delete;
        LowPriorityScope& operator=(const LowPriorityScope&) = delete;

    private:
        int previous_ = 7;  // QThread::InheritPriority
    };
    ProjectionBudget projectionBudget() const;
    Date now() const;
    // The processor time of the calling thread, as the environment says.
    std::function<std::chrono::nanoseconds()> processorTime() const;

    // Declared first: the rest may use them until they are destroyed.
    std::unique_ptr<platform::QtScheduler> ownScheduler_;
    platform::Scheduler& scheduler_;
    QThreadPool* pool_;
    Environment environment_;

    // Collaborators.
    std::shared_ptr<VolumeProviding> volumeService_;
    std::shared_ptr<LocalSnapshotsServicing> snapshotsService_;
    PermissionsService permissions_;
    platform::UserDefaults& defaults_;
    std::unique_ptr<ScanSession> ownSession_;
    ScanSession* session_ = nullptr;
    std::unique_ptr<LaunchCoordinator> launchCoordinator_;
    FolderPanel folderPanel_;

    // Volumes and disk root.
    std::vector<Volume> volumes_;
    std::string currentVolumeId_ = "mac";
    DiskNode diskRoot_;
    KindBreakdown kindBreakdown_;
    // Mend: only the newest breakdown applies; an older, slower one is
    // dropped when it ends.
    std::uint64_t kindBreakdownGeneration_ = 0;
    // The folder and map of the last breakdown read from a map, the pace of
    // those breakdowns, the one waiting for its turn, and whether the next
    // one is due at once.
    struct KindBreakdownSource {
        std::weak_ptr<ScanStore> store;
        std::string path;
    };
    std::optional<KindBreakdownSource> kindBreakdownSource_;
    // The shown folder's totals as the last breakdown left them, which the
    // next one follows to the map as it is then.
    struct KeptKinds {
        std::weak_ptr<ScanStore> store;
        std::uint64_t numbering = 0;
        std::string path;
        std::shared_ptr<KindIndexer::KeptTotals> totals;
    };
    std::optional<KeptKinds> keptKinds_;
    RefreshPace kindBreakdownPace_;
    std::optional<TaskHandle> kindBreakdownDelayTask_;
    bool kindBreakdownAtOnce_ = false;
    void startKindBreakdown(DiskNode root, std::shared_ptr<ScanStore> store);

    // Selection and presentation.
    std::optional<DiskNode> selectedNode_;
    SidebarDestination destination_ = SidebarDestination::disk;
    VisualizationMode visualizationMode_ = VisualizationMode::treemap;
    bool isSidebarVisible_ = true;
    bool isInspectorVisible_ = false;
    InspectorTab inspectorTab_ = InspectorTab::info;
    bool isCollectorVisible_ = false;
    bool isQuickLookPresented_ = false;
    std::optional<DiskNode> quickLookNode_;
    std::optional<SyntheticDetail> syntheticDetail_;
    bool isFinderPresented_ = false;
    bool isFilterPopoverPresented_ = false;
    bool isTrashSheetPresented_ = false;
    std::optional<std::string> rescanNotice_;
    std::optional<std::string> settingsResetNotice_;
    std::optional<std::string> scanErrorMessage_;

    // Canvas and navigation.
    ScanTarget displayedTarget_ = ScanTarget::thisMac();
    ScanLocation activeLocation_ = ScanLocation::thisMac();
    bool requiresThisMacScanForHome_ = false;
    std::string currentPath_ = "/";
    FolderLoadState loadState_ = FolderLoadState::idle;
    std::optional<FolderSnapshot> snapshot_;
    std::vector<NavigationLocation> history_{NavigationLocation(ScanTarget::thisMac(), "/")};
    std::int64_t historyIndex_ = 0;

    // Filters and lenses.
    SmartLens activeLens_ = SmartLens::all;
    std::vector<DiskNode> localSnapshots_;
    SnapshotListing snapshotListingFacts_;
    SnapshotLensState snapshotLensState_ = SnapshotLensState::idle;
    std::string searchQuery_;
    double filterMinimumSizeGB_ = 0;
    bool filterDormantOnly_ = false;
    bool filterSafeOnly_ = false;
    std::optional<FilterResult> filterResult_;
    bool isFiltering_ = false;

    // Highlights.
    std::set<DevBloatFilter> devBloatFilters_;
    std::set<FileKind> highlightedKinds_;
    std::shared_ptr<const HighlightReport> highlightReport_ = std::make_shared<const HighlightReport>();
    // The Free Up figure of `highlightReport_` over the map as it is now,
    // and the task counting it.
    void examineFreeUpLinks();
    std::optional<std::int64_t> freeUpBytes_;
    FreedSpace::Kept freeUpKept_;
    std::optional<TaskHandle> freeUpLinksTask_;
    // The filter's path sets of highlightReport_, made on the first filter
    // run that needs them and dropped with the report.
    std::shared_ptr<const ReportPathSets> reportPathSets_;
    HighlightSelection highlightSelection_;
    std::uint64_t highlightSelectionRevision_ = 0;
    std::uint64_t highlightReportRevision_ = 0;
    std::optional<ResolvedHighlightProjection> resolvedHighlightProjection_;
    bool isComputingHighlights_ = false;

    // Review.
    std::optional<StageReview> pendingStageReview_;
    std::shared_ptr<StageReviewFeed> pendingStageReviewFeed_;
    bool isStageReviewPresented_ = false;
    bool isStageReviewMinimized_ = false;
    bool isPreparingFreeUpSpace_ = false;
    std::optional<FreeUpRequest> pendingFreeUp_;

    // Permissions and first run.
    std::optional<PermissionStatus> fullDiskAccessStatus_;
    // The derived status last announced, so a change of the displayed map
    // announces a change of it only once.
    std::optional<PermissionStatus> announcedFullDiskAccess_;
    void announceFullDiskAccessStatus();
    bool isFullDiskAccessBannerDismissed_ = false;
    bool showFullDiskAccessSheet_ = false;
    bool hasCompletedScan_ = false;

    // Tasks and bookkeeping.
    std::optional<TaskHandle> initialDataTask_;
    std::optional<TaskHandle> volumeUpdatesTask_;
    std::jthread volumeReader_;
    std::optional<TaskHandle> snapshotsTask_;
    std::optional<TaskHandle> storageRefreshTask_;
    std::optional<TaskHandle> slowLoadTask_;
    std::optional<TaskHandle> filterTask_;
    // When the run of filterTask_ is due (or began), on the scheduler's
    // clock, and the pace of the runs that follow the map.
    platform::Clock::BootTime filterRunDue_{};
    RefreshPace filterPace_;
    std::optional<TaskHandle> highlightTask_;
    std::optional<QUuid> highlightTaskID_;
    std::optional<ScanTarget> highlightTaskTarget_;
    bool highlightsNeedAnotherPass_ = false;
    std::optional<TaskHandle> highlightRefreshDebounceTask_;
    std::optional<QUuid> highlightRefreshDebounceID_;
    // When the pending delayed refresh runs, on the scheduler's clock.
    platform::Clock::BootTime highlightRefreshDue_{};
    RefreshPace highlightPace_;
    struct HighlightSource {
        // Held weakly, so the report never keeps an old map alive.
        std::weak_ptr<ScanStore> store;
        std::uint64_t version = 0;
        ScanTarget target;
    };
    std::optional<HighlightSource> highlightSource_;
    // The report of the shown map as the last pass left it, which the next
    // pass follows to the map as it is then, in proportion to what changed.
    // A pass over the whole map comes after a scan or a restored map (a new
    // store), a new numbering, and a day after the last one (the age rules
    // read the clock).
    struct KeptHighlights {
        std::weak_ptr<ScanStore> store;
        std::uint64_t numbering = 0;
        std::shared_ptr<KeptHighlightReport> report;
        platform::Clock::WallTime wholeAt{};
    };
    std::optional<KeptHighlights> keptHighlights_;
    // The pass after the running one follows the person's removal at once.
    bool highlightsFollowAtOnce_ = false;
    void followRemovalInHighlights(const ScanTarget& target);
    std::optional<TaskHandle> highlightSelectionTask_;
    std::optional<TaskHandle> stageReviewTask_;
    std::optional<QUuid> stageReviewTaskID_;
    std::optional<StageReviewCache> stageReviewCache_;
    std::optional<QUuid> activeStageReviewID_;
    std::optional<std::set<DevBloatFilter>> activeStageReviewFilters_;
    std::optional<TaskHandle> freeUpPreparationTask_;
    std::optional<QUuid> freeUpPreparationID_;
    std::optional<platform::Clock::Monotonic> lastStorageRefresh_;
    // Stops, as the model ends, work that waits for the main thread.
    struct Lifetime {
        std::stop_source source;
        ~Lifetime() { source.request_stop(); }
    } lifetime_;
};

template <class Result, class Work, class Done>
void ExplorerViewModel::runInBackground(Work work, Done done)
{
    QPointer<ExplorerViewModel> guard(this);
    pool_->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        platform::postToObject(guard, [result = std::move(result), done = std::move(done)](
                                          ExplorerViewModel& model) mutable { done(model, std::move(result)); });
    });
}

}  // namespace brackwyn
