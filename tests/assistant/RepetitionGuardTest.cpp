#include "assistant/model/RepetitionGuard.h"

#include "AssistantTestSupport.h"
#include "assistant/facts/AdvisorSuggestion.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using testing::at;
using Verdict = AdvisorAnswer::Verdict;
using Action = AdvisorAnswer::Action;
using Kind = AgentSubject::Kind;
namespace RG = RepetitionGuard;

const Date guardNow = at(1'700'000'000);

std::string repeated(std::string_view word, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        if (i > 0) out += ' ';
        out += word;
    }
    return out;
}

TEST(RepetitionGuard, StopsPastTheBudgetOnly)
{
    EXPECT_FALSE(RG::shouldStop(std::string(1100, 'a')));
    EXPECT_TRUE(RG::shouldStop(std::string(1101, 'a')));
    // Characters are user-perceived: 1,100 accented letters of two code points each.
    // Characters are user-perceived: a flag is two code points and eight bytes.
    std::string flags;
    for (int i = 0; i < 1100; ++i) flags += "\U0001F1EB\U0001F1F7";
    EXPECT_FALSE(RG::shouldStop(flags));
    EXPECT_TRUE(RG::shouldStop(flags + "e"));
}

TEST(RepetitionGuard, SentencesRepeatByTheirKeyOfTwelveCharactersOrMore)
{
    EXPECT_EQ(RG::normalizedKey("Clear the cache!"), "clearthecache");
    EXPECT_EQ(RG::normalizedKey("\u00C9t\u00E9 2024, OK?"), "\u00E9t\u00E92024ok");
    EXPECT_FALSE(RG::shouldStop("Clear the cache."));
    // Sentences end by the Unicode rules: after a full stop a lower-case
    // word continues the sentence, after "!" a new one begins.
    EXPECT_FALSE(RG::shouldStop("Clear the cache. clear the cache"));
    EXPECT_TRUE(RG::shouldStop("Clear the cache! clear the CACHE."));
    EXPECT_TRUE(RG::shouldStop("Clear the cache. Clear the cache!"));
    EXPECT_FALSE(RG::shouldStop("Okay. Okay. Okay."));  // a key of four characters
    EXPECT_FALSE(RG::shouldStop("Twelve chars! twelve chars."));  // "twelvechars" has 11
    EXPECT_TRUE(RG::shouldStop("Twelve charss! twelve charss."));
}

TEST(RepetitionGuard, RepeatingNeedsTwentyFourWordsAndAPhraseThreeTimes)
{
    const std::string phrase = "one two three four five six";
    const std::string four = repeated(phrase, 4);  // 24 words
    EXPECT_TRUE(RG::isRepeating(four));
    EXPECT_FALSE(RG::isRepeating(four.substr(0, four.rfind(' '))));  // 23 words
    EXPECT_TRUE(RG::isRepeating(repeated("go", 24)));
    EXPECT_FALSE(RG::isRepeating(repeated("go", 23)));
    // Apostrophes and punctuation split words; case does not matter.
    EXPECT_TRUE(RG::isRepeating(repeated("It's A, b. c d e", 4)));
    EXPECT_TRUE(RG::shouldStop(four));
}

TEST(RepetitionGuard, AStopSaysWhetherTheTextRepeatedOrOnlyRanLong)
{
    using Stop = RG::Stop;
    // Sentences of their own, each different: long, never repeating.
    std::string distinct;
    for (int i = 0; distinct.size() <= 1100; ++i) distinct += "Folder " + std::to_string(i) + " holds old videos. ";
    const std::string sentence = "The cache holds downloaded packages. ";
    const struct {
        const char* what;
        std::string text;
        std::optional<Stop> stop;
    } cases[] = {
        {"short and new", "The cache holds downloaded packages.", std::nullopt},
        {"1,100 characters", std::string(1100, 'a'), std::nullopt},
        {"1,101 characters", std::string(1101, 'a'), Stop::overBudget},
        {"long in distinct sentences", distinct, Stop::overBudget},
        {"a sentence said twice", sentence + sentence, Stop::repeating},
        {"a phrase three times", repeated("one two three four five six", 4), Stop::repeating},
        // Past the budget and repeating: the repeat is why.
        {"long and repeating", distinct + sentence + sentence, Stop::repeating},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RG::stopReason(c.text), c.stop) << c.what;
        EXPECT_EQ(RG::shouldStop(c.text), c.stop.has_value()) << c.what;
    }
}

