/*
 * Exercises the state object behind one chat: what it derives from its message list, how a goal is
 * inferred or parsed, what a new state holds, and when its setters notify. The helpers build
 * messages from exchange numbers, so a case can state its expected split as a plain list of
 * numbers. The derived values are read from states built with the messages already in place, while
 * the notification test starts from an empty state and writes to it field by field.
 */
#include "assistant/coordinator/AgentState.h"

#include "AssistantTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using Role = ChatMessage::Role;
using Verdict = AdvisorAnswer::Verdict;

// Uses the part after the last slash as the name, so "/data/photos" is named "photos". A path
// without a slash is its own name, since npos + 1 wraps to 0.
AgentSubject subjectAt(const std::string& path)
{
    return AgentSubject(path, path.substr(path.rfind('/') + 1), AgentSubject::Kind::folder);
}

// Each call makes a fresh id, so two messages built from the same arguments are still different
// messages. The time is derived from the exchange number: a higher exchange is later, and messages
// of one exchange share the same second.
ChatMessage message(std::int64_t exchange, Role role, std::string text = "text")
{
    return ChatMessage(platform::Uuid::make(), exchange, role, std::move(text), std::nullopt, std::nullopt, {},
                       at(1'700'000'000 + exchange));
}

// A break is recognised by role and text together, so the text comes from the shared constant. The
// cases below vary one or the other to show that neither is enough alone.
ChatMessage breakNote(std::int64_t exchange)
{
    return message(exchange, Role::note, std::string(ChatMessage::newConversationText));
}

// Starts unpersisted, with no goal and an empty summary. WritesNotifyOnlyRealChanges relies on
// this: its first write to each of these must differ from the starting value.
std::shared_ptr<AgentState> stateWith(std::vector<ChatMessage> messages, const std::string& path = "/data/photos")
{
    return AgentState::make(platform::Uuid::make(), subjectAt(path), false, std::nullopt, std::move(messages), "");
}

// The exchange numbers of a list, to compare splits at a glance.
std::vector<std::int64_t> exchanges(const std::vector<ChatMessage>& messages)
{
    std::vector<std::int64_t> out;
    for (const auto& m : messages) out.push_back(m.exchange);
    return out;
}

}  // namespace

TEST(AgentState, ConversationBreaksSplitTheChatAtTheLastOne)
{
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        std::vector<std::int64_t> earlier;
        std::vector<std::int64_t> current;
        std::int64_t next;
    };
    // The break note itself belongs to the earlier part. The next number is one above the highest
    // in the whole chat, wherever that stands: 7 then 2 gives 8, and a closing break numbered 2
    // gives 3. An empty chat starts at 1.
    const std::vector<Case> cases = {
        {"empty chat", {}, {}, {}, 1},
        {"no break", {message(1, Role::user), message(1, Role::assistant)}, {}, {1, 1}, 2},
        {"last message is a break", {message(1, Role::user), message(1, Role::assistant), breakNote(2)}, {1, 1, 2}, {},
         3},
        {"two breaks: only the last splits",
         {message(1, Role::user), breakNote(2), message(3, Role::user), breakNote(4), message(5, Role::user)},
         {1, 2, 3, 4},
         {5},
         6},
        {"a note with other words is no break",
         {message(1, Role::note, "Moved to the Trash"), message(2, Role::user)},
         {},
         {1, 2},
         3},
        {"the person's words are no break",
         {message(1, Role::user, "New conversation"), message(1, Role::assistant)},
         {},
         {1, 1},
         2},
        {"a lower-case note is no break", {message(1, Role::note, "new conversation")}, {}, {1}, 2},
        {"numbers keep rising across a break", {message(3, Role::user), breakNote(4), message(5, Role::user)},
         {3, 4},
         {5},
         6},
        {"out of order: the highest counts", {message(7, Role::user), message(2, Role::user)}, {}, {7, 2}, 8},
    };
    // Messages are compared by exchange number here, which cannot tell two messages of one
    // exchange apart; the joined comparison below covers full equality and order.
    for (const auto& c : cases) {
        const auto state = stateWith(c.messages);
        EXPECT_EQ(exchanges(state->earlierMessages()), c.earlier) << c.name;
        EXPECT_EQ(exchanges(state->currentMessages()), c.current) << c.name;
        EXPECT_EQ(state->nextExchange(), c.next) << c.name;
        // The two parts together are the whole chat.
        auto joined = state->earlierMessages();
        const auto current = state->currentMessages();
        joined.insert(joined.end(), current.begin(), current.end());
        EXPECT_EQ(joined, state->messages()) << c.name;
    }
}

