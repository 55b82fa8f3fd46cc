// The cleanup review pipeline: the two requests that open a review, the
// build of a review before adding (paged into a live feed, with a cache of
// the last finished build) and the free-up preparation, minimizing, closing
// and the signposts. The item lists come from StageReviewBuilders.

#include "explorer/ExplorerViewModel.h"

#include "explorer/NestedCall.h"
#include "explorer/StageReviewBuilders.h"
#include "services/RunningAppsService.h"

#include <condition_variable>
#include <mutex>

namespace brackwyn {

namespace {

using namespace std::chrono_literals;

// A worker waits here until the main thread has taken its page. The posted
// call holds a Releaser, so the worker is let go also when Qt drops the call
// without running it (the model is gone, the application is ending).
struct PageGate {
    std::mutex mutex;
    std::condition_variable taken;
    // Once true it stays true, and each page gets its own gate. A release that comes before the
    // wait is therefore not lost: the wait finds the flag set and returns at once.
    bool released = false;

    // May run more than once for one gate, from the Releaser and from a stop callback; the later
    // calls change nothing.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        // Notified after the lock has ended, so the woken worker does not run straight into a
        // mutex still held here.
        taken.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        taken.wait(lock, [&] { return released; });
    }
};

// Opens the gate from its destructor, so every way the posted call can end counts as a release. It
// cannot be copied, since a copy's end would open the gate early; holders share one through a
// shared_ptr, and the last to let go opens it.
class Releaser {
public:
    explicit Releaser(std::shared_ptr<PageGate> gate) : gate_(std::move(gate)) {}
    ~Releaser() { gate_->release(); }
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

private:
    std::shared_ptr<PageGate> gate_;
};

}  // namespace

// --- review before adding ------------------------------------------------------------

void ExplorerViewModel::requestStageReview(const std::set<DevBloatFilter>& filters)
{
    if (filters.empty()) return;
    // The same filters again keep the review and any build under way, and only bring a minimized
    // one back. A free-up review never matches here, as preparing one clears the active filters.
    if (activeStageReviewFilters_ == filters && pendingStageReview_) {
        if (isStageReviewMinimized_) restoreMinimizedReview();
        return;
    }
    // Both kinds of review share the one pending slot. Clearing the preparation id as well makes a
    // free-up result that still arrives fail its id check instead of replacing this review.
    cancelTask(freeUpPreparationTask_);
    freeUpPreparationID_.reset();
    setIsPreparingFreeUpSpace(false);
    cancelTask(stageReviewTask_);

    const QUuid reviewID = QUuid::createUuid();
    activeStageReviewID_ = reviewID;
    activeStageReviewFilters_ = filters;
    // The placeholder and the feed carry the same review id and are set before the build starts,
    // because an arriving page is dropped unless the pending review has that id.
    setPendingStageReview(StageReview::placeholder(reviewID, StageReview::ReviewBeforeStaging{}));
    setIsStageReviewMinimized(false);
    setIsStageReviewPresented(true);
    auto feed = std::make_shared<StageReviewFeed>(reviewID);
    setPendingStageReviewFeed(feed);
    signposter().event("Stage Review Requested");
    startStageReviewBuild(reviewID, filters, feed);
}

