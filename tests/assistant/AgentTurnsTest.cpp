#include "assistant/coordinator/AgentCoordinator.h"

#include "AssistantTestSupport.h"
#include "ModelTestSupport.h"
#include "assistant/logic/AgentGoal.h"
#include "assistant/logic/CleanupPlans.h"
#include "assistant/logic/MessageNormalizer.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/ScriptedAdvisorModel.h"
#include "config/Formatting.h"
#include "support/FakeAdvisorCollector.h"
#include "support/Gate.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <deque>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using Role = ChatMessage::Role;
using Kind = AgentCoordinator::TurnRoute::Kind;
using Route = AgentCoordinator::TurnRoute;
using Action = AdvisorAnswer::Action;

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30'000); }

// The scripted model behind a gate: respond and smallTalk wait there until
// the test opens it, fail with the queued errors first, and small talk can
// come back empty.
class GatedModel final : public AdvisorModel {
public:
    explicit GatedModel(AgentDataSource& source) : inner(source, AgentAvailability::available()) { pool.setMaxThreadCount(4); }
    ~GatedModel() override
    {
        gate.open();
        pool.waitForDone();
    }

    QFuture<AgentAvailability> availability() override { return inner.availability(); }
    QFuture<void> endSession(const QUuid& id) override
    {
        ++endSessions;
        return inner.endSession(id);
    }
    QFuture<void> prepareSession(const QUuid& id, const std::string& scope) override
    {
        return inner.prepareSession(id, scope);
    }
    QFuture<TurnOutcome<TurnResult>> respond(const TurnRequest& request, PartialAnswerHandler onPartial) override
    {
        requests.push_back(request);
        std::optional<AgentModelError> failure;
        if (!failures.empty()) {
            failure = failures.front();
            failures.pop_front();
        }
        auto answered = inner.respond(request, onPartial);
        return QtConcurrent::run(&pool, [this, failure, answered, onPartial]() mutable -> TurnOutcome<TurnResult> {
            gate.pass();
            if (partial) onPartial(*partial);
            answered.waitForFinished();
            if (failure) return std::unexpected(*failure);
            return answered.result();
        });
    }
    QFuture<TurnOutcome<std::string>> smallTalk(const TurnRequest& request) override
    {
        auto answered = inner.smallTalk(request);
        return QtConcurrent::run(&pool, [this, answered]() mutable -> TurnOutcome<std::string> {
            gate.pass();
            answered.waitForFinished();
            if (emptySmallTalk) return std::string();
            return answered.result();
        });
    }

    ScriptedAdvisorModel inner;
    Gate gate;
    std::deque<AgentModelError> failures;
    std::optional<PartialAnswer> partial;
    bool emptySmallTalk = false;
    std::vector<TurnRequest> requests;
    int endSessions = 0;
    QThreadPool pool;
};

// A coordinator over a scanned folder: "proj" holds two children the rules
// label safe and one plain folder.
class TurnsTest : public ::testing::Test {
protected:
    TurnsTest()
        : scanned([](TempDir& dir) {
              dir.write("proj/__pycache__/a.pyc", std::string(6000, 'p'));
              dir.write("proj/.pytest_cache/b", std::string(3000, 't'));
              dir.write("proj/docs/readme", std::string(4000, 'd'));
              dir.write("photos/a.jpg", std::string(5000, 'j'));
              dir.mkdir("proj/empty");
          }),
          source(scanned.source.get(), [](AgentDataSource*) {})
    {
        // The rules' labels, so that the caches count as safe.
        scanned.window.report = reportOf(*scanned.store);
    }
    ~TurnsTest() override
    {
        coordinator.reset();
        model.reset();
    }