TEST(AgentState, CurrentVerdictPassesOverActionRepliesPlansAndOtherPaths)
{
    // Without a path the message carries no facts, and its answer still counts for the subject.
    // With one, the facts are complete except that their path is replaced, so only the path
    // decides whether the answer applies.
    const auto answerMessage = [](std::int64_t exchange, Verdict verdict, std::optional<std::string> factsPath = {}) {
        ChatMessage m = message(exchange, Role::assistant);
        m.answer = sampleAnswer(verdict);
        if (factsPath) {
            ItemFacts facts = fullFacts();
            facts.path = *factsPath;
            m.facts = facts;
        }
        return m;
    };
    const auto actionReply = [&](std::int64_t exchange) {
        ChatMessage m = answerMessage(exchange, Verdict::notSure);
        m.answer->isActionReply = true;
        return m;
    };
    // Assigning the list is what turns the answer into a plan, even when the list is empty. A
    // check for a non-empty list would let plan(2, {}) replace the earlier keep verdict.
    const auto plan = [&](std::int64_t exchange, std::vector<CleanupCandidate> candidates) {
        ChatMessage m = answerMessage(exchange, Verdict::partlySafe);
        m.answer->candidates = std::move(candidates);
        return m;
    };
    const std::string path = "/data/photos";
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        std::optional<Verdict> verdict;
    };
    // In the skipping cases the passed-over message is the newest, so taking the last answer
    // blindly would fail them. The search must also stop at a break: keep in exchange 1 followed
    // by a break in 2 leaves no verdict.
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt},
        {"no answer at all", {message(1, Role::user), message(1, Role::assistant)}, std::nullopt},
        {"newest answer wins", {answerMessage(1, Verdict::keep), answerMessage(2, Verdict::reviewFirst)},
         Verdict::reviewFirst},
        {"facts of the subject count", {answerMessage(1, Verdict::safeToRemove, path)}, Verdict::safeToRemove},
        {"an action reply is passed over", {answerMessage(1, Verdict::keep), actionReply(2)}, Verdict::keep},
        {"an explicit false action flag passes",
         {[&] {
             ChatMessage m = answerMessage(1, Verdict::protected_);
             m.answer->isActionReply = false;
             return m;
         }()},
         Verdict::protected_},
        {"a plan is passed over, even an empty one",
         {answerMessage(1, Verdict::keep), plan(2, {}), plan(3, {CleanupCandidate{}})},
         Verdict::keep},
        {"another path's facts are passed over",
         {answerMessage(1, Verdict::keep, path), answerMessage(2, Verdict::safeToRemove, "/data/photos/raw")},
         Verdict::keep},
        {"an earlier conversation does not count", {answerMessage(1, Verdict::keep), breakNote(2)}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(stateWith(c.messages, path)->currentVerdict(), c.verdict) << c.name;
}

TEST(AgentState, GoalInferenceAndParsing)
{
    // Matching is by substring, so "UNSAFE?" counts through "safe" and "bigger" through "big".
    // Text that matches nothing, including empty or non-English text, falls back to understand.
    const std::vector<std::pair<std::string, AgentGoal>> inferred = {
        {"Is this safe?", AgentGoal::decideDeletion},
        {"What is taking space here?", AgentGoal::freeSpace},
        {"Can I delete this big folder?", AgentGoal::decideDeletion},  // deletion words win
        {"What is this?", AgentGoal::understand},
        {"UNSAFE?", AgentGoal::decideDeletion},  // lower-cased, then a substring
        {"bigger files", AgentGoal::freeSpace},
        {"how do I get rid of it", AgentGoal::decideDeletion},
        {"FREE UP room", AgentGoal::freeSpace},
        {"", AgentGoal::understand},
        {"Ärger mit Löschen", AgentGoal::understand},
    };
    for (const auto& [text, goal] : inferred) EXPECT_EQ(inferAgentGoal(text), goal) << text;

    // Parsing is exact, unlike the inference above: a different case, an inner space or a leading
    // space gives no goal rather than a default.
    const std::vector<std::pair<std::string, std::optional<AgentGoal>>> parsed = {
        {"understand", AgentGoal::understand},
        {"decideDeletion", AgentGoal::decideDeletion},
        {"freeSpace", AgentGoal::freeSpace},
        {"FreeSpace", std::nullopt},
        {"free space", std::nullopt},
        {" freeSpace", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, goal] : parsed) EXPECT_EQ(agentGoal(text), goal) << text;
}

