// Highlight reports, stats and selections, and drag tokens.

#include "model/DragToken.h"
#include "model/HighlightReport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace brackwyn {
namespace {

using F = DevBloatFilter;

// Sets the bytes and leaves the rest at its defaults, which is enough where only the order and
// presence of categories are tested.
HighlightStat statOf(std::int64_t bytes)
{
    HighlightStat s;
    s.bytes = bytes;
    return s;
}

// A part with a count of zero is left out of the text, except that nothing at all reads "0 files".
// One takes the singular, and large numbers carry no separators.
TEST(FolderFileSummary, CountsFoldersThenFiles)
{
    struct Row {
        int folders;
        int files;
        const char* text;
    };
    for (const Row row : {Row{0, 0, "0 files"}, Row{1, 0, "1 folder"}, Row{0, 1, "1 file"}, Row{3, 1, "3 folders, 1 file"},
                          Row{2, 2, "2 folders, 2 files"}, Row{0, 1234, "1234 files"}}) {
        std::vector<DiskNode> nodes;
        // Files go into the list before folders, yet the text names folders first, so the order of
        // the nodes must have no effect.
        for (int i = 0; i < row.files; ++i) nodes.push_back(DiskNode::item("/f", "f"));
        for (int i = 0; i < row.folders; ++i) nodes.push_back(DiskNode::item("/d", "d").setIsDirectory(true));
        EXPECT_EQ(folderFileSummary(nodes), row.text);
    }
}

TEST(HighlightReport, FoundListsCategoriesWithBytesLargestFirstTiesInCaseOrder)
{
    // The two categories with 5 bytes are given in the reverse of the expected order, so the
    // result cannot simply repeat the input. Logs with 0 bytes must drop out of the found list.
    const HighlightReport report({{F::xcode, statOf(5)}, {F::nodeJS, statOf(5)}, {F::games, statOf(9)},
                                  {F::logs, statOf(0)}},
                                 0, 0, {}, {}, CleanupCandidateAnalysis::empty());
    EXPECT_EQ(report.found(), (std::vector<F>{F::games, F::nodeJS, F::xcode}));
    EXPECT_EQ(report.stat(F::games).bytes, 9);
    // Asking for a category the report does not hold gives the empty stat, not an error, so
    // callers need not check first.
    EXPECT_EQ(report.stat(F::trash), HighlightStat::empty());
    EXPECT_EQ(HighlightReport::empty().stat(F::nodeJS), HighlightStat::empty());
    EXPECT_TRUE(HighlightReport::empty().found().empty());
    EXPECT_TRUE(HighlightReport::empty().cleanupAnalysis().candidates.empty());
    EXPECT_EQ(HighlightReport::empty().cleanupAnalysis().tierABytes, 0);
}

TEST(HighlightStat, SortedOverlapsAndLargestMatch)
{
    HighlightStat stat;
    // Overlaps of zero or less are expected to be left out, which leaves three of these five, the
    // largest first.
    stat.overlaps = {{F::trash, 10}, {F::logs, 10}, {F::videos, 0}, {F::games, 30}, {F::nodeJS, -1}};
    // Ties by display title: "Logs & Reports" before "Trash".
    EXPECT_EQ(stat.sortedOverlaps(),
              (std::vector<std::pair<F, std::int64_t>>{{F::games, 30}, {F::logs, 10}, {F::trash, 10}}));
    // Titles compare by code point: capitals before small letters.
    // ("Editors & IDEs" before "eBooks & Comics").
    stat.overlaps = {{F::ebooks, 4}, {F::editors, 4}};
    EXPECT_EQ(stat.sortedOverlaps(), (std::vector<std::pair<F, std::int64_t>>{{F::editors, 4}, {F::ebooks, 4}}));

    // Without matches there is no largest one, so the result has to be checked before use.
    EXPECT_FALSE(stat.largestMatch().has_value());
    stat.matches = {DiskNode::item("/a", "a").setSize(5), DiskNode::item("/b", "b").setSize(9),
                    DiskNode::item("/c", "c").setSize(9)};
    ASSERT_TRUE(stat.largestMatch().has_value());
    // /b and /c both have 9 bytes; the one listed first wins.
    EXPECT_EQ(stat.largestMatch()->path(), "/b");
    EXPECT_EQ(stat.matchSummary(), "3 files");
}

// The total is the reclaimable and the review bytes together, 3 + 4 = 7, and 0 for the empty
// selection.
TEST(HighlightSelection, EmptyAndTotal)
{
    EXPECT_EQ(HighlightSelection::empty().totalBytes(), 0);
    EXPECT_TRUE(HighlightSelection::empty().filters.empty());
    HighlightSelection s;
    s.reclaimableBytes = 3;
    s.reviewBytes = 4;
    EXPECT_EQ(s.totalBytes(), 7);
}

TEST(DragToken, RoundTripsNodesAndHighlights)
{
    // The hard cases are an empty identifier, one that itself begins with the prefix, and bytes
    // that are not valid UTF-8. Only the first prefix may be taken off and the rest must come back
    // byte for byte.
    for (const char* id : {"/", "", "/home/me/a file.txt", "brackwyn-node:nested", "\xff\xfe raw bytes"}) {
        const DragToken token = DragToken::node(id);
        EXPECT_EQ(token.payload(), std::string("brackwyn-node:") + id);
        const std::optional<DragToken> parsed = DragToken::fromPayload(token.payload());
        ASSERT_TRUE(parsed.has_value()) << id;
        EXPECT_EQ(*parsed, token);
        EXPECT_EQ(parsed->nodeID(), std::string_view(id));
        // A token holds either a node or a category, so asking for the other one gives no value.
        EXPECT_FALSE(parsed->highlightFilter().has_value());
    }
    // Runs through every category, so one whose raw value cannot be read back fails here.
    for (const F f : allDevBloatFilters()) {
        const DragToken token = DragToken::highlight(f);
        const std::optional<DragToken> parsed = DragToken::fromPayload(token.payload());
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->highlightFilter(), f);
        EXPECT_EQ(parsed->payload(), token.payload());
    }
    EXPECT_EQ(DragToken::highlight(F::nodeJS).payload(), "brackwyn-highlight:nodeJS");
    EXPECT_EQ(DragToken::importPayload("brackwyn-highlight:games")->highlightFilter(), F::games);
}