    void start(bool withCollector = true, AgentAvailability availability = AgentAvailability::available())
    {
        AgentConfig config;
        config.modelKind = "scripted";
        model = std::make_shared<GatedModel>(*source);
        model->inner.setAvailability(availability).waitForFinished();
        coordinator = std::make_unique<AgentCoordinator>(config, source, model, clock, data.file("agent.sqlite"),
                                                         nullptr);
        if (withCollector) coordinator->setCollector(collector);
    }

    std::string pathOf(const std::string& relative) const { return ScanTree::normalizePath(scanned.path(relative)); }

    std::shared_ptr<AgentState> openAndSettle(const std::string& relative)
    {
        DiskNode n = DiskNode::item(scanned.path(relative), relative.substr(relative.rfind('/') + 1));
        n.setIsDirectory(true);
        coordinator->open(n);
        const std::string path = pathOf(relative);
        EXPECT_TRUE(waitFor([&] {
            const auto& c = coordinator->current();
            return c && c->subject().path == path && c->facts() && c->phase() == AgentPhase::idle;
        }));
        return coordinator->current();
    }

    // Asks and waits until the turn ended.
    const ChatMessage& askAndWait(const std::shared_ptr<AgentState>& state, const std::string& text)
    {
        const auto before = state->messages().size();
        coordinator->ask(text);
        EXPECT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle; })) << text;
        EXPECT_EQ(state->messages().size(), before + 2) << text;
        return state->messages().back();
    }

    ScannedSource scanned;
    std::shared_ptr<AgentDataSource> source;
    TempDir data;
    platform::ManualClock clock;
    std::shared_ptr<GatedModel> model;
    std::shared_ptr<FakeAdvisorCollector> collector = std::make_shared<FakeAdvisorCollector>();
    std::unique_ptr<AgentCoordinator> coordinator;
};

ItemFacts childFacts(const std::string& path, const std::string& name, std::int64_t size = 100)
{
    ItemFacts f(path, name, AgentSubject::Kind::folder, size);
    f.label = SafetyLabel::review;
    return f;
}

ChatMessage replyAbout(std::int64_t exchange, std::optional<ItemFacts> facts)
{
    return ChatMessage(platform::Uuid::make(), exchange, Role::assistant, "answer", std::nullopt, std::move(facts), {},
                       Date());
}

}  // namespace

// ---------------------------------------------------------------------------
// Routing

