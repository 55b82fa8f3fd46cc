// The review sheet's model without a window: filter titles and sets, age
// cutoffs across a daylight-saving change, the inclusion rule and its ties,
// row toggles and totals, the confirmation's recount and cancellation, the
// feed's totals as pages arrive, the reset for a new review, locating a
// global index, the debounced filter task and its index, the bulk
// selection, the paging tails, and results that arrive after the sheet or
// its review went away.

#include "screens/review/ReviewFilter.h"
#include "screens/review/ReviewSelection.h"
#include "screens/review/StageReviewSheetModel.h"

#include "model/DevBloatFilter.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

// A decimal gigabyte. Five items of 600'000'000 bytes make exactly three of these, which the
// confirm title is then expected to show as "3 GB".
constexpr std::int64_t GB = 1'000'000'000;

// An aggregate filled by position, so a test writes the leading fields it cares about and leaves
// the rest at their defaults. Inserting or reordering fields changes the meaning of the brace
// lists throughout these tests.
struct ItemSpec {
    std::string path;
    std::int64_t size = 100;
    CleanupTier tier = CleanupTier::a;
    bool preselected = false;
    bool folder = false;
    DevBloatFilter category = DevBloatFilter::nodeJS;
    // Left unset, this is the epoch, so such an item falls on the old side of every age cutoff
    // used here.
    Date modified{};
};

StageReview::Item makeItem(const ItemSpec& spec)
{
    // A path without a slash works too: rfind gives npos, adding 1 wraps to 0, and the whole
    // string becomes the name.
    const std::string name = spec.path.substr(spec.path.rfind('/') + 1);
    DiskNode node = DiskNode::item(spec.path, name);
    node.setSize(spec.size).setSizeIsKnown(true).setIsDirectory(spec.folder).setModifiedDate(spec.modified);
    CleanupRuleMetadata metadata;
    metadata.tier = spec.tier;
    return StageReview::Item(std::move(node), spec.category, metadata, spec.preselected);
}

// Paths carry the running number, so a later call with `start` set to the previous end continues
// the list without repeating a path. That matters because overrides are keyed by path. Each item
// is 100 bytes, which makes expected totals a simple multiple of the count.
std::vector<StageReview::Item> numbered(int count, int start = 0, CleanupTier tier = CleanupTier::a,
                                        bool preselected = false)
{
    std::vector<StageReview::Item> items;
    for (int i = start; i < start + count; ++i)
        items.push_back(makeItem({"/home/u/cache/item" + std::to_string(i), 100, tier, preselected}));
    return items;
}

void append(StageReviewFeed& feed, std::vector<StageReview::Item> items)
{
    // The summary has to be taken before the next line moves the items away; afterwards the vector
    // no longer holds them.
    const StageReviewPageSummary summary(items);
    feed.appendPage(std::move(items), summary);
}

// Builds a finished review. The default id is new for each call, which makes `setReview` treat it
// as another review; pass an id explicitly to fill in an existing one.
std::shared_ptr<const StageReview> reviewOf(std::vector<StageReview::Item> items, bool freeUp = false,
                                            QUuid id = QUuid::createUuid())
{
    StageReview::Purpose purpose = StageReview::ReviewBeforeStaging{};
    if (freeUp) purpose = StageReview::FreeUpSpace{0, true, false};
    return std::make_shared<const StageReview>(id, std::move(items), purpose, false);
}

// Builds a review that has no items yet. Tests with a feed pass the feed's id so that the two
// belong together, and the fill-in test uses one id for both the placeholder and the review that
// replaces it.
std::shared_ptr<const StageReview> placeholderOf(bool freeUp, QUuid id = QUuid::createUuid())
{
    StageReview::Purpose purpose = StageReview::ReviewBeforeStaging{};
    if (freeUp) purpose = StageReview::FreeUpSpace{0, true, false};
    return std::make_shared<const StageReview>(StageReview::placeholder(id, purpose));
}

// Wraps item lists as immutable shared pages for the pure functions, which need no feed. Global
// indices run on through the pages in this order.
ReviewPages pagesOf(std::vector<std::vector<StageReview::Item>> pages)
{
    ReviewPages out;
    for (auto& page : pages) out.push_back(std::make_shared<const StageReviewFeed::Page>(std::move(page)));
    return out;
}

// Folds "no filter result" (null) and "a result with no matches" into the same empty vector. A
// test that has to tell them apart must look at `visibleItemIndices()` itself.
std::vector<std::int64_t> indicesOf(const StageReviewSheetModel& model)
{
    return model.visibleItemIndices() ? *model.visibleItemIndices() : std::vector<std::int64_t>{};
}

