/*
 * Checks the RepetitionGuard functions, which decide whether text has run too long or begun to
 * repeat and cut the repeats out, and FallbackAnswer, which composes a summary from an item's
 * facts. The guard tests sit on both sides of its limits, such as 1,100 characters or 24 words.
 * The fallback tests build facts with sheet(), change a few fields and compare the outcome. One
 * fixed time goes both to compose and to the suggestion whose reason it quotes, so the two judge
 * the item at the same moment.
 */
#include "assistant/model/RepetitionGuard.h"

#include "AssistantTestSupport.h"
#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/model/AdvisorModel.h"
#include "model/DevBloatFilter.h"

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
    // The budget itself still passes; one character more stops. A run of one letter is a single
    // word, so only the length is being tested.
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
    // The key keeps letters and digits in lower case and drops spaces and punctuation. This one
    // has 13 characters, enough for a repeat to count.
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
    // Dropping the last word still leaves three whole copies of the phrase, so the minimum word
    // count alone keeps this from counting as repeating.
    EXPECT_FALSE(RG::isRepeating(four.substr(0, four.rfind(' '))));  // 23 words
    EXPECT_TRUE(RG::isRepeating(repeated("go", 24)));
    EXPECT_FALSE(RG::isRepeating(repeated("go", 23)));
    // Apostrophes and punctuation split words; case does not matter.
    EXPECT_TRUE(RG::isRepeating(repeated("It's A, b. c d e", 4)));
    // At 111 characters and without any sentence end, the text can only be stopped by its repeated
    // phrase.
    EXPECT_TRUE(RG::shouldStop(four));
}

TEST(RepetitionGuard, AStopSaysWhetherTheTextRepeatedOrOnlyRanLong)
{
    using Stop = RG::Stop;
    // Sentences of their own, each different: long, never repeating.
    std::string distinct;
    // The number changes each sentence's key, and as a sentence has five words, any six words in a
    // row include a number, so no such run occurs twice. The text is ASCII, which lets size()
    // stand for characters.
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
    // Six words said twice make 12, one more than the text above that stays whole. The second copy
    // goes, and a full stop is added because the kept text has no ending.
    EXPECT_EQ(RG::cutRepeatedPhrase("The cache is big and old The cache is big and old"), "The cache is big and old.");
    // Copies are compared without case or punctuation. Everything from the second copy on is lost,
    // the word more included, and the exclamation mark already there means no full stop is added.
    EXPECT_EQ(RG::cutRepeatedPhrase("The cache is big and old! the CACHE is big, and old; more"), "The cache is big and old!");
    // Overlapping copies (one word repeated) are no cut: the first position stays.
    EXPECT_EQ(RG::cutRepeatedPhrase(repeated("go", 11)), repeated("go", 11));
    // With twelve words the copies at positions 0 and 6 no longer overlap, so the first six stay.
    EXPECT_EQ(RG::cutRepeatedPhrase(repeated("go", 12)), repeated("go", 6) + ".");
}

TEST(RepetitionGuard, TrimRepeatsDropsRepeatsAndKeepsTheBudget)
{
    EXPECT_EQ(RG::trimRepeats(""), "");
    EXPECT_EQ(RG::trimRepeats("Clear the cache!  clear the cache. Then restart.\n"), "Clear the cache! Then restart.");
    // Trimming drops short repeats too; the twelve-character minimum of shouldStop does not apply.
    EXPECT_EQ(RG::trimRepeats("Okay. Okay."), "Okay.");
    // Without letters or digits there is no key to compare, and the text keeps even its inner
    // double space, losing only the outer ones.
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
    // Twenty-four sentences take 1,093 characters with the spaces between them, and one more would
    // make 1,139. The bounds below therefore expect whole sentences to be kept nearly up to the
    // budget.
    const std::string trimmed = RG::trimRepeats(text);
    EXPECT_LE(trimmed.size(), 1100u);
    EXPECT_GT(trimmed.size(), 1000u);
    EXPECT_EQ(trimmed.substr(trimmed.size() - 1), ".");
    const std::string longOne = "A" + std::string(1500, 'b') + ".";
    // The first sentence has 1,502 characters and comes back whole; the one after it is dropped,
    // as the budget is already spent.
    EXPECT_EQ(RG::trimRepeats(longOne + " Short one."), longOne);
}