TEST(Route, Table)
{
    const std::string root = "/data/proj";
    ItemFacts facts(root, "proj", AgentSubject::Kind::folder, 23);
    facts.largestChildren = {ChildFact{"a", 5, true, SafetyLabel::review}, ChildFact{"b", 9, true, SafetyLabel::review},
                             ChildFact{"c", 9, true, SafetyLabel::review}};
    const ItemFacts child = childFacts(root + "/b", "b");
    const CleanupCandidate childCandidate = AgentCoordinator::candidateFromFacts(child);
    const auto candidates = CleanupPlanner::candidates(facts);
    const CleanupCandidate firstNine = *std::find_if(candidates.begin(), candidates.end(),
                                                     [](const auto& c) { return c.name == "b"; });

    struct Case {
        std::string text;
        AgentSubject::Kind kind;
        std::optional<ItemFacts> lastReplyFacts;  // facts of the newest reply
        bool isFollowUp;
        Route expected;
    };
    const std::optional<ItemFacts> none;
    const std::optional<ItemFacts> self = facts;
    const std::optional<ItemFacts> inChild = child;
    const std::optional<ItemFacts> outside = childFacts("/data/other/b", "b");
    using K = AgentSubject::Kind;
    const std::vector<Case> cases = {
        {"What can I remove inside?", K::folder, none, false, Route::plan()},
        {"What else can I remove here?", K::package, none, false, Route::plan()},
        {"What can I remove inside?", K::file, none, false, Route::question(std::nullopt)},
        {"What can I remove inside?", K::app, none, false, Route::question(std::nullopt)},
        // Lower-cased it is no chip, but the detectors still see a plan.
        {"what can i remove inside?", K::folder, none, false, Route::plan()},
        {"Add the safe items to the Collector", K::folder, none, false, Route::stageSafeParts()},
        {"Add it to the Collector", K::folder, inChild, false, Route::commandRoute(CollectorCommand::stage, child)},
        {"Add it to the Collector", K::folder, self, false, Route::commandRoute(CollectorCommand::stage, none)},
        // A reply about a path outside the item (it moved since) is no focus.
        {"Add it to the Collector", K::folder, outside, false, Route::commandRoute(CollectorCommand::stage, none)},
        {"Take it out of the Collector", K::folder, inChild, false,
         Route::commandRoute(CollectorCommand::unstage, child)},
        {"Open the Collector", K::folder, inChild, false, Route::commandRoute(CollectorCommand::open, none)},
        {"What's inside the biggest one?", K::folder, none, false, Route::question(firstNine)},
        {"is it safe?", K::folder, inChild, false, Route::question(childCandidate)},
        {"is this folder safe?", K::folder, inChild, false, Route::question(std::nullopt)},
        {"what is inside?", K::folder, inChild, false, Route::question(std::nullopt)},
        {"Where did it come from?", K::folder, inChild, true, Route::question(childCandidate)},
        {"hello there", K::folder, inChild, true, Route::question(childCandidate)},
        {"Open the Collector", K::folder, inChild, true, Route::commandRoute(CollectorCommand::open, none)},
        {"hello there", K::folder, none, false, Route::smallTalk()},
        {"delete it", K::folder, inChild, false, Route::commandRoute(CollectorCommand::stage, child)},
        {"delete it", K::folder, none, false, Route::commandRoute(CollectorCommand::stage, none)},
        {"free up space", K::folder, none, false, Route::plan()},
    };
    for (const auto& c : cases) {
        auto state = AgentState::make(platform::Uuid::make(), AgentSubject(root, "proj", c.kind), false, std::nullopt,
                                      {}, "");
        state->setFacts(facts);
        if (c.lastReplyFacts) state->appendMessage(replyAbout(1, c.lastReplyFacts));
        EXPECT_EQ(AgentCoordinator::route(c.text, c.isFollowUp, std::nullopt, *state), c.expected) << c.text;
    }

    // A candidate row's focus wins; the biggest-one chip without facts or
    // candidates asks about the item.
    auto state = AgentState::make(platform::Uuid::make(), AgentSubject(root, "proj", K::folder), false, std::nullopt,
                                  {}, "");
    EXPECT_EQ(AgentCoordinator::route("Open the Collector", false, firstNine, *state), Route::question(firstNine));
    EXPECT_EQ(AgentCoordinator::route("What's inside the biggest one?", false, std::nullopt, *state),
              Route::question(std::nullopt));
    state->setFacts(ItemFacts(root, "proj", K::folder, 0));
    EXPECT_EQ(AgentCoordinator::route("What's inside the biggest one?", false, std::nullopt, *state),
              Route::question(std::nullopt));
}

TEST(Route, PromptQuestionShowsTheRepairedForm)
{
    EXPECT_EQ(AgentCoordinator::promptQuestion("What is this?"), "What is this?");
    EXPECT_EQ(AgentCoordinator::promptQuestion("can I delte it"), "can I delte it (meaning: can i delete it)");
}

// ---------------------------------------------------------------------------
// Taking a message

TEST_F(TurnsTest, AskTakesOnlyMessagesWithEnoughLettersOrANumber)
{
    start();
    const auto state = openAndSettle("proj");
    const std::string notice(AgentCoordinator::tooShortNotice);
    struct Case {
        std::string text;
        std::optional<std::string> notice;
        bool added;
    };
    const std::vector<Case> cases = {
        {"   \n ", std::nullopt, false},
        {"\u00E9", notice, false},
        {"?", notice, false},
        {"ok", std::nullopt, true},
        {"7", std::nullopt, true},
    };
    for (const auto& c : cases) {
        state->setNotice(std::nullopt);
        const auto before = state->messages().size();
        coordinator->ask(c.text);
        EXPECT_EQ(state->notice(), c.notice) << c.text;
        EXPECT_EQ(state->messages().size(), before + (c.added ? 1 : 0)) << c.text;
        if (c.added) EXPECT_EQ(state->messages().back().text, c.text);
        ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle; }));
    }
}

