// The model's state: setters with their notification rule and change
// handlers, the derived values read on every redraw, and the handles of its
// background work.

#include "explorer/ExplorerViewModel.h"

#include "platform/PathText.h"

#include "platform/Observable.h"
#include "platform/System.h"
#include "scan/engine/ScanCoverage.h"
#include "scan/tree/DirectoryListing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>

namespace brackwyn {

namespace {

// Stores `value` and emits `signal` only when it differs; true when it did.
template <class Model, class T, class U>
bool assign(Model* model, T& field, U&& value, void (Model::*signal)())
{
    // The field holds the new value before the signal goes out, so a slot that reads the getter
    // sees it. Setters with a change handler return on false, which keeps an equal value from
    // starting filter or selection work.
    if (!platform::assignIfChanged(field, std::forward<U>(value))) return false;
    emit(model->*signal)();
    return true;
}

}  // namespace

// --- work -----------------------------------------------------------------------

ExplorerViewModel::TaskHandle ExplorerViewModel::startTask(std::optional<TaskHandle>& slot)
{
    // The older work is cancelled before the slot gets a handle with a fresh flag. The returned
    // copy shares that flag and the stop state with the slot, so a later cancelTask reaches work
    // that captured the copy. The timer is a plain value: cancelTask can drop it only if it was
    // stored in the slot itself.
    cancelTask(slot);
    slot.emplace();
    return *slot;
}

void ExplorerViewModel::cancelTask(std::optional<TaskHandle>& slot)
{
    if (!slot) return;
    *slot->cancelled = true;
    slot->stop.request_stop();
    if (slot->timer) scheduler_.cancel(*slot->timer);
    // An empty slot is how other code tells that no work is live, as setDisplayedTarget does with
    // stageReviewTask_. Copies of the handle keep the cancelled flag readable after the slot is
    // emptied.
    slot.reset();
}

void ExplorerViewModel::traceDeferred(std::string_view operation, std::chrono::milliseconds delay) const
{
    if (environment_.traceDeferred) environment_.traceDeferred(operation, delay);
}

std::function<std::chrono::nanoseconds()> ExplorerViewModel::processorTime() const
{
    if (environment_.processorTime) return environment_.processorTime;
    return &RefreshPace::threadCpuTime;
}

Date ExplorerViewModel::now() const
{
    // The time comes from the scheduler's clock rather than straight from the system, so dates and
    // delays follow the same injected clock.
    return scheduler_.clock().now();
}

// --- volumes and disk root --------------------------------------------------------

void ExplorerViewModel::setVolumes(std::vector<Volume> value)
{
    assign(this, volumes_, std::move(value), &ExplorerViewModel::volumesChanged);
}

void ExplorerViewModel::setCurrentVolumeId(std::string value)
{
    assign(this, currentVolumeId_, std::move(value), &ExplorerViewModel::currentVolumeIdChanged);
}

void ExplorerViewModel::setDiskRoot(DiskNode value)
{
    assign(this, diskRoot_, std::move(value), &ExplorerViewModel::diskRootChanged);
    // Every assignment, equal or not, starts a breakdown of the new tree.
    computeKindBreakdown(diskRoot_);
}

void ExplorerViewModel::modifyDiskRoot(const std::function<void(DiskNode&)>& change)
{
    change(diskRoot_);
    emit diskRootChanged();
    // The call comes after the change, so the breakdown gets the tree as it now stands. No old
    // copy exists to compare with, so it starts even when the change left the tree as it was.
    computeKindBreakdown(diskRoot_);
}

void ExplorerViewModel::setKindBreakdown(KindBreakdown value)
{
    // Nothing here tests whether the breakdown is still the newest. The caller has to settle that
    // with kindBreakdownGeneration_ first, or a slow older count would replace a newer one.
    assign(this, kindBreakdown_, std::move(value), &ExplorerViewModel::kindBreakdownChanged);
}

// --- selection and presentation -----------------------------------------------------

void ExplorerViewModel::setSelectedNode(std::optional<DiskNode> value)
{
    assign(this, selectedNode_, std::move(value), &ExplorerViewModel::selectedNodeChanged);
}

void ExplorerViewModel::setDestination(SidebarDestination value)
{
    assign(this, destination_, value, &ExplorerViewModel::destinationChanged);
}

void ExplorerViewModel::setVisualizationMode(VisualizationMode value)
{
    assign(this, visualizationMode_, value, &ExplorerViewModel::visualizationModeChanged);
}

void ExplorerViewModel::setIsSidebarVisible(bool value)
{
    assign(this, isSidebarVisible_, value, &ExplorerViewModel::isSidebarVisibleChanged);
}

void ExplorerViewModel::setIsInspectorVisible(bool value)
{
    assign(this, isInspectorVisible_, value, &ExplorerViewModel::isInspectorVisibleChanged);
}

void ExplorerViewModel::setInspectorTab(InspectorTab value)
{
    assign(this, inspectorTab_, value, &ExplorerViewModel::inspectorTabChanged);
}

void ExplorerViewModel::setIsCollectorVisible(bool value)
{
    assign(this, isCollectorVisible_, value, &ExplorerViewModel::isCollectorVisibleChanged);
}

void ExplorerViewModel::setIsQuickLookPresented(bool value)
{
    assign(this, isQuickLookPresented_, value, &ExplorerViewModel::isQuickLookPresentedChanged);
}

void ExplorerViewModel::setQuickLookNode(std::optional<DiskNode> value)
{
    // The node and isQuickLookPresented_ are independent: setting one neither opens, closes nor
    // clears the other, so a caller that ends a preview has to deal with both.
    assign(this, quickLookNode_, std::move(value), &ExplorerViewModel::quickLookNodeChanged);
}

void ExplorerViewModel::setSyntheticDetail(std::optional<SyntheticDetail> value)
{
    assign(this, syntheticDetail_, std::move(value), &ExplorerViewModel::syntheticDetailChanged);
}

void ExplorerViewModel::setIsFinderPresented(bool value)
{
    assign(this, isFinderPresented_, value, &ExplorerViewModel::isFinderPresentedChanged);
}

void ExplorerViewModel::setIsFilterPopoverPresented(bool value)
{
    assign(this, isFilterPopoverPresented_, value, &ExplorerViewModel::isFilterPopoverPresentedChanged);
}

void ExplorerViewModel::setIsTrashSheetPresented(bool value)
{
    assign(this, isTrashSheetPresented_, value, &ExplorerViewModel::isTrashSheetPresentedChanged);
}

void ExplorerViewModel::setRescanNotice(std::optional<std::string> value)
{
    assign(this, rescanNotice_, std::move(value), &ExplorerViewModel::rescanNoticeChanged);
}

void ExplorerViewModel::setSettingsResetNotice(std::optional<std::string> value)
{
    assign(this, settingsResetNotice_, std::move(value), &ExplorerViewModel::settingsResetNoticeChanged);
}

void ExplorerViewModel::setScanErrorMessage(std::optional<std::string> value)
{
    assign(this, scanErrorMessage_, std::move(value), &ExplorerViewModel::scanErrorMessageChanged);
}

// --- canvas and navigation ------------------------------------------------------------

void ExplorerViewModel::setDisplayedTarget(ScanTarget value)
{
    if (!assign(this, displayedTarget_, std::move(value), &ExplorerViewModel::displayedTargetChanged)) return;
    // Only a review that has a task in its slot is closed. With an empty slot, a pending review is
    // left as it is when the target changes.
    if (stageReviewTask_) closeStageReview();
    // The target is part of FilterKey, so a result held for the former map no longer answers. The
    // delay is 0 because a change of map is a single step, unlike typing.
    refreshFilter(std::chrono::milliseconds(0));
}

void ExplorerViewModel::setActiveLocation(ScanLocation value)
{
    assign(this, activeLocation_, std::move(value), &ExplorerViewModel::activeLocationChanged);
}

void ExplorerViewModel::setRequiresThisMacScanForHome(bool value)
{
    assign(this, requiresThisMacScanForHome_, value, &ExplorerViewModel::requiresThisMacScanForHomeChanged);
}

void ExplorerViewModel::setCurrentPath(std::string value)
{
    // Returning on an equal path means that opening the folder already on screen neither lists the
    // snapshots again nor reruns the filter. Choosing the snapshots lens again does reload the
    // listing, through setActiveLens.
    if (!assign(this, currentPath_, std::move(value), &ExplorerViewModel::currentPathChanged)) return;
    // The snapshots lens lists the disk of the folder on screen: another
    // folder (back, forward, another map) is listed anew, and until then the
    // lens shows its progress, never the last disk's snapshots.
    if (activeLens_ == SmartLens::snapshots) loadLocalSnapshots();
    refreshFilter(std::chrono::milliseconds(0));
}

void ExplorerViewModel::setLoadState(FolderLoadState value)
{
    assign(this, loadState_, value, &ExplorerViewModel::loadStateChanged);
}

void ExplorerViewModel::setSnapshot(std::optional<FolderSnapshot> value)
{
    assign(this, snapshot_, std::move(value), &ExplorerViewModel::snapshotChanged);
}

void ExplorerViewModel::setHistory(std::vector<NavigationLocation> value)
{
    // The index is stored apart and is not adjusted here or in modifyHistory. A caller that
    // shortens the list must also bring historyIndex_ back into range, and a slot directly
    // connected to historyChanged can still see the old index beside the new list.
    assign(this, history_, std::move(value), &ExplorerViewModel::historyChanged);
}

void ExplorerViewModel::modifyHistory(const std::function<void(std::vector<NavigationLocation>&)>& change)
{
    change(history_);
    emit historyChanged();
}

void ExplorerViewModel::setHistoryIndex(std::int64_t value)
{
    assign(this, historyIndex_, value, &ExplorerViewModel::historyIndexChanged);
}

// --- filters and lenses ----------------------------------------------------------------

void ExplorerViewModel::setActiveLens(SmartLens value)
{
    // The old lens is read before assign overwrites it, because the two handlers follow different
    // rules: the snapshot listing reloads on every assignment, the filter reruns only when the
    // lens differs.
    const SmartLens previous = activeLens_;
    assign(this, activeLens_, value, &ExplorerViewModel::activeLensChanged);
    // The lens handler runs on every assignment: choosing the snapshots lens
    // again reloads the listing.
    if (activeLens_ == SmartLens::snapshots) loadLocalSnapshots();
    if (activeLens_ != previous) refreshFilter(std::chrono::milliseconds(0));
}

void ExplorerViewModel::setLocalSnapshots(std::vector<DiskNode> value)
{
    assign(this, localSnapshots_, std::move(value), &ExplorerViewModel::localSnapshotsChanged);
}

void ExplorerViewModel::setSnapshotLensState(SnapshotLensState value)
{
    assign(this, snapshotLensState_, value, &ExplorerViewModel::snapshotLensStateChanged);
}

void ExplorerViewModel::setSearchQuery(std::string value)
{
    if (!assign(this, searchQuery_, std::move(value), &ExplorerViewModel::searchQueryChanged)) return;
    // A newer start replaces the one still waiting, so three letters typed less than 120 ms apart
    // lead to one query for the whole text instead of three.
    refreshFilter(std::chrono::milliseconds(120));
}

void ExplorerViewModel::setFilterMinimumSizeGB(double value)
{
    if (!assign(this, filterMinimumSizeGB_, value, &ExplorerViewModel::filterMinimumSizeGBChanged)) return;
    // The wait is shorter than for search text but still gathers a quick run of size changes into
    // one query.
    refreshFilter(std::chrono::milliseconds(30));
}

void ExplorerViewModel::setFilterDormantOnly(bool value)
{
    if (!assign(this, filterDormantOnly_, value, &ExplorerViewModel::filterDormantOnlyChanged)) return;
    refreshFilter(std::chrono::milliseconds(0));
}

void ExplorerViewModel::setFilterSafeOnly(bool value)
{
    if (!assign(this, filterSafeOnly_, value, &ExplorerViewModel::filterSafeOnlyChanged)) return;
    refreshFilter(std::chrono::milliseconds(0));
}

void ExplorerViewModel::setFilterResult(std::optional<FilterResult> value)
{
    // The result is stored without a check against the live options. Readers go through
    // currentFilterResult, which compares the key, so a result for older options can stay here
    // without being taken for the current one.
    filterResult_ = std::move(value);
    emit filterResultChanged();
}

void ExplorerViewModel::setIsFiltering(bool value)
{
    assign(this, isFiltering_, value, &ExplorerViewModel::isFilteringChanged);
}

// --- highlights ---------------------------------------------------------------------------

void ExplorerViewModel::setDevBloatFilters(std::set<DevBloatFilter> value)
{
    if (!assign(this, devBloatFilters_, std::move(value), &ExplorerViewModel::devBloatFiltersChanged)) return;
    recomputeHighlightSelection();
}

void ExplorerViewModel::modifyDevBloatFilters(const std::function<void(std::set<DevBloatFilter>&)>& change)
{
    // The change works directly on the stored set, so the copy taken first is what tells whether
    // anything differs afterwards. Switching a filter on and off again within one call still emits
    // the signal but does not recompute the selection.
    const std::set<DevBloatFilter> before = devBloatFilters_;
    change(devBloatFilters_);
    emit devBloatFiltersChanged();
    if (devBloatFilters_ != before) recomputeHighlightSelection();
}

void ExplorerViewModel::setHighlightedKinds(std::set<FileKind> value)
{
    if (!assign(this, highlightedKinds_, std::move(value), &ExplorerViewModel::highlightedKindsChanged)) return;
    recomputeHighlightSelection();
}

void ExplorerViewModel::modifyHighlightedKinds(const std::function<void(std::set<FileKind>&)>& change)
{
    const std::set<FileKind> before = highlightedKinds_;
    change(highlightedKinds_);
    emit highlightedKindsChanged();
    if (highlightedKinds_ != before) recomputeHighlightSelection();
}

void ExplorerViewModel::setHighlightReport(HighlightReport value, std::shared_ptr<const ReportPathSets> pathSets)
{
    // The report is moved into shared ownership, so its matches are not copied, and the other
    // overload does the rest. The signal and the report handler therefore run once whichever
    // overload is called.
    setHighlightReport(std::make_shared<const HighlightReport>(std::move(value)), std::move(pathSets));
}

void ExplorerViewModel::setHighlightReport(std::shared_ptr<const HighlightReport> value,
                                           std::shared_ptr<const ReportPathSets> pathSets)
{
    // The exchange keeps the former report alive until the signal and the handler have run, so a
    // slot that still holds a reference to it does not read freed memory. The new pointer must not
    // be null, since highlightReport() dereferences it.
    std::shared_ptr<const HighlightReport> previous = std::exchange(highlightReport_, std::move(value));
    // The path sets are replaced before anything is announced, so the new report is not paired
    // with the sets of the old one. Without sets from the caller the field becomes empty.
    reportPathSets_ = std::move(pathSets);
    emit highlightReportChanged();
    // The handler raises the report revision after highlightReportChanged has gone out. A slot
    // directly connected to that signal still reads the old revision, so code that depends on the
    // number belongs on highlightReportRevisionChanged.
    runReportHandler();
    // A report holds every match of every category: freeing the old one is
    // left to a worker rather than to the frame that shows the new one
    // (the views have let go of it by now).
    pool_->start([previous = std::move(previous)]() mutable { previous.reset(); });
}

void ExplorerViewModel::runReportHandler()
{
    examineFreeUpLinks();
    // The revision has to rise before the tests below, because cached work is matched by this
    // number. A review cache built at revision 4 is dropped once the count reaches 5.
    ++highlightReportRevision_;
    emit highlightReportRevisionChanged();
    if (stageReviewCache_ && stageReviewCache_->reportRevision != highlightReportRevision_) stageReviewCache_.reset();
    // A review already pending is not closed by a new report. Its feed is marked instead, which
    // leaves the pages built so far in place.
    if (pendingStageReview_ && pendingStageReviewFeed_) pendingStageReviewFeed_->markOutdated();
    // These ids were resolved from the former report, and their key carries its revision, so they
    // could not match again. They are cleared before the selection is recomputed for the new
    // report.
    setResolvedHighlightProjection(std::nullopt);
    recomputeHighlightSelection();
    // Both filters read the report.
    if (filterSafeOnly_ || activeLens_ == SmartLens::developer) refreshFilter(std::chrono::milliseconds(0));
}

void ExplorerViewModel::setHighlightSelection(HighlightSelection value)
{
    highlightSelection_ = std::move(value);
    emit highlightSelectionChanged();
}

void ExplorerViewModel::incrementHighlightSelectionRevision()
{
    // setHighlightSelection does not touch this number. HighlightProjectionKey carries it, so ids
    // resolved for an earlier selection stop matching only once the revision is raised here.
    ++highlightSelectionRevision_;
    emit highlightSelectionRevisionChanged();
}

void ExplorerViewModel::setResolvedHighlightProjection(std::optional<ResolvedHighlightProjection> value)
{
    resolvedHighlightProjection_ = std::move(value);
    emit resolvedHighlightProjectionChanged();
}

void ExplorerViewModel::setIsComputingHighlights(bool value)
{
    assign(this, isComputingHighlights_, value, &ExplorerViewModel::isComputingHighlightsChanged);
}

// --- review -----------------------------------------------------------------------------------

void ExplorerViewModel::setPendingStageReview(std::optional<StageReview> value)
{
    pendingStageReview_ = std::move(value);
    emit pendingStageReviewChanged();
}

void ExplorerViewModel::setPendingStageReviewFeed(std::shared_ptr<StageReviewFeed> value)
{
    // The review and its feed are stored by separate calls with separate signals, so a slot may
    // find one without the other. runReportHandler tests for both before it uses the feed.
    pendingStageReviewFeed_ = std::move(value);
    emit pendingStageReviewFeedChanged();
}

void ExplorerViewModel::setIsStageReviewPresented(bool value)
{
    assign(this, isStageReviewPresented_, value, &ExplorerViewModel::isStageReviewPresentedChanged);
}

void ExplorerViewModel::setIsStageReviewMinimized(bool value)
{
    assign(this, isStageReviewMinimized_, value, &ExplorerViewModel::isStageReviewMinimizedChanged);
}

void ExplorerViewModel::setIsPreparingFreeUpSpace(bool value)
{
    assign(this, isPreparingFreeUpSpace_, value, &ExplorerViewModel::isPreparingFreeUpSpaceChanged);
}

void ExplorerViewModel::setPendingFreeUp(std::optional<FreeUpRequest> value)
{
    pendingFreeUp_ = std::move(value);
    emit pendingFreeUpChanged();
}

// --- permissions and first run -------------------------------------------------------------------

void ExplorerViewModel::setFullDiskAccessStatus(std::optional<PermissionStatus> value)
{
    // The probe's answer is just one input of the status that is announced. With three refused
    // folders in the displayed map, an answer that changes from none to granted leaves the status
    // at denied, and no signal follows.
    fullDiskAccessStatus_ = value;
    announceFullDiskAccessStatus();
}

std::optional<PermissionStatus> ExplorerViewModel::fullDiskAccessStatus() const
{
    if (fullDiskAccessSkippedCount() > 0) return PermissionStatus::denied;
    return fullDiskAccessStatus_;
}

void ExplorerViewModel::announceFullDiskAccessStatus()
{
    // The comparison is with the value last announced, because the derived status can also change
    // through the displayed map without the probe's answer changing. That value is updated before
    // the signal, so a slot that calls back in finds nothing new to announce.
    const std::optional<PermissionStatus> now = fullDiskAccessStatus();
    if (now == announcedFullDiskAccess_) return;
    announcedFullDiskAccess_ = now;
    emit fullDiskAccessStatusChanged();
}

void ExplorerViewModel::setIsFullDiskAccessBannerDismissed(bool value)
{
    assign(this, isFullDiskAccessBannerDismissed_, value, &ExplorerViewModel::isFullDiskAccessBannerDismissedChanged);
}

void ExplorerViewModel::setShowFullDiskAccessSheet(bool value)
{
    assign(this, showFullDiskAccessSheet_, value, &ExplorerViewModel::showFullDiskAccessSheetChanged);
}

void ExplorerViewModel::setHasCompletedScan(bool value)
{
    // This changes the observable flag and writes nothing to the defaults. Storing
    // hasCompletedScanKey for the next start is left to the caller.
    assign(this, hasCompletedScan_, value, &ExplorerViewModel::hasCompletedScanChanged);
}

// --- derived values ---------------------------------------------------------------------------------

ScanPhase ExplorerViewModel::scanPhase() const
{
    const ScanStage& stage = session_->stage();
    // The stage belongs to the session, not to the displayed target. Failure and completion are
    // answered first, and whatever is not a running scan counts as idle, so the progress below is
    // read for a running scan only.
    if (const auto* failed = stage.get<ScanStage::Failed>()) return ScanPhase::failed(failed->message);
    if (const auto* completed = stage.get<ScanStage::Completed>()) return ScanPhase::completed(completed->date);
    if (!stage.is<ScanStage::Scanning>()) return ScanPhase::idle();

    const ScanProgress& p = session_->progressModel().progress();
    double progress = 0;
    // An estimate of 0 is treated like a missing one, so the byte figure takes over until the
    // engine reports something above 0.
    if (p.fractionCompleted && *p.fractionCompleted > 0) {
        progress = *p.fractionCompleted;
    } else {
        // Without the engine's own estimate, the bytes measured against what
        // the volume holds, kept off both ends so the bar never looks done
        // or dead.
        std::int64_t used = 0;
        for (const Volume& volume : volumes_)
            if (volume.id == currentVolumeId_) {
                used = volume.usedCapacity;
                break;
            }
        // With 200 GB used, 50 GB read gives 0.25, 1 GB gives 0.005 and is raised to 0.01, and 250
        // GB gives 1.25 and is cut to 0.99. When the volume is unknown or nothing has been read,
        // progress stays 0 and there is no division by zero.
        if (used >= 1 && p.totalBytes >= 1)
            progress = std::min(std::max(static_cast<double>(p.totalBytes) / static_cast<double>(used), 0.01), 0.99);
    }
    return ScanPhase::scanning(progress, p.currentPath, p.filesCount + p.directoriesCount);
}

bool ExplorerViewModel::hasCompleteMap() const
{
    // A target without a state, or with a map that is still growing in its first scan, has no
    // complete store and gives false.
    const TargetState* state = session_->states().find(displayedTarget_);
    return state && state->completeStore;
}

std::optional<ScanCoverage> ExplorerViewModel::displayedCoverage() const
{
    const TargetState* state = session_->states().find(displayedTarget_);
    // None stands for two cases: no finished summary, or a summary that carries no coverage. In
    // both, unreadableFolders falls back on the marks of the map itself if a complete one exists.
    if (!state || !state->completeSummary) return std::nullopt;
    return state->completeSummary->coverage;
}

std::int64_t ExplorerViewModel::fullDiskAccessSkippedCount() const
{
    const TargetState* state = session_->states().find(displayedTarget_);
    if (!state || !state->completeSummary) return 0;
    // The map's own marks, each refused or not, counted again whenever the
    // map takes in a change and when it is opened from its file: the folders
    // it holds now. The list the scan kept stays as the scan left it.
    if (state->completeStore && state->completeSummary->refusedCount)
        return std::max<std::int64_t>(*state->completeSummary->refusedCount, 0);
    // Without a count from the map, the scan's own list is used, and items skipped for other
    // reasons are left out: ten skipped items of which four were refused give 4.
    const std::optional<ScanCoverage>& coverage = state->completeSummary->coverage;
    if (!coverage) return 0;
    std::int64_t count = 0;
    for (const SkippedItem& item : coverage->skippedItems)
        if (isPermissionSkip(item.reason)) ++count;
    return count;
}

bool ExplorerViewModel::isPermissionSkip(PermissionDenialReason reason)
{
    // The count and the folder list both ask here, so they agree on which reasons are a refusal.
    return isPermissionRefusal(reason);
}

platform::Task<std::vector<ExplorerViewModel::UnreadableFolder>> ExplorerViewModel::unreadableFolders(std::int64_t limit)
{
    platform::Task<std::vector<UnreadableFolder>> result;
    std::vector<std::string> paths;
    if (const std::optional<ScanCoverage> coverage = displayedCoverage())
        for (const SkippedItem& item : coverage->skippedItems)
            if (isPermissionSkip(item.reason)) paths.push_back(item.path);
    // Everything that belongs to the model is read before the work is handed over. The worker
    // captures copies and a shared store but not the model, so it can finish after the display has
    // moved on or the model has gone.
    std::shared_ptr<ScanStore> store = session_->store(displayedTarget_);
    const bool fromMarks = !displayedCoverage() && hasCompleteMap();
    pool_->start([result, paths = std::move(paths), store, limit, fromMarks]() mutable {
        // The largest possible limit is passed on purpose: the sort below must see every folder,
        // or one of the person's own could be missing because others were listed before it.
        if (fromMarks && store) paths = store->unreadableFolders(std::numeric_limits<std::int64_t>::max(), true).paths;
        std::vector<UnreadableFolder> folders;
        folders.reserve(paths.size());
        std::set<std::string> seen;
        // A path listed twice is kept once. Each folder starts without an owner, not the person's
        // own and with 0 bytes, and keeps those values where the map or the disk has no answer.
        for (const std::string& path : paths)
            if (seen.insert(path).second) folders.push_back({path, std::nullopt, false, 0});
        if (store) {
            const std::string root = store->rootPath();
            // All folders are looked up within one visit to the tree. One the tree does not hold
            // keeps 0 bytes, and a negative total is raised to 0.
            store->inspectTree([&](const ScanTree& tree) {
                for (UnreadableFolder& folder : folders)
                    if (const std::optional<NodeID> id = tree.nodeID(folder.path, root))
                        folder.knownBytes = std::max<std::int64_t>(tree.total(*id), 0);
            });
        }
        // The owner as it is now; the folder itself can be examined even
        // when it can't be opened.
        for (UnreadableFolder& folder : folders) {
            // lstat examines the entry itself and does not follow a symbolic link, so the owner
            // shown is that of the listed path. A folder that is gone or out of reach stays in the
            // list without an owner.
            struct stat status {};
            if (::lstat(folder.path.c_str(), &status) != 0) continue;
            folder.owner = platform::userName(status.st_uid).value_or("user " + std::to_string(status.st_uid));
            folder.isYours = status.st_uid == ::getuid();
        }
        // The person's own first: those are the ones they can open.
        std::sort(folders.begin(), folders.end(), [](const UnreadableFolder& a, const UnreadableFolder& b) {
            // A folder of 1 MB owned by the person comes before one of 5 GB owned by someone else.
            // Paths are unique by now, so the last comparison settles every tie and the order is
            // the same on each run.
            if (a.isYours != b.isYours) return a.isYours;
            if (a.knownBytes != b.knownBytes) return a.knownBytes > b.knownBytes;
            return a.path < b.path;
        });
        // The list is cut after sorting, so the entries dropped are the least important ones. A
        // limit of 0 gives an empty list, and the negative case must be tested before the
        // conversion to an unsigned size.
        if (limit >= 0 && static_cast<std::int64_t>(folders.size()) > limit)
            folders.resize(static_cast<std::size_t>(limit));
        result.fulfil(std::move(folders));
    });
    return result;
}

std::optional<PermissionDenialReason> ExplorerViewModel::primarySkipReason() const
{
    const std::optional<ScanCoverage> coverage = displayedCoverage();
    if (!coverage) return std::nullopt;
    // Counts of 3, 5 and 5 give the second reason. An empty list leaves this unset, so coverage
    // without skipped items has no primary reason.
    std::optional<PermissionDenialReason> best;
    int bestCount = 0;
    // Only a strictly larger count replaces the best: ties keep the reason
    // that comes first.
    for (const auto& [reason, count] : SkippedItem::countByReason(coverage->skippedItems))
        if (!best || count > bestCount) {
            best = reason;
            bestCount = count;
        }
    return best;
}

std::optional<std::int64_t> ExplorerViewModel::displayedUnreadableCount() const
{
    // A complete map is preferred even while its target is being scanned again, so the number does
    // not fall back to the few folders the new scan has met so far.
    const std::int64_t count =
        hasCompleteMap() ? fullDiskAccessSkippedCount() : session_->unreadableCount(displayedTarget_);
    return count > 0 ? std::optional<std::int64_t>(count) : std::nullopt;
}

std::optional<std::int64_t> ExplorerViewModel::datalessCount() const
{
    // This reads the session's own summary, whereas the coverage and the refused count are looked
    // up by the displayed target.
    const auto& summary = session_->summary();
    if (!summary || summary->datalessCount <= 0) return std::nullopt;
    return summary->datalessCount;
}

std::optional<Volume> ExplorerViewModel::currentVolume() const
{
    // The id need not name a listed volume: before the first list arrives volumes_ is empty and
    // nothing is found, so callers must handle none.
    for (const Volume& volume : volumes_)
        if (volume.id == currentVolumeId_) return volume;
    return std::nullopt;
}

std::optional<Volume> ExplorerViewModel::openFolderVolume() const
{
    return volumeHolding(currentPath_);
}

std::optional<Volume> ExplorerViewModel::volumeHolding(const std::string& path) const
{
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    if (std::optional<Volume> holder = brackwyn::volumeHolding(volumes_, path)) return holder;
    return currentVolume();
}

bool ExplorerViewModel::isScanning() const
{
    // Any running target counts, also one that is not on screen. isScanningDisplayedTarget asks
    // about the one shown.
    return !session_->runningTargets().empty();
}

bool ExplorerViewModel::isScanningDisplayedTarget() const
{
    return session_->isRunning(displayedTarget_);
}

ScanProgress ExplorerViewModel::scanProgress() const
{
    return session_->progressModel().progress();
}

bool ExplorerViewModel::hasFullDiskAccess() const
{
    // Before the probe has answered, the status may be none, which does not equal granted, so
    // access reads as missing until it is known.
    return fullDiskAccessStatus() == PermissionStatus::granted;
}

void ExplorerViewModel::refreshFullDiskAccessStatus()
{
    // The check and the permission service are copied into the work, so the pool thread reads no
    // member of the model. The answer is stored on the main thread through the setter, which also
    // works out whether the derived status changed.
    auto check = environment_.fullDiskAccessStatus;
    runInBackground<PermissionStatus>(
        [permissions = permissions_, check] {
            return check ? check(permissions) : permissions.fullDiskAccessStatus();
        },
        [](ExplorerViewModel& model, PermissionStatus status) { model.setFullDiskAccessStatus(status); });
}

}  // namespace brackwyn

#include "moc_ExplorerViewModel.cpp"