TEST(DragToken, RefusesOtherTexts)
{
    // The prefix must match exactly, in case and with its colon, and nothing is trimmed at either
    // end. A highlight also needs a known category, spelled exactly; a node's identifier may be
    // empty, but a category's name may not.
    for (const char* text : {"", "BRACKWYN-NODE:/x", "Brackwyn-node:/x", "brackwyn-node", " brackwyn-node:/x",
                             "brackwyn-highlight:", "brackwyn-highlight:NodeJS", "brackwyn-highlight:nodeJS ",
                             "brackwyn-highlight:unknown", "file:///x"}) {
        EXPECT_FALSE(DragToken::fromPayload(text).has_value()) << text;
        // The two readers refuse the same texts: fromPayload gives no value, importPayload an
        // error that is the same for each of them.
        EXPECT_EQ(DragToken::importPayload(text).error(), DragToken::DecodingError{}) << text;
    }
}

TEST(DragToken, EqualityAndHashSeparateTheCases)
{
    // The same text as a node and as a category must stay two different tokens, so equality has to
    // look at the case as well as the text.
    EXPECT_NE(DragToken::node("nodeJS"), DragToken::highlight(F::nodeJS));
    EXPECT_NE(DragToken::node("/a"), DragToken::node("/A"));
    std::unordered_set<DragToken> set{DragToken::node("/a"), DragToken::node("/a"), DragToken::highlight(F::xcode)};
    // Three tokens go in and the repeated node is kept once, which needs equal tokens to have
    // equal hashes.
    EXPECT_EQ(set.size(), 2u);
    // Unequal tokens may in general share a hash; this pair is expected not to.
    EXPECT_NE(std::hash<DragToken>{}(DragToken::node("xcode")), std::hash<DragToken>{}(DragToken::highlight(F::xcode)));
}

}  // namespace
}  // namespace brackwyn