ItemFacts sheet(Kind kind = Kind::folder)
{
    // 2,000,000 bytes read as 2 MB in decimal units, the figure that the expected sentences
    // repeat.
    return ItemFacts("/srv/Stuff", "Stuff", kind, 2'000'000);
}

TEST(FallbackAnswer, NotesNameTheLocalModelServerAndEveryOneMarksTheSummary)
{
    EXPECT_EQ(FallbackAnswer::note(), "The local model server couldn't finish this answer, so this is Brackwyn's own "
                                      "summary from its scan and rules.");
    // Whatever reason stands before it, and the words of chats stored
    // before they changed, the summary is known as Brackwyn's own.
    for (const std::string note :
         {FallbackAnswer::note(), FallbackAnswer::withoutModelNote(), AgentModelError::serverStatus(500, "").fallbackNote(),
          AgentModelError::cutForSize("").fallbackNote(),
          std::string("The on-device model couldn't finish this answer, so this is Brackwyn's own summary from its "
                      "scan and rules.")}) {
        AdvisorAnswer a;
        // Nothing but the note is set, so isFallback has to recognise the summary by
        // validatorNotes alone. After a note is reworded, its older wording must still be
        // recognised, or stored chats lose the mark.
        a.validatorNotes = {note};
        EXPECT_TRUE(FallbackAnswer::isFallback(a)) << note;
    }
    AdvisorAnswer generated;
    generated.validatorNotes = {"Removed a Terminal command: use Brackwyn's Trash-first cleanup instead."};
    EXPECT_FALSE(FallbackAnswer::isFallback(generated));
}

TEST(FallbackAnswer, ProtectedFolder)
{
    ItemFacts f = sheet();
    f.category = "Folder";
    f.isProtected = true;
    f.label = SafetyLabel::protected_;
    const auto a = FallbackAnswer::compose(f, guardNow);
    // The reason is taken from AdvisorSuggestion instead of being spelt out, so rewording a rule
    // leaves this expectation valid. A suggestion must exist for these facts, as it is
    // dereferenced here.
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
    // The facts become sentences in this order: what the item is and its size, the owner, the
    // largest child, then the rule's reason. 1,500,000 bytes read as 1.5 MB.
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
    // The identifier is still set, but without a name the whole owner sentence is left out.
    EXPECT_EQ(FallbackAnswer::compose(f, guardNow).answer.find("It belongs"), std::string::npos);
}