// Fills the feed at once from the cache, or page by page from a worker. The build id is new for
// each call while the review id stays with the review; a page must match both to be shown.
void ExplorerViewModel::startStageReviewBuild(QUuid reviewID, const std::set<DevBloatFilter>& filters,
                                              const std::shared_ptr<StageReviewFeed>& feed)
{
    cancelTask(stageReviewTask_);
    const QUuid buildID = QUuid::createUuid();
    stageReviewTaskID_ = buildID;
    // Taken together with the report handed to the worker. Comparing it again at the end tells
    // whether the report was replaced while the pages were built.
    const std::uint64_t revision = highlightReportRevision_;

    // Both must match: the same filters over a newer report, or other filters over the same
    // report, need a build of their own.
    if (stageReviewCache_ && stageReviewCache_->reportRevision == revision && stageReviewCache_->filters == filters) {
        const StageReviewCache& cache = *stageReviewCache_;
        if (feed->isPreparing())
            feed->loadAll(cache.pages, cache.summaries, cache.totalCount, cache.totalBytes, cache.selectedCount,
                          cache.selectedBytes, cache.selectedTierBCount, cache.selectedTierBBytes);
        stageReviewTask_.reset();
        stageReviewTaskID_.reset();
        signposter().event("Stage Review Cache Reused");
        return;
    }

    const TaskHandle handle = startTask(stageReviewTask_);
    QPointer<ExplorerViewModel> guard(this);
    // Weakly: the feed is a main-thread object the worker must not end.
    const QPointer<StageReviewFeed> weakFeed(feed.get());
    Signposter* signposts = &signposter();
    const platform::Clock* clock = &scheduler_.clock();
    const std::stop_token lifetime = lifetime_.source.get_token();
    runInBackground<bool>(
        [guard, handle, buildID, reviewID, weakFeed, filters, report = highlightReport_, signposts, clock,
         lifetime]() {
            LowPriorityScope priority;
            // A copy of a stop source shares its state, so cancelling the task and ending the
            // model both stop this one stream.
            std::stop_source build = handle.stop;
            // The model's end stops the stream too, so no worker waits for a
            // main thread that will not take its page.
            std::stop_callback endWithModel(lifetime, [build]() mutable { build.request_stop(); });
            const std::stop_token stop = build.get_token();
            if (stop.stop_requested()) return false;
            StageReviewBuilders::streamStageReview(
                *report, filters,
                [&](const StageReviewFeed::Page& page, const StageReviewPageSummary& summary) {
                    // One page is in flight at a time: it is posted to the main thread and the
                    // worker waits until it is taken or dropped before the next is built.
                    auto gate = std::make_shared<PageGate>();
                    // Cancelling wakes a worker that already waits. If the stop was requested
                    // earlier, the callback runs right here and the wait below returns at once.
                    std::stop_callback wake(stop, [gate] { gate->release(); });
                    {
                        // The inner block matters: it ends the worker's own reference before the
                        // wait, leaving the posted call as the only holder. Were the worker to
                        // keep one, a dropped call would never open the gate.
                        auto releaser = std::make_shared<Releaser>(gate);
                        platform::postToObject(guard, [releaser, page, summary, buildID, reviewID,
                                                       weakFeed](ExplorerViewModel& model) mutable {
                            if (weakFeed)
                                model.publishStageReviewBatch(std::move(page), summary, buildID, reviewID, *weakFeed);
                        });
                    }
                    gate->wait();
                },
                stop, *signposts, *clock);
            // A stopped stream may have delivered only some of its pages, so it must not count as
            // finished: the completion would cache the part as the whole.
            return !stop.stop_requested();
        },
        [handle, buildID, weakFeed, filters, revision](ExplorerViewModel& m, bool finished) {
            // Checked again on the main thread, since a cancel or a newer build may have come
            // after the worker returned.
            if (!finished || handle.isCancelled() || m.stageReviewTaskID_ != buildID || !weakFeed) return;
            m.completeStageReviewBuild(*weakFeed, filters, revision);
        });
}

void ExplorerViewModel::publishStageReviewBatch(StageReviewFeed::Page page, const StageReviewPageSummary& summary,
                                                QUuid buildID, QUuid reviewID, StageReviewFeed& feed)
{
    // A page posted before its build was cancelled or replaced can still arrive; its build id no
    // longer matches, so it is dropped.
    if (stageReviewTaskID_ != buildID) return;
    if (!pendingStageReview_ || pendingStageReview_->id() != reviewID) return;
    if (feed.loadedCount() == 0 && feed.totalLoadedCount() == 0) signposter().event("Stage Review First Batch");
    feed.appendPage(std::move(page), summary);
    signposter().event("Stage Review Batch Published");
}

// Ends the feed and keeps its pages for the next request with the same filters. If the build began
// at revision 7 and the report is now at 8, the feed is marked outdated instead and the cache
// stays as it was.
void ExplorerViewModel::completeStageReviewBuild(StageReviewFeed& feed, const std::set<DevBloatFilter>& filters,
                                                 std::uint64_t revision)
{
    feed.finishPreparing();
    if (highlightReportRevision_ != revision) {
        feed.markOutdated();
    } else {
        stageReviewCache_ = StageReviewCache{revision,
                                             filters,
                                             feed.pages(),
                                             feed.pageSummaries(),
                                             feed.loadedCount(),
                                             feed.loadedBytes(),
                                             feed.preselectedCount(),
                                             feed.preselectedBytes(),
                                             feed.preselectedTierBCount(),
                                             feed.preselectedTierBBytes()};
    }
    stageReviewTask_.reset();
    stageReviewTaskID_.reset();
    signposter().event("Stage Review Ready");
}

// --- free up -------------------------------------------------------------------------

