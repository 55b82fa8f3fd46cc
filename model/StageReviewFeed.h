#pragma once

// The items of one review as they arrive, page by page, on the main thread.
//
// A review may hold hundreds of thousands of items. A background task cuts
// them into pages of 256 with a precomputed summary each and hands the pages
// over one by one; the review sheet shows the leading `visiblePageCount`
// pages and asks for more as the person scrolls. Only the fields the sheet
// watches notify (visiblePageCount, visibleItemCount, loadedCount,
// isPreparing, isOutdated), each only when its value really changes; the
// published loadedCount lags the exact count by less than 1024 items while
// pages arrive, so the sheet's progress line is not redrawn for every page.
//
// A feed belongs to one review and is never reused: once it stops preparing
// no page is accepted again, and once outdated it stays outdated.

#include "model/StageReview.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <ranges>
#include <vector>

namespace brackwyn {

class StageReviewFeed : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 visiblePageCount READ visiblePageCount NOTIFY visiblePageCountChanged)
    Q_PROPERTY(qint64 visibleItemCount READ visibleItemCount NOTIFY visibleItemCountChanged)
    Q_PROPERTY(qint64 loadedCount READ loadedCount NOTIFY loadedCountChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
    Q_PROPERTY(bool isOutdated READ isOutdated NOTIFY isOutdatedChanged)

public:
    using Page = std::vector<StageReview::Item>;
    // Pages are shared and never changed once appended, so a background pass
    // takes the list of pointers as its snapshot instead of copying items,
    // and keeps its pages alive when the review closes under it.
    using SharedPage = std::shared_ptr<const Page>;

    // The number of items a producer puts in every page but the last.
    static constexpr std::int64_t pageSize = 256;
    // The published loaded count lags the exact one by less than this.
    static constexpr std::int64_t loadedCountStep = 1024;

    explicit StageReviewFeed(QUuid id, QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    const std::vector<SharedPage>& pages() const { return pages_; }
    const std::vector<StageReviewPageSummary>& pageSummaries() const { return pageSummaries_; }
    std::int64_t visiblePageCount() const { return visiblePageCount_; }
    std::int64_t visibleItemCount() const { return visibleItemCount_; }
    std::int64_t loadedCount() const { return loadedCount_; }
    std::int64_t loadedBytes() const { return loadedBytes_; }
    std::int64_t preselectedCount() const { return preselectedCount_; }
    std::int64_t preselectedBytes() const { return preselectedBytes_; }
    std::int64_t preselectedTierBCount() const { return preselectedTierBCount_; }
    std::int64_t preselectedTierBBytes() const { return preselectedTierBBytes_; }
    bool isPreparing() const { return isPreparing_; }
    bool isOutdated() const { return isOutdated_; }
    std::int64_t totalLoadedCount() const { return totalLoadedCount_; }
    std::int64_t requestedVisiblePageCount() const { return requestedVisiblePageCount_; }

    // Indices 0 ..< visiblePageCount.
    std::ranges::iota_view<std::int64_t, std::int64_t> visiblePageIndices() const
    {
        return std::views::iota(std::int64_t{0}, visiblePageCount_);
    }

    // Adds one page with its summary; ignored when empty or no longer
    // preparing.
    void appendPage(Page items, const StageReviewPageSummary& summary);
    // Brings the visible counts up to the loaded pages and the request.
    void updateVisibleCounts();
    // Asks for `count` more pages; never more than `count` ahead of the
    // pages loaded so far. Counts below 1 are ignored.
    void requestMorePages(std::int64_t count);
    // Ends preparing and publishes the exact loaded count.
    void finishPreparing();
    // Fills a feed in one step from a finished build and ends preparing.
    // The producer calls it only on a feed without pages.
    void loadAll(std::vector<SharedPage> pages, std::vector<StageReviewPageSummary> summaries,
                 std::int64_t totalLoadedCount, std::int64_t loadedBytes, std::int64_t preselectedCount,
                 std::int64_t preselectedBytes, std::int64_t preselectedTierBCount,
                 std::int64_t preselectedTierBBytes);
    // The highlight report changed while the feed was filled.
    void markOutdated();
    // Ends preparing without publishing the loaded count (the review closed).
    void stopPreparing();

signals:
    void visiblePageCountChanged(qint64 visiblePageCount);
    void visibleItemCountChanged(qint64 visibleItemCount);
    void loadedCountChanged(qint64 loadedCount);
    void isPreparingChanged(bool isPreparing);
    void isOutdatedChanged(bool isOutdated);

private:
    void setVisiblePageCount(std::int64_t value);
    void setVisibleItemCount(std::int64_t value);
    void setLoadedCount(std::int64_t value);
    void setIsPreparing(bool value);

    QUuid id_;
    std::vector<SharedPage> pages_;
    std::int64_t visiblePageCount_ = 0;
    std::int64_t visibleItemCount_ = 0;
    std::vector<StageReviewPageSummary> pageSummaries_;
    std::int64_t loadedCount_ = 0;
    std::int64_t loadedBytes_ = 0;
    std::int64_t preselectedCount_ = 0;
    std::int64_t preselectedBytes_ = 0;
    std::int64_t preselectedTierBCount_ = 0;
    std::int64_t preselectedTierBBytes_ = 0;
    bool isPreparing_ = true;
    bool isOutdated_ = false;
    std::int64_t totalLoadedCount_ = 0;
    std::int64_t requestedVisiblePageCount_ = 1;
};

}  // namespace brackwyn
