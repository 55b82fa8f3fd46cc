/*
 * Checks the figures a StageReview derives from its items, and that a StageReviewPageSummary of
 * the same items agrees with it. Small helpers turn a path, size, tier and selection flag into a
 * review item, and one struct gathers the totals so that a whole result can be stated in one line.
 * The remaining tests cover how items get their metadata and identity, how a review moves from
 * placeholder to finalized copy, and how requests to free up space receive their identifiers.
 */
#include "model/StageReview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn;

namespace {

DiskNode item(const std::string& path, std::int64_t size)
{
    // The name is the text after the last slash. Without a slash rfind returns npos, which wraps
    // to 0 when 1 is added, so the whole path becomes the name.
    return DiskNode::item(path, path.substr(path.rfind('/') + 1)).setSize(size);
}

CleanupRuleMetadata tier(CleanupTier t)
{
    CleanupRuleMetadata metadata;
    metadata.tier = t;
    return metadata;
}

StageReview::Item row(const std::string& path, std::int64_t size, CleanupTier t, bool preselected,
                      DevBloatFilter category = DevBloatFilter::appCaches)
{
    return StageReview::Item(item(path, size), category, tier(t), preselected);
}

// Filled by position in totalsOf and in the tables below. Most members share one type, so a
// changed order would still compile and compare the wrong figures.
struct Totals {
    std::int64_t total, preCount, preBytes, preBCount, preBBytes, tierA, tierB;
    bool hasB;
};

Totals totalsOf(const StageReview& r)
{
    return {r.totalBytes(),  r.preselectedCount(), r.preselectedBytes(), r.preselectedTierBCount(),
            r.preselectedTierBBytes(), r.tierABytes(), r.tierBBytes(), r.hasTierBItems()};
}

void expectTotals(const StageReview& r, const Totals& want)
{
    // Compares member by member so that a failure names the figure that is off.
    const Totals got = totalsOf(r);
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.preCount, want.preCount);
    EXPECT_EQ(got.preBytes, want.preBytes);
    EXPECT_EQ(got.preBCount, want.preBCount);
    EXPECT_EQ(got.preBBytes, want.preBBytes);
    EXPECT_EQ(got.tierA, want.tierA);
    EXPECT_EQ(got.tierB, want.tierB);
    EXPECT_EQ(got.hasB, want.hasB);
}

}  // namespace