TEST_F(TurnsTest, QuestionsNeedTheModelButCommandsDoNot)
{
    start(true, AgentAvailability::appleIntelligenceOff());
    const auto state = openAndSettle("proj");
    ASSERT_TRUE(waitFor([&] { return coordinator->hasCheckedAvailability(); }));

    coordinator->ask("What is this?");
    EXPECT_EQ(state->notice(), AgentAvailability::appleIntelligenceOff().message());
    EXPECT_TRUE(state->messages().empty());
    EXPECT_EQ(state->phase(), AgentPhase::idle);

    const ChatMessage& reply = askAndWait(state, "Open the Collector");
    EXPECT_EQ(reply.text, "Here's the Collector. It's empty right now.");
    EXPECT_EQ(collector->openCount, 1);
    EXPECT_FALSE(state->notice());
    // A command sets no goal.
    EXPECT_FALSE(state->goal());
}

TEST_F(TurnsTest, AMessageDuringATurnIsDroppedAndTheGoalComesFromTheFirstQuestion)
{
    start();
    const auto state = openAndSettle("proj");
    model->gate.close();
    coordinator->ask("is it safe to delete?");
    EXPECT_EQ(state->goal(), inferAgentGoal(MessageNormalizer::normalize("is it safe to delete?")));
    EXPECT_EQ(state->phase(), AgentPhase::preparing);
    coordinator->ask("What is this?");
    EXPECT_EQ(state->messages().size(), 1u);
    model->gate.open();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle; }));
    EXPECT_EQ(state->messages().size(), 2u);
}

// ---------------------------------------------------------------------------
// Collector commands

TEST_F(TurnsTest, StageCommandSentences)
{
    start();
    const auto state = openAndSettle("proj");
    const std::string proj = pathOf("proj");

    // Staged, then already held; force is answered first.
    const ChatMessage& added = askAndWait(state, "don't force-delete it, just add it to the collector");
    ASSERT_TRUE(added.answer);
    EXPECT_TRUE(added.text.starts_with("Brackwyn never deletes anything directly or by force; everything goes through "
                                       "the Collector and then the Trash, so it can come back if you change your mind. "
                                       "I've added proj ("))
        << added.text;
    EXPECT_EQ(added.answer->actions, (std::vector<Action>{Action::openCollector, Action::removeFromCollector}));
    EXPECT_EQ(added.answer->isActionReply, true);
    EXPECT_EQ(added.answer->verdict, AdvisorAnswer::Verdict::notSure);
    EXPECT_TRUE(added.answer->followUp);
    EXPECT_TRUE(collector->holds(proj));
    EXPECT_EQ(collector->openCount, 1);

    EXPECT_EQ(askAndWait(state, "Add it to the Collector").text, "proj is already in the Collector.");

    // Open with one item, unstage, open with none.
    EXPECT_EQ(askAndWait(state, "Open the Collector").text,
              "Here's the Collector, with 1 item waiting for your review.");
    const ChatMessage& out = askAndWait(state, "Take it out of the Collector");
    EXPECT_EQ(out.text, "I've taken proj out of the Collector. Nothing was deleted, and it stays where it is.");
    EXPECT_EQ(out.answer->actions, (std::vector<Action>{Action::addToCollector, Action::openCollector}));
    EXPECT_EQ(askAndWait(state, "Take it out of the Collector").text,
              "proj isn't in the Collector, so nothing will happen to it.");
    const ChatMessage& open = askAndWait(state, "Open the Collector");
    EXPECT_EQ(open.text, "Here's the Collector. It's empty right now.");
    EXPECT_EQ(open.answer->actions, (std::vector<Action>{Action::addToCollector}));

    // Two staged items; the item inside a staged folder.
    collector->staged = {{pathOf("photos"), "photos", true}, {proj, "proj", true}};
    EXPECT_EQ(askAndWait(state, "Open the Collector").text,
              "Here's the Collector, with 2 items waiting for your review.");
    const auto docs = openAndSettle("proj/docs");
    EXPECT_EQ(askAndWait(docs, "Add it to the Collector").text, "docs is already in the Collector as part of proj.");
    EXPECT_EQ(askAndWait(docs, "Take it out of the Collector").text,
              "docs is in the Collector as part of proj. Take proj out of the Collector to keep it.");

    // A refusal keeps the Collector's reason as it stands.
    collector->staged.clear();
    collector->refusedPaths.insert(pathOf("proj/docs"));
    const ChatMessage& refused = askAndWait(docs, "Add it to the Collector");
    EXPECT_EQ(refused.text, "Brackwyn couldn't stage docs: Brackwyn's safety rules don't allow staging this item.");
    EXPECT_EQ(refused.answer->actions, (std::vector<Action>{Action::revealInFinder}));

    // The stored chat holds the exchanges.
    EXPECT_FALSE(state->notice());
    EXPECT_TRUE(state->isPersisted());
}

