/*
 * Checks how a chat message is read as an instruction to stage, unstage or open, or as no command
 * at all. The detector tests rules in a fixed order, so many rows contain words that fit two rules
 * and show which one wins. A broader check, mentionsRemoval, accepts questions too, and the last
 * test covers the value types that carry a command and its staging state.
 */
#include "assistant/logic/CollectorCommand.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using Command = std::optional<CollectorCommand>;

TEST(CollectorCommandDetector, DetectTellsInstructionsFromQuestions)
{
    const struct {
        const char* message;
        Command command;
    } cases[] = {
        {"stage", CollectorCommand::stage},
        {"unstage", CollectorCommand::unstage},
        {"Open the Collector", CollectorCommand::open},
        {"remove it from the collector", CollectorCommand::unstage},  // U before R
        {"don't delete it", CollectorCommand::unstage},
        {"don\u2019t remove it", CollectorCommand::unstage},
        {"put it back", CollectorCommand::unstage},
        {"add this to the collector", CollectorCommand::stage},
        {"delete", CollectorCommand::stage},
        {"delete this folder", CollectorCommand::stage},
        {"delte this", CollectorCommand::stage},  // repaired first
        {"I want to delete this", CollectorCommand::stage},
        {"i need to get rid of it", CollectorCommand::stage},
        {"should I delete this", std::nullopt},   // question opener
        {"should I delete this?", std::nullopt},  // question mark
        {"what happens if I delete it", std::nullopt},
        {"can you delete it", CollectorCommand::stage},  // instruction opener
        {"please remove it?", CollectorCommand::stage},  // the opener wins over the mark
        {"can you tell me what to delete", std::nullopt},  // question word first
        {"can I delete it", std::nullopt},
        {"how big is it", std::nullopt},
        {"cleanup", std::nullopt},
        {"", std::nullopt},
        {"?!", std::nullopt},
        // An opening "i" gives a command only with an intention after it.
        {"I deleted it", std::nullopt},
        {"i remove these every week", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CollectorCommandDetector::detect(c.message), c.command) << c.message;
}

TEST(CollectorCommandDetector, MentionsRemovalForRemovalAndStagingWords)
{
    EXPECT_TRUE(CollectorCommandDetector::mentionsRemoval("is it safe to delete?"));
    EXPECT_TRUE(CollectorCommandDetector::mentionsRemoval("add this to the collector"));
    EXPECT_TRUE(CollectorCommandDetector::mentionsRemoval("can I get rid of it"));
    EXPECT_FALSE(CollectorCommandDetector::mentionsRemoval("what is this"));
    EXPECT_FALSE(CollectorCommandDetector::mentionsRemoval("..."));
    EXPECT_FALSE(CollectorCommandDetector::mentionsRemoval(""));
}

TEST(CollectorCommand, RawValuesAndStatesCompareByCaseAndText)
{
    // Parsing is exact, so "Stage" with a capital letter is rejected.
    EXPECT_EQ(collectorCommand("unstage"), CollectorCommand::unstage);
    EXPECT_EQ(collectorCommand("Stage"), std::nullopt);
    EXPECT_EQ(rawValue(CollectorCommand::open), "open");

    EXPECT_EQ(AdvisorStagingState::refused("a"), AdvisorStagingState::refused("a"));
    EXPECT_NE(AdvisorStagingState::refused("a"), AdvisorStagingState::refused("b"));
    // The same text in two different states must not compare equal, so the case has to be part of
    // the comparison.
    EXPECT_NE(AdvisorStagingState::insideStagedFolder("a"), AdvisorStagingState::refused("a"));
    // A default context means not staged, with its first field false.
    EXPECT_EQ(ActionContext{}, (ActionContext{false, AdvisorStagingState::notStaged()}));
    EXPECT_NE(ActionContext{}, (ActionContext{false, AdvisorStagingState::staged()}));
}

}  // namespace
}  // namespace brackwyn