struct ExplorerViewModel::FreeUpPlan {
    // Also the id of the pending review and of the preparation, so one value ties the timer, the
    // worker's result and the review on screen together.
    QUuid id;
    std::shared_ptr<const HighlightReport> report = std::make_shared<const HighlightReport>();
    // Set when preparation began with an empty report while highlights were still being computed;
    // the report is then taken again once that ends.
    bool isSearching = false;
    std::int64_t purgeableBytes = 0;
    bool isScanComplete = false;
    std::unordered_set<std::string> runningAppPaths;
};

// Keeps a free-up review that is already pending, restoring it if it is minimized and ready. A
// review of the other kind is closed first, which also cancels its build.
void ExplorerViewModel::prepareFreeUpSpace()
{
    if (pendingStageReview_ && std::holds_alternative<StageReview::FreeUpSpace>(pendingStageReview_->purpose())) {
        if (isStageReviewMinimized_ && !isPreparingFreeUpSpace_) restoreMinimizedReview();
        return;
    }
    if (isPreparingFreeUpSpace_) return;
    if (pendingStageReview_) closeStageReview();

    setIsPreparingFreeUpSpace(true);
    auto plan = std::make_shared<FreeUpPlan>();
    plan->id = QUuid::createUuid();
    freeUpPreparationID_ = plan->id;
    activeStageReviewID_ = plan->id;
    activeStageReviewFilters_.reset();
    // Stays 0 when no volume has the current id.
    for (const Volume& volume : volumes_)
        if (volume.id == currentVolumeId_) {
            plan->purgeableBytes = volume.purgeableCapacity;
            break;
        }
    plan->isScanComplete = hasCompleteMap();
    plan->report = highlightReport_;
    plan->runningAppPaths = environment_.runningAppPaths ? environment_.runningAppPaths()
                                                         : RunningAppsService::live().runningAppPaths();
    plan->isSearching = highlightReport_->found().empty() && isComputingHighlights_;

    setPendingStageReview(StageReview(
        plan->id, {}, StageReview::FreeUpSpace{plan->purgeableBytes, plan->isScanComplete, plan->isSearching},
        !plan->isSearching));
    // This kind of review has no feed: its items arrive together when the finished review replaces
    // the placeholder.
    setPendingStageReviewFeed(nullptr);
    setIsStageReviewMinimized(false);
    setIsStageReviewPresented(true);
    const TaskHandle handle = startTask(freeUpPreparationTask_);
    continueFreeUpPreparation(handle, std::move(plan));
}

// Calls itself through a 250 ms timer, with the same plan, until the report has findings or the
// computing ends, and then builds the review in the background. With findings at the start, it
// builds at once.
void ExplorerViewModel::continueFreeUpPreparation(const TaskHandle& handle, std::shared_ptr<FreeUpPlan> plan)
{
    if (handle.isCancelled() || freeUpPreparationID_ != plan->id) return;
    if (plan->isSearching) {
        if (highlightReport_->found().empty() && isComputingHighlights_) {
            QPointer<ExplorerViewModel> guard(this);
            const auto timer = scheduler_.schedule(250ms, [guard, handle, plan] {
                if (ExplorerViewModel* model = guard.data()) model->continueFreeUpPreparation(handle, plan);
            });
            if (freeUpPreparationTask_) freeUpPreparationTask_->timer = timer;
            return;
        }
        // The plan still holds the empty report from when the search began.
        plan->report = highlightReport_;
    }
    if (!pendingStageReview_ || pendingStageReview_->id() != plan->id) return;
    setPendingStageReview(StageReview::placeholder(
        plan->id, StageReview::FreeUpSpace{plan->purgeableBytes, plan->isScanComplete, false}));
    const platform::Clock* clock = &scheduler_.clock();
    // The map is held weakly by its source. If it is gone, the store is null and the review keeps
    // the figures it was built with.
    const std::shared_ptr<ScanStore> store = highlightSource_ ? highlightSource_->store.lock() : nullptr;
    runInBackground<StageReview>(
        [plan, clock, store] {
            LowPriorityScope priority;
            StageReview review = StageReviewBuilders::buildFreeUpReview(
                plan->id, *plan->report, plan->runningAppPaths, plan->purgeableBytes, plan->isScanComplete, *clock);
            // What each item frees where hard links keep some of it (the
            // map's links, each read now): the review's totals count that.
            const std::shared_ptr<const ScanTree> tree = store ? store->sharedTree() : nullptr;
            if (!tree || tree->columns().hardLinks.empty()) return review;
            std::vector<DiskNode> nodes;
            nodes.reserve(review.items().size());
            for (const StageReview::Item& item : review.items()) nodes.push_back(item.node);
            // The figures are matched to the items by position, as the nodes were collected in
            // item order. An item without a figure keeps what it had.
            const auto figures = FreedSpace::eachAloneOverMap(*tree, store->rootPath(), nodes);
            if (!figures || std::ranges::none_of(*figures, [](const auto& f) { return f.has_value(); })) return review;
            std::vector<StageReview::Item> items = review.items();
            for (std::size_t i = 0; i < items.size(); ++i)
                if ((*figures)[i]) items[i].frees = (*figures)[i]->bytes;
            // Rebuilt under the same id, which the finished review must share with the pending
            // one.
            return StageReview(review.id(), std::move(items), review.purpose(), false);
        },
        [handle, id = plan->id](ExplorerViewModel& m, StageReview review) {
            if (handle.isCancelled()) return;
            if (m.freeUpPreparationID_ == id) m.finishFreeUpPreparation(id, std::move(review));
        });
}