// Each tier counts where it should: A and B in their totals, C and the
// separate action only in the overall and preselected figures.
TEST(StageReview, TotalsByTierAndPreselection)
{
    struct Case {
        const char* name;
        std::vector<StageReview::Item> items;
        Totals want;
    };
    // In the last case each size is a different power of ten, so the digits of a sum tell which
    // rows went into it. Preselected are 1 + 10 + 10000 = 10011 and tier B is 10 + 100 = 110,
    // whether selected or not. The never row of 10000 appears in the overall and preselected sums
    // but in neither tier total.
    const std::vector<Case> cases = {
        {"empty", {}, {0, 0, 0, 0, 0, 0, 0, false}},
        {"tier C preselected", {row("/c", 100, CleanupTier::c, true)}, {100, 1, 100, 0, 0, 0, 0, false}},
        {"tier B not preselected", {row("/b", 50, CleanupTier::b, false)}, {50, 0, 0, 0, 0, 0, 50, true}},
        {"same node under two categories counts twice",
         {row("/x", 30, CleanupTier::a, true, DevBloatFilter::xcode),
          row("/x", 30, CleanupTier::b, true, DevBloatFilter::logs)},
         {60, 2, 60, 1, 30, 30, 30, true}},
        {"every tier",
         {row("/a", 1, CleanupTier::a, true), row("/b1", 10, CleanupTier::b, true),
          row("/b2", 100, CleanupTier::b, false), row("/c", 1000, CleanupTier::c, false),
          row("/n", 10000, CleanupTier::never, true)},
         {11111, 3, 10011, 1, 10, 1, 110, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StageReview review(QUuid::createUuid(), c.items, StageReview::ReviewBeforeStaging{}, false);
        expectTotals(review, c.want);

        // A page of the same items has the same figures, without tier totals.
        const StageReviewPageSummary page(c.items);
        // Feeds add up page summaries while a review totals its items directly, so both must count
        // alike, duplicates included.
        EXPECT_EQ(page.itemCount, static_cast<std::int64_t>(c.items.size()));
        EXPECT_EQ(page.totalBytes, c.want.total);
        EXPECT_EQ(page.preselectedCount, c.want.preCount);
        EXPECT_EQ(page.preselectedBytes, c.want.preBytes);
        EXPECT_EQ(page.preselectedTierBCount, c.want.preBCount);
        EXPECT_EQ(page.preselectedTierBBytes, c.want.preBBytes);
    }
}

TEST(StageReview, ItemsAndPurposes)
{
    // Without metadata an item carries its category's own; its identifier
    // is the path, not the node's identifier.
    const StageReview::Item logs(DiskNode("::x", "x.log", "/var/tmp/x.log"), DevBloatFilter::logs, std::nullopt, true);
    EXPECT_EQ(logs.metadata, cleanupMetadata(DevBloatFilter::logs));
    EXPECT_EQ(logs.id(), "/var/tmp/x.log");
    // Explicit metadata wins over the category's own.
    const StageReview::Item given(item("/a", 1), DevBloatFilter::logs, tier(CleanupTier::never), false);
    EXPECT_EQ(given.metadata.tier, CleanupTier::never);

    using P = StageReview::Purpose;
    // Each comparison below changes one thing, either a single field or the kind of purpose, so
    // equality has to look at both.
    const P idle = StageReview::FreeUpSpace{0, true, false};
    EXPECT_EQ(idle, P(StageReview::FreeUpSpace{0, true, false}));
    EXPECT_NE(idle, P(StageReview::FreeUpSpace{0, true, true}));
    EXPECT_NE(idle, P(StageReview::FreeUpSpace{1, true, false}));
    EXPECT_NE(idle, P(StageReview::ReviewBeforeStaging{}));
    EXPECT_EQ(P(StageReview::ReviewBeforeStaging{}), P(StageReview::ReviewBeforeStaging{}));
}

TEST(StageReview, PlaceholderAndFinalized)
{
    const QUuid first = QUuid::createUuid();
    // Shows the state before any items are known: preparing, with every total at zero.
    const StageReview placeholder = StageReview::placeholder(first, StageReview::FreeUpSpace{5, false, true});
    EXPECT_TRUE(placeholder.isPreparing());
    EXPECT_TRUE(placeholder.items().empty());
    expectTotals(placeholder, {0, 0, 0, 0, 0, 0, 0, false});

    // The last argument marks the review as still preparing, which is the state finalized has to
    // clear.
    const StageReview review(first, {row("/b", 50, CleanupTier::b, true), row("/a", 7, CleanupTier::a, false)},
                             StageReview::ReviewBeforeStaging{}, true);
    const QUuid second = QUuid::createUuid();
    // Returns a separate review under the given identifier. Items, their order, the purpose and
    // the totals carry over, here 50 + 7 = 57 bytes.
    const StageReview done = review.finalized(second);
    EXPECT_EQ(done.id(), second);
    EXPECT_FALSE(done.isPreparing());
    EXPECT_EQ(done.items(), review.items());
    EXPECT_EQ(done.purpose(), review.purpose());
    EXPECT_EQ(totalsOf(done).total, 57);
    expectTotals(done, totalsOf(review));
    // Finalizing an already finalized review is allowed and does not switch it back to preparing.
    EXPECT_FALSE(review.finalized(second).finalized(first).isPreparing());
}

TEST(StageReview, FreeUpRequestsAreAlwaysNew)
{
    const std::vector<DiskNode> nodes{item("/a", 1)};
    // Built from nodes alone, a request draws a fresh identifier, so asking twice for the same
    // nodes gives two distinct requests. Passing the identifier explicitly, as at the end,
    // recreates an equal one.
    const FreeUpRequest a(nodes);
    const FreeUpRequest b(nodes);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(FreeUpRequest(a.id, nodes), a);
}
