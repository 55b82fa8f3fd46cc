/*
 * Checks the steps that a chat message goes through: splitting it into lower-case words, repairing
 * misspelt ones, and deciding whether it asks about the disk or is small talk. The repair tests
 * build on each other, from the distance between two words, through the rules for one word, to a
 * whole message. Larger tests are tables in which each row becomes one expectation.
 */
#include "assistant/logic/MessageNormalizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

TEST(IntentDetectorWords, KeepApostrophesAndSplitAtEverythingElse)
{
    using Words = std::vector<std::string>;
    // The curly apostrophe comes out as a plain one, so later matching needs one spelling only.
    // The underscore separates words, which turns node_modules into two.
    EXPECT_EQ(IntentDetector::words("What\u2019s IN node_modules? (2 GB!)"),
              (Words{"what's", "in", "node", "modules", "2", "gb"}));
    // Accents survive in either form: a combining mark stays inside its word and is not merged
    // with its letter, while an accented capital is lowered like an ASCII one.
    EXPECT_EQ(IntentDetector::words("Caf\u00E9 na\u0308ive \u00DCber"), (Words{"caf\u00E9", "na\u0308ive", "\u00FCber"}));
    EXPECT_TRUE(IntentDetector::words(" ... ?! ").empty());
    EXPECT_TRUE(IntentDetector::words("").empty());
}

TEST(MessageNormalizer, EditDistanceCountsCharactersAndAdjacentSwaps)
{
    EXPECT_EQ(MessageNormalizer::editDistance("", "what"), 4u);
    EXPECT_EQ(MessageNormalizer::editDistance("waht", "what"), 1u);
    // Swapping to ac and then inserting b between the swapped letters would cost 2, but a swapped
    // pair may not be edited again, so the result is 3.
    EXPECT_EQ(MessageNormalizer::editDistance("ca", "abc"), 3u);  // each substring edited once
    EXPECT_EQ(MessageNormalizer::editDistance("f\u00FCle", "file"), 1u);
    EXPECT_EQ(MessageNormalizer::editDistance("e\u0301", "e"), 1u);  // one user-perceived character
}

TEST(MessageNormalizer, FixWordAppliesTheFirstRuleThatFits)
{
    // The rows run from words left alone, through the prefix rules, to the nearest vocabulary
    // word. There a seven-letter word may be two edits away (storxgz needs a and e replaced),
    // while the six-letter folxzr, just as far from folder, stays as typed.
    const struct {
        const char* word;
        const char* fixed;
        const char* why;
    } cases[] = {
        {"de", "de", "fewer than three characters"},
        {"remote", "remote", "known word"},
        {"delivery", "delivery", "known word"},
        {"wheat", "wheat", "known word, though it ends in at and holds w, h, a"},
        {"hat", "hat", "known word"},
        {"files", "files", "vocabulary"},
        {"del3te", "del3te", "a digit"},
        {"dont't", "dont't", "an apostrophe"},
        {"delte", "delete", "five letters beginning with del"},
        {"dlelete", "delete", "beginning with dle"},
        {"deletions", "delete", "nine letters beginning with del"},
        {"delegation", "delegation", "ten letters: not the del rule, no vocabulary word near"},
        {"remvoe", "remove", "rem word within three of remove"},
        {"rmoev", "remove", "beginning with rmo"},
        {"remarkable", "remarkable", "rem word farther than three stays and is not tried further"},
        {"uninstal", "uninstall", "unin"},
        {"unistall", "uninstall", "unis"},
        {"hwat", "what", "ends in at, holds w, h and a"},
        {"waht", "what", "one adjacent swap from what"},
        {"thit", "this", "this and that tie at one; this comes first"},
        {"storxgz", "storage", "seven letters two edits away"},
        {"folxzr", "folxzr", "six letters two edits away stays"},
        {"colector", "collector", "one letter missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageNormalizer::fixWord(c.word), c.fixed) << c.word << ": " << c.why;
}

TEST(MessageNormalizer, NormalizeRepairsEachWordAndDropsPunctuation)
{
    EXPECT_EQ(MessageNormalizer::normalize("Can I DELTE this_folder?"), "can i delete this folder");
    // The apostrophe shields the first waht from repair, while the last one, without it, becomes
    // what. Runs of spaces shrink to one.
    EXPECT_EQ(MessageNormalizer::normalize("  waht\u2019s   uninstal  waht"), "waht's uninstall what");
    EXPECT_EQ(MessageNormalizer::normalize("?!"), "");
}

TEST(IntentDetector, DetectTellsDiskQuestionsFromSmallTalk)
{
    // A message that matches nothing known is taken as a disk question, as the bare file name
    // shows; one without any words is small talk.
    const struct {
        const char* message;
        AgentIntent intent;
    } cases[] = {
        {"", AgentIntent::smallTalk},
        {" ?! ... ", AgentIntent::smallTalk},
        {"Hello!", AgentIntent::smallTalk},
        {"thank you so much", AgentIntent::smallTalk},
        {"hello, can I delte this?", AgentIntent::diskQuestion},  // repaired to delete
        {"report-2023.pdf", AgentIntent::diskQuestion},            // names nothing from any table
        {"what's the weather like", AgentIntent::smallTalk},
        {"tell me a joke", AgentIntent::smallTalk},
        {"what\u2019s this", AgentIntent::diskQuestion},  // curly apostrophe matches "what's this"
        {"thanks, and node_modules?", AgentIntent::diskQuestion},  // the split form of the folder
        {"good morning", AgentIntent::smallTalk},
        {"good", AgentIntent::diskQuestion},  // only the whole phrase is a greeting
    };
    for (const auto& c : cases) EXPECT_EQ(IntentDetector::detect(c.message), c.intent) << c.message;
}

TEST(AgentIntent, RawValuesAreExact)
{
    EXPECT_EQ(rawValue(AgentIntent::diskQuestion), "diskQuestion");
    EXPECT_EQ(agentIntent("smallTalk"), AgentIntent::smallTalk);
    EXPECT_EQ(agentIntent("smalltalk"), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