TEST(AgentState, ConstructionStartsEverythingElseEmpty)
{
    const QUuid id = platform::Uuid::make();
    const auto state = AgentState::make(id, subjectAt("/data/a"), true, AgentGoal::freeSpace,
                                        {message(1, Role::user)}, "folded");
    EXPECT_EQ(state->id(), id);
    EXPECT_TRUE(state->isPersisted());
    EXPECT_EQ(state->goal(), AgentGoal::freeSpace);
    EXPECT_EQ(state->summary(), "folded");
    EXPECT_EQ(state->messages().size(), 1u);
    EXPECT_FALSE(state->facts());
    EXPECT_FALSE(state->changes());
    EXPECT_FALSE(state->pendingAction());
    EXPECT_FALSE(state->partial());
    EXPECT_FALSE(state->notice());
    EXPECT_TRUE(state->recentToolResults().empty());
    EXPECT_TRUE(state->recommendations().empty());
    EXPECT_EQ(state->phase(), AgentPhase::idle);
    EXPECT_FALSE(state->isBusy());
    EXPECT_FALSE(state->changesSent());
}

TEST(AgentState, WritesNotifyOnlyRealChanges)
{
    // One state serves all the checks, each writing a different field, so what one leaves behind
    // does not disturb the next.
    const auto state = stateWith({});
    // Each write twice: the first notifies once, the repeat not at all.
    const auto check = [&](auto signal, auto write, const char* name) {
        QSignalSpy spy(state.get(), signal);
        write();
        write();
        EXPECT_EQ(spy.count(), 1) << name;
    };
    check(&AgentState::subjectChanged, [&] { state->setSubject(subjectAt("/data/b")); }, "subject");
    check(&AgentState::isPersistedChanged, [&] { state->setIsPersisted(true); }, "isPersisted");
    check(&AgentState::goalChanged, [&] { state->setGoal(AgentGoal::understand); }, "goal");
    // The facts are built anew for each write, so the repeat stays silent only if they are
    // compared by value.
    check(&AgentState::factsChanged, [&] { state->setFacts(fullFacts()); }, "facts");
    check(&AgentState::changesChanged, [&] { state->setChanges(ChangeSummary{at(5), 12}); }, "changes");
    // The message is made once, in the capture. Building it inside the write would give the repeat
    // a new id, and thus a real change.
    check(&AgentState::messagesChanged, [&, hi = message(1, Role::user, "hi")] { state->setMessages({hi}); },
          "messages");
    check(&AgentState::summaryChanged, [&] { state->setSummary("s"); }, "summary");
    check(&AgentState::recentToolResultsChanged, [&, call = sampleToolCall()] { state->setRecentToolResults({call}); },
          "recentToolResults");
    check(&AgentState::recommendationsChanged,
          [&] { state->setRecommendations({Recommendation{Verdict::keep, at(9), std::nullopt}}); }, "recommendations");
    check(&AgentState::pendingActionChanged, [&] { state->setPendingAction(AdvisorAnswer::Action::quickLook); },
          "pendingAction");
    check(&AgentState::phaseChanged, [&] { state->setPhase(AgentPhase::thinking); }, "phase");
    check(&AgentState::partialChanged, [&] { state->setPartial(PartialAnswer{Verdict::keep, "It"}); }, "partial");
    check(&AgentState::noticeChanged, [&] { state->setNotice("n"); }, "notice");
    check(&AgentState::changesSentChanged, [&] { state->setChangesSent(true); }, "changesSent");

    // Back to absent notifies once too; two absent values are equal.
    QSignalSpy notices(state.get(), &AgentState::noticeChanged);
    state->setNotice(std::nullopt);
    state->setNotice(std::nullopt);
    EXPECT_EQ(notices.count(), 1);

    // A recommendation without a scan differs from one with a scan.
    EXPECT_NE((Recommendation{Verdict::keep, at(1), std::nullopt}),
              (Recommendation{Verdict::keep, at(1), ScanReference{}}));
}
