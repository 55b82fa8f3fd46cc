#include "assistant/facts/LabelIndex.h"

#include "FactsTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using testing::matched;
using testing::reportWith;
using F = DevBloatFilter;

std::string sub(F f) { return std::string(subtitle(f)); }
std::string ttl(F f) { return std::string(title(f)); }

TEST(LabelIndex, TheSafetyRuleOfOneCategory)
{
    // Tier A, high confidence, regenerable or disposable: safe.
    EXPECT_TRUE(LabelIndex::isSafe(F::nodeJS));
    EXPECT_TRUE(LabelIndex::isSafe(F::appCaches));
    EXPECT_TRUE(LabelIndex::isSafe(F::logs));
    // Never (the Trash), low-confidence storage analysis: review.
    EXPECT_FALSE(LabelIndex::isSafe(F::trash));
    EXPECT_FALSE(LabelIndex::isSafe(F::videos));
}

TEST(LabelIndex, APathAndWhatLiesBelowIt)
{
    const LabelIndex index(reportWith({
        {F::videos, matched("/h/media/clips", 700)},
        {F::appCaches, matched("/h/media/clips", 700)},
        {F::nodeJS, matched("/h/p/node_modules", 300)},
        {F::archives, matched("/h/p/node_modules/pkg/a.zip", 50)},
        {F::largeFiles, matched("/big.iso", 5)},
    }));

    // Two categories, one safe: review, titles in title order, and the
    // reason of the first title even though that one is the safe one.
    const auto both = index.label("/h/media/clips");
    EXPECT_EQ(both.label, SafetyLabel::review);
    EXPECT_EQ(both.titles, (std::vector<std::string>{"App Caches", "Videos"}));
    EXPECT_EQ(both.reason, sub(F::appCaches));

    // Three levels below a matched folder: its verdict, told from inside.
    const auto deep = index.label("/h/p/node_modules/left-pad/lib/index.js");
    EXPECT_EQ(deep.label, SafetyLabel::safe);
    EXPECT_EQ(deep.titles, std::vector<std::string>{ttl(F::nodeJS)});
    EXPECT_EQ(deep.reason, "inside node_modules, which is " + ttl(F::nodeJS) + ": " + sub(F::nodeJS));

    // Its own entry wins over the folder's.
    const auto own = index.label("/h/p/node_modules/pkg/a.zip");
    EXPECT_EQ(own.label, SafetyLabel::review);
    EXPECT_EQ(own.titles, std::vector<std::string>{ttl(F::archives)});
    EXPECT_EQ(own.reason, sub(F::archives));

    // One entry per path, with every category that matched it.
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index.find("/h/media/clips")->filterList(), (std::vector<F>{F::appCaches, F::videos}));
    EXPECT_EQ(index.find("/h/media/clips")->size, 700);
    EXPECT_EQ(index.find("/h/media"), nullptr);

    // Nothing above: unlabelled; the root is never an ancestor.
    EXPECT_EQ(index.label("/h/elsewhere"), LabelIndex::Verdict{});
    EXPECT_EQ(index.labelOnly("/h/p/node_modules/x"), SafetyLabel::safe);
}

TEST(LabelIndex, TheRootIsOnlyEverItsOwnEntry)
{
    const LabelIndex index(reportWith({{F::trash, matched("/", 9)}}));
    EXPECT_EQ(index.label("/").label, SafetyLabel::review);
    EXPECT_EQ(index.label("/a").label, SafetyLabel::unlabelled);
    EXPECT_EQ(index.label("/a/b").label, SafetyLabel::unlabelled);
}

TEST(LabelIndex, InsideCategoriesCountOnlyWhatLiesStrictlyBelow)
{
    const LabelIndex index(reportWith({
        {F::nodeJS, matched("/p", 1000)},
        {F::videos, matched("/p/a", 60)},
        {F::photos, matched("/p/b", 50)},
        {F::archives, matched("/p/c", 40)},
        {F::pdfs, matched("/p/d", 30)},
        {F::ebooks, matched("/p/e", 20)},
        {F::logs, matched("/p/f", 10)},
        {F::videos, matched("/p/a/inner", 25)},
        {F::archives, matched("/pq/x", 999)},
    }));
    // The folder's own entry does not count; a nested entry counts again;
    // "/pq" is not inside "/p".
    EXPECT_EQ(index.insideCategories("/p"), (std::vector<CategoryShare>{
                                                {ttl(F::videos), 85, SafetyLabel::review},
                                                {ttl(F::photos), 50, SafetyLabel::review},
                                                {ttl(F::archives), 40, SafetyLabel::review},
                                                {ttl(F::pdfs), 30, SafetyLabel::review},
                                            }));
    // A matched folder with nothing matched below it.
    EXPECT_TRUE(index.insideCategories("/p/b").empty());
    // Below the root "/": every entry.
    const auto all = index.insideCategories("/");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (CategoryShare{ttl(F::archives), 1039, SafetyLabel::review}));
    EXPECT_EQ(all[1], (CategoryShare{ttl(F::nodeJS), 1000, SafetyLabel::safe}));
}

TEST(LabelIndex, AnEmptyReportLabelsNothing)
{
    const LabelIndex index(std::make_shared<const HighlightReport>());
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.label("/any/path"), LabelIndex::Verdict{});
    EXPECT_TRUE(index.insideCategories("/").empty());
    EXPECT_EQ(LabelIndex().label("/x").label, SafetyLabel::unlabelled);
}

TEST(LabelIndex, ReadsTheReportTheIndexerMadeOfARealTree)
{
    testing::TempDir dir;
    dir.write("app/package.json", "{}");
    dir.write("app/node_modules/left-pad/index.js", std::string(5000, 'x'));
    const auto store = testing::scanFolder(dir.path());
    ASSERT_TRUE(store);
    const LabelIndex index(testing::reportOf(*store));

    const auto verdict = index.label(dir.path() + "/app/node_modules/left-pad/index.js");
    EXPECT_EQ(verdict.label, SafetyLabel::safe);
    ASSERT_FALSE(verdict.titles.empty());
    EXPECT_EQ(verdict.titles.front(), ttl(F::nodeJS));
    EXPECT_TRUE(verdict.reason->starts_with("inside node_modules, which is "));
    const auto inside = index.insideCategories(dir.path() + "/app");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].name, ttl(F::nodeJS));
}

}  // namespace
}  // namespace brackwyn
