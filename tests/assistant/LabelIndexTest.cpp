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
    const auto deep = index.label("/h/media/clips/2024/a/b.bin");
    EXPECT_EQ(deep.label, SafetyLabel::review);
    EXPECT_EQ(deep.titles, (std::vector<std::string>{"App Caches", "Videos"}));
    EXPECT_EQ(deep.reason, "inside clips, which is App Caches: " + sub(F::appCaches));
    // Inside a dependency folder the folder's category is named, but a part
    // of an installed package comes back only with the whole folder.
    const auto dependency = index.label("/h/p/node_modules/left-pad/lib/index.js");
    EXPECT_EQ(dependency.label, SafetyLabel::review);
    EXPECT_EQ(dependency.titles, std::vector<std::string>{ttl(F::nodeJS)});
    EXPECT_EQ(dependency.reason, "inside node_modules, which is " + ttl(F::nodeJS) + ": " + sub(F::nodeJS) +
                                     " \u00B7 it is part of an installed package, which comes back only when the "
                                     "dependencies are installed again");
    EXPECT_EQ(index.label("/h/p/node_modules").label, SafetyLabel::safe);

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
    EXPECT_EQ(index.labelOnly("/h/p/node_modules/x"), SafetyLabel::review);
    EXPECT_EQ(index.labelOnly("/h/p/node_modules"), SafetyLabel::safe);
}

// Where Free Up withholds a safe category, no verdict says it comes back:
// the person's own files in the matched folder (a vetoed root at it or
// above it, for that category alone), or a part of an installed package.
TEST(LabelIndex, WhatFreeUpWithholdsIsNoSafeVerdict)
{
    const std::string build = ttl(F::buildArtifacts);
    const std::string held = " \u00B7 the person's own files lie in it, so Free Up leaves it";
    const auto bit = [](F f) { return CategoryMask{1} << caseIndex(f); };
    const LabelIndex index(reportWith(
        {
            {F::buildArtifacts, matched("/h/rs/target", 900)},
            {F::buildArtifacts, matched("/h/site/dist", 300)},
            {F::logs, matched("/h/site/dist/old.log", 5)},
            {F::nodeJS, matched("/h/web/node_modules", 800)},
            {F::logs, matched("/h/web/node_modules/x/debug.log", 7)},
        },
        {{"/h/rs/target", bit(F::buildArtifacts)}, {"/h/site", bit(F::nodeJS)}}));
    struct Row {
        const char* path;
        SafetyLabel label;
        std::string reason;
    };
    const Row rows[] = {
        {"/h/rs/target", SafetyLabel::review, sub(F::buildArtifacts) + held},
        {"/h/rs/target/debug/app", SafetyLabel::review,
         "inside target, which is " + build + ": " + sub(F::buildArtifacts) + held},
        // Vetoed for another category: not this one.
        {"/h/site/dist", SafetyLabel::safe, sub(F::buildArtifacts)},
        {"/h/site/dist/old.log", SafetyLabel::safe, sub(F::logs)},
        {"/h/web/node_modules", SafetyLabel::safe, sub(F::nodeJS)},
        {"/h/web/node_modules/x/debug.log", SafetyLabel::review,
         sub(F::logs) + " \u00B7 it is part of an installed package, which comes back only when the dependencies are "
                        "installed again"},
    };
    for (const Row& row : rows) {
        const LabelIndex::Verdict verdict = index.label(row.path);
        EXPECT_EQ(verdict.label, row.label) << row.path;
        EXPECT_EQ(verdict.reason, row.reason) << row.path;
        EXPECT_EQ(index.labelOnly(row.path), row.label) << row.path;
    }
    EXPECT_EQ(index.insideCategories("/h"), (std::vector<CategoryShare>{
                                                {build, 1200, SafetyLabel::review},
                                                {ttl(F::nodeJS), 800, SafetyLabel::safe},
                                                {ttl(F::logs), 12, SafetyLabel::review},
                                            }));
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

    EXPECT_EQ(index.label(dir.path() + "/app/node_modules").label, SafetyLabel::safe);
    const auto verdict = index.label(dir.path() + "/app/node_modules/left-pad/index.js");
    EXPECT_EQ(verdict.label, SafetyLabel::review);
    ASSERT_FALSE(verdict.titles.empty());
    EXPECT_EQ(verdict.titles.front(), ttl(F::nodeJS));
    EXPECT_TRUE(verdict.reason->starts_with("inside node_modules, which is "));
    const auto inside = index.insideCategories(dir.path() + "/app");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].name, ttl(F::nodeJS));
}

}  // namespace
}  // namespace brackwyn