TEST(FallbackAnswer, TheFirstSentenceReadsAsAPersonWouldWriteIt)
{
    const auto firstSentence = [](std::optional<std::string> category, std::vector<std::string> categories,
                                  Kind kind = Kind::file) {
        ItemFacts f = sheet(kind);
        f.category = std::move(category);
        f.categories = std::move(categories);
        f.largestChildren = {ChildFact{"inner", 5, false, SafetyLabel::safe}};  // a file never names them
        const std::string answer = FallbackAnswer::compose(f, guardNow).answer;
        // The 4 is the length of " MB.", so the size closes the sentence. Searching for a full
        // stop alone would end it early at the dot in Node.js or Tool.app.
        return answer.substr(0, answer.find(" MB.") + 4);
    };
    // With no category the first entry of categories is used, and with neither the word item. The
    // kind matters as well: Installers & Disk Images reads differently for a file and a folder.
    const struct {
        std::optional<std::string> category;
        std::vector<std::string> categories;
        Kind kind;
        const char* sentence;
    } rows[] = {
        {std::nullopt, {}, Kind::file, "Stuff is an item using 2 MB."},
        {std::nullopt, {"Installer", "Other"}, Kind::file, "Stuff is an installer using 2 MB."},
        // The highlight categories' titles are no noun phrases: each has its own.
        {"Node.js", {"Node.js"}, Kind::folder, "Stuff is a Node.js dependencies folder using 2 MB."},
        {"Installers & Disk Images", {}, Kind::file, "Stuff is an installer or disk image using 2 MB."},
        {"Installers & Disk Images", {}, Kind::folder, "Stuff is a folder of installers and disk images using 2 MB."},
        {"Python Caches & Envs", {}, Kind::folder, "Stuff is a Python cache or environment using 2 MB."},
        {"App Caches", {}, Kind::folder, "Stuff is an app cache using 2 MB."},
        {"Docker", {}, Kind::folder, "Stuff is Docker data using 2 MB."},
        {"Trash", {}, Kind::folder, "Stuff is in the Trash and uses 2 MB."},
        // The categorizer's phrases: an article by how the word sounds,
        // none for a mass noun or a plural, names keep their capital.
        {"MP4 file", {}, Kind::file, "Stuff is an MP4 file using 2 MB."},
        {"PDF files", {}, Kind::file, "Stuff is PDF files using 2 MB."},
        {"System data", {}, Kind::folder, "Stuff is system data using 2 MB."},
        {"Temporary system files", {}, Kind::folder, "Stuff is temporary system files using 2 MB."},
        {"Folder of videos", {}, Kind::folder, "Stuff is a folder of videos using 2 MB."},
        {"Python environment", {}, Kind::folder, "Stuff is a Python environment using 2 MB."},
        {"Cache (Maps)", {}, Kind::folder, "Stuff is a cache (Maps) using 2 MB."},
        {"\u00C9t\u00E9 photos", {}, Kind::file, "Stuff is \u00E9t\u00E9 photos using 2 MB."},
        // Phrases of a relation take no article.
        {"Protected by the system", {}, Kind::file, "Stuff is protected by the system and uses 2 MB."},
        {"Part of Tool.app", {}, Kind::file, "Stuff is part of Tool.app and uses 2 MB."},
        {"Your Home folder", {}, Kind::folder, "Stuff is your Home folder and uses 2 MB."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(firstSentence(row.category, row.categories, row.kind), row.sentence) << row.sentence;

    // Every highlight category has words of its own, for a folder and a
    // file: never its title with an article put before it.
    for (const DevBloatFilter filter : allDevBloatFilters()) {
        std::string lowered(title(filter));
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values. The result is the title as it would read in mid-sentence, which the checks below
        // must not find behind a bare article.
        lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
        for (const Kind kind : {Kind::folder, Kind::file}) {
            const std::string sentence = firstSentence(std::string(title(filter)), {}, kind);
            EXPECT_EQ(sentence.find('&'), std::string::npos) << sentence;
            EXPECT_NE(sentence, "Stuff is a " + lowered + " using 2 MB.");
            EXPECT_NE(sentence, "Stuff is an " + lowered + " using 2 MB.");
        }
    }

    // A mount keeps the person's own item: the summary says so in the
    // badge's sense, not as the system's protection.
    ItemFacts image = sheet(Kind::file);
    image.isProtected = true;
    image.label = SafetyLabel::protected_;
    image.protection = SafetyVerdict::Kind::diskInUse;
    image.category = "Disk in Use";
    // Only the opening is compared, so the sentences that follow it are free to change.
    EXPECT_TRUE(FallbackAnswer::compose(image, guardNow).answer.starts_with(
        "Stuff is kept while its disk is in use and uses 2 MB."))
        << FallbackAnswer::compose(image, guardNow).answer;
}

TEST(FallbackAnswer, MissingItemIsNotSureWithoutRules)
{
    ItemFacts f = sheet();
    f.isMissing = true;
    const auto a = FallbackAnswer::compose(f, guardNow);
    EXPECT_EQ(a.verdict, Verdict::notSure);
    // The full answer is this one sentence: for the missing item no reason from the rules is
    // added, though its last known size is still given.
    EXPECT_EQ(a.answer, "Stuff is an item using 2 MB.");
}

}  // namespace
}  // namespace brackwyn
