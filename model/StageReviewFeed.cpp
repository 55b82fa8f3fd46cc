/*
 * Collects review pages as they arrive and reveals them only as far as the sheet has asked.
 * appendPage() stores a page, adds its summary to the running totals and lets
 * updateVisibleCounts() extend the visible part; requestMorePages() raises the limit that part may
 * reach. finishPreparing(), loadAll() and stopPreparing() each end the filling, after which
 * further pages are dropped.
 */
#include "model/StageReviewFeed.h"

#include "platform/Saturating.h"

#include <algorithm>
#include <utility>

namespace brackwyn {

StageReviewFeed::StageReviewFeed(QUuid id, QObject* parent) : QObject(parent), id_(id) {}

void StageReviewFeed::appendPage(Page items, const StageReviewPageSummary& summary)
{
    if (items.empty() || !isPreparing_) return;
    pages_.push_back(std::make_shared<const Page>(std::move(items)));
    pageSummaries_.push_back(summary);
    // This count comes from the summary while visible items are counted from the page itself, so
    // the summary has to describe exactly this page.
    totalLoadedCount_ += summary.itemCount;
    loadedBytes_ = platform::saturatingAdd(loadedBytes_, summary.totalBytes);
    preselectedCount_ += summary.preselectedCount;
    preselectedBytes_ = platform::saturatingAdd(preselectedBytes_, summary.preselectedBytes);
    preselectedTierBCount_ += summary.preselectedTierBCount;
    preselectedTierBBytes_ = platform::saturatingAdd(preselectedTierBBytes_, summary.preselectedTierBBytes);
    updateVisibleCounts();
    // With full pages of 256, the first publishes 256 and the next publication comes with the
    // fifth, when 1280 - 256 reaches 1024.
    if (pages_.size() == 1 || totalLoadedCount_ - loadedCount_ >= loadedCountStep) setLoadedCount(totalLoadedCount_);
}

void StageReviewFeed::updateVisibleCounts()
{
    const std::int64_t target = std::min(static_cast<std::int64_t>(pages_.size()), requestedVisiblePageCount_);
    if (visiblePageCount_ >= target) return;
    // Only the lengths of the pages that become visible are read.
    for (std::int64_t index = visiblePageCount_; index < target; ++index)
        setVisibleItemCount(visibleItemCount_ + static_cast<std::int64_t>(pages_[static_cast<std::size_t>(index)]->size()));
    // Set after the item count, so a listener to this signal finds visibleItemCount already
    // matching.
    setVisiblePageCount(target);
}

void StageReviewFeed::requestMorePages(std::int64_t count)
{
    if (count < 1) return;
    const auto loaded = static_cast<std::int64_t>(pages_.size());
    // With 1 page loaded and 1 requested, asking for 2 gives 3; asking again gives min(5, 3) = 3,
    // so repeated calls cannot pile up.
    requestedVisiblePageCount_ = std::min(requestedVisiblePageCount_ + count, loaded + count);
    updateVisibleCounts();
}

void StageReviewFeed::finishPreparing()
{
    if (!isPreparing_) return;
    // Published before the preparing flag falls, so whoever reacts to that signal reads the final
    // count.
    setLoadedCount(totalLoadedCount_);
    setIsPreparing(false);
}

void StageReviewFeed::loadAll(std::vector<SharedPage> pages, std::vector<StageReviewPageSummary> summaries,
                              std::int64_t totalLoadedCount, std::int64_t loadedBytes,
                              std::int64_t preselectedCount, std::int64_t preselectedBytes,
                              std::int64_t preselectedTierBCount, std::int64_t preselectedTierBBytes)
{
    if (!isPreparing_) return;
    pages_ = std::move(pages);
    pageSummaries_ = std::move(summaries);
    totalLoadedCount_ = totalLoadedCount;
    loadedBytes_ = loadedBytes;
    preselectedCount_ = preselectedCount;
    preselectedBytes_ = preselectedBytes;
    preselectedTierBCount_ = preselectedTierBCount;
    preselectedTierBBytes_ = preselectedTierBBytes;
    // Even a full load shows only the pages requested so far, one by default.
    updateVisibleCounts();
    setLoadedCount(totalLoadedCount_);
    setIsPreparing(false);
}

void StageReviewFeed::markOutdated()
{
    if (isOutdated_) return;
    isOutdated_ = true;
    emit isOutdatedChanged(true);
}

void StageReviewFeed::stopPreparing()
{
    setIsPreparing(false);
}

void StageReviewFeed::setVisiblePageCount(std::int64_t value)
{
    if (visiblePageCount_ == value) return;
    visiblePageCount_ = value;
    emit visiblePageCountChanged(value);
}

void StageReviewFeed::setVisibleItemCount(std::int64_t value)
{
    if (visibleItemCount_ == value) return;
    visibleItemCount_ = value;
    emit visibleItemCountChanged(value);
}

void StageReviewFeed::setLoadedCount(std::int64_t value)
{
    if (loadedCount_ == value) return;
    loadedCount_ = value;
    emit loadedCountChanged(value);
}

void StageReviewFeed::setIsPreparing(bool value)
{
    if (isPreparing_ == value) return;
    isPreparing_ = value;
    emit isPreparingChanged(value);
}

}  // namespace brackwyn

#include "moc_StageReviewFeed.cpp"
