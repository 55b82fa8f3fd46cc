/*
 * Holds the state behind the review sheet: the review and its optional feed, the filters, the
 * selection and the confirmation, with signals that tell the view what changed. Filtering, bulk
 * selection and the final recount run on a thread pool over copies, and their results come back
 * through runInBackground. Generation counters discard results of an earlier filter request or
 * review. Setters called before appear() only store and signal; appear() starts the first filter
 * request. Rows map to global indices, directly in the feed and source lists and through
 * visibleItemIndices_ in the filtered one.
 */
#include "screens/review/StageReviewSheetModel.h"

#include "config/Formatting.h"
#include "config/Log.h"
#include "platform/MainThread.h"
#include "platform/Saturating.h"

#include <QThreadPool>

#include <algorithm>

namespace brackwyn {

namespace {

QString sizeText(std::int64_t bytes)
{
    return QString::fromStdString(ByteFormatter::format(bytes));
}

QString plural(std::int64_t count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

}  // namespace

// The review must not be null. reviewPage_ shares ownership with review_ but points at its items,
// so a pass that holds the page keeps the whole review alive. The reference date is read once
// here, so an age filter gives the same cutoff in each request and equal requests compare equal.
StageReviewSheetModel::StageReviewSheetModel(std::shared_ptr<const StageReview> review,
                                             std::shared_ptr<StageReviewFeed> feed, Callbacks callbacks,
                                             platform::Scheduler& scheduler, QThreadPool* pool, QObject* parent)
    : QObject(parent),
      review_(std::move(review)),
      reviewPage_(review_, &review_->items()),
      feed_(std::move(feed)),
      callbacks_(std::move(callbacks)),
      scheduler_(scheduler),
      pool_(pool ? pool : QThreadPool::globalInstance()),
      filterReferenceDate_(scheduler.clock().now())
{
    // A review that comes with a feed carries no totals: they arrive with
    // its pages.
    totals_.count = feed_ ? 0 : review_->preselectedCount();
    totals_.bytes = review_->preselectedBytes();
    totals_.tierBCount = review_->preselectedTierBCount();
    totals_.tierBBytes = review_->preselectedTierBBytes();
    connectFeed();
    rebuildFeedStarts();
    // Records what is shown before the first signal, so that emitListChanged can tell an appended
    // list from one of another kind.
    shownContent_ = listContent();
}

// The debounce callback captures this object and must be cancelled. The two stop requests let
// passes that are still running end at their next poll.
StageReviewSheetModel::~StageReviewSheetModel()
{
    if (debounce_) scheduler_.cancel(*debounce_);
    filterStop_.request_stop();
    lifetime_.request_stop();
}

// Runs `work` on a pool thread and passes its result to `done` through platform::replyOnMain, with
// this object as context. `work` must capture copies and a stop token, not the model, whose
// members change on the main thread meanwhile.
template <class Work, class Done>
void StageReviewSheetModel::runInBackground(Work work, Done done)
{
    auto reply = platform::replyOnMain(this, std::move(done));
    pool_->start([work = std::move(work), reply = std::move(reply)]() mutable { reply(work()); });
}

// --- inputs ------------------------------------------------------------------------

void StageReviewSheetModel::connectFeed()
{
    if (!feed_) return;
    StageReviewFeed* feed = feed_.get();
    connect(feed, &StageReviewFeed::visibleItemCountChanged, this, [this] { feedVisibleItemCountChanged(); });
    connect(feed, &StageReviewFeed::visiblePageCountChanged, this, [this] {
        // Rows are only added when the feed list was shown before and still is. The first visible
        // page replaces the source list, which needs a full reload.
        const bool appended = shownContent_ == ListContent::feed && listContent() == ListContent::feed;
        // Must come before the signal, because the view may ask for entryCount() and entry() while
        // handling it.
        rebuildFeedStarts();
        emitListChanged(appended);
    });
    connect(feed, &StageReviewFeed::isPreparingChanged, this, [this](bool preparing) { feedIsPreparingChanged(preparing); });
    connect(feed, &StageReviewFeed::loadedCountChanged, this, &StageReviewSheetModel::stateChanged);
    connect(feed, &StageReviewFeed::isOutdatedChanged, this, &StageReviewSheetModel::stateChanged);
}

// Tells three cases apart: another review or feed drops the selection, a review without a feed
// that has finished preparing takes over its totals, and other updates only reload the list. In
// the second case an active filter's key is cleared, since the request itself may be unchanged and
// would not start a pass.
void StageReviewSheetModel::setReview(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed)
{
    if (!review) return;
    // Keeps the previous review alive to the end of the call, because its id and its preparing
    // state are still compared after the replacement.
    const std::shared_ptr<const StageReview> old = std::move(review_);
    review_ = std::move(review);
    reviewPage_ = StageReviewFeed::SharedPage(review_, &review_->items());
    const bool feedChanged = feed != feed_;
    if (feedChanged) {
        // The old feed may live on elsewhere, and its signals must not reach a model that now
        // shows another one.
        if (feed_) disconnect(feed_.get(), nullptr, this, nullptr);
        feed_ = std::move(feed);
        connectFeed();
        rebuildFeedStarts();
    }
    // Another feed is another review's pages, even under the same id.
    if (old->id() != review_->id() || feedChanged) {
        // Makes bulk and confirmation results that are still on their way recognisable as
        // belonging to the earlier review.
        ++reviewGeneration_;
        resetForReview();
    } else if (old->isPreparing() && !review_->isPreparing() && !feed_) {
        // The review's items have just been filled in.
        totals_ = {review_->preselectedCount(), review_->preselectedBytes(), review_->preselectedTierBCount(),
                   review_->preselectedTierBBytes()};
        setVisible(nullptr, true);
        emit selectionChanged();
        // A filter already chosen is applied to the items that arrived,
        // instead of showing every item under it.
        if (filterKey_ && !filterKey_->isUnfiltered()) filterKey_.reset();
    } else {
        emitListChanged(false);
    }
    if (appeared_) restartFilterIfChanged();
    emit stateChanged();
}

// Takes effect once. The feed may have counted preselected items before the sheet appeared, so
// they are fetched here before filtering begins.
void StageReviewSheetModel::appear()
{
    if (appeared_) return;
    appeared_ = true;
    Signposts::event("Stage Review Presented");
    consumeFeedPreselection();
    restartFilterIfChanged();
}

// --- selection ---------------------------------------------------------------------

bool StageReviewSheetModel::isIncluded(const StageReview::Item& item, std::int64_t globalIndex) const
{
    return brackwyn::isIncluded(item, globalIndex, selectionRules_, selectionOverrides_);
}

// Ignored while rows are locked, for refused items and when the value is already in effect, so the
// totals move only on a real change.
void StageReviewSheetModel::setIncluded(const StageReview::Item& item, std::int64_t globalIndex, bool value)
{
    if (areRowsLocked() || item.refusal) return;
    if (value == isIncluded(item, globalIndex)) return;
    // Raised before the override is stored, so the row outranks each earlier rule: after a bulk
    // rule of revision 4 the override gets 5 and wins.
    ++selectionRevision_;
    selectionOverrides_.insert_or_assign(std::string(item.node.path()), SelectionOverride{value, selectionRevision_});
    totals_.apply(item, value ? 1 : -1);
    emit selectionChanged();
}

// Adds only what the feed has counted since the last call, because totals_ also carries the
// person's own changes and cannot simply be overwritten. If the feed reported 10 items last time
// and 14 now, 4 are added. Repeated calls without news do nothing.
void StageReviewSheetModel::consumeFeedPreselection()
{
    if (!feed_) return;
    using platform::saturatingAdd;
    const SelectionTotals now{feed_->preselectedCount(), feed_->preselectedBytes(), feed_->preselectedTierBCount(),
                              feed_->preselectedTierBBytes()};
    if (now == consumed_) return;
    totals_.count = saturatingAdd(totals_.count, now.count - consumed_.count);
    totals_.bytes = saturatingAdd(totals_.bytes, now.bytes - consumed_.bytes);
    totals_.tierBCount = saturatingAdd(totals_.tierBCount, now.tierBCount - consumed_.tierBCount);
    totals_.tierBBytes = saturatingAdd(totals_.tierBBytes, now.tierBBytes - consumed_.tierBBytes);
    // Stored before the signal, so a call made while it is handled finds nothing new and adds
    // nothing twice.
    consumed_ = now;
    emit selectionChanged();
}

// Clears what refers to the old pages: index, overrides, rules and revision. With a feed the
// totals start at zero and consumed_ is emptied too, so the last call adds the feed's full figures
// exactly once; without one they come from the review.
void StageReviewSheetModel::resetForReview()
{
    reviewSearchIndex_.reset();
    searchIndexReviewID_ = review_->id();
    selectionOverrides_.clear();
    selectionRules_.clear();
    selectionRevision_ = 0;
    consumed_ = {};
    if (feed_)
        totals_ = {};
    else
        totals_ = {review_->preselectedCount(), review_->preselectedBytes(), review_->preselectedTierBCount(),
                   review_->preselectedTierBBytes()};
    setVisible(nullptr, true);
    emit selectionChanged();
    consumeFeedPreselection();
}

void StageReviewSheetModel::feedVisibleItemCountChanged()
{
    consumeFeedPreselection();
    emit stateChanged();
}

// The preparing flag is part of the filter request, so its change alone makes a new key and
// restarts the filter.
void StageReviewSheetModel::feedIsPreparingChanged(bool preparing)
{
    if (!preparing) consumeFeedPreselection();
    if (appeared_) restartFilterIfChanged();
    // The feed tail's text, or the tail itself, changes.
    emitListChanged(true);
    emit stateChanged();
}

// --- filters -----------------------------------------------------------------------

void StageReviewSheetModel::setSearchText(const QString& text)
{
    if (text == searchText_) return;
    searchText_ = text;
    emit stateChanged();
    if (appeared_) restartFilterIfChanged();
}

// Generates the four menu setters. Choosing the current value again does nothing; a new one is
// stored and signalled before the request is compared, because filterRequest() reads the members.
#define BRACKWYN_FILTER_SETTER(Name, Type, member)        \
    void StageReviewSheetModel::Name(Type filter)         \
    {                                                     \
        if (member == filter) return;                     \
        member = filter;                                  \
        emit stateChanged();                              \
        if (appeared_) restartFilterIfChanged();          \
    }
BRACKWYN_FILTER_SETTER(setTierFilter, TierFilter, tierFilter_)
BRACKWYN_FILTER_SETTER(setKindFilter, KindFilter, kindFilter_)
BRACKWYN_FILTER_SETTER(setAgeFilter, AgeFilter, ageFilter_)
BRACKWYN_FILTER_SETTER(setFormatFilter, FormatFilter, formatFilter_)
#undef BRACKWYN_FILTER_SETTER

void StageReviewSheetModel::resetFilters()
{
    tierFilter_ = TierFilter::all;
    kindFilter_ = KindFilter::all;
    ageFilter_ = AgeFilter::any;
    formatFilter_ = FormatFilter::all;
    emit stateChanged();
    if (appeared_) restartFilterIfChanged();
}

// Covers the four menus only; a search text does not count as an active filter here.
bool StageReviewSheetModel::hasActiveFilter() const
{
    return tierFilter_ != TierFilter::all || kindFilter_ != KindFilter::all || ageFilter_ != AgeFilter::any ||
           formatFilter_ != FormatFilter::all;
}

FilterRequest StageReviewSheetModel::filterRequest() const
{
    // The request is built from a view into this buffer, so the buffer needs a name and must live
    // until the call returns.
    const QByteArray text = searchText_.toUtf8();
    return makeFilterRequest(review_->id(), isFeedPreparing(), std::string_view(text.constData(), text.size()),
                             tierFilter_, kindFilter_, ageFilter_, formatFilter_, filterReferenceDate_);
}

// Copies page pointers, not items. The copied list keeps its pages alive and does not see pages
// the feed adds later.
ReviewPages StageReviewSheetModel::currentPages() const
{
    if (feed_) return feed_->pages();
    return {reviewPage_};
}

const StageReviewFeed::Page* StageReviewSheetModel::pageAt(std::size_t page) const
{
    if (feed_) return page < feed_->pages().size() ? feed_->pages()[page].get() : nullptr;
    return page == 0 ? reviewPage_.get() : nullptr;
}

// Compares whole requests, so calls that change nothing leave a running pass alone. Without a key,
// as on the first call, the pass starts in any case.
void StageReviewSheetModel::restartFilterIfChanged()
{
    FilterRequest request = filterRequest();
    if (filterKey_ && *filterKey_ == request) return;
    filterKey_ = std::move(request);
    restartFilter();
}

// Needs filterKey_ to be set. It withdraws the earlier request completely before it decides
// whether the new one needs no pass, a delayed one or an immediate one.
void StageReviewSheetModel::restartFilter()
{
    const std::uint64_t generation = ++filterGeneration_;
    if (debounce_) scheduler_.cancel(*debounce_);
    debounce_.reset();
    // The stop request ends a running pass early, while the raised generation rejects a result
    // that was already finished and on its way back. A requested stop cannot be taken back, so the
    // next pass needs a fresh source.
    filterStop_.request_stop();
    filterStop_ = std::stop_source();
    const FilterRequest request = *filterKey_;

    // Global indices count through one review's pages, so neither the index nor the visible
    // matches may be carried over to another id.
    if (searchIndexReviewID_ != request.reviewID) {
        reviewSearchIndex_.reset();
        searchIndexReviewID_ = request.reviewID;
        setVisible(nullptr, true);
    }
    if (feed_ && request.feedIsPreparing && request.isUnfiltered()) {
        // The feed list shows every page as it comes; the limit stays.
        if (visibleItemIndices_) setVisible(nullptr, false);
        setUpdatingFilters(false);
        return;
    }
    setUpdatingFilters(true);
    // A request with search text waits, so that quick typing leads to one pass after the last key.
    // Menu changes without a query run at once; with a query they wait as well.
    if (!request.query.empty()) {
        debounce_ = scheduler_.schedule(queryDebounce, [this, generation, request] {
            debounce_.reset();
            runFilterPass(generation, request);
        });
        return;
    }
    runFilterPass(generation, request);
}

void StageReviewSheetModel::runFilterPass(std::uint64_t generation, const FilterRequest& request)
{
    if (generation != filterGeneration_) return;
    // Without a filter no matches are needed: null indices mean the whole list, and the display
    // limit returns to its start.
    if (request.isUnfiltered()) {
        setVisible(nullptr, true);
        setUpdatingFilters(false);
        if (!review_->isPreparing()) Signposts::event("Stage Review Usable");
        return;
    }
    // The snapshot: page pointers and the shared index, no items copied.
    ReviewPages pages = currentPages();
    // Passing the earlier index on lets the pass reuse the folded names as long as it still covers
    // every item.
    std::shared_ptr<const ReviewSearchIndex> index =
        searchIndexReviewID_ == request.reviewID ? reviewSearchIndex_ : nullptr;
    runInBackground(
        [pages = std::move(pages), request, index = std::move(index), stop = filterStop_.get_token()] {
            return computeFilterMatches(pages, request, index, stop);
        },
        [this, generation](std::optional<FilterMatches> matches) {
            if (generation != filterGeneration_ || !matches) return;
            applyFilterResult(generation, std::move(*matches));
        });
}

void StageReviewSheetModel::applyFilterResult(std::uint64_t, FilterMatches matches)
{
    // The index goes first, because setVisible signals a list change and the filtered rows find
    // their items through it.
    reviewSearchIndex_ = std::move(matches.index);
    setVisible(std::make_shared<const std::vector<std::int64_t>>(std::move(matches.indices)), true);
    setUpdatingFilters(false);
    Signposts::event("Stage Review Usable");
}

void StageReviewSheetModel::setUpdatingFilters(bool value)
{
    if (isUpdatingFilters_ == value) return;
    isUpdatingFilters_ = value;
    emit stateChanged();
}

// Null means unfiltered, whereas an empty vector means that nothing matched. The list counts as
// replaced, not appended.
void StageReviewSheetModel::setVisible(std::shared_ptr<const std::vector<std::int64_t>> indices, bool resetLimit)
{
    visibleItemIndices_ = std::move(indices);
    if (resetLimit) visibleItemsDisplayLimit_ = initialDisplayLimit;
    // A new result can start with the same limit and so the same tail identity as the old one;
    // without clearing, its tail would be taken for one already grown.
    grownTail_.clear();
    emitListChanged(false);
    emit stateChanged();
}

// --- list --------------------------------------------------------------------------

void StageReviewSheetModel::rebuildFeedStarts()
{
    feedStarts_.clear();
    feedEntryCount_ = 0;
    if (!feed_) return;
    const auto& summaries = feed_->pageSummaries();
    // The summaries bound the visible page count, so the loop cannot run past them.
    const auto visible = std::min<std::size_t>(static_cast<std::size_t>(feed_->visiblePageCount()), summaries.size());
    feedStarts_.reserve(visible);
    for (std::size_t page = 0; page < visible; ++page) {
        feedStarts_.push_back(feedEntryCount_);
        feedEntryCount_ += summaries[page].itemCount;
    }
}

void StageReviewSheetModel::emitListChanged(bool appended)
{
    const ListContent content = listContent();
    // A caller's "appended" holds only if the same kind of list was shown before; otherwise the
    // view must reload.
    appended = appended && content == shownContent_;
    shownContent_ = content;
    emit listChanged(appended);
}

// Matches take precedence over the feed. Without them the feed is shown once it has a visible
// page, and until then the review's own items.
StageReviewSheetModel::ListContent StageReviewSheetModel::listContent() const
{
    if (feed_ && feed_->visiblePageCount() >= 1 && !visibleItemIndices_) return ListContent::feed;
    if (!visibleItemIndices_) return ListContent::source;
    if (visibleItemIndices_->empty()) return ListContent::noMatch;
    return ListContent::filtered;
}

std::int64_t StageReviewSheetModel::entryCount() const
{
    switch (listContent()) {
    // The display limit does not apply to the feed, whose rows are bounded by its visible pages.
    case ListContent::feed: return feedEntryCount_;
    case ListContent::source:
        return std::min(visibleItemsDisplayLimit_, static_cast<std::int64_t>(review_->items().size()));
    case ListContent::noMatch: return 0;
    case ListContent::filtered:
        return std::min(visibleItemsDisplayLimit_, static_cast<std::int64_t>(visibleItemIndices_->size()));
    }
    return 0;
}

// A row outside the list gives an empty entry. In the feed and source lists the row is itself the
// global index, because both show their items from the first one on without gaps.
StageReviewSheetModel::Entry StageReviewSheetModel::entry(std::int64_t row) const
{
    if (row < 0 || row >= entryCount()) return {};
    switch (listContent()) {
    case ListContent::feed: {
        const auto place = locate(feedEntryCount_, feedStarts_, row);
        if (!place) return {};
        const StageReviewFeed::Page* page = pageAt(place->first);
        // The starts come from the summaries and the item from the page itself; if the page does
        // not hold the position, the row keeps its index but has no item.
        if (!page || place->second >= page->size()) return {nullptr, row};
        return {&(*page)[place->second], row};
    }
    case ListContent::source: return {&review_->items()[static_cast<std::size_t>(row)], row};
    case ListContent::noMatch: return {};
    case ListContent::filtered: {
        // With matches {4, 17, 30}, row 1 stands for global index 17, which is what selection
        // rules are checked against.
        const std::int64_t g = (*visibleItemIndices_)[static_cast<std::size_t>(row)];
        return {item(g), g};
    }
    }
    return {};
}

// Finds an item through the page starts of the last filter pass, so it gives null until a pass has
// delivered an index. The pointer leads into a page and must not outlive it.
const StageReview::Item* StageReviewSheetModel::item(std::int64_t globalIndex) const
{
    if (!reviewSearchIndex_) return nullptr;
    const auto place = reviewSearchIndex_->locate(globalIndex);
    if (!place) return nullptr;
    const StageReviewFeed::Page* page = pageAt(place->first);
    if (!page || place->second >= page->size()) return nullptr;
    return &(*page)[place->second];
}

// The feed has a tail while loaded pages are still hidden or more are being prepared; the other
// lists have one while the display limit hides items.
StageReviewSheetModel::Tail StageReviewSheetModel::tail() const
{
    switch (listContent()) {
    case ListContent::feed:
        return feed_->visiblePageCount() < static_cast<std::int64_t>(feed_->pages().size()) || feed_->isPreparing()
                   ? Tail::feed
                   : Tail::none;
    case ListContent::source:
        return visibleItemsDisplayLimit_ < static_cast<std::int64_t>(review_->items().size()) ? Tail::source
                                                                                               : Tail::none;
    case ListContent::noMatch: return Tail::none;
    case ListContent::filtered:
        return visibleItemsDisplayLimit_ < static_cast<std::int64_t>(visibleItemIndices_->size()) ? Tail::filtered
                                                                                                   : Tail::none;
    }
    return Tail::none;
}

// Contains the limit or the visible page count, so the identity changes with each growth and a new
// tail can be told from the one already handled.
QString StageReviewSheetModel::tailIdentity() const
{
    switch (tail()) {
    case Tail::none: return {};
    case Tail::source: return QStringLiteral("stage-review-source-tail-%1").arg(visibleItemsDisplayLimit_);
    case Tail::filtered: return QStringLiteral("stage-review-filtered-tail-%1").arg(visibleItemsDisplayLimit_);
    case Tail::feed: return QStringLiteral("stage-review-tail-%1").arg(feed_->visiblePageCount());
    }
    return {};
}

QString StageReviewSheetModel::tailText() const
{
    if (tail() == Tail::feed && feed_->isPreparing()) return QStringLiteral("Preparing more items…");
    return QStringLiteral("Scroll for more items");
}

// Grows the list once per tail identity, however often the same tail is reported. With a limit of
// 100, a step of 100 and 250 matches, say, the limit goes to 200 and then to 250, where the tail
// ends.
void StageReviewSheetModel::tailCameIntoView()
{
    const Tail current = tail();
    if (current == Tail::none) return;
    const QString identity = tailIdentity();
    if (identity == grownTail_) return;
    // Set before growing, since the list signal may bring the same tail back into view during this
    // call.
    grownTail_ = identity;
    switch (current) {
    case Tail::none: return;
    case Tail::source:
        visibleItemsDisplayLimit_ = std::min(visibleItemsDisplayLimit_ + displayLimitStep,
                                             static_cast<std::int64_t>(review_->items().size()));
        emitListChanged(true);
        return;
    case Tail::filtered:
        visibleItemsDisplayLimit_ = std::min(visibleItemsDisplayLimit_ + displayLimitStep,
                                             static_cast<std::int64_t>(visibleItemIndices_->size()));
        emitListChanged(true);
        return;
    case Tail::feed:
        // At most two pages ahead of what is loaded; the visible counts
        // follow at once, and their signals tell the list.
        feed_->requestMorePages(feedPageStep);
        return;
    }
}

// --- bulk selection ----------------------------------------------------------------

bool StageReviewSheetModel::areBulkButtonsEnabled() const
{
    // While filters are updating, the visible indices still belong to the previous request, and a
    // bulk action would hit the wrong items.
    if (isUpdatingFilters_ || applyingVisibleSelection_ || isPreparingConfirmation_) return false;
    if (feed_) return !feed_->isPreparing() && feed_->visibleItemCount() > 0;
    return visibleItemIndices_ ? !visibleItemIndices_->empty() : !review_->items().empty();
}

// Takes a snapshot of everything the computation reads. Single rows stay locked until the result
// arrives, so replacing rules, revision and totals as a whole loses no choice made in between.
void StageReviewSheetModel::applyVisibleSelection(bool value)
{
    if (applyingVisibleSelection_ || isPreparingConfirmation_) return;
    VisibleSelectionInput input;
    input.value = value;
    input.pages = currentPages();
    input.visibleIndices = visibleItemIndices_;
    input.overrides = selectionOverrides_;
    input.rules = selectionRules_;
    input.revision = selectionRevision_;
    input.totals = totals_;
    input.index = reviewSearchIndex_;
    // An optional: being set at all locks the sheet, also when it holds false for a deselection.
    applyingVisibleSelection_ = value;
    emit stateChanged();
    const std::uint64_t generation = reviewGeneration_;
    runInBackground(
        [input = std::move(input), stop = lifetime_.get_token()] { return computeVisibleSelection(input, stop); },
        [this, generation](std::optional<VisibleSelectionResult> result) {
            finishVisibleSelection(generation, std::move(result));
        });
}

void StageReviewSheetModel::finishVisibleSelection(std::uint64_t reviewGeneration,
                                                   std::optional<VisibleSelectionResult> result)
{
    // A result for an earlier review would write its rules and totals into
    // this one.
    if (result && reviewGeneration == reviewGeneration_) {
        selectionRules_ = std::move(result->rules);
        selectionRevision_ = result->revision;
        totals_ = result->totals;
        emit selectionChanged();
    }
    // Cleared for every outcome, also a stale or missing result, or the rows and buttons would
    // stay locked.
    applyingVisibleSelection_.reset();
    emit stateChanged();
}

// --- confirmation ------------------------------------------------------------------

void StageReviewSheetModel::confirm()
{
    if (isPreparingConfirmation_) return;
    if (totals_.count < 1) {
        // "Add Nothing" only closes the review.
        if (!isFreeUp() && isConfirmEnabled() && callbacks_.onConfirm) callbacks_.onConfirm({});
        return;
    }
    if (!isConfirmEnabled()) return;
    isPreparingConfirmation_ = true;
    emit stateChanged();
    const std::uint64_t generation = reviewGeneration_;
    runInBackground(
        [pages = currentPages(), overrides = selectionOverrides_, rules = selectionRules_,
         stop = lifetime_.get_token()] { return collectIncludedNodes(pages, overrides, rules, stop); },
        [this, generation](PreparedConfirmation result) { finishConfirmation(generation, std::move(result)); });
}

// A result for an earlier review only ends the preparing state. A current one is kept, because the
// answer to the tier B question hands on these same nodes later.
void StageReviewSheetModel::finishConfirmation(std::uint64_t reviewGeneration, PreparedConfirmation result)
{
    isPreparingConfirmation_ = false;
    if (reviewGeneration != reviewGeneration_) {
        emit stateChanged();
        return;
    }
    preparedConfirmation_ = std::move(result);
    emit stateChanged();
    // Only a free-up review asks about tier B, and the recount decides whether it does, not the
    // running totals.
    if (!isFreeUp() || preparedConfirmation_.tierBCount < 1) {
        if (callbacks_.onConfirm) callbacks_.onConfirm(preparedConfirmation_.nodes);
        return;
    }
    isTierBConfirmationPresented_ = true;
    emit tierBConfirmationChanged(true);
}

// The flag is cleared first, so a second answer has no effect. Declining hands nothing on and
// leaves the selection as it was.
void StageReviewSheetModel::answerTierBConfirmation(bool include)
{
    if (!isTierBConfirmationPresented_) return;
    isTierBConfirmationPresented_ = false;
    emit tierBConfirmationChanged(false);
    if (include && callbacks_.onConfirm) callbacks_.onConfirm(preparedConfirmation_.nodes);
}

void StageReviewSheetModel::cancel()
{
    if (callbacks_.onCancel) callbacks_.onCancel();
}

void StageReviewSheetModel::minimize()
{
    if (callbacks_.onMinimize) callbacks_.onMinimize();
}

void StageReviewSheetModel::reveal(const DiskNode& node)
{
    if (callbacks_.onReveal) callbacks_.onReveal(node);
}

// --- derived -----------------------------------------------------------------------

bool StageReviewSheetModel::isListPreparing() const
{
    if (isFeedPreparing() || review_->isPreparing()) return true;
    const auto* freeUp = std::get_if<StageReview::FreeUpSpace>(&review_->purpose());
    return freeUp && freeUp->isSearching;
}

bool StageReviewSheetModel::hasListedItems() const
{
    return !review_->items().empty() || (feed_ && feed_->visibleItemCount() > 0);
}

// The locks protect the snapshots: a row changed during a bulk or confirmation pass would be
// missing from its result.
bool StageReviewSheetModel::areRowsLocked() const
{
    return isFeedPreparing() || applyingVisibleSelection_ || isPreparingConfirmation_;
}

bool StageReviewSheetModel::isSearchBarEnabled() const
{
    return !applyingVisibleSelection_ && !isFeedPreparing() && !isPreparingConfirmation_;
}

// An empty selection blocks only a free-up review; elsewhere it can be confirmed as "Add Nothing".
bool StageReviewSheetModel::isConfirmEnabled() const
{
    return !isPreparingConfirmation_ && !applyingVisibleSelection_ && !isUpdatingFilters_ && !isFeedPreparing() &&
           !(isFreeUp() && totals_.count == 0);
}

// "Close" appears only when nothing is listed and nothing more is expected, so there is nothing to
// abandon.
QString StageReviewSheetModel::cancelTitle() const
{
    return !isListPreparing() && !hasListedItems() ? QStringLiteral("Close") : QStringLiteral("Cancel");
}

QString StageReviewSheetModel::confirmTitle() const
{
    if (isPreparingConfirmation_) return QStringLiteral("Preparing…");
    const std::int64_t count = totals_.count;
    if (isFreeUp()) {
        if (count == 0) return QStringLiteral("Nothing Selected");
        // The count fills the first place, then the plural ending and the size fill the other two
        // together. One item reads "1 item", three read "3 items".
        return QStringLiteral("Continue · %1 item%2 · %3").arg(count).arg(plural(count), sizeText(totals_.bytes));
    }
    if (count == 0) return QStringLiteral("Add Nothing");
    return QStringLiteral("Add %1 to Collector · %2").arg(count).arg(sizeText(totals_.bytes));
}

QString StageReviewSheetModel::tierBTitle() const
{
    return QStringLiteral("Include Tier B Items?");
}

QString StageReviewSheetModel::tierBIncludeTitle() const
{
    return QStringLiteral("Include Tier B & Continue");
}

QString StageReviewSheetModel::tierBMessage() const
{
    const std::int64_t count = totals_.tierBCount;
    return QStringLiteral("You selected %1 Tier B item%2 (%3). ").arg(count).arg(plural(count), sizeText(totals_.tierBBytes)) +
           QStringLiteral("May be removable, but Brackwyn cannot know whether you still need them. Review each item; "
                          "none are selected automatically. Examples: old incomplete downloads ending in .part or "
                          ".crdownload. Nothing is removed until you choose the next cleanup action.");
}

QString StageReviewSheetModel::selectionSummary() const
{
    return QStringLiteral("%1 selected · %2").arg(totals_.count).arg(sizeText(totals_.bytes));
}

QString StageReviewSheetModel::shownText() const
{
    // Empty for a feed and for an unfiltered list; a filter without matches reads "0 shown".
    if (feed_ || !visibleItemIndices_) return {};
    return QStringLiteral("%1 shown").arg(static_cast<qint64>(visibleItemIndices_->size()));
}

QString StageReviewSheetModel::feedProgressText() const
{
    if (!feed_) return {};
    if (feed_->isPreparing()) return QStringLiteral("%1 prepared · Loading more…").arg(feed_->loadedCount());
    const auto ready = feed_->loadedCount();
    return ready == 1 ? QStringLiteral("1 item ready") : QStringLiteral("%1 items ready").arg(ready);
}

QString StageReviewSheetModel::accessibilityIdentifier() const
{
    return isFreeUp() ? QStringLiteral("freeUp.sheet") : QStringLiteral("stageReview.sheet");
}

}  // namespace brackwyn

#include "moc_StageReviewSheetModel.cpp"