TEST(RepetitionGuard, CutRepeatedPhraseCutsBeforeTheSecondCopy)
{
    EXPECT_EQ(RG::cutRepeatedPhrase("a b c d e f g h i j k"), "a b c d e f g h i j k");  // 11 words
    EXPECT_EQ(RG::cutRepeatedPhrase("The cache is big and old The cache is big and old"), "The cache is big and old.");
    EXPECT_EQ(RG::cutRepeatedPhrase("The cache is big and old! the CACHE is big, and old; more"), "The cache is big and old!");
    // Overlapping copies (one word repeated) are no cut: the first position stays.
    EXPECT_EQ(RG::cutRepeatedPhrase(repeated("go", 11)), repeated("go", 11));
    EXPECT_EQ(RG::cutRepeatedPhrase(repeated("go", 12)), repeated("go", 6) + ".");
}

TEST(RepetitionGuard, TrimRepeatsDropsRepeatsAndKeepsTheBudget)
{
    EXPECT_EQ(RG::trimRepeats(""), "");
    EXPECT_EQ(RG::trimRepeats("Clear the cache!  clear the cache. Then restart.\n"), "Clear the cache! Then restart.");
    EXPECT_EQ(RG::trimRepeats("Okay. Okay."), "Okay.");
    EXPECT_EQ(RG::trimRepeats("  ?!  ...  "), "?!  ...");
    const std::string dots(1200, '.');
    EXPECT_EQ(RG::trimRepeats(dots), dots.substr(0, 1100));

    // Sentences stop at the budget; a first sentence longer than it survives.
    std::string text;
    std::vector<std::string> sentences;
    for (int i = 0; i < 30; ++i) {
        sentences.push_back("Line " + std::to_string(i) + " holds " + std::string(30, static_cast<char>('a' + i)) + ".");
        text += sentences.back() + " ";
    }
    const std::string trimmed = RG::trimRepeats(text);
    EXPECT_LE(trimmed.size(), 1100u);
    EXPECT_GT(trimmed.size(), 1000u);
    EXPECT_EQ(trimmed.substr(trimmed.size() - 1), ".");
    const std::string longOne = "A" + std::string(1500, 'b') + ".";
    EXPECT_EQ(RG::trimRepeats(longOne + " Short one."), longOne);
}

ItemFacts sheet(Kind kind = Kind::folder)
{
    return ItemFacts("/srv/Stuff", "Stuff", kind, 2'000'000);
}

TEST(FallbackAnswer, NoteNamesTheOnDeviceModel)
{
    EXPECT_EQ(FallbackAnswer::note(),
              "The on-device model couldn't finish this answer, so this is Brackwyn's own summary from its scan and rules.");
}

TEST(FallbackAnswer, ProtectedFolder)
{
    ItemFacts f = sheet();
    f.category = "Folder";
    f.isProtected = true;
    f.label = SafetyLabel::protected_;
    const auto a = FallbackAnswer::compose(f, guardNow);
    EXPECT_EQ(a.answer, "Stuff is a folder using 2 MB. Brackwyn's rules say: " +
                            AdvisorSuggestion::suggest(f, guardNow)->reason + ".");
    EXPECT_EQ(a.verdict, Verdict::protected_);
    EXPECT_EQ(a.ifRemoved, "");
    EXPECT_EQ(a.actions, (std::vector<Action>{Action::revealInFinder}));
    // Nothing will move it: no word of the Trash.
    EXPECT_EQ(a.recoverability, AdvisorAnswer::Recoverability::unknown);
    EXPECT_EQ(a.confidence, AdvisorAnswer::Confidence::medium);
    EXPECT_EQ(a.validatorNotes, (std::vector<std::string>{FallbackAnswer::note()}));
    EXPECT_EQ(a.followUp, std::nullopt);
    EXPECT_EQ(a.candidates, std::nullopt);
}