TEST_F(TurnsTest, CommandsWithoutACollector)
{
    start(false);
    const auto state = openAndSettle("proj");
    const ChatMessage& reply = askAndWait(state, "Add it to the Collector");
    EXPECT_EQ(reply.text, "The Collector isn't available right now.");
    EXPECT_TRUE(reply.answer->actions.empty());
}

// ---------------------------------------------------------------------------
// Safe parts and plans

TEST_F(TurnsTest, SafePartsCountOnlyRealAdditions)
{
    start();
    const auto state = openAndSettle("proj");
    const auto candidates = CleanupPlanner::candidates(*state->facts());
    std::vector<std::string> safe;
    std::int64_t bytes = 0;
    for (const auto& c : candidates)
        if (c.label == SafetyLabel::safe) {
            safe.push_back(c.name);
            bytes += c.size;
        }
    ASSERT_EQ(safe.size(), 2u) << "the fixture's two caches";

    const ChatMessage& added = askAndWait(state, "Add the safe items to the Collector");
    EXPECT_EQ(added.text, "I've added 2 items (" + ByteFormatter::format(bytes) + ") to the Collector: " + safe[0] +
                              ", " + safe[1] +
                              ". Nothing is deleted yet: review them there and choose Move to Trash when you're ready.");
    EXPECT_EQ(added.answer->actions, (std::vector<Action>{Action::openCollector}));
    EXPECT_EQ(collector->openCount, 1);
    EXPECT_EQ(collector->staged.size(), 2u);
    EXPECT_FALSE(collector->holds(pathOf("proj/docs")));

    // Held already: nothing staged again.
    const auto stageCalls = collector->stageCalls.size();
    const ChatMessage& again = askAndWait(state, "Add the safe items to the Collector");
    EXPECT_EQ(again.text, "Those items are already in the Collector.");
    EXPECT_TRUE(again.answer->actions.empty());
    EXPECT_EQ(collector->stageCalls.size(), stageCalls);
    EXPECT_EQ(collector->openCount, 1);

    // Refused: said per part.
    collector->staged.clear();
    collector->refusedPaths = {pathOf("proj/__pycache__"), pathOf("proj/.pytest_cache")};
    const ChatMessage& refused = askAndWait(state, "Add the safe items to the Collector");
    EXPECT_EQ(refused.text, "Brackwyn couldn't stage " + safe[0] +
                                ": Brackwyn's safety rules don't allow staging this item. Brackwyn couldn't stage " +
                                safe[1] + ": Brackwyn's safety rules don't allow staging this item.");

    // Nothing safe inside.
    const auto docs = openAndSettle("proj/docs");
    EXPECT_EQ(askAndWait(docs, "Add the safe items to the Collector").text,
              "Nothing among the biggest items here is something Brackwyn knows comes back by itself, so nothing was "
              "added.");
}

