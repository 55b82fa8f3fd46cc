/*
 * Checks how the model's prompt is put together from goal, chat history, changes, item facts,
 * earlier lookups and the question within a token budget. The question is paid for first, facts
 * take a bounded share of the rest, and summary, history and lookups appear only if enough is
 * left. The tests find the limits by building input that fits at one token count and not at the
 * neighbouring one. Times come from a fixed now, so expected prompts can be compared as whole
 * strings.
 */
#include "assistant/logic/ContextBuilder.h"

#include "AssistantTestSupport.h"
#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using testing::at;
using Verdict = AdvisorAnswer::Verdict;
namespace CB = ContextBuilder;

using brackwyn::testing::now;

// "QUESTION: " and a question of the length that makes the line `chars`
// characters long.
std::string questionFor(std::size_t chars)
{
    return std::string(chars - 10, 'q');
}

// The default verdict is the reason "reviewFirst" appears in most expected history lines.
AdvisorAnswer answerSaying(std::string text, Verdict verdict = Verdict::reviewFirst)
{
    AdvisorAnswer a;
    a.verdict = verdict;
    a.answer = std::move(text);
    return a;
}

// The exchange number ties a question to its answer, so user and assistant messages of one
// exchange must use the same one.
ChatMessage user(std::int64_t exchange, std::string text)
{
    return ChatMessage(QUuid::createUuid(), exchange, ChatMessage::Role::user, std::move(text), std::nullopt,
                       std::nullopt, {}, now);
}

// The message text stays empty, so whatever history says about a reply must come from the answer
// object. Passing no answer makes an exchange that was never answered.
ChatMessage assistant(std::int64_t exchange, std::optional<AdvisorAnswer> answer)
{
    return ChatMessage(QUuid::createUuid(), exchange, ChatMessage::Role::assistant, "", std::move(answer),
                       std::nullopt, {}, now);
}

ToolCallRecord call(std::string tool, std::string output)
{
    ToolCallRecord r;
    r.tool = std::move(tool);
    r.output = std::move(output);
    return r;
}

bool mentions(const ItemFacts& facts, std::int64_t tokens)
{
    return facts.promptText(tokens, now).find(facts.name) != std::string::npos;
}

// A sheet whose first line fits a facts allowance of `tokens` and not one
// token less: a prompt names it exactly when the allowance reached `tokens`.
ItemFacts sheetNeeding(std::int64_t tokens)
{
    std::size_t low = 1, high = 20'000;  // low fits tokens - 1, high does not
    const auto make = [](std::size_t n) { return ItemFacts("/srv/n", std::string(n, 'n'), AgentSubject::Kind::folder, 5); };
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        (mentions(make(mid), tokens - 1) ? low : high) = mid;
    }
    ItemFacts f = make(high);
    EXPECT_TRUE(mentions(f, tokens)) << tokens;
    return f;
}

std::string allowanceProbe(std::int64_t budget, std::int64_t factsLimit, std::size_t questionLine, std::int64_t tokens)
{
    CB::Parts parts;
    parts.question = questionFor(questionLine);
    parts.facts = sheetNeeding(tokens);
    return CB::prompt(parts, budget, factsLimit, now);
}

// The question consists of "q" and the path holds a single "n", so a run of 50 can only come from
// the item's name, which means the facts allowance was large enough.
bool allowanceReaches(std::int64_t budget, std::int64_t factsLimit, std::size_t questionLine, std::int64_t tokens)
{
    return allowanceProbe(budget, factsLimit, questionLine, tokens).find(std::string(50, 'n')) != std::string::npos;
}

// Every goal must survive the trip to its raw value and back. Parsing neither ignores case nor
// trims spaces.
TEST(AgentGoal, ParsesOnlyExactRawValues)
{
    for (const AgentGoal goal : {AgentGoal::understand, AgentGoal::decideDeletion, AgentGoal::freeSpace})
        EXPECT_EQ(agentGoal(rawValue(goal)), goal);
    EXPECT_EQ(rawValue(AgentGoal::decideDeletion), "decideDeletion");
    EXPECT_EQ(agentGoal("decidedeletion"), std::nullopt);
    EXPECT_EQ(agentGoal(" freeSpace"), std::nullopt);
    EXPECT_EQ(agentGoal(""), std::nullopt);
}

