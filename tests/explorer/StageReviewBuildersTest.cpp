// The review's item lists from a hand-made highlight report: which matches a
// review before adding lists, how it pages them, and the free-up review's
// order and totals.

#include "ReviewTestSupport.h"
#include "explorer/StageReviewBuilders.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::StageReviewBuilders;
using namespace brackwyn::testing;

namespace {

// The hand-made matches are no files: the removal's word on each is left
// out, as one that takes everything.
std::optional<std::string> takesEverything(const DiskNode&) { return std::nullopt; }

// Returns the paths of each page, in the order the callback received them. The pages are read as
// soon as streamStageReview returns, so this relies on all callbacks having run by then. Each
// listed item must arrive ticked; summaries, when given, gets one entry per page.
std::vector<std::vector<std::string>> streamPaths(const HighlightReport& report, const Categories& categories,
                                                 std::vector<StageReviewPageSummary>* summaries = nullptr)
{
    std::vector<std::vector<std::string>> pages;
    streamStageReview(report, categories,
                      [&](const StageReviewFeed::Page& page, const StageReviewPageSummary& summary) {
                          std::vector<std::string> paths;
                          for (const StageReview::Item& item : page) {
                              EXPECT_TRUE(item.isPreselected);
                              paths.emplace_back(item.node.path());
                          }
                          pages.push_back(paths);
                          if (summaries) summaries->push_back(summary);
                      },
                      std::stop_token{}, Signposter::shared(), platform::Clock::system(), takesEverything);
    return pages;
}

}  // namespace

TEST(StageReviewBuilders, TheStreamListsEachReviewMatchOnceAndOnlyTheOutermost)
{
    const auto review = categoriesWhere(false);
    const auto safeOnes = categoriesWhere(true);
    // Two review categories are needed to match one path twice under different categories. Which
    // ones they are comes from the metadata, so the test names none.
    ASSERT_GE(review.size(), 2u);
    ASSERT_FALSE(safeOnes.empty());
    const DevBloatFilter first = review[0], second = review[1], safe = safeOnes[0];

    ReportBuilder b;
    // The later category's match goes in first, so the report's insertion order differs from the
    // declaration order of the categories.
    b.match(second, node("/w/twice", 50))           // also matched by the earlier category
        .match(first, node("/w/twice", 50))
        .match(first, node("/w/outer", 100))
        .match(second, node("/w/outer/inner", 10))  // hidden by its matched folder
        .match(first, node("/w/sip", 70).setIsSIPProtected(true))
        .match(first, node("/w/sip/below", 7))      // a SIP folder hides nothing
        .match(first, node("/w/cache/x", 9))        // inside a safe candidate
        .match(first, node("/w/cache", 30))         // a safe candidate itself
        .match(safe, node("/w/cache", 30))
        .safe(safe, node("/w/cache", 30));
    const HighlightReport report = b.build();

    // Passing the safe category along must add nothing to the pages.
    const auto pages = streamPaths(report, {first, second, safe});
    ASSERT_EQ(pages.size(), 1u);
    // Ten report entries leave three paths: /w/twice appears once, /w/outer stands for its inner
    // folder, and /w/sip is dropped while the folder below it stays. Both cache paths fall to the
    // safe candidate /w/cache.
    EXPECT_EQ(pages[0], (std::vector<std::string>{"/w/twice", "/w/outer", "/w/sip/below"}));

    // Only safe categories: nothing to review, no page.
    EXPECT_TRUE(streamPaths(report, {safe}).empty());
    // The safe categories are left to the preselected list.
    EXPECT_EQ(preselectableNodes(report, Categories{safe}).size(), 1u);
    // An empty set of categories selects nothing, whereas nullopt sets no restriction and finds
    // the one safe candidate.
    EXPECT_TRUE(preselectableNodes(report, Categories{}).empty());
    EXPECT_EQ(preselectableNodes(report, std::nullopt).size(), 1u);
}

