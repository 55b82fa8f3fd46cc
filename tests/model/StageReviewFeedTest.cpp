/*
 * Drives a StageReviewFeed through its life: pages are appended while it prepares, then finishing,
 * stopping or a bulk load ends that phase. The feed keeps exact running totals silently but
 * publishes its loaded count in larger steps, and it shows pages only as far as they have been
 * requested and have arrived. Signal spies count the notifications, so the tests fix how often the
 * interface is told as well as the values. Helpers build numbered items of known size, which lets
 * the expected totals be worked out by hand.
 */
#include "model/StageReviewFeed.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// Takes the default metadata and changes only the tier, the part the feed's tier B totals depend
// on.
CleanupRuleMetadata tierB()
{
    CleanupRuleMetadata metadata;
    metadata.tier = CleanupTier::b;
    return metadata;
}

// `count` items of 10 bytes; every other one preselected, every fourth of
// tier B.
StageReviewFeed::Page page(int count, int start = 0)
{
    // Selection and tier follow the running number i, not the position in the page, so consecutive
    // pages must pass the right start to keep paths unique and totals predictable. page(5) yields
    // items 0 to 4: 0, 2 and 4 are preselected, 0 and 4 are tier B.
    StageReviewFeed::Page items;
    for (int i = start; i < start + count; ++i) {
        const std::string path = "/p/" + std::to_string(i);
        CleanupRuleMetadata metadata;
        if (i % 4 == 0) metadata = tierB();
        items.emplace_back(DiskNode::item(path, std::to_string(i)).setSize(10), DevBloatFilter::appCaches, metadata,
                           i % 2 == 0);
    }
    return items;
}

void append(StageReviewFeed& feed, StageReviewFeed::Page items)
{
    // The summary has to be taken before the items are moved into the feed; afterwards the vector
    // no longer reliably holds them.
    const StageReviewPageSummary summary(items);
    feed.appendPage(std::move(items), summary);
}

// Counts only signals sent after its construction. Where it is created in a test therefore decides
// which earlier changes are left out.
struct Spies {
    explicit Spies(StageReviewFeed& feed)
        : visiblePages(&feed, &StageReviewFeed::visiblePageCountChanged),
          visibleItems(&feed, &StageReviewFeed::visibleItemCountChanged),
          loaded(&feed, &StageReviewFeed::loadedCountChanged),
          preparing(&feed, &StageReviewFeed::isPreparingChanged),
          outdated(&feed, &StageReviewFeed::isOutdatedChanged)
    {
    }
    QSignalSpy visiblePages, visibleItems, loaded, preparing, outdated;
};

}  // namespace

TEST(StageReviewFeed, StartsPreparingAndEmpty)
{
    const QUuid id = QUuid::createUuid();
    StageReviewFeed feed(id);
    EXPECT_EQ(feed.id(), id);
    EXPECT_TRUE(feed.pages().empty());
    EXPECT_EQ(feed.visiblePageCount(), 0);
    EXPECT_EQ(feed.loadedCount(), 0);
    EXPECT_TRUE(feed.isPreparing());
    EXPECT_FALSE(feed.isOutdated());
    // One page is requested from the outset, so the first page to arrive becomes visible without a
    // call to requestMorePages.
    EXPECT_EQ(feed.requestedVisiblePageCount(), 1);
    EXPECT_TRUE(feed.visiblePageIndices().empty());
}