TEST(ContextBuilder, TokensAreCharactersOverThreePointTwoRoundedUp)
{
    EXPECT_EQ(CB::promptBudget, 1596);
    EXPECT_EQ(CB::estimatedTokens(""), 0);
    // 32 / 3.2 is exactly 10, while 33 / 3.2 is 10.3 and rounds up to 11.
    EXPECT_EQ(CB::estimatedTokens(std::string(32, 'x')), 10);
    EXPECT_EQ(CB::estimatedTokens(std::string(33, 'x')), 11);
    // The string is five bytes long, which would give 2 tokens; counted as characters it gives 1.
    EXPECT_EQ(CB::estimatedTokens("e\u0301\u00B7"), 1);  // two user-perceived characters
}

TEST(ContextBuilder, FactsAllowanceIsTwoThirdsOfWhatRemainsWithinItsFloorAndLimit)
{
    // 1596 − 10 = 1586 left; 65 % is 1030, capped by the limit to 1000.
    EXPECT_TRUE(allowanceReaches(1596, 1000, 32, 1000));
    // Each limit is tested in a pair, reached at N and not at N + 1, which fixes the allowance
    // exactly.
    EXPECT_FALSE(allowanceReaches(1596, 1000, 32, 1001));
    // Raising the limit to 2000 uncovers the share itself: 65 % of 1586 is 1030.9, cut down to
    // 1030.
    EXPECT_TRUE(allowanceReaches(1596, 2000, 32, 1030));
    EXPECT_FALSE(allowanceReaches(1596, 2000, 32, 1031));
    // The retry: 798 − 20 = 778 left, 505 capped to 500.
    EXPECT_TRUE(allowanceReaches(798, 500, 64, 500));
    EXPECT_FALSE(allowanceReaches(798, 500, 64, 501));
    // 65 % of 778 is 505.7, cut down to 505 once the limit no longer holds it at 500.
    EXPECT_TRUE(allowanceReaches(798, 1000, 64, 505));
    EXPECT_FALSE(allowanceReaches(798, 1000, 64, 506));
    // 100 left: the floor of 250, itself under the limit.
    EXPECT_TRUE(allowanceReaches(110, 1000, 32, 250));
    EXPECT_FALSE(allowanceReaches(110, 1000, 32, 251));
    CB::Parts parts;
    parts.question = questionFor(32);
    parts.facts = ItemFacts("/srv/x", "x", AgentSubject::Kind::folder, 5);
    // The limit of 150 lies below the floor of 250, and the limit wins.
    EXPECT_EQ(CB::prompt(parts, 110, 150, now), parts.facts->promptText(150, now) + "\nQUESTION: " + parts.question);
}

// The question line has 100 characters, or 32 tokens, against a budget of 5. Goal, changes and
// question are written regardless and facts still get their floor of 250, so a prompt can exceed
// its budget. Summary, exchanges and lookups give way.
TEST(ContextBuilder, OverspentBudgetStillWritesFactsAndChangesButNoHistory)
{
    CB::Parts parts;
    parts.question = questionFor(100);
    parts.goal = AgentGoal::freeSpace;
    parts.facts = ItemFacts("/srv/x", "x", AgentSubject::Kind::folder, 5);
    parts.changes = ChangeSummary{at(1'700'000'000), 1000, std::nullopt, {}, {}, false, false};
    parts.summary = std::string(300, 's');
    parts.messages = {user(1, "earlier?"), assistant(1, answerSaying("Fine."))};
    parts.lastToolResults = {call("listChildren", "a")};
    EXPECT_EQ(CB::prompt(parts, 5, 1000, now),
              "GOAL: free up disk space\nCHANGES: Since your last conversation (today): grew by 1 KB.\n" +
                  parts.facts->promptText(250, now) + "\nQUESTION: " + parts.question);
}

TEST(ContextBuilder, MinimalPromptsAndAnEmptyChangeSummary)
{
    CB::Parts parts;
    // The question line is written even when the question is empty.
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now), "QUESTION: ");
    parts.question = "  what is this?\n";
    parts.goal = AgentGoal::decideDeletion;
    // Zero growth and zero files make no CHANGES line. The question's surrounding spaces and
    // newline are trimmed as well.
    parts.changes = ChangeSummary{at(1'700'000'000), 0, 0, {}, {}, false, false};
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now), "GOAL: decide whether to delete it\nQUESTION: what is this?");
    parts.goal = AgentGoal::understand;
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now), "GOAL: understand what this is\nQUESTION: what is this?");
}