TEST_F(TurnsTest, SafePartsWithoutACollector)
{
    start(false);
    const auto state = openAndSettle("proj");
    EXPECT_EQ(askAndWait(state, "Add the safe items to the Collector").text,
              "The Collector isn't available right now.");
}

TEST_F(TurnsTest, PlansWithAndWithoutCandidates)
{
    start();
    const auto state = openAndSettle("proj");
    const ChatMessage& plan = askAndWait(state, "What can I remove inside?");
    ASSERT_TRUE(plan.answer);
    ASSERT_TRUE(plan.answer->candidates);
    EXPECT_FALSE(plan.answer->candidates->empty());
    EXPECT_TRUE(model->requests.empty());

    // No candidates, model available: the question turn answers.
    const auto empty = openAndSettle("proj/empty");
    std::vector<AgentPhase> phases;
    QObject::connect(empty.get(), &AgentState::phaseChanged, [&] { phases.push_back(empty->phase()); });
    model->partial = PartialAnswer{std::nullopt, "Part"};
    askAndWait(empty, "What can I remove inside?");
    EXPECT_EQ(model->requests.size(), 1u);
    EXPECT_EQ(phases, (std::vector<AgentPhase>{AgentPhase::preparing, AgentPhase::thinking, AgentPhase::answering,
                                               AgentPhase::idle}));
}

// ---------------------------------------------------------------------------
// Questions

TEST_F(TurnsTest, QuestionRoad)
{
    start();
    const auto state = openAndSettle("proj");
    std::vector<AgentPhase> phases;
    QObject::connect(state.get(), &AgentState::phaseChanged, [&] { phases.push_back(state->phase()); });
    model->partial = PartialAnswer{std::nullopt, "So far"};
    model->gate.close();
    coordinator->ask("What is this?");
    EXPECT_EQ(state->phase(), AgentPhase::preparing);
    ASSERT_TRUE(waitFor([&] { return model->gate.arrivals() >= 1; }));
    EXPECT_FALSE(state->partial());
    model->gate.open();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle; }));
    EXPECT_EQ(phases, (std::vector<AgentPhase>{AgentPhase::preparing, AgentPhase::thinking, AgentPhase::answering,
                                               AgentPhase::idle}));
    EXPECT_FALSE(state->partial());
    const ChatMessage& reply = state->messages().back();
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.facts->path, pathOf("proj"));
    EXPECT_TRUE(state->changesSent());
    EXPECT_EQ(state->recentToolResults(), reply.toolCalls);
    ASSERT_EQ(state->recommendations().size(), 1u);
    EXPECT_EQ(state->recommendations()[0].verdict, reply.answer->verdict);
    EXPECT_TRUE(state->isPersisted());
    ASSERT_EQ(model->requests.size(), 1u);
    EXPECT_EQ(model->requests[0].scope, pathOf("proj"));
    EXPECT_NE(model->requests[0].prompt.find("What is this?"), std::string::npos);
}

TEST_F(TurnsTest, AFocusedQuestionCarriesTheCandidatesFacts)
{
    start();
    const auto state = openAndSettle("proj");
    const auto candidates = CleanupPlanner::candidates(*state->facts());
    const CleanupCandidate docs = *std::find_if(candidates.begin(), candidates.end(),
                                                [](const auto& c) { return c.name == "docs"; });
    coordinator->ask("Is \u201Cdocs\u201D safe to delete?", false, docs);
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    const ChatMessage& reply = state->messages().back();
    EXPECT_EQ(reply.facts->path, pathOf("proj/docs"));
    EXPECT_EQ(state->facts()->path, pathOf("proj"));
    EXPECT_TRUE(state->recommendations().empty());
    ASSERT_EQ(model->requests.size(), 1u);
    EXPECT_NE(model->requests[0].prompt.find(" (It is inside proj.)"), std::string::npos);
    EXPECT_EQ(model->requests[0].scope, pathOf("proj"));
}