// Pages of 256: the published count follows the first page, then only once
// it lags by 1024, then exactly once at the end.
TEST(StageReviewFeed, PagingTable)
{
    StageReviewFeed feed(QUuid::createUuid());
    Spies spies(feed);
    // Expected values are cumulative: every step acts on the feed left by the ones before it, and
    // loadedSignals is the count since the start.
    struct Step {
        const char* name;
        std::function<void()> run;
        std::size_t pages;
        std::int64_t total, loaded, visiblePages, visibleItems;
        int loadedSignals;
    };
    int next = 0;
    // Advances next so that the following page continues the numbering, which the totals at the
    // end rely on.
    auto add = [&](int count) {
        append(feed, page(count, next));
        next += count;
    };
    // After the fourth page the published count lags by 1024 - 256 = 768 and stays put; the fifth
    // makes it 1280 - 256 = 1024 and triggers an update. The sixth adds a lag of just 10, which
    // finishPreparing publishes. Requesting 2 more pages raises the visible ones from 1 to 3, or
    // 768 items.
    const std::vector<Step> steps = {
        {"first page", [&] { add(256); }, 1, 256, 256, 1, 256, 1},
        {"second page", [&] { add(256); }, 2, 512, 256, 1, 256, 1},
        {"third page", [&] { add(256); }, 3, 768, 256, 1, 256, 1},
        {"fourth page", [&] { add(256); }, 4, 1024, 256, 1, 256, 1},
        {"fifth page", [&] { add(256); }, 5, 1280, 1280, 1, 256, 2},
        {"requestMorePages 2", [&] { feed.requestMorePages(2); }, 5, 1280, 1280, 3, 768, 2},
        {"sixth page of 10", [&] { add(10); }, 6, 1290, 1280, 3, 768, 2},
        {"finishPreparing", [&] { feed.finishPreparing(); }, 6, 1290, 1290, 3, 768, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_EQ(feed.pages().size(), step.pages);
        EXPECT_EQ(feed.pageSummaries().size(), step.pages);
        EXPECT_EQ(feed.totalLoadedCount(), step.total);
        EXPECT_EQ(feed.loadedCount(), step.loaded);
        EXPECT_EQ(feed.visiblePageCount(), step.visiblePages);
        EXPECT_EQ(feed.visibleItemCount(), step.visibleItems);
        EXPECT_EQ(spies.loaded.count(), step.loadedSignals);
    }
    // The silent totals follow every page: 1290 items of 10 bytes, every
    // other one preselected, every fourth preselected of tier B.
    EXPECT_EQ(feed.loadedBytes(), 12900);
    // Items 0 to 1289 hold 645 even numbers. Multiples of four run from 0 to 1288, which gives
    // 1288 / 4 + 1 = 323.
    EXPECT_EQ(feed.preselectedCount(), 645);
    EXPECT_EQ(feed.preselectedBytes(), 6450);
    EXPECT_EQ(feed.preselectedTierBCount(), 323);
    EXPECT_EQ(feed.preselectedTierBBytes(), 3230);
    EXPECT_FALSE(feed.isPreparing());
    // One notification per page that became visible, one per count change.
    EXPECT_EQ(spies.visibleItems.count(), 3);
    // The page count changes twice, from 0 to 1 and then straight to 3, while the item count above
    // is announced for each page on its way through 256, 512 and 768.
    EXPECT_EQ(spies.visiblePages.count(), 2);
    EXPECT_EQ(spies.preparing.count(), 1);
    // The signal carries the new count as its first argument. takeLast also removes the entry, so
    // the spy's count is one lower from here on.
    EXPECT_EQ(spies.loaded.takeLast().at(0).toLongLong(), 1290);
    EXPECT_EQ(std::ranges::distance(feed.visiblePageIndices()), 3);
}

TEST(StageReviewFeed, IgnoredInputs)
{
    // An empty page, or any page after preparing ended by each road.
    for (int ending = 0; ending < 3; ++ending) {
        SCOPED_TRACE(ending);
        StageReviewFeed feed(QUuid::createUuid());
        // An empty page is dropped and does not use up the first visible slot.
        append(feed, {});
        EXPECT_TRUE(feed.pages().empty());
        EXPECT_EQ(feed.visiblePageCount(), 0);
        if (ending == 0) feed.finishPreparing();
        if (ending == 1) feed.loadAll({}, {}, 0, 0, 0, 0, 0, 0);
        if (ending == 2) feed.stopPreparing();
        // Created after the ending, whose own change of the preparing state would otherwise be
        // counted.
        Spies spies(feed);
        append(feed, page(3));
        feed.finishPreparing();
        // The arguments describe page(5) correctly, so the load is refused because preparing has
        // ended and not because the figures disagree.
        feed.loadAll({std::make_shared<const StageReviewFeed::Page>(page(5))}, {StageReviewPageSummary(page(5))}, 5, 50, 3,
                     30, 2, 20);
        EXPECT_TRUE(feed.pages().empty());
        EXPECT_EQ(feed.totalLoadedCount(), 0);
        EXPECT_EQ(spies.loaded.count() + spies.preparing.count() + spies.visiblePages.count(), 0);
    }

    StageReviewFeed feed(QUuid::createUuid());
    Spies spies(feed);
    // Zero and negative requests leave the requested number at its initial 1.
    feed.requestMorePages(0);
    feed.requestMorePages(-3);
    EXPECT_EQ(feed.requestedVisiblePageCount(), 1);
    feed.markOutdated();
    // Marking twice is harmless: the flag is already set, so no second signal is sent.
    feed.markOutdated();
    EXPECT_TRUE(feed.isOutdated());
    EXPECT_EQ(spies.outdated.count(), 1);
}

TEST(StageReviewFeed, RequestsRunAtMostCountPagesAhead)
{
    StageReviewFeed feed(QUuid::createUuid());
    append(feed, page(256));
    feed.requestMorePages(2);  // 1 + 2
    EXPECT_EQ(feed.requestedVisiblePageCount(), 3);
    feed.requestMorePages(2);  // min(3 + 2, 1 page loaded + 2)
    EXPECT_EQ(feed.requestedVisiblePageCount(), 3);
    // Three pages are requested but one has arrived, and the smaller number decides what is
    // visible.
    EXPECT_EQ(feed.visiblePageCount(), 1);

    Spies spies(feed);
    append(feed, page(256, 256));
    EXPECT_EQ(feed.visiblePageCount(), 2);
    // This page fills the last requested slot: 256 + 256 + 100 = 612 items. The page after it is
    // stored but stays hidden, as no further request was made.
    append(feed, page(100, 512));
    append(feed, page(256, 612));
    EXPECT_EQ(feed.visiblePageCount(), 3);
    EXPECT_EQ(feed.visibleItemCount(), 612);
    EXPECT_EQ(spies.visiblePages.count(), 2);
}

TEST(StageReviewFeed, StopAndLoadAll)
{
    // Stopping leaves the published count lagging.
    StageReviewFeed stopped(QUuid::createUuid());
    append(stopped, page(256));
    append(stopped, page(256, 256));
    // Unlike finishPreparing, stopping does not publish the remainder, so 256 of the 512 items
    // stay unannounced.
    stopped.stopPreparing();
    EXPECT_FALSE(stopped.isPreparing());
    EXPECT_EQ(stopped.loadedCount(), 256);
    EXPECT_EQ(stopped.totalLoadedCount(), 512);
    stopped.markOutdated();  // still possible after preparing ended
    EXPECT_TRUE(stopped.isOutdated());

    // A finished build arrives in one step.
    StageReviewFeed feed(QUuid::createUuid());
    Spies spies(feed);
    std::vector<StageReviewFeed::SharedPage> pages;
    std::vector<StageReviewPageSummary> summaries;
    // The loop variable is a copy, since elements of an initializer list are const and could not
    // be moved from. As in append, the summary comes before the move.
    for (auto p : {page(256), page(256, 256), page(7, 512)}) {
        summaries.emplace_back(p);
        pages.push_back(std::make_shared<const StageReviewFeed::Page>(std::move(p)));
    }
    // The totals are passed in rather than summed here: 256 + 256 + 7 = 519 items, of which the
    // 260 even numbers are preselected and the 130 multiples of four are tier B.
    feed.loadAll(pages, summaries, 519, 5190, 260, 2600, 130, 1300);
    EXPECT_FALSE(feed.isPreparing());
    EXPECT_EQ(feed.pages().size(), 3u);
    EXPECT_EQ(feed.loadedCount(), 519);
    EXPECT_EQ(feed.loadedBytes(), 5190);
    EXPECT_EQ(feed.preselectedTierBBytes(), 1300);
    // Loading everything at once does not reveal everything: visibility still follows the single
    // page requested at the start.
    EXPECT_EQ(feed.visiblePageCount(), 1);
    EXPECT_EQ(feed.visibleItemCount(), 256);
    EXPECT_EQ(spies.loaded.count(), 1);
    EXPECT_EQ(spies.preparing.count(), 1);
    feed.requestMorePages(2);
    EXPECT_EQ(feed.visiblePageCount(), 3);
    EXPECT_EQ(feed.visibleItemCount(), 519);
}

// Sizes a hostile file system reports may add up past the 64-bit range: the
// feed's byte totals stop at its end instead of turning negative.
TEST(StageReviewFeed, ByteTotalsStopAtTheLimit)
{
    // This is 2^62. One such size fits, but two add up to 2^63, one more than the type can hold.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    StageReviewFeed feed(QUuid::createUuid());
    for (int i = 0; i < 2; ++i) {
        StageReviewFeed::Page items;
        // Tier B and preselected, so the same two sizes reach all three byte totals and each must
        // stop at the limit by itself.
        CleanupRuleMetadata metadata = tierB();
        items.emplace_back(DiskNode::item("/huge/" + std::to_string(i), "h").setSize(huge), DevBloatFilter::appCaches,
                           metadata, true);
        append(feed, std::move(items));
    }
    EXPECT_EQ(feed.loadedBytes(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(feed.preselectedBytes(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(feed.preselectedTierBBytes(), std::numeric_limits<std::int64_t>::max());
}