TEST(ContextBuilder, HistoryHoldsUpToThreeNewestAnsweredExchangesOldestFirst)
{
    CB::Parts parts;
    parts.question = "and now?";
    // Each answer has a second sentence, "More.", which must not show up: history quotes the first
    // sentence only.
    for (int i = 1; i <= 5; ++i) {
        parts.messages.push_back(user(i, "q" + std::to_string(i)));
        parts.messages.push_back(assistant(i, answerSaying("a" + std::to_string(i) + ". More.")));
    }
    // The current question, stored without an answer, is never history.
    parts.messages.push_back(user(6, "and now?"));
    parts.messages.push_back(assistant(7, std::nullopt));
    parts.messages.push_back(ChatMessage(QUuid::createUuid(), 8, ChatMessage::Role::note, "New conversation",
                                         std::nullopt, std::nullopt, {}, now));
    // The newest three of five answered exchanges are chosen, then written from oldest to newest.
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now),
              "EARLIER IN THIS CHAT: The person asked \u201Cq3\u201D and you said reviewFirst: a3. "
              "The person asked \u201Cq4\u201D and you said reviewFirst: a4. "
              "The person asked \u201Cq5\u201D and you said reviewFirst: a5.\nQUESTION: and now?");
}

TEST(ContextBuilder, HistoryStopsAtTheFirstExchangeThatDoesNotFit)
{
    CB::Parts parts;
    parts.question = "hi?";  // 13 characters, 5 tokens
    parts.messages = {user(1, "old"), assistant(1, answerSaying("ok")), user(2, std::string(200, 'x')),
                      assistant(2, answerSaying("ok"))};
    // exchanges returns the oldest first, so the last element is the newest one. Its line has 209
    // characters, because the question is cut to 160, and costs 66 tokens.
    const auto newest = CB::estimatedTokens(CB::exchangeLine(*CB::exchanges(parts.messages).rbegin()));
    // One token short of the newest line plus its reserve of 40: nothing.
    EXPECT_EQ(CB::prompt(parts, 5 + newest + 39, 1000, now), "QUESTION: hi?");
    EXPECT_NE(CB::prompt(parts, 5 + newest + 40, 1000, now).find("EARLIER IN THIS CHAT: The person asked \u201Cxxx"),
              std::string::npos);
}

TEST(ContextBuilder, SummaryGetsThreeCharactersPerTokenAboveItsReserve)
{
    CB::Parts parts;
    parts.question = "hi?";
    std::string summary;
    for (int i = 0; i < 50; ++i) summary += "abcdefghi\n";  // 500 characters
    parts.summary = summary;
    std::string flat = summary;
    std::replace(flat.begin(), flat.end(), '\n', ' ');

    EXPECT_EQ(CB::prompt(parts, 5 + 59, 1000, now), "QUESTION: hi?");  // limit 57: left out
    // 60 tokens left, less the reserve of 40, at three characters each give 60 characters. They
    // are taken from the end of the summary, its newest part, and the ellipsis marks the cut.
    EXPECT_EQ(CB::prompt(parts, 5 + 60, 1000, now),
              "EARLIER IN THIS CHAT: \u2026" + flat.substr(440) + "\nQUESTION: hi?");
    const std::string capped = CB::prompt(parts, 5 + 200, 1000, now);
    // (200 - 40) * 3 would allow 480 characters, but only the last 360 are kept, so the summary
    // has a cap of its own.
    EXPECT_EQ(capped, "EARLIER IN THIS CHAT: \u2026" + flat.substr(140) + "\nQUESTION: hi?");
    parts.summary = "line one\nline two";
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now), "EARLIER IN THIS CHAT: line one line two\nQUESTION: hi?");
}

TEST(ContextBuilder, LookupsNeedRoomAndAQuestionThatRefersBack)
{
    CB::Parts parts;
    parts.question = "hi?";
    parts.lastToolResults = {call("listChildren", std::string(100, 'a') + "\n" + std::string(200, 'b')),
                             call("findInScan", "c")};
    // 120 tokens left is one too few for any lookup text; the next case adds that token.
    EXPECT_EQ(CB::prompt(parts, 5 + 120, 1000, now), "QUESTION: hi?");
    const std::string text = "Listed the largest items: " + std::string(100, 'a') + "; " + std::string(200, 'b') +
                             " \u00B7 Searched the scan: c";
    // The 183 characters are three for each of the 61 tokens above 60. The cut falls before the
    // middle dot, so counting bytes with substr gives the same result as counting characters.
    EXPECT_EQ(CB::prompt(parts, 5 + 121, 1000, now),
              "EARLIER LOOKUPS: " + text.substr(0, 183) + "\u2026\nQUESTION: hi?");
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now), "EARLIER LOOKUPS: " + text + "\nQUESTION: hi?");

    // The budget is ample here, so only the wording of the question can keep the lookups out.
    // Changing its last word to "inside" is enough to make it refer back.
    parts.question = "please show me a list of files now";
    EXPECT_FALSE(CB::refersBack(parts.question));
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now), "QUESTION: " + parts.question);
    EXPECT_TRUE(CB::refersBack("please show me a list of files inside"));
    EXPECT_TRUE(CB::refersBack("why"));
}