TEST_F(TurnsTest, FailuresRepeatThenFallBack)
{
    start();
    const auto state = openAndSettle("proj");
    model->failures = {AgentModelError::contextTooLong(), AgentModelError::contextTooLong()};
    const ChatMessage& reply = askAndWait(state, "What is this?");
    ASSERT_EQ(model->requests.size(), 2u);
    EXPECT_EQ(model->endSessions, 1);
    EXPECT_LT(model->requests[1].prompt.size(), model->requests[0].prompt.size() + 1);
    ASSERT_TRUE(reply.answer);
    ASSERT_FALSE(reply.answer->validatorNotes.empty());
    EXPECT_EQ(reply.answer->validatorNotes.front(), FallbackAnswer::note());
    EXPECT_EQ(reply.answer->validatorNotes.front(),
              "The on-device model couldn't finish this answer, so this is Brackwyn's own summary from its scan and "
              "rules.");
    EXPECT_TRUE(reply.toolCalls.empty());
    EXPECT_TRUE(state->recommendations().empty());

    // A guardrail is a notice, no reply.
    model->failures = {AgentModelError::guardrail()};
    const auto before = state->messages().size();
    coordinator->ask("What is this?");
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->notice(); }));
    EXPECT_EQ(state->notice(), "I can't help with that request.");
    EXPECT_EQ(state->messages().size(), before + 1);
}

TEST_F(TurnsTest, SmallTalk)
{
    start();
    const auto state = openAndSettle("proj");
    model->emptySmallTalk = true;
    const ChatMessage& reply = askAndWait(state, "hello there");
    EXPECT_EQ(reply.text, "\U0001F44B");
    EXPECT_FALSE(reply.answer);
    EXPECT_TRUE(state->isPersisted());
}

// ---------------------------------------------------------------------------
// Turns and the history

TEST_F(TurnsTest, ErasingDuringATurnEndsItIdleWithNothingStored)
{
    start();
    const auto state = openAndSettle("proj");
    model->gate.close();
    coordinator->ask("What is this?");
    ASSERT_TRUE(waitFor([&] { return model->gate.arrivals() >= 1; }));
    auto erased = coordinator->eraseHistory();
    model->gate.open();
    ASSERT_TRUE(waitFor([&] { return erased.isFinished(); }));
    EXPECT_TRUE(erased.result().has_value());
    EXPECT_EQ(state->phase(), AgentPhase::idle);
    EXPECT_FALSE(state->partial());
    ASSERT_TRUE(coordinator->current());
    EXPECT_TRUE(coordinator->current()->messages().empty());
    EXPECT_EQ(coordinator->current()->phase(), AgentPhase::idle);
    auto store = ChatStore::open(data.file("agent.sqlite"), AgentConfig());
    ASSERT_TRUE(store);
    EXPECT_TRUE((*store)->recentChats(10)->empty());
}

TEST_F(TurnsTest, ASecondCoordinatorRestoresTheChatGoalAndMessages)
{
    start();
    const auto state = openAndSettle("proj");
    askAndWait(state, "is it safe to delete?");
    askAndWait(state, "Open the Collector");
    const auto messages = state->messages();
    coordinator.reset();
    model.reset();
    start();
    const auto restored = openAndSettle("proj");
    EXPECT_EQ(restored->id(), state->id());
    EXPECT_EQ(restored->goal(), state->goal());
    EXPECT_TRUE(restored->goal());
    EXPECT_EQ(restored->messages().size(), messages.size());
}
