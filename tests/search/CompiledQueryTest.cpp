// The compiled query, the ranking order and the bounded best-results heap.

#include "search/BestResultsHeap.h"
#include "search/CompiledSearchQuery.h"
#include "SearchFixture.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using Filter = FinderSearchQuery::Filter;
using Value = FinderSearchQuery::Filter::Value;

// Keeps the given order, which matters where a later filter overrides an earlier one, as with
// rankings.
FinderSearchQuery withFilters(std::vector<Value> values)
{
    FinderSearchQuery q;
    for (auto& v : values) q.filters.push_back(Filter{std::move(v), {}});
    return q;
}

SearchDate utc(int y, unsigned m, unsigned d)
{
    return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

using brackwyn::testing::kNow;

TEST(CompiledSearchQuery, EmptyQueryAllowsEverything)
{
    const CompiledSearchQuery c(FinderSearchQuery{}, kNow);
    // An empty kind mask means no restriction, not that no kind is allowed; an empty extension
    // list reads the same way.
    EXPECT_EQ(c.includeKindMask, 0);
    EXPECT_EQ(c.excludeKindMask, 0);
    EXPECT_TRUE(c.includeExtensions.empty());
    EXPECT_TRUE(c.excludeExtensions.empty());
    // The open lower bound is the smallest 64-bit value and not 0, so a negative size passes as
    // well.
    EXPECT_EQ(c.minimumSize, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(c.maximumSize, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(c.minimumModified, 0u);
    // Times are held as unsigned 32-bit seconds, so the open range ends at the largest such value.
    EXPECT_EQ(c.maximumModified, 4'294'967'295u);
    EXPECT_FALSE(c.excludesFolders);
    // The zone mask works the other way round from the kind masks: a set bit permits a zone, so no
    // restriction means all eight bits are set.
    EXPECT_EQ(c.allowedZones, 0xFF);
    EXPECT_TRUE(c.terms.empty() && c.alternatives.empty() && c.excludedTerms.empty());
    EXPECT_EQ(c.ranking, RankingIntent::relevance);
    EXPECT_FALSE(c.prefersSize);
    EXPECT_EQ(c.nowSeconds, 1'700'000'000u);
}

TEST(CompiledSearchQuery, FiltersCompileByTheTable)
{
    const DateSpan lateOpen{utc(2024, 1, 1), std::nullopt, "since"};
    const DateSpan range{utc(2023, 6, 1), utc(2024, 6, 1), "range"};
    struct Case {
        const char* name;
        std::vector<Value> filters;
        std::function<void(const CompiledSearchQuery&)> check;
    };
    // Filters of one type combine by type. Kinds and extensions add up, while bounds and zones
    // intersect: hideSystem clears the bits 0x30 and leaves 0xCF, and 0xCF & 0x01 gives 0x01
    // together with userFiles. Rankings replace each other. Dates outside the 32-bit range are
    // clamped to its ends instead of wrapping.
    const std::vector<Case> cases = {
        {"image + JPG",
         {Value::kind(SearchKind::image), Value::fileExtension("JPG")},
         [](const CompiledSearchQuery& c) {
             EXPECT_EQ(c.includeKindMask, 4);
             // The extension is folded to lower case and its alias is added after it.
             EXPECT_EQ(c.includeExtensions, (std::vector<std::string>{"jpg", "jpeg"}));
             EXPECT_TRUE(c.excludesFolders);
         }},
        {"folder + zip",
         {Value::kind(SearchKind::folder), Value::fileExtension("zip")},
         [](const CompiledSearchQuery& c) {
             EXPECT_EQ(c.includeKindMask, 1);
             // Naming the folder kind keeps folders in, even though an extension is also given.
             EXPECT_FALSE(c.excludesFolders);
         }},
        {"jpg and jpeg once each",
         {Value::fileExtension("jpg"), Value::fileExtension("jpeg"), Value::excludedExtension("Tif"),
          Value::excludedExtension("md")},
         [](const CompiledSearchQuery& c) {
             // "jpg" already brings in "jpeg", so the second filter adds nothing.
             EXPECT_EQ(c.includeExtensions, (std::vector<std::string>{"jpg", "jpeg"}));
             EXPECT_EQ(c.excludeExtensions, (std::vector<std::string>{"tif", "tiff", "md"}));
         }},
        {"kinds and excluded kinds",
         {Value::kind(SearchKind::other), Value::kind(SearchKind::application), Value::excludedKind(SearchKind::audio)},
         [](const CompiledSearchQuery& c) {
             // Each kind has its own bit, and several kinds are joined: 256 for other and 128 for
             // application.
             EXPECT_EQ(c.includeKindMask, 256 | 128);
             EXPECT_EQ(c.excludeKindMask, 16);
         }},
        {"two lower bounds",
         {Value::minimumSize(1'000'000'000), Value::minimumSize(2'000'000'000)},
         [](const CompiledSearchQuery& c) {
             EXPECT_EQ(c.minimumSize, 2'000'000'000);
             // A lower size bound also makes size the tie-break in the ranking; a maximum on its
             // own does not, as a later case shows.
             EXPECT_TRUE(c.prefersSize);
         }},
        {"range narrowed by a maximum",
         {Value::sizeRange(100, 200), Value::maximumSize(150)},
         [](const CompiledSearchQuery& c) {
             EXPECT_EQ(c.minimumSize, 100);
             // The smaller of the upper bounds 200 and 150 wins, while the lower bound of the
             // range stays.
             EXPECT_EQ(c.maximumSize, 150);
             EXPECT_TRUE(c.prefersSize);
         }},
        {"maximum only",
         {Value::maximumSize(10)},
         [](const CompiledSearchQuery& c) { EXPECT_FALSE(c.prefersSize); }},
        {"userFiles", {Value::userFiles()}, [](const CompiledSearchQuery& c) { EXPECT_EQ(c.allowedZones, 0x01); }},
        {"hideSystem", {Value::hideSystem()}, [](const CompiledSearchQuery& c) { EXPECT_EQ(c.allowedZones, 0xCF); }},
        {"both zones", {Value::hideSystem(), Value::userFiles()},
         [](const CompiledSearchQuery& c) { EXPECT_EQ(c.allowedZones, 0x01); }},
        {"filesOnly", {Value::filesOnly()}, [](const CompiledSearchQuery& c) { EXPECT_TRUE(c.excludesFolders); }},
        {"last ranking wins",
         {Value::ranking(RankingIntent::newest), Value::ranking(RankingIntent::largest)},
         [](const CompiledSearchQuery& c) { EXPECT_EQ(c.ranking, RankingIntent::largest); }},
        {"dates: latest start, earliest end",
         {Value::modified(lateOpen), Value::modified(range)},
         [](const CompiledSearchQuery& c) {
             // The open span starts later than the range and so sets the start; having no end, it
             // leaves the end of the range in force.
             EXPECT_EQ(c.minimumModified, 1'704'067'200u);  // 2024-01-01
             EXPECT_EQ(c.maximumModified, 1'717'200'000u);  // 2024-06-01
         }},
        {"start before 1970",
         {Value::modified(DateSpan{utc(1969, 12, 31), std::nullopt, "old"})},
         [](const CompiledSearchQuery& c) { EXPECT_EQ(c.minimumModified, 0u); }},
        {"end after 2106",
         {Value::modified(DateSpan{std::nullopt, utc(2200, 1, 1), "far"})},
         [](const CompiledSearchQuery& c) { EXPECT_EQ(c.maximumModified, 4'294'967'295u); }},
        {"excluded words folded, empty dropped",
         {Value::excludedTerm("Draft"), Value::excludedTerm(""), Value::excludedTerm("\xC3\x84")},
         [](const CompiledSearchQuery& c) {
             // Folding reaches beyond ASCII, here from capital to small A with diaeresis. An empty
             // word must go, because it is contained in any text and would exclude every row.
             EXPECT_EQ(c.excludedTerms, (std::vector<std::string>{"draft", "\xC3\xA4"}));
         }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas, so a failure needs the case name to be traced back to its
        // row.
        SCOPED_TRACE(c.name);
        c.check(CompiledSearchQuery(withFilters(c.filters), kNow));
    }
}

TEST(CompiledSearchQuery, WordsAreFoldedAndOrderedLongestFirst)
{
    FinderSearchQuery q;
    // "Q1", "ab" and "cd" have equal lengths and keep the order in which they were given.
    q.terms = {"Report", "2024", "Q1", "", "ab", "cd"};
    // Empty words vanish from the groups, and a group left with none vanishes whole; if kept, it
    // would demand a match that no word could supply.
    q.alternatives = {{"X", ""}, {"", ""}, {"Caf\xC3\xA9", "pdf"}};
    const CompiledSearchQuery c(q, kNow);
    EXPECT_EQ(c.terms, (std::vector<std::string>{"report", "2024", "q1", "ab", "cd"}));
    EXPECT_EQ(c.alternatives, (std::vector<std::vector<std::string>>{{"x"}, {"caf\xC3\xA9", "pdf"}}));

    // One millisecond before the epoch becomes 0 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(CompiledSearchQuery::epochSeconds(SearchDate(std::chrono::milliseconds(-1))), 0u);
    // Fractions are cut off, not rounded: 1999 ms is 1 second.
    EXPECT_EQ(CompiledSearchQuery::epochSeconds(SearchDate(std::chrono::milliseconds(1999))), 1u);
}

TEST(CompiledSearchQuery, ExtensionTestIsWholeBytes)
{
    const CompiledSearchQuery c(withFilters({Value::fileExtension("jpg"), Value::fileExtension("png"),
                                             Value::excludedExtension("png")}),
                                kNow);
    EXPECT_TRUE(c.allowsExtension("jpg"));
    EXPECT_TRUE(c.allowsExtension("jpeg"));
    EXPECT_FALSE(c.allowsExtension("png"));  // included and excluded: excluded wins
    // A shorter and a longer spelling both fail, so neither a prefix test nor a comparison cut to
    // the shorter length would do.
    EXPECT_FALSE(c.allowsExtension("jp"));
    EXPECT_FALSE(c.allowsExtension("jpgx"));
    // With an include list, a file without an extension fails; with only exclusions, as below, it
    // passes.
    EXPECT_FALSE(c.allowsExtension(""));
    const CompiledSearchQuery onlyExcluded(withFilters({Value::excludedExtension("md")}), kNow);
    EXPECT_TRUE(onlyExcluded.allowsExtension(""));
    EXPECT_FALSE(onlyExcluded.allowsExtension("md"));
    // Excluding one spelling excludes its alias too.
    const CompiledSearchQuery noJpeg(withFilters({Value::excludedExtension("jpeg")}), kNow);
    EXPECT_FALSE(noJpeg.allowsExtension("jpg"));
    EXPECT_EQ(extensionAlias("aif"), "aiff");
    // No value means that the extension has no second spelling.
    EXPECT_EQ(extensionAlias("png"), std::nullopt);
}

// Holds the three keys that the ranking reads, which lets the comparator be tested without full
// search rows.
struct Ranked {
    std::int64_t score;
    std::int64_t size;
    // Zero stands for an unknown time.
    std::uint32_t modified;
};

TEST(RankingComparator, OrdersByIntentThenTieBreak)
{
    struct Case {
        RankingIntent intent;
        bool prefersSize;
        Ranked a;
        Ranked b;
        // Both flags false means a tie. Both can never be true, since a sort or heap needs a
        // strict order.
        bool aFirst;
        bool bFirst;
    };
    // Unknown times need special care only for oldest, where a plain comparison would put 0 first;
    // for newest, 0 is last anyway. The value 4'000'000'000 does not fit in a signed 32-bit
    // number, so that case also requires an unsigned comparison. Where size is not preferred,
    // sizes 1 and 2 with the same score and time still tie.
    const std::vector<Case> cases = {
        {RankingIntent::relevance, false, {10, 1, 1}, {5, 9, 9}, true, false},
        {RankingIntent::relevance, false, {10, 1, 5}, {10, 9, 9}, false, true},   // newer wins a tie
        {RankingIntent::relevance, true, {10, 9, 1}, {10, 1, 9}, true, false},    // larger wins a tie
        {RankingIntent::relevance, false, {10, 1, 5}, {10, 2, 5}, false, false},  // all equal keys
        {RankingIntent::relevance, false, {-5, 0, 0}, {-6, 0, 0}, true, false},   // signed scores
        {RankingIntent::newest, false, {1, 0, 20}, {99, 0, 10}, true, false},
        {RankingIntent::newest, false, {2, 0, 10}, {1, 0, 10}, true, false},
        {RankingIntent::newest, false, {99, 0, 0}, {1, 0, 1}, false, true},       // unknown last
        {RankingIntent::oldest, false, {1, 0, 10}, {99, 0, 20}, true, false},
        {RankingIntent::oldest, false, {99, 0, 0}, {1, 0, 4'000'000'000u}, false, true},  // unknown last
        {RankingIntent::oldest, false, {5, 0, 0}, {3, 0, 0}, true, false},        // both unknown: score
        {RankingIntent::largest, false, {1, 100, 0}, {9, 50, 0}, true, false},
        {RankingIntent::largest, false, {9, 100, 0}, {1, 100, 0}, true, false},
        {RankingIntent::smallest, false, {1, 50, 0}, {9, 100, 0}, true, false},
        {RankingIntent::smallest, false, {1, -1, 0}, {9, 0, 0}, true, false},
    };
    for (const auto& c : cases) {
        const auto cmp = comparator(c.intent, c.prefersSize);
        EXPECT_EQ(cmp(c.a, c.b), c.aFirst) << rawValue(c.intent) << " " << c.a.score;
        // The swapped call catches a comparator that puts each of two equal rows before the other.
        EXPECT_EQ(cmp(c.b, c.a), c.bFirst) << rawValue(c.intent) << " " << c.a.score;
    }
}

struct Item {
    int rank;
    // Tells items of equal rank apart, so a test can see which one was kept.
    int arrival;
};
// Strictly greater, so equal ranks come before each other in neither direction.
const auto higherRank = [](const Item& a, const Item& b) { return a.rank > b.rank; };

std::vector<int> ranks(const std::vector<Item>& items)
{
    std::vector<int> out;
    for (const auto& i : items) out.push_back(i.rank);
    return out;
}

TEST(TopKHeap, KeepsTheBestWithinCapacity)
{
    TopKHeap<Item> heap(3, higherRank);
    int arrival = 0;
    // 5, 1 and 4 fill the heap with 1 at the root. Then 2 replaces 1, and 3 replaces 2, which
    // leaves 3 as the worst item kept.
    for (const int r : {5, 1, 4, 2, 3}) heap.push({r, arrival++});
    EXPECT_EQ(heap.count(), 3);
    EXPECT_EQ(heap.first()->rank, 3);
    EXPECT_EQ(ranks(heap.sorted()), (std::vector<int>{5, 4, 3}));
    EXPECT_EQ(heap.first()->rank, 3);  // sorted() leaves the heap as it was

    // Equal to the root: the first arrival stays.
    heap.push({3, 99});
    // Arrival 4 is the 3 pushed by the loop; the newcomer with 99 was refused.
    EXPECT_EQ(heap.first()->arrival, 4);

    // Capacities below one are raised to one, so the heap still keeps the single best item, 7.
    for (const int capacity : {0, -5}) {
        TopKHeap<Item> one(capacity, higherRank);
        EXPECT_TRUE(one.isEmpty());
        EXPECT_EQ(one.first(), nullptr);
        one.pushAll({{1, 0}, {7, 1}, {3, 2}});
        EXPECT_EQ(ranks(one.sorted()), std::vector<int>{7});
    }

    TopKHeap<Item> roomy(10, higherRank);
    roomy.pushAll({{2, 0}, {9, 1}, {4, 2}});
    EXPECT_EQ(ranks(roomy.sorted()), (std::vector<int>{9, 4, 2}));
}

TEST(TopKHeap, MatchesASortOnRandomStreams)
{
    std::uint64_t state = 12345;
    // The constant start value repeats the same stream on each run. The unsigned product wraps by
    // definition, and shifting by 58 keeps the top six bits, which gives ranks from 0 to 63 and so
    // frequent duplicates.
    auto next = [&] { return static_cast<int>((state = state * 6364136223846793005ull + 1442695040888963407ull) >> 58); };
    for (int round = 0; round < 200; ++round) {
        // Capacities run from 0 to 8 and stream lengths from 0 to 39, which covers empty streams
        // and heaps that never fill.
        const int capacity = round % 9;
        TopKHeap<Item> heap(capacity, higherRank);
        std::vector<int> all;
        for (int i = 0; i < round % 40; ++i) {
            const int r = next();
            all.push_back(r);
            heap.push({r, i});
        }
        std::sort(all.begin(), all.end(), std::greater<>());
        // The maximum mirrors the heap's raising of capacity 0 to one. The minimum stops resize
        // from padding a short list with zeros.
        all.resize(std::min<std::size_t>(all.size(), std::max(capacity, 1)));
        EXPECT_EQ(ranks(heap.sorted()), all);
    }
}

}  // namespace
}  // namespace brackwyn