// Owns what a sheet's model depends on and records its callbacks. Time moves through `scheduler`,
// background work runs on `pool`, and results come in through the Qt event queue, so a test
// decides when each of them happens.
class SheetModelTest : public ::testing::Test {
protected:
    // The order matters: the model goes first, so passes still running have nobody to report to;
    // then the pool drains, and the events they posted are delivered while the scheduler and the
    // recorders still exist.
    ~SheetModelTest() override
    {
        model.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    // Replaces the fixture's model, so a reference returned by an earlier call dangles from then
    // on. The new model is built before the old one is destroyed. The recorders are not reset:
    // `confirmed`, `cancels` and `minimizes` add up over all sheets opened in one test.
    StageReviewSheetModel& open(std::shared_ptr<const StageReview> review,
                                std::shared_ptr<StageReviewFeed> feed = nullptr, bool appear = true)
    {
        StageReviewSheetModel::Callbacks callbacks;
        callbacks.onConfirm = [this](std::vector<DiskNode> nodes) { confirmed.push_back(std::move(nodes)); };
        callbacks.onCancel = [this] { ++cancels; };
        callbacks.onMinimize = [this] { ++minimizes; };
        model = std::make_unique<StageReviewSheetModel>(std::move(review), std::move(feed), callbacks, scheduler,
                                                        &pool);
        if (appear) model->appear();
        return *model;
    }

    // Lets background passes end and their results arrive.
    void settle()
    {
        // Delivering one result can start another pass, so waiting and delivering are repeated,
        // which covers a chain of three. The manual clock is not advanced here, so a pending
        // debounce stays pending.
        for (int round = 0; round < 3; ++round) {
            pool.waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Time stands still until a test calls `advance`, which lets the debounce test stop one
    // millisecond short of the deadline.
    platform::ManualScheduler scheduler;
    QThreadPool pool;
    std::unique_ptr<StageReviewSheetModel> model;
    // One entry per `onConfirm` call. The outer size counts the calls, and an empty inner vector
    // is a confirmation that handed on no nodes.
    std::vector<std::vector<DiskNode>> confirmed;
    int cancels = 0;
    int minimizes = 0;
};

// --- filter values ---------------------------------------------------------------

TEST(ReviewFilterTest, TitlesRawValuesAndSetsInMenuOrder)
{
    // All four menus go into one list, so the comparison fixes the order and number of the entries
    // as well as their titles: 4 tiers, 3 kinds, 5 ages and 8 formats make 20.
    std::vector<std::string_view> titles;
    for (TierFilter f : allTierFilters) titles.push_back(title(f));
    for (KindFilter f : allKindFilters) titles.push_back(title(f));
    for (AgeFilter f : allAgeFilters) titles.push_back(title(f));
    for (FormatFilter f : allFormatFilters) titles.push_back(title(f));
    EXPECT_EQ(titles, (std::vector<std::string_view>{
                          "All Tiers", "Tier A", "Tier B", "Tier C", "Files & Folders", "Files", "Folders",
                          "Any Date", "Last 30 Days", "Last 90 Days", "Last Year", "Older Than a Year",
                          "All Formats", "Images", "Video & Audio", "Documents", "Archives",
                          "Installers & Disk Images", "Code & Data", "Other / No Extension"}));
    EXPECT_EQ(rawValue(FormatFilter::videoAudio), "videoAudio");
    EXPECT_EQ(rawValue(AgeFilter::days365), "days365");
    // "All formats" has no set at all, meaning no restriction, whereas `other` has one and
    // therefore does restrict. `tier(TierFilter::all)` below follows the same convention.
    EXPECT_FALSE(extensions(FormatFilter::all));
    EXPECT_EQ(extensions(FormatFilter::other), (std::vector<std::string>{""}));
    EXPECT_EQ(extensions(FormatFilter::installers), (std::vector<std::string>{"dmg", "img", "iso", "pkg"}));
    EXPECT_EQ(extensions(FormatFilter::images)->size(), 13u);
    EXPECT_EQ(extensions(FormatFilter::code)->size(), 19u);
    EXPECT_EQ(tier(TierFilter::b), CleanupTier::b);
    EXPECT_FALSE(tier(TierFilter::all));
}

TEST(ReviewFilterTest, EachFilterKeepsItsItems)
{
    // Taken once and used both for the dated item and for the cutoffs, so that item is exactly 400
    // days old however slowly the test runs.
    const Date now = std::chrono::system_clock::now();
    const auto pages = pagesOf({{
        makeItem({"/d/photo.JPG", 1, CleanupTier::a}),                                       // 0
        makeItem({"/d/Makefile", 1, CleanupTier::b, false, true}),                           // 1 folder, no dot
        makeItem({"/d/movie.mkv", 1, CleanupTier::c}),                                       // 2
        makeItem({"/d/setup.iso", 1, CleanupTier::never}),                                   // 3 separate action
        makeItem({"/d/old.zip", 1, CleanupTier::b, false, false, DevBloatFilter::nodeJS, now - 400 * 24h}),  // 4
    }});
    // One row for each filter combination. Fields that are not under test hold their
    // pass-everything value, so the expected indices come from the remaining filter alone.
    struct Case {
        const char* name;
        TierFilter tier;
        KindFilter kind;
        AgeFilter age;
        FormatFilter format;
        std::vector<std::int64_t> expected;
    };
    // Filters narrow each other: tier B alone keeps 1 and 4, and adding archives drops the folder
    // at 1 and leaves 4. Item 3 has tier `never`, so no single tier finds it, but it still shows
    // up under "files", where the tier filter is `all`. At 400 days item 4 is past the year cutoff
    // and joins the epoch-dated ones.
    const std::vector<Case> cases{
        {"tier B", TierFilter::b, KindFilter::all, AgeFilter::any, FormatFilter::all, {1, 4}},
        {"separate action passes only all tiers", TierFilter::c, KindFilter::all, AgeFilter::any, FormatFilter::all, {2}},
        {"folders", TierFilter::all, KindFilter::folders, AgeFilter::any, FormatFilter::all, {1}},
        {"files", TierFilter::all, KindFilter::files, AgeFilter::any, FormatFilter::all, {0, 2, 3, 4}},
        {"capital extension is an image", TierFilter::all, KindFilter::all, AgeFilter::any, FormatFilter::images, {0}},
        {"no extension", TierFilter::all, KindFilter::all, AgeFilter::any, FormatFilter::other, {1}},
        {"installers", TierFilter::all, KindFilter::all, AgeFilter::any, FormatFilter::installers, {3}},
        {"older than a year", TierFilter::all, KindFilter::all, AgeFilter::older, FormatFilter::all, {0, 1, 2, 3, 4}},
        {"last 30 days", TierFilter::all, KindFilter::all, AgeFilter::days30, FormatFilter::all, {}},
        {"tier and format together", TierFilter::b, KindFilter::all, AgeFilter::any, FormatFilter::archives, {4}},
    };
    for (const Case& c : cases) {
        // Epoch dates of the other items are older than every cutoff.
        const FilterRequest request = makeFilterRequest(QUuid(), false, "", c.tier, c.kind, c.age, c.format, now);
        const auto matches = computeFilterMatches(pages, request, nullptr, {});
        // The result is optional and is dereferenced on the next line, so a missing one has to end
        // the test here.
        ASSERT_TRUE(matches) << c.name;
        EXPECT_EQ(matches->indices, c.expected) << c.name;
    }
}

// Switches the process's time zone for the lifetime of the object and puts the former setting
// back. It affects everything in the process that computes local time, so it must be a named
// object that outlives the dates built under it.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
    {
        // The old value is copied into a string, because the pointer from `getenv` may no longer
        // be valid once `setenv` has changed the variable.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that did not exist before is removed again, since an existing but empty TZ is not
    // the same as none. `tzset` then makes the C library read the restored setting.
    ~LocalZone()
    {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> saved_;
};

// Reads the given wall-clock hour in the zone in force at the call, so a `LocalZone` has to be in
// place first.
Date localDate(int y, int m, int d, int h)
{
    const QDateTime t(QDate(y, m, d), QTime(h, 0), Qt::LocalTime);
    return Date(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

TEST(ReviewFilterTest, CutoffsCountCalendarDaysAcrossDaylightSaving)
{
    // Must come before the first `localDate` call, and must have a name: a temporary would restore
    // the old zone at the end of this statement.
    const LocalZone zone("Europe/Berlin");
    // 1 May is summer time, 31 January winter time: 90 calendar days are an
    // hour short of 90 × 24 hours.
    const Date reference = localDate(2026, 5, 1, 12) + 250ms;
    // Noon on 1 May is 10:00 UTC, noon on 31 January is 11:00 UTC. The span is therefore 2159
    // hours instead of 2160, which is the hour added back here. The 250 ms of the reference carry
    // over into the cutoff.
    EXPECT_EQ(cutoff(AgeFilter::days90, reference), reference - 90 * 24h + 1h);
    // Both ends lie in summer time and no 29 February falls between them, so a calendar year is
    // exactly 365 × 24 hours here.
    EXPECT_EQ(cutoff(AgeFilter::days365, reference), reference - 365 * 24h);
    // One second earlier than the "Last Year" cutoff, which leaves a narrow gap between the two
    // filters.
    EXPECT_EQ(cutoff(AgeFilter::older, reference), reference - 365 * 24h - 1s);
    EXPECT_FALSE(cutoff(AgeFilter::any, reference));

    const Date yearCut = *cutoff(AgeFilter::days365, reference);
    // The dates sit around the boundaries: on the year cutoff, 0.5 s before it, 1.5 s before it,
    // and a plain 90 × 24 hours back.
    const auto pages = pagesOf({{
        makeItem({"/a/exact", 1, CleanupTier::a, false, false, DevBloatFilter::nodeJS, yearCut}),
        makeItem({"/a/half", 1, CleanupTier::a, false, false, DevBloatFilter::nodeJS, yearCut - 500ms}),
        makeItem({"/a/older", 1, CleanupTier::a, false, false, DevBloatFilter::nodeJS, yearCut - 1500ms}),
        makeItem({"/a/ninety", 1, CleanupTier::a, false, false, DevBloatFilter::nodeJS, reference - 90 * 24h}),
    }});
    const auto run = [&](AgeFilter age) {
        const auto request = makeFilterRequest(QUuid(), false, "", TierFilter::all, KindFilter::all, age,
                                               FormatFilter::all, reference);
        return computeFilterMatches(pages, request, nullptr, {})->indices;
    };
    // The cutoff itself still counts as within the year, so index 0 stays. Index 1, half a second
    // earlier, is in neither result: too old for the year, yet not beyond the extra second that
    // "older" requires. Index 2 is beyond it.
    EXPECT_EQ(run(AgeFilter::days365), (std::vector<std::int64_t>{0, 3}));
    EXPECT_EQ(run(AgeFilter::older), (std::vector<std::int64_t>{2}));
    // 90 × 24 hours back lies before the calendar's 90 days.
    EXPECT_EQ(run(AgeFilter::days90), (std::vector<std::int64_t>{}));
}

TEST(ReviewFilterTest, LocateFindsPageAndOffset)
{
    // Three pages of 100, 150 and 50 items for a total of 300. Index 299 is on the last page at
    // offset 299 − 250 = 49, while 300 and −1 lie outside the list.
    const std::vector<std::int64_t> starts{0, 100, 250};
    using Place = std::optional<std::pair<std::size_t, std::size_t>>;
    const std::vector<std::pair<std::int64_t, Place>> cases{
        {0, Place{{0, 0}}}, {99, Place{{0, 99}}}, {100, Place{{1, 0}}}, {299, Place{{2, 49}}},
        {300, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [index, expected] : cases) EXPECT_EQ(locate(300, starts, index), expected) << index;
    // An index below the total is not enough. Without page starts, or with a first start beyond
    // the index, no page holds it and the answer is empty rather than a wrong page.
    EXPECT_EQ(locate(300, {}, 5), std::nullopt);
    EXPECT_EQ(locate(300, {10, 20}, 5), std::nullopt);
}

// --- selection rules -----------------------------------------------------------------

TEST(ReviewSelectionTest, InclusionTiesAndDefaults)
{
    const StageReview::Item ticked = makeItem({"/x/a", 1, CleanupTier::a, true});
    const StageReview::Item unticked = makeItem({"/x/b", 1, CleanupTier::b, false});
    // Covers 5 and 9 but not 6 or 8; the checks below use both kinds to separate "a rule applies"
    // from "no rule applies".
    const auto indices = std::make_shared<const std::vector<std::int64_t>>(std::vector<std::int64_t>{1, 5, 9});
    SelectionOverrides overrides;
    // With neither a rule nor an override, the item's own preselection decides.
    EXPECT_TRUE(isIncluded(ticked, 0, {}, overrides));
    EXPECT_FALSE(isIncluded(unticked, 0, {}, overrides));

    // A rule without indices covers any index, also one added later.
    EXPECT_TRUE(isIncluded(unticked, 1'000'000, {SelectionRule{nullptr, true, 1}}, overrides));
    // Indexed rule: only its indices.
    const SelectionRules rules{SelectionRule{indices, false, 3}};
    EXPECT_FALSE(isIncluded(ticked, 5, rules, overrides));
    EXPECT_TRUE(isIncluded(ticked, 6, rules, overrides));
    // Same revision: the rule decides; a newer override wins; an older loses.
    overrides["/x/a"] = {true, 3};
    EXPECT_FALSE(isIncluded(ticked, 5, rules, overrides));
    overrides["/x/a"] = {true, 4};
    EXPECT_TRUE(isIncluded(ticked, 5, rules, overrides));
    overrides["/x/a"] = {false, 2};
    EXPECT_FALSE(isIncluded(ticked, 6, rules, overrides));  // no rule covers 6: the override
    // The newest covering rule is the one that counts.
    const SelectionRules two{SelectionRule{nullptr, true, 1}, SelectionRule{indices, false, 2}};
    EXPECT_FALSE(isIncluded(unticked, 9, two, {}));
    EXPECT_TRUE(isIncluded(unticked, 8, two, {}));
}

TEST(ReviewSelectionTest, CollectFollowsPageOrderAndStopsWhenCancelled)
{
    // The first page fills global indices 0 to 299, so the second starts at 300. The rule's index
    // 302 therefore means the last item of the second page, which checks that offsets are carried
    // across pages.
    auto first = numbered(300, 0, CleanupTier::a, true);
    auto second = numbered(3, 300, CleanupTier::b, false);
    const auto pages = pagesOf({first, second});
    SelectionOverrides overrides{{"/home/u/cache/item301", {true, 2}}, {"/home/u/cache/item5", {false, 2}}};
    const SelectionRules rules{SelectionRule{std::make_shared<const std::vector<std::int64_t>>(
                                                 std::vector<std::int64_t>{5, 302}),
                                             true, 2}};
    const PreparedConfirmation result = collectIncludedNodes(pages, overrides, rules, {});
    ASSERT_EQ(result.nodes.size(), 302u);  // 300 preselected, 301 by override, 302 by rule
    EXPECT_EQ(result.nodes[5].path(), "/home/u/cache/item5");  // the rule wins the tie
    // Item 300 is not preselected and neither the rule nor an override includes it, so it is
    // skipped and 301 moves up into position 300.
    EXPECT_EQ(result.nodes[300].path(), "/home/u/cache/item301");
    EXPECT_EQ(result.nodes[301].path(), "/home/u/cache/item302");
    // Items 301 and 302 are the included tier B items, 100 bytes each.
    EXPECT_EQ(result.tierBCount, 2);
    EXPECT_EQ(result.tierBBytes, 200);

    std::stop_source stop;
    // Stopped before the pass begins. A cancelled pass gives back nothing, neither nodes nor tier
    // B counts, so a caller cannot take a partial selection for the whole one.
    stop.request_stop();
    const PreparedConfirmation cancelled = collectIncludedNodes(pages, overrides, rules, stop.get_token());
    EXPECT_TRUE(cancelled.nodes.empty());
    EXPECT_EQ(cancelled.tierBCount, 0);
    EXPECT_EQ(cancelled.tierBBytes, 0);
    EXPECT_TRUE(collectIncludedNodes({}, overrides, rules, {}).nodes.empty());
}

// --- the sheet's model -----------------------------------------------------------------

TEST_F(SheetModelTest, TogglesSpendRevisionsOnlyOnChangeAndMoveTheirTotals)
{
    std::vector<StageReview::Item> items{makeItem({"/t/a", 10, CleanupTier::a, true}),
                                         makeItem({"/t/b", 20, CleanupTier::b, false}),
                                         makeItem({"/t/b", 20, CleanupTier::b, false}),  // same path
                                         makeItem({"/t/n", 40, CleanupTier::never, false})};
    auto review = reviewOf(items, true);
    auto& m = open(review);
    // Attached after the sheet has opened, so signals from opening do not count.
    QSignalSpy changed(&m, &StageReviewSheetModel::selectionChanged);
    // The four numbers are the included items, their bytes, the tier B items among them and the
    // tier B bytes.
    EXPECT_EQ(m.totals(), (SelectionTotals{1, 10, 0, 0}));

    m.setIncluded(review->items()[0], 0, true);  // already included
    EXPECT_EQ(m.selectionRevision(), 0u);
    EXPECT_EQ(changed.count(), 0);

    m.setIncluded(review->items()[1], 1, true);
    EXPECT_EQ(m.selectionRevision(), 1u);
    EXPECT_EQ(m.totals(), (SelectionTotals{2, 30, 1, 20}));
    // The second item with that path shares the override.
    EXPECT_TRUE(m.isIncluded(review->items()[2], 2));
    // An item with tier `never` can still be ticked by hand. It raises the overall count and bytes
    // (30 + 40 = 70) but leaves the tier B part alone.
    m.setIncluded(review->items()[3], 3, true);
    EXPECT_EQ(m.totals(), (SelectionTotals{3, 70, 1, 20}));
    m.setIncluded(review->items()[1], 1, false);
    EXPECT_EQ(m.totals(), (SelectionTotals{2, 50, 0, 0}));
    // Four calls but three real changes, since the first one asked for what was already so.
    // Revision and signal count both have to say three.
    EXPECT_EQ(m.selectionRevision(), 3u);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SheetModelTest, FeedTotalsArriveWithPagesAndCatchUpWhenPreparingEnds)
{
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    std::vector<StageReview::Item> page;
    for (int i = 0; i < 5; ++i) page.push_back(makeItem({"/f/p" + std::to_string(i), 600'000'000, CleanupTier::a, true}));
    page.push_back(makeItem({"/f/x", 7, CleanupTier::b, false}));
    append(*feed, page);
    // The feed already holds a page when the sheet opens, so the model has to take in what is
    // there as well as listen for what comes later.
    auto& m = open(placeholderOf(true, feed->id()), feed);
    EXPECT_EQ(m.selectedItemCount(), 5);
    EXPECT_EQ(m.selectedItemBytes(), 3 * GB);
    EXPECT_EQ(m.consumedFeedTotals(), (SelectionTotals{5, 3 * GB, 0, 0}));
    EXPECT_EQ(m.confirmTitle(), QStringLiteral("Continue · 5 items · 3 GB"));

    // Raises the number of pages that may become visible to two. Without this request the next
    // page would stay hidden and the counts would not move.
    feed->requestMorePages(2);
    append(*feed, {makeItem({"/f/q1", 11, CleanupTier::b, true}), makeItem({"/f/q2", 12, CleanupTier::a, true})});
    EXPECT_EQ(m.selectedItemCount(), 7);
    EXPECT_EQ(m.selectedItemBytes(), 3 * GB + 23);
    EXPECT_EQ(m.selectedTierBCount(), 1);
    EXPECT_EQ(m.selectedTierBBytes(), 11);

    // A page that does not become visible changes no visible count; the
    // end of preparing brings its totals in.
    auto hidden = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    append(*hidden, numbered(1, 0, CleanupTier::a, true));
    // Destroys the model behind `m`, so `h` alone is used from here on.
    auto& h = open(placeholderOf(true, hidden->id()), hidden);
    // Nobody asked for a second page, so these two items stay out of the count until preparing
    // ends: first 1, then 1 + 2 = 3.
    append(*hidden, numbered(2, 1, CleanupTier::a, true));
    EXPECT_EQ(h.selectedItemCount(), 1);
    hidden->finishPreparing();
    EXPECT_EQ(h.selectedItemCount(), 3);
}

TEST_F(SheetModelTest, ResetForANewReviewKeepsSearchAndFilters)
{
    auto review = reviewOf(numbered(3, 0, CleanupTier::a, true));
    auto& m = open(review);
    // Leaves an override and a spent revision behind, and the bulk deselection below adds a rule,
    // so that the reset has something of each kind to clear.
    m.setIncluded(review->items()[0], 0, false);
    m.setTierFilter(TierFilter::a);
    m.setSearchText(QStringLiteral("item"));
    settle();
    m.applyVisibleSelection(false);
    settle();
    EXPECT_FALSE(m.selectionRules().empty());

    // Without a feed the totals restart from the new review's.
    auto next = reviewOf(numbered(2, 10, CleanupTier::a, true));
    m.setReview(next, nullptr);
    EXPECT_TRUE(m.selectionRules().empty());
    EXPECT_TRUE(m.selectionOverrides().empty());
    EXPECT_EQ(m.selectionRevision(), 0u);
    EXPECT_EQ(m.totals(), (SelectionTotals{2, 200, 0, 0}));
    EXPECT_EQ(m.visibleItemsDisplayLimit(), 256);
    EXPECT_FALSE(m.visibleItemIndices());
    EXPECT_EQ(m.searchText(), QStringLiteral("item"));
    EXPECT_EQ(m.tierFilter(), TierFilter::a);

    // With a feed: from 0, then at once the feed's.
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    append(*feed, numbered(4, 0, CleanupTier::a, true));
    // The feed's page was appended before the sheet got the feed. Totals and consumed totals must
    // agree right away, or a later page would be added to the wrong base.
    m.setReview(placeholderOf(false, feed->id()), feed);
    EXPECT_EQ(m.totals(), (SelectionTotals{4, 400, 0, 0}));
    EXPECT_EQ(m.consumedFeedTotals(), (SelectionTotals{4, 400, 0, 0}));
}

TEST_F(SheetModelTest, AReviewFilledInTakesItsTotalsAndRefilters)
{
    const QUuid id = QUuid::createUuid();
    auto& m = open(placeholderOf(true, id));
    EXPECT_TRUE(m.isListPreparing());
    EXPECT_EQ(m.cancelTitle(), QStringLiteral("Cancel"));
    EXPECT_TRUE(m.isContinueInBackgroundShown());
    // Set while there are no items yet. The filter has to run again by itself once the items come
    // in.
    m.setTierFilter(TierFilter::b);
    settle();
    std::vector<StageReview::Item> items = numbered(2, 0, CleanupTier::a, true);
    items.push_back(makeItem({"/home/u/b", 5, CleanupTier::b, false}));
    // Same id as the placeholder, so this counts as the same review being filled in and the user's
    // filter stays. The two preselected tier A items give the 200 bytes; the tier B item at index
    // 2 is the one the filter keeps.
    m.setReview(reviewOf(items, true, id), nullptr);
    EXPECT_EQ(m.totals(), (SelectionTotals{2, 200, 0, 0}));
    settle();
    EXPECT_EQ(indicesOf(m), (std::vector<std::int64_t>{2}));
    EXPECT_FALSE(m.isListPreparing());
}

TEST_F(SheetModelTest, QueryIsDebouncedAndMatchesNamesPathsAndCategoryTitles)
{
    std::vector<StageReview::Item> items{
        makeItem({"/home/u/Projekte/café.txt"}),                                          // 0 composed é
        makeItem({"/home/u/Cafe/notes.txt"}),                                             // 1 folder only
        makeItem({"/home/u/x/bundle.js", 1, CleanupTier::a, false, false, DevBloatFilter::nodeJS}),  // 2
        makeItem({"/home/u/x/data.bin", 1, CleanupTier::a, false, false, DevBloatFilter::pythonInstalls}),  // 3
    };
    auto& m = open(reviewOf(items));

    m.setSearchText(QStringLiteral("cafe"));
    // The sheet shows that it is updating from the first keystroke, before the wait is over and
    // before any pass has started.
    EXPECT_TRUE(m.isUpdatingFilters());
    // One millisecond short of the 200 ms wait. Settling afterwards shows that no pass was started
    // early.
    scheduler.advance(199ms);
    settle();
    EXPECT_FALSE(m.visibleItemIndices());  // not yet
    // Trimmed and without regard to case this equals "cafe", so the timer is not restarted: 199 ms
    // + 1 ms completes the first wait. A restart would need another 200 ms and the check below
    // would find no result.
    m.setSearchText(QStringLiteral("  CAFE "));  // the same request: the wait goes on
    scheduler.advance(1ms);
    settle();
    // Accents are kept: "cafe" finds the folder, not "café".
    EXPECT_EQ(indicesOf(m), (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(m.isUpdatingFilters());
    EXPECT_EQ(m.shownText(), QStringLiteral("1 shown"));

    // Decomposed é in the query finds the composed name.
    m.setSearchText(QString::fromUtf8("cafe\xcc\x81"));
    scheduler.advance(200ms);
    settle();
    EXPECT_EQ(indicesOf(m), (std::vector<std::int64_t>{0}));

    // A part of a category's title finds every item of that category.
    const std::string categoryTitle(title(DevBloatFilter::pythonInstalls));
    // Upper-cased to show that titles are compared without regard to case. Item 3 is the one item
    // in this category, and the hit comes from the category, not from its path.
    m.setSearchText(QString::fromStdString(categoryTitle).left(5).toUpper());
    scheduler.advance(200ms);
    settle();
    EXPECT_EQ(indicesOf(m), (std::vector<std::int64_t>{3}));

    // Spaces only: no filter, every item, at once after the wait.
    m.setSearchText(QStringLiteral("   "));
    // The clock is not advanced: a query that is blank after trimming takes effect without the 200
    // ms. The indices become null, not a list of all items, so the list reads directly from the
    // source.
    settle();
    EXPECT_FALSE(m.visibleItemIndices());
    EXPECT_FALSE(m.isUpdatingFilters());
    EXPECT_EQ(m.listContent(), StageReviewSheetModel::ListContent::source);
}

TEST_F(SheetModelTest, AGrowingFeedIsFilteredAgainWithANewIndexWhenItFinishes)
{
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    append(*feed, numbered(256));
    auto& m = open(placeholderOf(false, feed->id()), feed);
    EXPECT_EQ(m.listContent(), StageReviewSheetModel::ListContent::feed);
    // The numbered items have no dot in their names, so this filter keeps them all and the result
    // size equals the number of items searched.
    m.setFormatFilter(FormatFilter::other);
    settle();
    EXPECT_EQ(indicesOf(m).size(), 256u);
    // Kept for comparison: the pass after preparing ends must work on another index, not on this
    // one, which covers the first page alone.
    const auto firstIndex = m.reviewSearchIndex();
    append(*feed, numbered(10, 256));
    settle();
    EXPECT_EQ(indicesOf(m).size(), 256u);  // new pages alone do not restart it
    feed->finishPreparing();
    settle();
    EXPECT_EQ(indicesOf(m).size(), 266u);
    EXPECT_NE(m.reviewSearchIndex(), firstIndex);
    EXPECT_EQ(m.reviewSearchIndex()->records.size(), 266u);
    // The global index of each page's first item: 256 items on the first page put the second at
    // 256.
    EXPECT_EQ(m.reviewSearchIndex()->pageStarts, (std::vector<std::int64_t>{0, 256}));
}

TEST_F(SheetModelTest, BulkSelection)
{
    // 6 items: 0..2 tier A preselected, 3..5 tier B not.
    std::vector<StageReview::Item> items = numbered(3, 0, CleanupTier::a, true);
    for (int i = 3; i < 6; ++i) items.push_back(makeItem({"/home/u/b/item" + std::to_string(i), 1000, CleanupTier::b}));
    auto review = reviewOf(items, true);

    // An action and the state expected after it. The steps run in order on one model and each
    // builds on the totals, rules and revision left by the one before, so they cannot be reordered
    // or run alone.
    struct Step {
        const char* name;
        std::function<void(StageReviewSheetModel&)> act;
        SelectionTotals totals;
        std::size_t rules;
        std::uint64_t revision;
    };
    // Settles before returning, because the bulk action needs the filter's finished result to know
    // which items are visible.
    const auto filterB = [this](StageReviewSheetModel& m) {
        m.setTierFilter(TierFilter::b);
        settle();
    };
    const auto bulk = [this](bool v) {
        return [this, v](StageReviewSheetModel& m) {
            m.applyVisibleSelection(v);
            // Read before settling, while the pass is still pending: the model reports the value
            // being applied and keeps the bulk buttons off, so a second bulk action cannot
            // overlap.
            EXPECT_EQ(m.applyingVisibleSelection(), v);
            EXPECT_FALSE(m.areBulkButtonsEnabled());
            settle();
        };
    };
    // A bulk action without a filter replaces the rules, so one remains. Under the tier B filter a
    // second, indexed rule is added, and repeating it replaces that rule instead of piling up.
    // Filtering spends no revision. Item 4's tick at revision 3 loses to the rule at 4; the last
    // tick, at 7, beats the rule at 6.
    const std::vector<Step> steps{
        {"select all without filter", bulk(true), {6, 3300, 3, 3000}, 1, 1},
        {"deselect all without filter", bulk(false), {0, 0, 0, 0}, 1, 2},
        {"tick one by hand", [&](StageReviewSheetModel& m) { m.setIncluded(review->items()[4], 4, true); },
         {1, 1000, 1, 1000}, 1, 3},
        {"filter tier B and select it", [&](StageReviewSheetModel& m) { filterB(m); bulk(true)(m); },
         {3, 3000, 3, 3000}, 2, 4},
        {"same filter again replaces the rule", bulk(true), {3, 3000, 3, 3000}, 2, 5},
        {"deselect visible counts only the included", bulk(false), {0, 0, 0, 0}, 2, 6},
        {"ticking again beats the rule", [&](StageReviewSheetModel& m) { m.setIncluded(review->items()[4], 4, true); },
         {1, 1000, 1, 1000}, 2, 7},
    };
    auto& m = open(review);
    for (const Step& step : steps) {
        step.act(m);
        EXPECT_EQ(m.totals(), step.totals) << step.name;
        EXPECT_EQ(m.selectionRules().size(), step.rules) << step.name;
        EXPECT_EQ(m.selectionRevision(), step.revision) << step.name;
        EXPECT_FALSE(m.applyingVisibleSelection()) << step.name;
    }
    // The collected nodes agree with the running totals.
    m.resetFilters();
    settle();
    m.confirm();
    settle();
    ASSERT_TRUE(m.isTierBConfirmationPresented());
    EXPECT_EQ(m.preparedConfirmation().nodes.size(), 1u);
}

TEST_F(SheetModelTest, BulkWithEmptyMatchesOrWithoutIndex)
{
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    append(*feed, numbered(5, 0, CleanupTier::a, true));
    feed->finishPreparing();
    auto& m = open(placeholderOf(false, feed->id()), feed);
    m.setTierFilter(TierFilter::c);
    settle();
    ASSERT_TRUE(m.visibleItemIndices());
    // A finished filter without matches gives an existing but empty list, which is how "no match"
    // differs from "no filter".
    EXPECT_TRUE(m.visibleItemIndices()->empty());
    EXPECT_EQ(m.listContent(), StageReviewSheetModel::ListContent::noMatch);
    // A feed with an empty result keeps the buttons enabled.
    EXPECT_TRUE(m.areBulkButtonsEnabled());
    m.applyVisibleSelection(true);
    settle();
    // The rule is recorded and spends a revision although it covers nothing. An empty index list
    // must not be mistaken for null indices, which would cover every item; the count staying at 5
    // alone would not show that, as all five are preselected.
    EXPECT_EQ(m.selectionRules().size(), 1u);
    EXPECT_TRUE(m.selectionRules()[0].indices && m.selectionRules()[0].indices->empty());
    EXPECT_EQ(m.selectionRevision(), 1u);
    EXPECT_EQ(m.selectedItemCount(), 5);

    // A filter without an index (pure function): nothing changes.
    VisibleSelectionInput input;
    input.value = true;
    input.pages = m.currentPages();
    input.visibleIndices = std::make_shared<const std::vector<std::int64_t>>(std::vector<std::int64_t>{1});
    EXPECT_FALSE(computeVisibleSelection(input, {}));
}

TEST_F(SheetModelTest, SourceAndFilteredTailsGrowOncePerIdentity)
{
    // 256 is the initial display limit: a list of exactly that length has no tail, and one item
    // more brings it up.
    for (const int count : {256, 257}) {
        auto& m = open(reviewOf(numbered(count)));
        EXPECT_EQ(m.entryCount(), 256);
        if (count == 256) {
            EXPECT_EQ(m.tail(), StageReviewSheetModel::Tail::none);
            continue;
        }
        // The identity contains the number of rows shown, so it changes when the list grows and
        // the next tail is a different one.
        EXPECT_EQ(m.tailIdentity(), QStringLiteral("stage-review-source-tail-256"));
        EXPECT_EQ(m.tailText(), QStringLiteral("Scroll for more items"));
        m.tailCameIntoView();
        EXPECT_EQ(m.entryCount(), 257);
        EXPECT_EQ(m.tail(), StageReviewSheetModel::Tail::none);
        EXPECT_EQ(m.entry(256).item->node.path(), "/home/u/cache/item256");
    }

    // The tier B items come first, so the filtered position equals the global index, and the 50
    // tier A items behind them must not show up in the filtered count.
    std::vector<StageReview::Item> items = numbered(1000, 0, CleanupTier::b);
    for (auto& extra : numbered(50, 1000, CleanupTier::a)) items.push_back(std::move(extra));
    auto& m = open(reviewOf(items));
    m.setTierFilter(TierFilter::b);
    settle();
    // Created after the filter result has arrived, so it counts the two tail steps and not the
    // reset that brought the filtered list in.
    QSignalSpy list(&m, &StageReviewSheetModel::listChanged);
    EXPECT_EQ(m.listContent(), StageReviewSheetModel::ListContent::filtered);
    EXPECT_EQ(m.entryCount(), 256);
    EXPECT_EQ(m.tailIdentity(), QStringLiteral("stage-review-filtered-tail-256"));
    m.tailCameIntoView();
    // A step adds 512 rows: 256 becomes 768, and the next step would reach 1280 but ends at the
    // 1000 matches.
    EXPECT_EQ(m.entryCount(), 768);
    EXPECT_EQ(m.tailIdentity(), QStringLiteral("stage-review-filtered-tail-768"));
    m.tailCameIntoView();
    EXPECT_EQ(m.entryCount(), 1000);
    EXPECT_EQ(m.tail(), StageReviewSheetModel::Tail::none);
    EXPECT_EQ(m.entry(999).globalIndex, 999);
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.at(0).at(0).toBool());  // appended, not reset
}

TEST_F(SheetModelTest, FeedTailAsksAtMostTwoPagesAhead)
{
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    append(*feed, numbered(256));
    auto& m = open(placeholderOf(false, feed->id()), feed);
    EXPECT_EQ(m.tail(), StageReviewSheetModel::Tail::feed);
    EXPECT_EQ(m.tailText(), QStringLiteral("Preparing more items…"));
    EXPECT_EQ(m.tailIdentity(), QStringLiteral("stage-review-tail-1"));
    EXPECT_TRUE(m.areRowsLocked());
    m.tailCameIntoView();
    // One visible page plus two ahead. The second call below starts from the same visible count
    // and so asks for the same three.
    EXPECT_EQ(feed->requestedVisiblePageCount(), 3);
    m.tailCameIntoView();  // no page arrived: nothing more
    EXPECT_EQ(feed->requestedVisiblePageCount(), 3);
    append(*feed, numbered(256, 256));
    append(*feed, numbered(256, 512));
    // The fourth page goes beyond the three requested, so it is held back: three visible pages
    // make 3 × 256 = 768 rows.
    append(*feed, numbered(256, 768));
    EXPECT_EQ(feed->visiblePageCount(), 3);
    EXPECT_EQ(m.entryCount(), 768);  // no display limit on the feed list
    EXPECT_EQ(m.entry(700).globalIndex, 700);
    EXPECT_EQ(m.entry(700).item->node.path(), "/home/u/cache/item700");
    feed->finishPreparing();
    // Nothing is being prepared any more but one page is still hidden, so the tail stays and its
    // text changes from waiting to scrolling.
    EXPECT_EQ(m.tailText(), QStringLiteral("Scroll for more items"));
    EXPECT_EQ(m.tailIdentity(), QStringLiteral("stage-review-tail-3"));
    m.tailCameIntoView();
    EXPECT_EQ(feed->visiblePageCount(), 4);
    EXPECT_EQ(m.tail(), StageReviewSheetModel::Tail::none);
    // The rows were locked while the feed was preparing; they are free once it has finished.
    EXPECT_FALSE(m.areRowsLocked());
}

TEST_F(SheetModelTest, ConfirmTitlesAndTheTierBQuestion)
{
    struct Case {
        bool freeUp;
        int selected;
        const char* title;
    };
    // Covers zero, one and several items for the wording. With nothing selected the free-up button
    // is disabled, while "Add Nothing" remains a valid answer when reviewing before staging.
    for (const Case& c : std::vector<Case>{{true, 0, "Nothing Selected"},
                                           {true, 1, "Continue · 1 item · 100 bytes"},
                                           {true, 2, "Continue · 2 items · 200 bytes"},
                                           {false, 0, "Add Nothing"},
                                           {false, 3, "Add 3 to Collector · 300 bytes"}}) {
        auto& m = open(reviewOf(numbered(3, 0, CleanupTier::a, false), c.freeUp));
        for (int i = 0; i < c.selected; ++i) m.setIncluded(m.review().items()[i], i, true);
        EXPECT_EQ(m.confirmTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(m.isConfirmEnabled(), !(c.freeUp && c.selected == 0)) << c.title;
    }

    // Free up with one tier-B item: the question, "Keep Reviewing", then
    // include.
    std::vector<StageReview::Item> items = numbered(2, 0, CleanupTier::a, true);
    // Sizes are decimal, so 1500 bytes read as 1.5 KB in the question.
    items.push_back(makeItem({"/d/x.part", 1500, CleanupTier::b}));
    auto& m = open(reviewOf(items, true));
    m.setIncluded(m.review().items()[2], 2, true);
    EXPECT_TRUE(m.tierBMessage().startsWith(QStringLiteral("You selected 1 Tier B item (1.5 KB). May be")));
    m.confirm();
    // Checked before settling: the title and the lock change within `confirm`, not when the pass
    // ends.
    EXPECT_EQ(m.confirmTitle(), QStringLiteral("Preparing…"));
    EXPECT_TRUE(m.areRowsLocked());
    m.setIncluded(m.review().items()[0], 0, false);  // locked: what is handed on is what is shown
    EXPECT_EQ(m.selectedItemCount(), 3);
    settle();
    EXPECT_TRUE(m.isTierBConfirmationPresented());
    EXPECT_TRUE(confirmed.empty());
    // Declining calls nothing and keeps the selection, so the user can change it. A new `confirm`
    // then prepares the nodes again before the question can be answered with yes.
    m.answerTierBConfirmation(false);
    EXPECT_TRUE(m.isConfirmEnabled());
    EXPECT_TRUE(confirmed.empty());
    m.confirm();
    settle();
    m.answerTierBConfirmation(true);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].size(), 3u);
    EXPECT_EQ(confirmed[0][2].path(), "/d/x.part");

    // Review before adding hands tier B on without asking; "Add Nothing"
    // closes with no nodes.
    confirmed.clear();
    auto& r = open(reviewOf(items, false));
    r.setIncluded(r.review().items()[2], 2, true);
    r.confirm();
    settle();
    EXPECT_FALSE(r.isTierBConfirmationPresented());
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].size(), 3u);
    auto& none = open(reviewOf(numbered(1)));
    // There is nothing to collect, so the callback runs inside `confirm` and no settling is needed
    // before the check.
    none.confirm();
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_TRUE(confirmed[1].empty());
}

TEST_F(SheetModelTest, ResultsForAGoneSheetOrReviewApplyNothing)
{
    auto review = reviewOf(numbered(600, 0, CleanupTier::a, true));
    auto& m = open(review);
    m.confirm();
    // After this `m` refers to a destroyed model. Settling still lets the running pass finish,
    // which shows that its result no longer reaches `onConfirm`.
    model.reset();  // the review closed mid-pass
    settle();
    EXPECT_TRUE(confirmed.empty());

    auto& b = open(review);
    b.applyVisibleSelection(false);
    // The replacement has another id, so the deselection still under way belongs to a review that
    // is gone. If it were applied, the two preselected items would be deselected and a rule would
    // appear.
    b.setReview(reviewOf(numbered(2, 0, CleanupTier::a, true)), nullptr);  // a new review meanwhile
    settle();
    EXPECT_TRUE(b.selectionRules().empty());
    EXPECT_EQ(b.selectedItemCount(), 2);
    EXPECT_FALSE(b.applyingVisibleSelection());

    auto& c = open(review);
    c.confirm();
    // The confirmation in progress is dropped along with its review. The preparing state has to
    // end too, or the new review would stay locked.
    c.setReview(reviewOf(numbered(2, 0, CleanupTier::a, true)), nullptr);
    settle();
    EXPECT_TRUE(confirmed.empty());
    EXPECT_FALSE(c.isPreparingConfirmation());
}

TEST_F(SheetModelTest, StatesByPurposeAndPreparation)
{
    // A finished free-up review that found nothing: there is nothing to confirm, so that button is
    // hidden and the other one reads "Close".
    auto& done = open(reviewOf({}, true));
    EXPECT_FALSE(done.hasListedItems());
    EXPECT_FALSE(done.isListPreparing());
    EXPECT_EQ(done.cancelTitle(), QStringLiteral("Close"));
    EXPECT_FALSE(done.isConfirmShown());
    EXPECT_EQ(done.accessibilityIdentifier(), QStringLiteral("freeUp.sheet"));

    // The two flags are the reverse of those in `reviewOf`. The list is just as empty, but it
    // counts as still preparing, so the button offers "Cancel".
    auto searching = std::make_shared<const StageReview>(QUuid::createUuid(), std::vector<StageReview::Item>{},
                                                         StageReview::FreeUpSpace{0, false, true}, false);
    auto& s = open(searching);
    EXPECT_TRUE(s.isListPreparing());
    EXPECT_EQ(s.cancelTitle(), QStringLiteral("Cancel"));

    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    auto& f = open(placeholderOf(false, feed->id()), feed);
    EXPECT_EQ(f.accessibilityIdentifier(), QStringLiteral("stageReview.sheet"));
    EXPECT_FALSE(f.hasListedItems());
    EXPECT_FALSE(f.isSearchBarEnabled());
    EXPECT_EQ(f.feedProgressText(), QStringLiteral("0 prepared · Loading more…"));
    append(*feed, numbered(3));
    EXPECT_TRUE(f.hasListedItems());
    // Rows are already listed, yet confirming waits for the end of preparing, because further
    // pages could still change what is included.
    EXPECT_FALSE(f.isConfirmEnabled());
    feed->finishPreparing();
    EXPECT_EQ(f.feedProgressText(), QStringLiteral("3 items ready"));
    EXPECT_TRUE(f.isSearchBarEnabled());
    EXPECT_TRUE(f.isConfirmEnabled());
    f.cancel();
    f.minimize();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(minimizes, 1);

    // One item is one (a new sheet: opening one ends the last).
    auto single = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    // Opened before the page exists, so the text has to follow the feed's changes and not a count
    // taken at opening.
    auto& one = open(placeholderOf(false, single->id()), single);
    append(*single, numbered(1));
    single->finishPreparing();
    EXPECT_EQ(one.feedProgressText(), QStringLiteral("1 item ready"));
}

}  // namespace