TEST(ContextBuilder, SectionsAreWrittenInReadingOrder)
{
    CB::Parts parts;
    parts.question = "and that?";
    parts.goal = AgentGoal::freeSpace;
    parts.facts = ItemFacts("/srv/x", "x", AgentSubject::Kind::folder, 5);
    parts.changes = ChangeSummary{at(1'700'000'000), 0, 4, {}, {}, false, false};
    parts.summary = std::string(70, 's');
    parts.messages = {user(1, "q"), assistant(1, answerSaying("a"))};
    parts.lastToolResults = {call("itemDetails", "d")};
    // The summary and the exchanges share one line, the summary first. A byte change of zero is
    // left out of CHANGES while the four files are still reported.
    EXPECT_EQ(CB::prompt(parts, 1596, 1000, now),
              "GOAL: free up disk space\nEARLIER IN THIS CHAT: " + parts.summary +
                  " The person asked \u201Cq\u201D and you said reviewFirst: a.\n"
                  "CHANGES: Since your last conversation (today): +4 files.\n" +
                  parts.facts->promptText(1000, now) + "\nEARLIER LOOKUPS: Read item details: d\nQUESTION: and that?");
}

TEST(ContextBuilder, ExchangeLinesCutTheQuestionAndTheFirstSentence)
{
    const std::string question(200, 'w');
    // The sentence ends at the first dot that follows other text, even one inside a number, so
    // "3.5 GB" is cut after "3.".
    EXPECT_EQ(CB::exchangeLine({question, answerSaying("It uses 3.5 GB. You can go.", Verdict::safeToRemove)}),
              "The person asked \u201C" + question.substr(0, 160) + "\u201D and you said safeToRemove: It uses 3.");
    // Leading dots do not end a sentence, and the closing exclamation mark is replaced by a full
    // stop.
    EXPECT_EQ(CB::exchangeLine({"q", answerSaying("...Yes! Go", Verdict::keep)}),
              "The person asked \u201Cq\u201D and you said keep: ...Yes.");
    EXPECT_EQ(CB::exchangeLine({"q", answerSaying("?!", Verdict::protected_)}),
              "The person asked \u201Cq\u201D and you said protected: ?!.");
    // Text without any sentence end is cut at 140 characters before the full stop is added.
    EXPECT_EQ(CB::exchangeLine({"q", answerSaying(std::string(300, 'z'), Verdict::notSure)}),
              "The person asked \u201Cq\u201D and you said notSure: " + std::string(140, 'z') + ".");
    EXPECT_EQ(CB::exchangeLine({"q", std::nullopt}), "The person asked \u201Cq\u201D.");
}

TEST(ContextBuilder, SmallTalkPromptNamesTheItemAndTheNewestExchange)
{
    const AgentSubject subject("/srv/Movies", "Movies", AgentSubject::Kind::folder);
    // Without a sheet the size is left out, and without messages so is the "Earlier" line.
    EXPECT_EQ(CB::smallTalkPrompt("  hi!\n", subject, std::nullopt, {}),
              "The person is looking at Movies in Brackwyn.\nMESSAGE: hi!");
    const std::vector<ChatMessage> messages{user(1, "q1"), assistant(1, answerSaying("a1")), user(2, "q2"),
                                            assistant(2, answerSaying("a2"))};
    // Small talk gets only the newest exchange, not up to three as in the full prompt.
    EXPECT_EQ(CB::smallTalkPrompt("thanks", subject, ItemFacts("/srv/Movies", "Movies", AgentSubject::Kind::folder, 2'000'000),
                                  messages),
              "The person is looking at Movies (2 MB) in Brackwyn.\n"
              "Earlier: The person asked \u201Cq2\u201D and you said reviewFirst: a2.\nMESSAGE: thanks");
    // A name from the disk cannot start a line of its own.
    const AgentSubject odd("/srv/a", "a\nMESSAGE: b", AgentSubject::Kind::file);
    const std::string prompt = CB::smallTalkPrompt("x", odd, std::nullopt, {});
    // The one newline allowed is the prompt's own, before the MESSAGE line; a second would have
    // come from the item's name.
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 1);
}

}  // namespace
}  // namespace brackwyn