// Ends the preparing state even when there is no review to show; the pending review is replaced
// only if it still has this id.
void ExplorerViewModel::finishFreeUpPreparation(QUuid id, std::optional<StageReview> review)
{
    if (freeUpPreparationID_ != id) return;
    setIsPreparingFreeUpSpace(false);
    freeUpPreparationTask_.reset();
    freeUpPreparationID_.reset();
    if (review && pendingStageReview_ && pendingStageReview_->id() == id) setPendingStageReview(std::move(review));
}

// --- presentation --------------------------------------------------------------------

void ExplorerViewModel::closeStageReview()
{
    // Only the outermost of nested calls is traced.
    const NestedCall call;
    if (call.isOutermost()) traceDeferred("closeStageReview");
    setIsStageReviewPresented(false);
    setIsStageReviewMinimized(false);
    cancelTask(freeUpPreparationTask_);
    freeUpPreparationID_.reset();
    setIsPreparingFreeUpSpace(false);
    // With the task id cleared, pages already posted no longer match and cannot reach the feed.
    cancelTask(stageReviewTask_);
    stageReviewTaskID_.reset();
    activeStageReviewID_.reset();
    activeStageReviewFilters_.reset();
    // The feed is shared and may outlive this reference, so it is told that preparing has stopped
    // before it is let go.
    if (pendingStageReviewFeed_ && pendingStageReviewFeed_->isPreparing()) pendingStageReviewFeed_->stopPreparing();
    if (pendingStageReviewFeed_) setPendingStageReviewFeed(nullptr);
    if (pendingStageReview_) setPendingStageReview(std::nullopt);
}

// Only hides the review: the tasks, ids and feed are left alone, so a build goes on filling the
// feed meanwhile.
void ExplorerViewModel::minimizeStageReview()
{
    if (!pendingStageReview_ || !isStageReviewPresented_) return;
    setIsStageReviewMinimized(true);
    setIsStageReviewPresented(false);
}

void ExplorerViewModel::restoreMinimizedReview()
{
    if (!pendingStageReview_ || !isStageReviewMinimized_) return;
    setIsStageReviewMinimized(false);
    setIsStageReviewPresented(true);
}

// The test for a value comes first because two empty optionals compare equal, and the active
// filters are empty during a free-up review.
bool ExplorerViewModel::isMinimizedReviewPreparing(const std::optional<std::set<DevBloatFilter>>& filters) const
{
    return filters && pendingStageReview_ && activeStageReviewFilters_ == filters && isStageReviewMinimized_ &&
           pendingStageReviewFeed_ && pendingStageReviewFeed_->isPreparing();
}

// Differs from the preparing case only in the feed's state; without a feed both are false.
bool ExplorerViewModel::isMinimizedReviewReady(const std::optional<std::set<DevBloatFilter>>& filters) const
{
    return filters && pendingStageReview_ && activeStageReviewFilters_ == filters && isStageReviewMinimized_ &&
           pendingStageReviewFeed_ && !pendingStageReviewFeed_->isPreparing();
}

// For free-up reviews, which have no filters to be matched by. One still being prepared cannot be
// restored yet, the same condition prepareFreeUpSpace applies.
bool ExplorerViewModel::canRestoreMinimizedReview() const
{
    return isStageReviewMinimized_ && pendingStageReview_ &&
           std::holds_alternative<StageReview::FreeUpSpace>(pendingStageReview_->purpose()) &&
           !isPreparingFreeUpSpace_;
}

}  // namespace brackwyn
