#include "assistant/logic/ChangeSummary.h"

#include "AssistantTestSupport.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using testing::at;

using brackwyn::testing::now;
const Date yesterday = at(1'700'000'000 - 86'400);

ItemFacts sheet(std::int64_t size = 1'000'000)
{
    ItemFacts f("/srv/data", "data", AgentSubject::Kind::folder, size);
    f.fileCount = 100;
    f.modified = at(1'690'000'000);
    f.largestChildren = {ChildFact{"a", 10, true, SafetyLabel::safe}, ChildFact{"b", 5, false, SafetyLabel::review}};
    return f;
}

ChangeSummary summaryOf(const ItemFacts& current, const ItemFacts& stored = sheet(), Date since = yesterday)
{
    return *ChangeSummary::compute(stored, since, current);
}

TEST(ChangeSummary, AbsentWithoutStoredFactsOrDate)
{
    EXPECT_EQ(ChangeSummary::compute(std::nullopt, now, sheet()), std::nullopt);
    EXPECT_EQ(ChangeSummary::compute(sheet(), std::nullopt, sheet()), std::nullopt);
}

TEST(ChangeSummary, NothingChangedIsPresentAndEmpty)
{
    const auto s = ChangeSummary::compute(sheet(), now, sheet());
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->isEmpty());
    EXPECT_EQ(s->since, now);
    EXPECT_EQ(s->text(now), "No changes since your last conversation (today).");
}

TEST(ChangeSummary, EachChangeReadsAsItsPiece)
{
    const auto with = [](auto change) {
        ItemFacts f = sheet();
        change(f);
        return summaryOf(f).text(now);
    };
    EXPECT_EQ(with([](ItemFacts& f) { f.sizeOnDisk += 1'500'000'000; }),
              "Since your last conversation (yesterday): grew by 1.5 GB.");
    EXPECT_EQ(with([](ItemFacts& f) { f.sizeOnDisk -= 500'000; }),
              "Since your last conversation (yesterday): shrank by 500 KB.");
    EXPECT_EQ(with([](ItemFacts& f) { f.fileCount = 140; }), "Since your last conversation (yesterday): +40 files.");
    EXPECT_EQ(with([](ItemFacts& f) { f.fileCount = 97; }), "Since your last conversation (yesterday): -3 files.");
    EXPECT_EQ(with([](ItemFacts& f) { f.modified = at(1'690'000'002); }),
              "Since your last conversation (yesterday): modified.");
    EXPECT_EQ(with([](ItemFacts& f) { f.label = SafetyLabel::safe; }),
              "Since your last conversation (yesterday): its Brackwyn label changed.");
    // The modification date counts only when it is the one change besides
    // the label.
    EXPECT_EQ(with([](ItemFacts& f) {
                  f.modified = at(1'690'000'100);
                  f.sizeOnDisk += 1000;
                  f.label = SafetyLabel::review;
              }),
              "Since your last conversation (yesterday): grew by 1 KB; its Brackwyn label changed.");
    EXPECT_EQ(with([](ItemFacts& f) {
                  f.modified = at(1'690'000'100);
                  f.label = SafetyLabel::review;
              }),
              "Since your last conversation (yesterday): modified; its Brackwyn label changed.");
}

TEST(ChangeSummary, ModificationMustMoveForwardByMoreThanASecond)
{
    ItemFacts f = sheet();
    f.modified = at(1'690'000'001);
    EXPECT_FALSE(summaryOf(f).modifiedSince);
    f.modified = at(1'690'000'001.5);
    EXPECT_TRUE(summaryOf(f).modifiedSince);
    f.modified = at(1'600'000'000);
    EXPECT_FALSE(summaryOf(f).modifiedSince);
    f.modified.reset();
    f.modified = std::nullopt;
    EXPECT_FALSE(summaryOf(f).modifiedSince);
}

TEST(ChangeSummary, FileCountNeedsBothSheets)
{
    ItemFacts f = sheet();
    f.fileCount.reset();
    EXPECT_EQ(summaryOf(f).fileCountDelta, std::nullopt);
    EXPECT_EQ(summaryOf(sheet(), f).fileCountDelta, std::nullopt);
    EXPECT_TRUE(summaryOf(f).isEmpty());
}

TEST(ChangeSummary, LargeItemsByNameAtMostThreeInListOrder)
{
    ItemFacts stored = sheet();
    ItemFacts current = sheet();
    current.largestChildren = {ChildFact{"n1", 9, true}, ChildFact{"a", 10, true}, ChildFact{"n2", 1, true},
                               ChildFact{"n3", 1, true}, ChildFact{"n4", 1, true}, ChildFact{"n5", 1, true}};
    const auto s = summaryOf(current, stored);
    EXPECT_EQ(s.newLargeItems, (std::vector<std::string>{"n1", "n2", "n3"}));
    EXPECT_EQ(s.goneLargeItems, (std::vector<std::string>{"b"}));
    EXPECT_EQ(s.text(now),
              "Since your last conversation (yesterday): new large items: n1, n2, n3; gone: b.");

    // A renamed child is new once and gone once.
    current = sheet();
    current.largestChildren[0].name = "a2";
    const auto renamed = summaryOf(current, stored);
    EXPECT_EQ(renamed.newLargeItems, (std::vector<std::string>{"a2"}));
    EXPECT_EQ(renamed.goneLargeItems, (std::vector<std::string>{"a"}));
}

TEST(ChangeSummary, SentenceJoinsPiecesInOrderAndAgeWords)
{
    ItemFacts f = sheet(3'000'000);
    f.fileCount = 90;
    f.largestChildren.push_back(ChildFact{"c", 1, false});
    f.label = SafetyLabel::safe;
    const auto s = *ChangeSummary::compute(sheet(), at(1'700'000'000 - 90 * 86'400.0), f);
    EXPECT_EQ(s.text(now),
              "Since your last conversation (3 months ago): grew by 2 MB; -10 files; new large items: c; "
              "its Brackwyn label changed.");
}

TEST(ChangeSummary, JsonRoundTripLeavesAnAbsentCountOut)
{
    ItemFacts f = sheet(0);
    f.fileCount.reset();
    const auto s = summaryOf(f);
    const auto json = s.toJson();
    EXPECT_EQ(json.object()->find("fileCountDelta"), nullptr);
    EXPECT_EQ(ChangeSummary::fromJson(json), s);
    const auto counted = summaryOf(sheet(7));
    EXPECT_EQ(ChangeSummary::fromJson(counted.toJson()), counted);
    EXPECT_FALSE(ChangeSummary::fromJson(platform::Json::Object{}).has_value());
}

}  // namespace
}  // namespace brackwyn