TEST(StageReviewBuilders, PagesHold256ItemsAndTheLastCallOnlyCarriesARemainder)
{
    const DevBloatFilter category = categoriesWhere(false)[0];
    // The counts sit around the page limit: no item, one, exactly one full page, one item over it,
    // and two full pages with a rest.
    for (const int count : {0, 1, 256, 257, 600}) {
        SCOPED_TRACE(count);
        ReportBuilder b;
        // Names such as /d/item1 and /d/item10 share a prefix without one being inside the other,
        // so all of them must be listed. Comparing bare prefixes would lose items here.
        for (int i = 0; i < count; ++i) b.match(category, node("/d/item" + std::to_string(i), i + 1, false));
        std::vector<StageReviewPageSummary> summaries;
        const auto pages = streamPaths(b.build(), {category}, &summaries);
        std::vector<std::size_t> sizes;
        for (const auto& p : pages) sizes.push_back(p.size());
        std::vector<std::size_t> expected;
        // For 600 items this gives 256, 256 and 88. For 256 it gives a single page, so an empty
        // page at the end would fail the comparison.
        for (int left = count; left > 0; left -= 256) expected.push_back(std::min(left, 256));
        EXPECT_EQ(sizes, expected);
        std::int64_t counted = 0;
        // Each summary counts its own page only: 600 items add up as 256 + 256 + 88. Running
        // totals would add up to 256 + 512 + 600 and fail.
        for (const auto& s : summaries) counted += s.itemCount;
        EXPECT_EQ(counted, count);
    }
}

TEST(StageReviewBuilders, AStoppedStreamPublishesNothing)
{
    const DevBloatFilter category = categoriesWhere(false)[0];
    ReportBuilder b;
    // With 300 items at least one full page would be ready, so a stop noticed only at the end of
    // the stream would show up as a call.
    for (int i = 0; i < 300; ++i) b.match(category, node("/d/i" + std::to_string(i), 1, false));
    std::stop_source source;
    source.request_stop();
    int calls = 0;
    streamStageReview(b.build(), {category}, [&](const auto&, const auto&) { ++calls; }, source.get_token());
    EXPECT_EQ(calls, 0);
    // Once a stop is requested the answer is true even with no folders to compare. A caller must
    // not take it as a real finding without checking the token.
    EXPECT_TRUE(hasAncestorPath("/a/b", {}, source.get_token()));
    // The root folder in the set does not count as an ancestor, while a folder two levels up, as
    // in the next check, does.
    EXPECT_FALSE(hasAncestorPath("/a/b", {"/"}, std::stop_token{}));
    EXPECT_TRUE(hasAncestorPath("/a/b/c", {"/a"}, std::stop_token{}));
}

TEST(StageReviewBuilders, TheFreeUpReviewPutsLargestFirstAndTicksThePreselectedAtEqualSize)
{
    const DevBloatFilter safe = categoriesWhere(true)[0];
    ReportBuilder b;
    b.safe(safe, node("/w/small", 10)).safe(safe, node("/w/big", 500)).safe(safe, node("/w/same", 40));
    // An old incomplete download: tier B, unticked.
    FreeUpCandidate download{node("/home/u/Downloads/x.part", 40, false), DevBloatFilter::downloads,
                             cleanupMetadata(DevBloatFilter::downloads)};
    // The builder has no call for tier B, so the candidate is put into both lists by hand, as safe
    // does for tier A. Its 40 bytes equal those of /w/same to force a tie.
    b.candidates.push_back(download);
    b.tierB.push_back(download);
    // A running application holds this one.
    b.safe(safe, node("/opt/app/cache", 900));

    const QUuid id = QUuid::createUuid();
    // The cache of 900 bytes lies below /opt/app, so it is left out altogether, although it would
    // be the largest item.
    const StageReview review = buildFreeUpReview(id, b.build(), {"/opt/app"}, 1234, true);
    std::vector<std::string> paths;
    std::vector<bool> ticked;
    for (const auto& item : review.items()) {
        paths.emplace_back(item.node.path());
        ticked.push_back(item.isPreselected);
    }
    // The tier of downloads comes from the metadata; order and ticks are compared only if it is
    // tier B.
    const bool hasTierB = cleanupMetadata(DevBloatFilter::downloads).tier == CleanupTier::b;
    if (hasTierB) {
        // At 40 bytes each, the ticked /w/same comes before the unticked download, though its path
        // would sort after it.
        EXPECT_EQ(paths, (std::vector<std::string>{"/w/big", "/w/same", "/home/u/Downloads/x.part", "/w/small"}));
        EXPECT_EQ(ticked, (std::vector<bool>{true, true, false, true}));
        EXPECT_TRUE(review.hasTierBItems());
        EXPECT_EQ(review.tierBBytes(), 40);
    }
    EXPECT_EQ(review.id(), id);
    EXPECT_FALSE(review.isPreparing());
    EXPECT_EQ(review.preselectedCount(), 3);
    // 10 + 500 + 40 = 550: neither the unticked download nor the cache held by the application
    // counts.
    EXPECT_EQ(review.preselectedBytes(), 550);
    EXPECT_EQ(std::get<StageReview::FreeUpSpace>(review.purpose()),
              (StageReview::FreeUpSpace{1234, true, false}));
}