TEST(FallbackAnswer, OwnerChildrenAndSafeLabel)
{
    ItemFacts f = sheet();
    f.category = "App cache";
    f.label = SafetyLabel::safe;
    f.ownerApp = OwnerApp{"org.example.Tool", "Tool", true, true};
    f.largestChildren = {ChildFact{"blobs", 1'500'000, true, SafetyLabel::safe}};
    const auto a = FallbackAnswer::compose(f, guardNow);
    EXPECT_EQ(a.answer, "Stuff is an app cache using 2 MB. It belongs to Tool, which is running right now. The biggest "
                        "thing inside is blobs at 1.5 MB. Brackwyn's rules say: " +
                            AdvisorSuggestion::suggest(f, guardNow)->reason + ".");
    EXPECT_EQ(a.verdict, Verdict::safeToRemove);
    EXPECT_EQ(a.ifRemoved, "It goes to the Trash first, so you can put it back if you change your mind.");
    EXPECT_EQ(a.recoverability, AdvisorAnswer::Recoverability::rebuiltAutomatically);
    EXPECT_EQ(a.actions, (std::vector<Action>{Action::addToCollector, Action::revealInFinder}));

    f.ownerApp->running = false;
    EXPECT_NE(FallbackAnswer::compose(f, guardNow).answer.find("It belongs to Tool. "), std::string::npos);
    f.ownerApp->name.reset();
    EXPECT_EQ(FallbackAnswer::compose(f, guardNow).answer.find("It belongs"), std::string::npos);
}

TEST(FallbackAnswer, TypeWordAndArticle)
{
    const auto firstSentence = [](std::optional<std::string> category, std::vector<std::string> categories) {
        ItemFacts f = sheet(Kind::file);
        f.category = std::move(category);
        f.categories = std::move(categories);
        f.largestChildren = {ChildFact{"inner", 5, false, SafetyLabel::safe}};  // a file never names them
        const std::string answer = FallbackAnswer::compose(f, guardNow).answer;
        return answer.substr(0, answer.find(" MB.") + 4);
    };
    EXPECT_EQ(firstSentence(std::nullopt, {}), "Stuff is an item using 2 MB.");
    EXPECT_EQ(firstSentence("PDF files", {}), "Stuff is a PDF files using 2 MB.");
    EXPECT_EQ(firstSentence(std::nullopt, {"Installer", "Other"}), "Stuff is an installer using 2 MB.");
    EXPECT_EQ(firstSentence("\u00C9t\u00E9 photos", {}), "Stuff is a \u00E9t\u00E9 photos using 2 MB.");
    // The categorizer's phrases of a relation take no article.
    EXPECT_EQ(firstSentence("Protected by the system", {}), "Stuff is protected by the system and uses 2 MB.");
    EXPECT_EQ(firstSentence("Part of Tool.app", {}), "Stuff is part of Tool.app and uses 2 MB.");
    EXPECT_EQ(firstSentence("Your Home folder", {}), "Stuff is your Home folder and uses 2 MB.");
}

TEST(FallbackAnswer, MissingItemIsNotSureWithoutRules)
{
    ItemFacts f = sheet();
    f.isMissing = true;
    const auto a = FallbackAnswer::compose(f, guardNow);
    EXPECT_EQ(a.verdict, Verdict::notSure);
    EXPECT_EQ(a.answer, "Stuff is an item using 2 MB.");
}

}  // namespace
}  // namespace brackwyn
