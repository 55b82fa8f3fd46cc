/*
 * Drives whole chat turns through the coordinator, from the typed text to the reply in memory and
 * in the SQLite store, over a small scanned folder and a scripted model. The model and the fact
 * reads each pass a gate, so a test can close one, ask, wait for an arrival, look at the half-done
 * turn and open it again. The usual order is start, openAndSettle, then askAndWait or a bare ask
 * with a wait of its own. Results come back through the main thread's event loop, so that thread
 * must keep running events and must not block on a gate.
 */
#include "assistant/coordinator/AgentCoordinator.h"

#include "AssistantTestSupport.h"
#include "ModelTestSupport.h"
#include "assistant/logic/AgentGoal.h"
#include "assistant/logic/CleanupPlans.h"
#include "assistant/logic/ContextBuilder.h"
#include "assistant/logic/MessageNormalizer.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/ScriptedAdvisorModel.h"
#include "config/Formatting.h"
#include "support/FakeAdvisorCollector.h"
#include "support/Gate.h"
#include "support/SqlitePeek.h"
#include "support/Await.h"

#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using Role = ChatMessage::Role;
using RouteKind = AgentCoordinator::TurnRoute::Kind;
using Route = AgentCoordinator::TurnRoute;
using Action = AdvisorAnswer::Action;

using brackwyn::testing::waitUntil;

// The scripted model behind a gate: respond and smallTalk wait there until
// the test opens it, fail with the queued errors first (or throw an error
// of no model kind), and small talk can come back empty. It keeps every
// partial-answer handler it was given, so a test can call one late.
class GatedModel final : public AdvisorModel {
public:
    // Several calls can be held at the gate at once, one thread each. With a single thread the
    // second conversation's call would sit in the queue, and a test waiting for two arrivals would
    // time out.
    explicit GatedModel(AgentDataSource& source) : inner(source, AgentAvailability::available()) { pool.setMaxThreadCount(4); }
    ~GatedModel() override
    {
        // Opened before the wait: a job still held at a closed gate would not finish, and the
        // destructor would hang.
        gate.open();
        pool.waitForDone();
    }

    QFuture<AgentAvailability> availability() override
    {
        // Counted so that a test can show one check per interval, however many views watch.
        ++availabilityChecks;
        return inner.availability();
    }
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
        // Recorded on the calling thread before the job starts, so once a test has seen the
        // arrival at the gate, the request and its handler are there to read.
        requests.push_back(request);
        handlers.push_back(onPartial);
        // One queued error is used up per call. With two in the queue the first attempt and its
        // repeat both fail; with one, the repeat succeeds.
        std::optional<AgentModelError> failure;
        if (!failures.empty()) {
            failure = failures.front();
            failures.pop_front();
        }
        // The inner model's own partials are dropped: only the test's one
        // streams, once the gate is passed.
        auto answered = inner.respond(request, [](const PartialAnswer&) {});
        // The failure, the thrown text and the shortening are copied into the job here, so a test
        // may change the members for a later call while this one is held. The handler is copied
        // too, and the stored copy can still be called after the job is over.
        return QtConcurrent::run(&pool, [this, failure, answered, onPartial, thrown = thrown,
                                         shortened = shortened]() mutable -> TurnOutcome<TurnResult> {
            gate.pass();
            // Sent after the gate but before any failure is reported, so an attempt that fails can
            // still leave a partial answer on the screen, which the test of the repeat relies on.
            if (partial) onPartial(*partial);
            answered.waitForFinished();
            // Leaves the job as an exception carried by the future, not as an error value in the
            // outcome. The coordinator has to handle the two separately. It wins over a queued
            // error, which has already been taken from the queue by then.
            if (thrown) throw std::filesystem::filesystem_error(*thrown, std::make_error_code(std::errc::io_error));
            if (failure) return std::unexpected(*failure);
            TurnOutcome<TurnResult> result = answered.result();
            // Only a successful result can be marked as shortened; an error passes through as it
            // is.
            if (result && shortened) {
                result->wasShortened = true;
                result->shortening = *shortened;
            }
            return result;
        });
    }
    QFuture<TurnOutcome<std::string>> smallTalk(const TurnRequest& request) override
    {
        // Kept apart from the question requests, so that an empty request list shows that no
        // question reached the model, whatever small talk took place.
        smallTalkRequests.push_back(request);
        auto answered = inner.smallTalk(request);
        // Small talk uses neither the queued errors nor the partial answer; only a thrown error or
        // an empty text can change what the inner model returns.
        return QtConcurrent::run(&pool, [this, answered, thrown = thrown]() mutable -> TurnOutcome<std::string> {
            gate.pass();
            answered.waitForFinished();
            if (thrown) throw std::filesystem::filesystem_error(*thrown, std::make_error_code(std::errc::io_error));
            if (emptySmallTalk) return std::string();
            return answered.result();
        });
    }

    ScriptedAdvisorModel inner;
    Gate gate;
    // Set on the main thread before a turn asks; each call takes a copy.
    std::deque<AgentModelError> failures;
    std::optional<std::string> thrown;
    std::optional<TurnResult::Shortening> shortened;
    // Read by the pool thread once the gate is passed, so it must stay as it is while a call is
    // under way.
    std::optional<PartialAnswer> partial;
    bool emptySmallTalk = false;
    std::vector<TurnRequest> requests;
    std::vector<TurnRequest> smallTalkRequests;
    std::vector<PartialAnswerHandler> handlers;
    int endSessions = 0;
    int availabilityChecks = 0;
    // Declared last and so destroyed first, while the gate and the inner model that its jobs use
    // still exist.
    QThreadPool pool;
};

// The live data source with the facts of chosen paths edited (protected,
// missing, an app, a running owner app: what the small scanned tree cannot
// show), and a gate the fact reads pass, off the main thread.
class EditedSource final : public AgentDataSource {
public:
    using Edit = std::function<void(ItemFacts&)>;

    // Two threads let one fact read wait at the gate without holding up a second one.
    explicit EditedSource(AgentDataSource& inner) : inner_(inner) { pool_.setMaxThreadCount(2); }
    ~EditedSource() override
    {
        // As with the model, held reads have to be let go before waiting for them, or the wait
        // would not end.
        gate.open();
        pool_.waitForDone();
    }

    QFuture<ItemFacts> facts(AgentSubject subject) override
    {
        // Tested before the gate, so a lost path adds no arrival there and the inner source is not
        // asked about it.
        if (lost.contains(subject.path)) {
            // As when the source goes away before it answers.
            QPromise<ItemFacts> promise;
            // The promise is finished as well as cancelled, so its future ends without a result
            // and a caller waiting for it to finish is not left hanging.
            promise.start();
            promise.future().cancel();
            promise.finish();
            return promise.future();
        }
        // Looked up and copied before the continuation runs, so the pool thread does not touch the
        // map that tests change on the main thread. It must also come before the subject is moved
        // away in the call below.
        Edit edit;
        if (const auto it = edits.find(subject.path); it != edits.end()) edit = it->second;
        // The continuation runs on the pool so that a closed gate blocks a pool thread. On the
        // main thread it would stop the event loop that the tests need to see the turn's progress.
        // The edit is applied after the gate, on the facts the real source returned.
        return inner_.facts(std::move(subject)).then(&pool_, [this, edit](ItemFacts facts) {
            gate.pass();
            if (edit) edit(facts);
            return facts;
        });
    }
    QFuture<std::string> listChildren(std::string path, std::int64_t limit) override
    {
        // This and the calls below pass straight through, without gate or edit. The model's tools
        // therefore still see the real tree, even for a path whose facts are edited.
        return inner_.listChildren(std::move(path), limit);
    }
    QFuture<std::string> itemDetails(std::string path) override { return inner_.itemDetails(std::move(path)); }
    QFuture<std::string> classifyPath(std::string path) override { return inner_.classifyPath(std::move(path)); }
    QFuture<std::string> findInScan(std::optional<std::string> name, std::optional<std::int64_t> minimumBytes,
                                    std::string path, std::int64_t limit) override
    {
        return inner_.findInScan(std::move(name), minimumBytes, std::move(path), limit);
    }
    QFuture<std::string> recentChanges(std::string path, std::int64_t days) override
    {
        return inner_.recentChanges(std::move(path), days);
    }

    // By normalised path; changed on the main thread only.
    std::map<std::string, Edit> edits;
    // Paths whose facts never come.
    std::set<std::string> lost;
    Gate gate;

private:
    // Only a reference, so the wrapped source has to outlive this object. The fixture declares the
    // scanned source before it for that reason.
    AgentDataSource& inner_;
    QThreadPool pool_;
};

// A coordinator over a scanned folder: "proj" holds two children the rules
// label safe and one plain folder.
class TurnsTest : public ::testing::Test {
protected:
    // The tree supplies one item per situation: "proj" has safe and unsafe candidates,
    // "proj/empty" has none, and "photos" is a second conversation outside "proj". Tests take
    // sizes from the facts instead of these byte counts, since the size on disk may differ from
    // the length written.
    TurnsTest()
        : scanned([](TempDir& dir) {
              dir.write("proj/__pycache__/a.pyc", std::string(6000, 'p'));
              dir.write("proj/.pytest_cache/b", std::string(3000, 't'));
              dir.write("proj/docs/readme", std::string(4000, 'd'));
              dir.write("photos/a.jpg", std::string(5000, 'j'));
              dir.mkdir("proj/empty");
          }),
          edited(std::make_shared<EditedSource>(*scanned.source)),
          source(edited)
    {
        // The rules' labels, so that the caches count as safe.
        scanned.window.report = reportOf(*scanned.store);
    }
    ~TurnsTest() override
    {
        // The coordinator goes first because it uses the model. Dropping the model then opens its
        // gate and waits for its jobs while the data source is still there.
        coordinator.reset();
        model.reset();
    }

    // May be called again in one test after coordinator and model are reset. With the default
    // store path the new coordinator opens the same file, as after a restart of the program; a
    // path of its own gives a separate history.
    void start(bool withCollector = true, AgentAvailability availability = AgentAvailability::available(),
               std::optional<std::string> storeURL = std::nullopt)
    {
        AgentConfig config;
        config.modelKind = "scripted";
        model = std::make_shared<GatedModel>(*source);
        // Set and waited for before the coordinator exists, so even its first availability check
        // sees the wanted value.
        model->inner.setAvailability(availability).waitForFinished();
        coordinator = std::make_unique<AgentCoordinator>(config, source, model, clock,
                                                         storeURL.value_or(data.file("agent.sqlite")), nullptr);
        // Without this call the coordinator has no Collector at all, which the commands must
        // answer in words.
        if (withCollector) coordinator->setCollector(collector);
    }

    // Waits until the store's queue ran everything asked so far, before a
    // second connection changes the file.
    void drainStore()
    {
        auto marker = QtConcurrent::run(&coordinator->storeQueue(), [] {});
        EXPECT_TRUE(waitUntil([&] { return marker.isFinished(); }));
        // Lets the main thread handle what the store's jobs posted back, so the conversation's
        // state is as recent as the file.
        QCoreApplication::processEvents();
    }

    std::vector<ChatMessage> storedMessages(const QUuid& chatID)
    {
        // Reads the file through a connection of its own, so a test compares what was really
        // written with what the coordinator shows. It opens the default path and so doesn't fit a
        // test that gave start another one. A failed read gives an empty list.
        drainStore();
        auto store = ChatStore::open(data.file("agent.sqlite"), AgentConfig());
        EXPECT_TRUE(store);
        if (!store) return {};
        auto messages = (*store)->messages(chatID);
        return messages ? std::move(*messages) : std::vector<ChatMessage>{};
    }

    int storedChats()
    {
        drainStore();
        auto store = ChatStore::open(data.file("agent.sqlite"), AgentConfig());
        EXPECT_TRUE(store);
        // Minus one stands for a failed read, so that it can't pass for an empty history where a
        // test expects 0.
        if (!store) return -1;
        const auto chats = (*store)->recentChats(10);
        return chats ? static_cast<int>(chats->size()) : -1;
    }

    // Edits, lost paths and the Collector's paths are compared as plain strings, so tests must
    // spell them in the same normalised form as the subject.
    std::string pathOf(const std::string& relative) const { return ScanTree::normalizePath(scanned.path(relative)); }

    std::shared_ptr<AgentState> openAndSettle(const std::string& relative)
    {
        // The name is what follows the last slash: "proj/docs" has it at index 4 and gives "docs".
        // For "proj" rfind returns npos, and npos + 1 wraps to 0, which takes the whole string.
        DiskNode n = DiskNode::item(scanned.path(relative), relative.substr(relative.rfind('/') + 1));
        n.setIsDirectory(true);
        coordinator->open(n);
        const std::string path = pathOf(relative);
        // All the conditions are needed: the path rules out the conversation shown before, the
        // facts must be there because routing and plans read them, and the phase must be idle or
        // the next message would be dropped. An item whose facts are lost can't be opened this
        // way.
        EXPECT_TRUE(waitUntil([&] {
            const auto& c = coordinator->current();
            return c && c->subject().path == path && c->facts() && c->phase() == AgentPhase::idle;
        }));
        return coordinator->current();
    }

    // Asks and waits until the turn ended.
    const ChatMessage& askAndWait(const std::shared_ptr<AgentState>& state, const std::string& text)
    {
        // Taken before asking, to tell the new messages from the old. The wait for idle works
        // because a message that is taken leaves idle within ask itself. One that is refused stays
        // idle, and the size check below then fails.
        const auto before = state->messages().size();
        coordinator->ask(text);
        EXPECT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; })) << text;
        // Two more, unless the history folded old exchanges away meanwhile:
        // the question, then its reply.
        const auto& messages = state->messages();
        // An exchange is two messages, so a chat at its limit holds twice the number of exchanges
        // and no longer grows.
        EXPECT_TRUE(messages.size() == before + 2 || messages.size() == std::size_t(2 * AgentConfig().maxExchangesPerChat))
            << text << ": " << messages.size();
        EXPECT_GE(messages.size(), 2u);
        if (messages.size() >= 2) {
            EXPECT_EQ(messages[messages.size() - 2].text, text);
            EXPECT_EQ(messages.back().role, Role::assistant) << text;
            EXPECT_EQ(messages.back().exchange, messages[messages.size() - 2].exchange) << text;
        }
        // The reference points into the conversation's own list. Read what is needed from it
        // before the next message is asked, since adding to the list can move its elements.
        return state->messages().back();
    }

    // The order matters. The edited source refers to the scanned one, the store file lies in the
    // data folder, and the coordinator uses them all, so it comes last and is destroyed first.
    ScannedSource scanned;
    std::shared_ptr<EditedSource> edited;
    std::shared_ptr<AgentDataSource> source;
    TempDir data;
    platform::ManualClock clock;
    std::shared_ptr<GatedModel> model;
    std::shared_ptr<FakeAdvisorCollector> collector = std::make_shared<FakeAdvisorCollector>();
    std::unique_ptr<AgentCoordinator> coordinator;
};

// Labelled for review, so a child made here does not count as a safe part.
ItemFacts childFacts(const std::string& path, const std::string& name, std::int64_t size = 100)
{
    ItemFacts f(path, name, AgentSubject::Kind::folder, size);
    f.label = SafetyLabel::review;
    return f;
}

// Routing takes the focus of words like "it" from the facts on the newest reply, so this message
// needs little else. With no facts it is a reply about nothing in particular.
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
    // Children b and c tie at 9, larger than a at 5. The row about the biggest one expects b, so a
    // tie goes to the one listed first.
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
    // Three things decide: the words, the kind of the item and the newest reply. "it" follows the
    // reply's child, while "this folder" means the item itself. A follow-up such as "hello there"
    // is a question about that child, where it would otherwise be small talk. "delete it" only
    // stages, and a file or an app gets a question in place of a plan.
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
    // A fresh conversation per row, so a reply added for one row can't become the focus of the
    // next.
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
    // The text is a known command, yet the given focus turns it into a question about the
    // candidate, so the focus is looked at before the words.
    EXPECT_EQ(AgentCoordinator::route("Open the Collector", false, firstNine, *state), Route::question(firstNine));
    EXPECT_EQ(AgentCoordinator::route("What's inside the biggest one?", false, std::nullopt, *state),
              Route::question(std::nullopt));
    state->setFacts(ItemFacts(root, "proj", K::folder, 0));
    EXPECT_EQ(AgentCoordinator::route("What's inside the biggest one?", false, std::nullopt, *state),
              Route::question(std::nullopt));
}

// The typed words stay in the prompt and the repaired ones are added, so a wrong repair can't hide
// what was asked. Text that needs no repair gets no addition.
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
    // Blank text is ignored without a word, while a single letter or a lone sign gets the notice.
    // The accented letter is two bytes in UTF-8 but one letter, so counting bytes would let it
    // through. A digit is enough on its own, as it may answer a question.
    const std::vector<Case> cases = {
        {"   \n ", std::nullopt, false},
        {"\u00E9", notice, false},
        {"?", notice, false},
        {"ok", std::nullopt, true},
        {"7", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Cleared so that a notice from the row before can't be taken for this row's.
        state->setNotice(std::nullopt);
        const auto before = state->messages().size();
        coordinator->ask(c.text);
        EXPECT_EQ(state->notice(), c.notice) << c.text;
        // Checked right after ask, before events run, so only the question can have been added;
        // the reply follows later.
        EXPECT_EQ(state->messages().size(), before + (c.added ? 1 : 0)) << c.text;
        if (c.added) {
            EXPECT_EQ(state->messages().back().text, c.text);
        }
        // A message sent during a turn is dropped, so the next row has to wait for this one to
        // end.
        ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
    }
}

TEST_F(TurnsTest, QuestionsNeedTheModelButCommandsDoNot)
{
    // The model is off from the start, and the facts still arrive, so opening an item does not
    // depend on the model.
    start(true, AgentAvailability::appleIntelligenceOff());
    const auto state = openAndSettle("proj");
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasCheckedAvailability(); }));

    // The model is asked again first; still off, the question gets the notice.
    coordinator->ask("What is this?");
    ASSERT_TRUE(waitUntil([&] { return state->notice().has_value(); }));
    EXPECT_EQ(state->notice(), AgentAvailability::appleIntelligenceOff().message());
    // A refused question is not kept, so no question without a reply remains in the conversation.
    EXPECT_TRUE(state->messages().empty());
    EXPECT_EQ(state->phase(), AgentPhase::idle);

    // The command goes through the whole turn while the model is off, and its reply also clears
    // the notice of the refused question.
    const ChatMessage& reply = askAndWait(state, "Open the Collector");
    EXPECT_EQ(reply.text, "Here's the Collector. It's empty right now.");
    EXPECT_EQ(collector->openCount, 1);
    EXPECT_FALSE(state->notice());
    // A command sets no goal.
    EXPECT_FALSE(state->goal());
}

// A model server started, stopped or done loading after the coordinator
// was made is seen without a restart: when a question is asked, when the
// model itself finds it unavailable, and, while a view watches, every few
// seconds, one check at a time; nothing polls while answers come, while
// nobody watches, or where nothing can change (no model set up).
TEST_F(TurnsTest, AnAvailabilityThatChangesIsSeenWhenAskedAndWhileWatched)
{
    start(true, AgentAvailability::appleIntelligenceOff());
    platform::ManualScheduler scheduler;
    // With the manual scheduler time passes only through advance, so the test can stand one
    // millisecond before the next check.
    coordinator->setScheduler(scheduler);
    const auto state = openAndSettle("proj");
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasCheckedAvailability(); }));
    ASSERT_EQ(coordinator->availability(), AgentAvailability::appleIntelligenceOff());

    // Started after launch: the question is answered, the notice goes.
    coordinator->ask("What is this?");
    ASSERT_TRUE(waitUntil([&] { return state->notice().has_value(); }));
    model->inner.setAvailability(AgentAvailability::available()).waitForFinished();
    coordinator->ask("What is this?");
    // Waits for the messages as well as for idle. The model's availability is looked up before the
    // question is taken, and until then the phase is still idle, so idle alone could be seen
    // before the turn began. askAndWait would have the same trouble here.
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    EXPECT_EQ(coordinator->availability(), AgentAvailability::available());
    EXPECT_FALSE(state->notice());
    EXPECT_TRUE(state->messages()[1].answer);

    // Stopped again: the question's own check says so, and the
    // coordinator learns it too.
    model->inner.setAvailability(AgentAvailability::modelDownloading()).waitForFinished();
    coordinator->ask("Is it safe to delete?");
    ASSERT_TRUE(waitUntil([&] { return coordinator->availability() == AgentAvailability::modelDownloading(); }));
    EXPECT_EQ(state->notice(), AgentAvailability::modelDownloading().message());

    // Watched: checked again after the interval, once; done loading, the
    // notice that said it was loading goes, and polling stops.
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "nobody watches";
    // The returned handles stand for the watching views: polling lasts as long as one of them is
    // held. Two handles share a single timer, as the pending count of 1 shows.
    auto watch = coordinator->watchAvailability();
    auto second = coordinator->watchAvailability();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    const int checksBefore = model->availabilityChecks;
    // One millisecond short of the interval the check must still be pending. The model changes in
    // between, so the millisecond that follows brings the first check to see it.
    scheduler.advance(AgentCoordinator::availabilityRecheckInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "not yet";
    model->inner.setAvailability(AgentAvailability::available()).waitForFinished();
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return coordinator->availability() == AgentAvailability::available(); }));
    // Exactly one more check although two views watch, so the views do not poll separately.
    EXPECT_EQ(model->availabilityChecks, checksBefore + 1);
    EXPECT_FALSE(state->notice());
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "answers come: nothing to wait for";

    // Unavailable again while watched: polled; no longer watched: not.
    model->inner.setAvailability(AgentAvailability::appleIntelligenceOff()).waitForFinished();
    coordinator->recheckAvailability();
    ASSERT_TRUE(waitUntil([&] { return coordinator->availability() == AgentAvailability::appleIntelligenceOff(); }));
    // The check that found the model off again also set the timer, without a new call to watch.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // Releasing the first handle leaves the timer alone; releasing the second removes it.
    watch.reset();
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "another view still watches";
    second.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // No model set up: nothing can change while Brackwyn runs.
    model->inner.setAvailability(AgentAvailability::deviceNotEligible()).waitForFinished();
    coordinator->recheckAvailability();
    ASSERT_TRUE(waitUntil([&] { return coordinator->availability() == AgentAvailability::deviceNotEligible(); }));
    watch = coordinator->watchAvailability();
    // A view watches and the model is unavailable, yet nothing is scheduled, because this kind of
    // unavailability is not expected to end by itself.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    const auto messages = state->messages().size();
    coordinator->ask("What is this?");
    // Read without waiting, unlike the notices above: here the question is refused inside ask,
    // with no new look at the model first.
    EXPECT_EQ(state->notice(), AgentAvailability::deviceNotEligible().message()) << "refused at once";
    EXPECT_EQ(state->messages().size(), messages);
    watch.reset();
}

// Stop ends every kind of turn at once, whatever the model does with its
// cancelled call: the question stays, followed by the stopped note, in the
// conversation and in the history; the model's late answer changes
// nothing.
TEST_F(TurnsTest, StopEndsEveryKindOfTurnAtOnceAndKeepsTheQuestionMarkedStopped)
{
    start();
    const auto state = openAndSettle("proj");
    const struct {
        const char* text;
        bool duringFactRead;  // else while the model works
    } rows[] = {
        {"hello there", false},
        {"What is this?", false},
        {"What is this folder for?", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::size_t before = state->messages().size();
        // Selects where the turn is caught: in the fact read, before the model is asked, or in the
        // model's own call.
        Gate& gate = row.duringFactRead ? edited->gate : model->gate;
        gate.close();
        // The gates count arrivals over their whole life, so the number is noted first and only a
        // later one belongs to this row's turn.
        const int arrived = gate.arrivals();
        coordinator->ask(row.text);
        ASSERT_TRUE(waitUntil([&] { return gate.arrivals() > arrived; }));
        ASSERT_TRUE(coordinator->isTurnRunning(*state));
        // Everything up to the gate's opening is checked without running events and with the call
        // still held, so the coordinator can't be waiting for the model to give in.
        coordinator->stopTurn();
        // At once, not at the model's next word.
        EXPECT_FALSE(coordinator->isTurnRunning(*state));
        EXPECT_EQ(state->phase(), AgentPhase::idle);
        ASSERT_EQ(state->messages().size(), before + 2);
        const ChatMessage& question = state->messages()[before];
        const ChatMessage& note = state->messages()[before + 1];
        EXPECT_EQ(question.text, row.text);
        EXPECT_TRUE(note.isStoppedNote());
        // The note shares the question's exchange, so the two are kept or folded away together
        // like a question and its reply.
        EXPECT_EQ(note.exchange, question.exchange);
        EXPECT_FALSE(state->notice());

        // What the model or the fact read brings later finds the turn over.
        gate.open();
        // The held jobs finish first. The short wait after it gives their results time to reach
        // the main thread, where a turn that was not properly ended would add a reply or a notice.
        model->pool.waitForDone();
        // Nothing to wait for by signal: the late result changes nothing.
        QTest::qWait(50);
        EXPECT_EQ(state->messages().size(), before + 2);
        EXPECT_EQ(state->phase(), AgentPhase::idle);
        EXPECT_FALSE(state->notice());
    }
    // Stored as shown, and the next answer keeps them.
    const ChatMessage& answered = askAndWait(state, "Open the Collector");
    EXPECT_EQ(answered.role, Role::assistant);
    const auto stored = storedMessages(state->id());
    // Three stopped turns and one command make 2 * 3 + 2 = 8 messages. Questions are at even
    // places and their stopped notes at the odd ones that follow.
    ASSERT_EQ(stored.size(), 2 * std::size(rows) + 2);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(stored[2 * i].text, rows[i].text);
        EXPECT_TRUE(stored[2 * i + 1].isStoppedNote());
    }
    EXPECT_EQ(state->messages().size(), stored.size());
}

TEST_F(TurnsTest, AMessageDuringATurnIsDroppedAndTheGoalComesFromTheFirstQuestion)
{
    start();
    const auto state = openAndSettle("proj");
    // Holds the first turn open, so that the second message surely arrives while it is running.
    model->gate.close();
    coordinator->ask("is it safe to delete?");
    // The goal is set within ask, before the model has answered. The expected value goes through
    // the same normalising step, so the test stays right if the goal's wording rules change.
    EXPECT_EQ(state->goal(), inferAgentGoal(MessageNormalizer::normalize("is it safe to delete?")));
    EXPECT_EQ(state->phase(), AgentPhase::preparing);
    coordinator->ask("What is this?");
    EXPECT_EQ(state->messages().size(), 1u);
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
    // The dropped message is not queued either: after the turn there is one question and one
    // reply.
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
    // Asserted before the answer's fields are read. The reference is good only until the next
    // message, so all checks on this reply come before the next askAndWait.
    ASSERT_TRUE(added.answer);
    EXPECT_TRUE(added.text.starts_with("Brackwyn never deletes anything directly or by force; everything goes through "
                                       "the Collector and then the Trash, so it can come back if you change your mind. "
                                       "I've added proj ("))
        << added.text;
    EXPECT_EQ(added.answer->actions, (std::vector<Action>{Action::openCollector, Action::removeFromCollector}));
    // Marks the reply as the result of a command. The verdict stays at not sure, since staging an
    // item says nothing about whether it is safe to remove.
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
    // The offered actions mirror the new state: an item just taken out can be added again, where a
    // staged one offered removal.
    EXPECT_EQ(out.answer->actions, (std::vector<Action>{Action::addToCollector, Action::openCollector}));
    EXPECT_EQ(askAndWait(state, "Take it out of the Collector").text,
              "proj isn't in the Collector, so nothing will happen to it.");
    const ChatMessage& open = askAndWait(state, "Open the Collector");
    EXPECT_EQ(open.text, "Here's the Collector. It's empty right now.");
    // With nothing in the Collector there is no button to open it, only one to add the item.
    EXPECT_EQ(open.answer->actions, (std::vector<Action>{Action::addToCollector}));

    // Two staged items; the item inside a staged folder.
    collector->staged = {{pathOf("photos"), "photos", true}, {proj, "proj", true}};
    EXPECT_EQ(askAndWait(state, "Open the Collector").text,
              "Here's the Collector, with 2 items waiting for your review.");
    // Only "proj" is staged, so "docs" is held through its parent. The replies name the parent,
    // because "docs" can't be taken out on its own.
    const auto docs = openAndSettle("proj/docs");
    EXPECT_EQ(askAndWait(docs, "Add it to the Collector").text, "docs is already in the Collector as part of proj.");
    EXPECT_EQ(askAndWait(docs, "Take it out of the Collector").text,
              "docs is in the Collector as part of proj. Take proj out of the Collector to keep it.");

    // A refusal keeps the Collector's reason as it stands.
    collector->staged.clear();
    collector->refusedPaths.insert(pathOf("proj/docs"));
    const ChatMessage& refused = askAndWait(docs, "Add it to the Collector");
    // The words after the colon come from the Collector. The reply offers no action that would try
    // to stage the item again.
    EXPECT_EQ(refused.text, "Brackwyn couldn't stage docs: Brackwyn's safety rules don't allow staging this item.");
    EXPECT_EQ(refused.answer->actions, (std::vector<Action>{Action::revealInFinder}));

    // The stored chat holds the exchanges.
    EXPECT_FALSE(state->notice());
    EXPECT_TRUE(state->isPersisted());
}

TEST_F(TurnsTest, CommandsWithoutACollector)
{
    // The command still gets a normal reply, not a notice, but no actions, as they would need the
    // Collector.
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
    // The expected names, their order and the sum come from the planner that works on the same
    // facts. The test then holds whatever sizes the file system reports and in whatever order the
    // two caches rank.
    const auto candidates = CleanupPlanner::candidates(*state->facts());
    std::vector<std::string> safe;
    std::int64_t bytes = 0;
    for (const auto& c : candidates)
        if (c.label == SafetyLabel::safe) {
            safe.push_back(c.name);
            bytes += c.size;
        }
    // Asserted because the sentences below index the list at 0 and 1.
    ASSERT_EQ(safe.size(), 2u) << "the fixture's two caches";

    const ChatMessage& added = askAndWait(state, "Add the safe items to the Collector");
    EXPECT_EQ(added.text, "I've added 2 items (" + ByteFormatter::format(bytes) + ") to the Collector: " + safe[0] +
                              ", " + safe[1] +
                              ". Nothing is deleted yet: review them there and choose Move to Trash when you're ready.");
    EXPECT_EQ(added.answer->actions, (std::vector<Action>{Action::openCollector}));
    EXPECT_EQ(collector->openCount, 1);
    EXPECT_EQ(collector->staged.size(), 2u);
    // "docs" is among the candidates but isn't labelled safe, so asking for the safe items must
    // leave it out.
    EXPECT_FALSE(collector->holds(pathOf("proj/docs")));

    // Held already: nothing staged again.
    const auto stageCalls = collector->stageCalls.size();
    const ChatMessage& again = askAndWait(state, "Add the safe items to the Collector");
    EXPECT_EQ(again.text, "Those items are already in the Collector.");
    EXPECT_TRUE(again.answer->actions.empty());
    // The number of calls is compared, not just the contents, since staging a held item again
    // could leave the contents unchanged.
    EXPECT_EQ(collector->stageCalls.size(), stageCalls);
    EXPECT_EQ(collector->openCount, 1);

    // Refused: said per part.
    collector->staged.clear();
    // Both caches are refused, so the reply is one sentence per part, in the planner's order, and
    // doesn't claim that anything was added.
    collector->refusedPaths = {pathOf("proj/__pycache__"), pathOf("proj/.pytest_cache")};
    const ChatMessage& refused = askAndWait(state, "Add the safe items to the Collector");
    EXPECT_EQ(refused.text, "Brackwyn couldn't stage " + safe[0] +
                                ": Brackwyn's safety rules don't allow staging this item. Brackwyn couldn't stage " +
                                safe[1] + ": Brackwyn's safety rules don't allow staging this item.");

    // Nothing safe inside.
    const auto docs = openAndSettle("proj/docs");
    // "docs" holds only a plain file. The request is still answered in a sentence and does not go
    // on to stage the least risky item.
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
    // With candidates the plan is made by the rules and the facts alone, so the model must not
    // have been asked.
    EXPECT_TRUE(model->requests.empty());

    // No candidates, model available: the question turn answers.
    const auto empty = openAndSettle("proj/empty");
    std::vector<AgentPhase> phases;
    // Records the phases in order, so a short one can't be missed between two looks at the state.
    QObject::connect(empty.get(), &AgentState::phaseChanged, [&] { phases.push_back(empty->phase()); });
    // The answering phase appears when a partial answer arrives. Without this one the list below
    // would not contain it.
    model->partial = PartialAnswer{std::nullopt, "Part"};
    askAndWait(empty, "What can I remove inside?");
    EXPECT_EQ(model->requests.size(), 1u);
    EXPECT_EQ(phases, (std::vector<AgentPhase>{AgentPhase::preparing, AgentPhase::thinking, AgentPhase::answering,
                                               AgentPhase::idle}));
}

TEST_F(TurnsTest, APlanWithNothingToPlanAndNoModelIsTheFallback)
{
    start(true, AgentAvailability::appleIntelligenceOff());
    // Waits for the first check, so that the coordinator already knows that the model is off when
    // the request is routed.
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasCheckedAvailability(); }));
    const auto empty = openAndSettle("proj/empty");
    // A plain question is refused with a notice when the model is off. A plan request isn't: with
    // no candidates and no model it still gets an answer made from the facts, and the exchange is
    // stored.
    const ChatMessage& reply = askAndWait(empty, "What can I remove inside?");
    EXPECT_TRUE(model->requests.empty());
    ASSERT_TRUE(reply.answer);
    EXPECT_FALSE(reply.answer->isActionReply);
    EXPECT_EQ(reply.facts->path, pathOf("proj/empty"));
    EXPECT_FALSE(empty->notice());
    EXPECT_EQ(storedMessages(empty->id()).size(), 2u);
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
    // Closed before the question, so the preparing phase and the missing partial can be seen
    // before the model says anything.
    model->gate.close();
    coordinator->ask("What is this?");
    EXPECT_EQ(state->phase(), AgentPhase::preparing);
    ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 1; }));
    // The call is waiting before its partial is sent, so one shown here would come from somewhere
    // else, such as an earlier turn.
    EXPECT_FALSE(state->partial());
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
    EXPECT_EQ(phases, (std::vector<AgentPhase>{AgentPhase::preparing, AgentPhase::thinking, AgentPhase::answering,
                                               AgentPhase::idle}));
    EXPECT_FALSE(state->partial());
    const ChatMessage& reply = state->messages().back();
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.facts->path, pathOf("proj"));
    // Set although the item had no changes to report, so it marks that a question was answered by
    // the model, not that a change existed.
    EXPECT_TRUE(state->changesSent());
    // The tool results of this turn are kept on the conversation as well as on the reply; the two
    // must be the same calls.
    EXPECT_EQ(state->recentToolResults(), reply.toolCalls);
    ASSERT_EQ(state->recommendations().size(), 1u);
    EXPECT_EQ(state->recommendations()[0].verdict, reply.answer->verdict);
    EXPECT_TRUE(state->isPersisted());
    ASSERT_EQ(model->requests.size(), 1u);
    EXPECT_EQ(model->requests[0].scope, pathOf("proj"));
    EXPECT_NE(model->requests[0].prompt.find("What is this?"), std::string::npos);
    // The question is spelt correctly, so no repaired form is added to the prompt.
    EXPECT_EQ(model->requests[0].prompt.find("(meaning:"), std::string::npos);

    // The reply is stored with the model's listChildren call.
    ASSERT_EQ(reply.toolCalls.size(), 1u);
    EXPECT_EQ(reply.toolCalls[0].tool, "listChildren");
    const auto stored = storedMessages(state->id());
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_EQ(stored[1].toolCalls.size(), 1u);
    // The same id in the file and in memory shows that the stored call is this very one and not a
    // copy made anew on saving.
    EXPECT_EQ(stored[1].toolCalls[0].id, reply.toolCalls[0].id);
    EXPECT_EQ(stored[1].toolCalls[0].tool, "listChildren");
    EXPECT_EQ(stored[1].toolCalls[0].output, reply.toolCalls[0].output);
    EXPECT_EQ(stored[1].answer, reply.answer);
}

TEST_F(TurnsTest, AFocusedQuestionCarriesTheCandidatesFacts)
{
    start();
    const auto state = openAndSettle("proj");
    const auto candidates = CleanupPlanner::candidates(*state->facts());
    const CleanupCandidate docs = *std::find_if(candidates.begin(), candidates.end(),
                                                [](const auto& c) { return c.name == "docs"; });
    // Changes not sent yet stay out of a focused question.
    ChangeSummary grew;
    grew.since = clock.now();
    grew.sizeDelta = 5'000'000;
    state->setChanges(grew);
    // The third argument is the candidate row the question is about. It, and not the words in
    // quotes, sets the focus.
    coordinator->ask("Is \u201Cdocs\u201D safe to delete?", false, docs);
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    const ChatMessage& reply = state->messages().back();
    EXPECT_EQ(model->requests.at(0).prompt.find("CHANGES: "), std::string::npos);
    EXPECT_EQ(reply.facts->path, pathOf("proj/docs"));
    // The reply carries the facts of "docs", while the conversation keeps those of "proj". Mixing
    // them up would make later plans and commands act on the wrong item.
    EXPECT_EQ(state->facts()->path, pathOf("proj"));
    // A verdict about a child is not recorded as a recommendation for the item itself.
    EXPECT_TRUE(state->recommendations().empty());
    ASSERT_EQ(model->requests.size(), 1u);
    EXPECT_NE(model->requests[0].prompt.find(" (It is inside proj.)"), std::string::npos);
    // The scope stays the whole item, so the model's tools can still look around "docs"; the
    // prompt says how the two relate.
    EXPECT_EQ(model->requests[0].scope, pathOf("proj"));
}

TEST_F(TurnsTest, FailuresRepeatThenFallBack)
{
    start();
    const auto state = openAndSettle("proj");
    // One error for the first attempt and one for its repeat. After the second failure the
    // coordinator answers from the scan and the rules.
    model->failures = {AgentModelError::contextTooLong(), AgentModelError::contextTooLong()};
    const ChatMessage& reply = askAndWait(state, "What is this?");
    ASSERT_EQ(model->requests.size(), 2u);
    // The session is ended once, between the attempts, so the repeat starts without what filled
    // the first one.
    EXPECT_EQ(model->endSessions, 1);
    // Adding one makes this "not longer than". On the first question there is no earlier
    // conversation to drop, so the two prompts may be equally long.
    EXPECT_LT(model->requests[1].prompt.size(), model->requests[0].prompt.size() + 1);
    ASSERT_TRUE(reply.answer);
    ASSERT_FALSE(reply.answer->validatorNotes.empty());
    EXPECT_EQ(reply.answer->validatorNotes.front(), FallbackAnswer::note());
    EXPECT_EQ(reply.answer->validatorNotes.front(),
              "The local model server couldn't finish this answer, so this is Brackwyn's own summary from its scan "
              "and rules.");
    // The fallback is not the model's work, so it carries no tool calls, and its verdict isn't
    // recorded as a recommendation.
    EXPECT_TRUE(reply.toolCalls.empty());
    EXPECT_TRUE(state->recommendations().empty());

    // A guardrail is a notice, no reply.
    model->failures = {AgentModelError::guardrail()};
    const auto before = state->messages().size();
    coordinator->ask("What is this?");
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle && state->notice(); }));
    EXPECT_EQ(state->notice(), "I can't help with that request.");
    // The question stays, but no reply is added, because a refusal by the model must not be
    // dressed up as an answer from the scan.
    EXPECT_EQ(state->messages().size(), before + 1);
}

TEST_F(TurnsTest, SmallTalk)
{
    start();
    const auto state = openAndSettle("proj");
    // An empty text from the model would show as a blank bubble; the reply is a waving hand in its
    // place.
    model->emptySmallTalk = true;
    const ChatMessage& reply = askAndWait(state, "hello there");
    EXPECT_EQ(reply.text, "\U0001F44B");
    // Small talk has a text but no structured answer, so readers of a message must allow for that.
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
    ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 1; }));
    // Started while the model's call is still held, so the erase has to deal with a running turn.
    // The gate opens only afterwards, and the late answer must not write a new row.
    auto erased = coordinator->eraseHistory();
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return erased.isFinished(); }));
    EXPECT_TRUE(erased.result().has_value());
    EXPECT_EQ(state->phase(), AgentPhase::idle);
    EXPECT_FALSE(state->partial());
    // The old conversation object ends idle, but the one now shown is checked separately: the
    // erase leaves an empty conversation in view.
    ASSERT_TRUE(coordinator->current());
    EXPECT_TRUE(coordinator->current()->messages().empty());
    EXPECT_EQ(coordinator->current()->phase(), AgentPhase::idle);
    // Opened without draining the queue first, as the erase has already reported that it is done.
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
    // The store is closed along with the coordinator, so what the next one shows can only come
    // from the file. The test's own pointer keeps the old conversation alive for comparing.
    coordinator.reset();
    model.reset();
    // Makes the item exactly 5,000,000 bytes larger than the size stored with the chat, so the
    // change found on restoring has a known value.
    edited->edits[pathOf("proj")] = [](ItemFacts& f) { f.sizeOnDisk += 5'000'000; };
    start();
    const auto restored = openAndSettle("proj");
    EXPECT_EQ(restored->id(), state->id());
    EXPECT_EQ(restored->goal(), state->goal());
    EXPECT_TRUE(restored->goal());
    EXPECT_EQ(restored->messages().size(), messages.size());
    // The item grew since: the restored chat knows, and the next question
    // tells the model once.
    ASSERT_TRUE(restored->changes());
    EXPECT_EQ(restored->changes()->sizeDelta, 5'000'000);
    EXPECT_FALSE(restored->changesSent());
    askAndWait(restored, "Why did it grow?");
    EXPECT_NE(model->requests.back().prompt.find("CHANGES: "), std::string::npos) << model->requests.back().prompt;
    EXPECT_TRUE(restored->changesSent());
    // The change was reported with the question before, so it must not be told a second time.
    askAndWait(restored, "What is this?");
    EXPECT_EQ(model->requests.back().prompt.find("CHANGES: "), std::string::npos);
}

// ---------------------------------------------------------------------------
// Commands on items the small tree cannot show

TEST_F(TurnsTest, StagingProtectedMissingAndAppItems)
{
    start();
    const std::string proj = pathOf("proj");
    const auto state = openAndSettle("proj");
    // Taken before any edit is in place. None of the edits touches the size, so one sentence
    // serves all the staged rows.
    const std::string size = ByteFormatter::format(state->facts()->sizeOnDisk);
    const std::string added = "I've added proj (" + size +
                              ") to the Collector. Nothing is deleted yet: review it there and choose Move to Trash "
                              "when you're ready.";
    const std::string protectedTail =
        ", so Brackwyn won't stage it. Removing it could stop your computer or an app from working.";
    const std::vector<Action> stagedActions = {Action::openCollector, Action::removeFromCollector};
    using Edit = EditedSource::Edit;
    struct Case {
        std::string what;
        Edit edit;
        std::string text;
        std::vector<Action> actions;
        bool staged;
    };
    // The order of the checks shows in the rows. Protection comes before a missing item, and a
    // disk in use or a mounted volume gets its own sentence though the item is marked protected as
    // well. A running owner app doesn't prevent staging; it only adds the advice to quit it.
    const std::vector<Case> cases = {
        {"protected with a reason",
         [](ItemFacts& f) {
             f.isProtected = true;
             f.protectionReason = "system protection";
         },
         "The system protects proj (system protection)" + protectedTail, {Action::revealInFinder}, false},
        {"protected by its label, no reason", [](ItemFacts& f) { f.label = SafetyLabel::protected_; },
         "The system protects proj" + protectedTail, {Action::revealInFinder}, false},
        {"protected and missing: protection first",
         [](ItemFacts& f) {
             f.isProtected = true;
             f.isMissing = true;
         },
         "The system protects proj" + protectedTail, {Action::revealInFinder}, false},
        // The person's own items, kept while a mount lasts: the removal's
        // own verdict and words, never the system's protection.
        {"a disk image whose disk is in use",
         [](ItemFacts& f) {
             f.isProtected = true;
             f.label = SafetyLabel::protected_;
             f.protection = SafetyVerdict::Kind::diskInUse;
             f.protectionReason = "It's the image of the disk mounted at \u201C/mnt/vm\u201D. Unmount that disk, "
                                  "then try again.";
         },
         "Brackwyn won't stage proj while its disk is in use. It's the image of the disk mounted at "
         "\u201C/mnt/vm\u201D. Unmount that disk, then try again.",
         {Action::revealInFinder}, false},
        {"a folder where a volume is mounted",
         [](ItemFacts& f) {
             f.isProtected = true;
             f.label = SafetyLabel::protected_;
             f.protection = SafetyVerdict::Kind::volumeMounted;
             f.protectionReason = "A volume is mounted here";
         },
         "Brackwyn won't stage proj while a volume is mounted there. A volume is mounted here.",
         {Action::revealInFinder}, false},
        {"missing", [](ItemFacts& f) { f.isMissing = true; },
         "proj is no longer on disk, so there's nothing to stage.", {}, false},
        {"a running owner app", [](ItemFacts& f) { f.ownerApp = OwnerApp{"org.example.Editor", "Editor", true, true}; },
         added + " Quit Editor before you clean it up.", stagedActions, true},
        {"a running owner app without a name",
         [](ItemFacts& f) { f.ownerApp = OwnerApp{"org.example.Editor", std::nullopt, true, true}; },
         added + " Quit its app before you clean it up.", stagedActions, true},
        {"an owner app that is not running",
         [](ItemFacts& f) { f.ownerApp = OwnerApp{"org.example.Editor", "Editor", true, false}; }, added,
         stagedActions, true},
        {"a running app",
         [](ItemFacts& f) {
             f.kind = AgentSubject::Kind::app;
             f.ownerApp = OwnerApp{"org.example.Editor", "Editor", true, true};
         },
         added + " Quit Editor before you clean it up. The Collector moves the app itself to the Trash; you can check "
                 "its leftover files afterwards.",
         stagedActions, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set after the conversation was opened, so a row passes only if the command reads the
        // facts afresh instead of using those already held.
        edited->edits[proj] = c.edit;
        collector->staged.clear();
        collector->stageCalls.clear();
        const int opened = collector->openCount;
        const ChatMessage& reply = askAndWait(state, "Add it to the Collector");
        EXPECT_EQ(reply.text, c.text);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->actions, c.actions);
        EXPECT_TRUE(reply.answer->isActionReply);
        // The calls are compared, not just the contents, so a protected or missing item must not
        // even be offered to the Collector.
        EXPECT_EQ(collector->stageCalls, c.staged ? std::vector<std::string>{proj} : std::vector<std::string>{});
        // The Collector is opened only when something was added.
        EXPECT_EQ(collector->openCount, opened + (c.staged ? 1 : 0));
    }
    edited->edits.clear();

    // After a reply about a child, the command acts on that child: its
    // name and size, its facts on the reply, the item's facts kept.
    const auto candidates = CleanupPlanner::candidates(*state->facts());
    const CleanupCandidate docs = *std::find_if(candidates.begin(), candidates.end(),
                                                [](const auto& c) { return c.name == "docs"; });
    // This reply makes "docs" the focus of the conversation, which the "it" of the next command
    // then means.
    coordinator->ask("Is \u201Cdocs\u201D safe to delete?", false, docs);
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle && state->messages().back().role == Role::assistant; }));
    collector->staged.clear();
    const ChatMessage& child = askAndWait(state, "Add it to the Collector");
    EXPECT_TRUE(child.text.starts_with("I've added docs (" + ByteFormatter::format(docs.size) + ") to the Collector."))
        << child.text;
    EXPECT_EQ(child.facts->path, pathOf("proj/docs"));
    EXPECT_EQ(state->facts()->path, proj);
    EXPECT_TRUE(collector->holds(pathOf("proj/docs")));
    // The parent must not be staged: that would send "docs" and all its siblings to the Trash
    // together.
    EXPECT_FALSE(collector->holds(proj));
}

// ---------------------------------------------------------------------------
// More of the question turn

TEST_F(TurnsTest, TheMeaningOfAMisspeltQuestionGoesIntoThePrompt)
{
    start();
    const auto state = openAndSettle("proj");
    // Makes sure that the misspelt text is a question at all. Otherwise the checks on the prompt
    // would fail for a reason that has nothing to do with the repair.
    ASSERT_EQ(AgentCoordinator::route("waht is this?", false, std::nullopt, *state).kind, RouteKind::question);
    askAndWait(state, "waht is this?");
    ASSERT_EQ(model->requests.size(), 1u);
    EXPECT_NE(model->requests[0].prompt.find("waht is this? (meaning: what is this)"), std::string::npos)
        << model->requests[0].prompt;
}

TEST_F(TurnsTest, TheRepeatHasHalfTheBudgetAndTheLastTwoMessages)
{
    start();
    const auto state = openAndSettle("proj");
    // The invented names occur nowhere else in the prompt, so finding one shows which of the
    // earlier exchanges was included.
    for (const std::string question : {"Who made zebrafolder?", "Who made quokkafolder?"}) {
        ASSERT_EQ(AgentCoordinator::route(question, false, std::nullopt, *state).kind, RouteKind::question) << question;
        askAndWait(state, question);
    }
    ASSERT_EQ(model->requests.size(), 2u);

    // The first attempt streams a partial, then runs out of room; the
    // repeat is held while it reads its facts.
    std::vector<AgentPhase> phases;
    QObject::connect(state.get(), &AgentState::phaseChanged, [&] { phases.push_back(state->phase()); });
    model->failures = {AgentModelError::contextTooLong()};
    model->partial = PartialAnswer{std::nullopt, "Early"};
    model->gate.close();
    coordinator->ask("What is this?");
    // The two earlier questions passed the gate while it was open and count as arrivals 1 and 2,
    // so this turn's first attempt is the third.
    ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 3; }));
    // The first attempt has read its facts by now. Counting and closing here, before the model's
    // gate opens, catches the fact read of the repeat and no other.
    const int factReads = edited->gate.arrivals();
    edited->gate.close();
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return edited->gate.arrivals() > factReads; }));
    // The failed attempt's partial stays while the repeat prepares.
    EXPECT_EQ(state->phase(), AgentPhase::preparing);
    ASSERT_TRUE(state->partial());
    EXPECT_EQ(state->partial()->answer, "Early");
    edited->gate.open();
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
    EXPECT_EQ(phases, (std::vector<AgentPhase>{AgentPhase::preparing, AgentPhase::thinking, AgentPhase::answering,
                                               AgentPhase::preparing, AgentPhase::thinking, AgentPhase::answering,
                                               AgentPhase::idle}));
    EXPECT_FALSE(state->partial());

    // Two earlier questions and two attempts at this one, so the first attempt is at index 2 and
    // its repeat at 3.
    ASSERT_EQ(model->requests.size(), 4u);
    EXPECT_EQ(model->endSessions, 1);
    const std::string& first = model->requests[2].prompt;
    const std::string& repeat = model->requests[3].prompt;
    EXPECT_NE(first.find("zebrafolder"), std::string::npos) << first;
    EXPECT_NE(first.find("quokkafolder"), std::string::npos) << first;
    // Four earlier messages: the repeat keeps the last two, the second exchange.
    EXPECT_EQ(repeat.find("zebrafolder"), std::string::npos) << repeat;
    EXPECT_NE(repeat.find("quokkafolder"), std::string::npos) << repeat;
    // An upper limit in estimated tokens, not characters; the size comparison below it only shows
    // that the repeat became shorter.
    EXPECT_LE(ContextBuilder::estimatedTokens(repeat), 798) << repeat;
    EXPECT_LT(repeat.size(), first.size());

    // The repeat's answer is the model's own, not the fallback.
    const ChatMessage& reply = state->messages().back();
    ASSERT_TRUE(reply.answer);
    EXPECT_TRUE(std::find(reply.answer->validatorNotes.begin(), reply.answer->validatorNotes.end(),
                          FallbackAnswer::note()) == reply.answer->validatorNotes.end());
    // Two earlier answers and this one. The failed attempt adds none, and the repeat counts
    // because the model itself answered it.
    EXPECT_EQ(state->recommendations().size(), 3u);
}

TEST_F(TurnsTest, AShortenedAnswerCarriesTheNoteOfWhyItIsShortLastAndIsKept)
{
    using Why = TurnResult::Shortening;
    start();
    const auto state = openAndSettle("proj");
    // Pairs the reasons with their notes, so an answer cut short for one reason can't pass with
    // the text of another.
    const std::pair<Why, std::string_view> cases[] = {{Why::stoppedRepeating, AgentCoordinator::shortenedNote},
                                                      {Why::stoppedAtLength, AgentCoordinator::lengthLimitNote},
                                                      {Why::unfinished, AgentCoordinator::unfinishedNote},
                                                      {Why::unreadable, AgentCoordinator::unreadableNote},
                                                      {Why::tooLarge, AgentCoordinator::tooLargeNote}};
    for (const auto& [why, note] : cases) {
        // Stays set until the next row replaces it, and is copied into the call when the question
        // is asked.
        model->shortened = why;
        const ChatMessage& reply = askAndWait(state, "What is this?");
        ASSERT_TRUE(reply.answer);
        ASSERT_FALSE(reply.answer->validatorNotes.empty());
        // The note has to come last, after any notes the validator added.
        EXPECT_EQ(reply.answer->validatorNotes.back(), note);
        const auto& notes = reply.answer->validatorNotes;
        EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const std::string& n) { return n.starts_with("Shortened:"); }),
                  1)
            << "one reason only";
        const auto stored = storedMessages(state->id());
        ASSERT_FALSE(stored.empty());
        // Read back from the file, so that the reason is still shown when the chat is opened again
        // later.
        EXPECT_EQ(stored.back().answer->validatorNotes.back(), note);
    }
    // A shortened answer still counts as the model's own: five questions leave five
    // recommendations.
    EXPECT_EQ(state->recommendations().size(), std::size(cases));
}

TEST_F(TurnsTest, AnErrorOfNoModelKindGivesTheFallbackInAQuestionAndANoticeInSmallTalk)
{
    start();
    const auto state = openAndSettle("proj");
    model->thrown = "disk on fire";
    const ChatMessage& reply = askAndWait(state, "What is this?");
    // Only known model errors such as a full context are worth another try. An unknown one goes
    // straight to the fallback and leaves the session as it is, hence no ended session.
    EXPECT_EQ(model->requests.size(), 1u) << "no repeat";
    EXPECT_EQ(model->endSessions, 0);
    ASSERT_TRUE(reply.answer);
    ASSERT_FALSE(reply.answer->validatorNotes.empty());
    EXPECT_EQ(reply.answer->validatorNotes.front(), FallbackAnswer::note());
    EXPECT_TRUE(reply.toolCalls.empty());
    EXPECT_TRUE(state->recommendations().empty());
    // The model gave no answer, so the changes don't count as told and can go out with a later
    // question.
    EXPECT_FALSE(state->changesSent());
    EXPECT_FALSE(state->notice());
    EXPECT_EQ(storedMessages(state->id()).size(), 2u);

    coordinator->ask("hello there");
    // askAndWait can't be used, as it expects a reply. This turn ends with a notice only, which
    // leaves 2 + 1 = 3 messages with the question last.
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
    EXPECT_EQ(state->notice(), "Something went wrong while answering. Please try again.");
    EXPECT_EQ(state->messages().size(), 3u);
    EXPECT_EQ(state->messages().back().role, Role::user);
}

TEST_F(TurnsTest, SmallTalkWithoutFactsIsShownButNotStored)
{
    // The source went away before the item's facts came: none are known.
    edited->lost.insert(pathOf("photos"));
    start();
    // Opened by hand because openAndSettle waits for facts, which never come for this path.
    DiskNode n = DiskNode::item(scanned.path("photos"), "photos");
    n.setIsDirectory(true);
    coordinator->open(n);
    ASSERT_TRUE(waitUntil([&] {
        const auto& c = coordinator->current();
        return c && c->subject().path == pathOf("photos") && c->phase() == AgentPhase::idle;
    }));
    const auto state = coordinator->current();
    ASSERT_FALSE(state->facts());
    ASSERT_EQ(AgentCoordinator::route("hello there", false, std::nullopt, *state).kind, RouteKind::smallTalk);
    const ChatMessage& reply = askAndWait(state, "hello there");
    EXPECT_EQ(reply.text, ScriptedAdvisorModel::greeting);
    EXPECT_FALSE(reply.facts);
    // The greeting is shown, but the chat isn't saved while the item's facts are unknown, and no
    // notice is raised about it.
    EXPECT_FALSE(state->isPersisted());
    EXPECT_FALSE(state->notice());
    EXPECT_EQ(storedChats(), 0);
}

TEST_F(TurnsTest, LatePartialsNeverShow)
{
    start();
    const auto state = openAndSettle("proj");
    askAndWait(state, "What is this?");
    ASSERT_EQ(model->handlers.size(), 1u);
    // Calls the first turn's handler from a pool thread, as a model would, and then runs the
    // events that could carry the text to the conversation. Without that last step the test would
    // pass even if a late partial were shown.
    const auto late = [handler = model->handlers[0]] {
        QtConcurrent::run([handler] { handler(PartialAnswer{std::nullopt, "Late"}); }).waitForFinished();
        QCoreApplication::processEvents();
    };

    // After the turn ended.
    late();
    EXPECT_EQ(state->phase(), AgentPhase::idle);
    EXPECT_FALSE(state->partial());

    // While the next turn thinks.
    model->gate.close();
    coordinator->ask("Where did it come from?");
    // The first question was arrival 1, so the second call is now held, in the thinking phase,
    // where an unwanted partial would switch it to answering.
    ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 2; }));
    ASSERT_EQ(state->phase(), AgentPhase::thinking);
    late();
    EXPECT_EQ(state->phase(), AgentPhase::thinking);
    // A partial is tied to the turn it was made for. The same conversation having a turn under way
    // is not enough to show it.
    EXPECT_FALSE(state->partial());
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
    EXPECT_EQ(state->messages().size(), 4u);
}

// ---------------------------------------------------------------------------
// Turns in several conversations

TEST_F(TurnsTest, ATurnGoesOnInItsConversationWhileAnotherIsShown)
{
    start();
    const auto proj = openAndSettle("proj");
    model->gate.close();
    coordinator->ask("What is this?");
    ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 1; }));
    // Possible while the model is held, since reading facts goes through a gate of its own.
    const auto photos = openAndSettle("photos");
    ASSERT_EQ(coordinator->current(), photos);
    EXPECT_EQ(proj->phase(), AgentPhase::thinking);
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return proj->phase() == AgentPhase::idle; }));
    ASSERT_EQ(proj->messages().size(), 2u);
    // The reply lands in the conversation that asked, though another one is shown when it arrives.
    EXPECT_EQ(proj->messages()[1].facts->path, pathOf("proj"));
    EXPECT_TRUE(proj->isPersisted());
    EXPECT_TRUE(photos->messages().empty());
    EXPECT_EQ(photos->phase(), AgentPhase::idle);
    EXPECT_EQ(coordinator->current(), photos);
}

TEST_F(TurnsTest, ErasingDuringTurnsInTwoConversationsLeavesNoChat)
{
    start();
    const auto proj = openAndSettle("proj");
    model->gate.close();
    coordinator->ask("What is this?");
    const auto photos = openAndSettle("photos");
    coordinator->ask("What is this?");
    // Both calls are held at the same time, so the erase meets a running turn in the shown
    // conversation and one in the background.
    ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 2; }));
    auto erased = coordinator->eraseHistory();
    // True as soon as the erase is asked for, while both model calls are still held.
    EXPECT_TRUE(coordinator->isClearingChats());
    model->gate.open();
    ASSERT_TRUE(waitUntil([&] { return erased.isFinished(); }));
    ASSERT_TRUE(erased.result().has_value());
    for (const auto& state : {proj, photos}) {
        EXPECT_EQ(state->phase(), AgentPhase::idle);
        EXPECT_FALSE(state->partial());
        EXPECT_FALSE(state->notice());
        // The test still holds the old conversation objects, which keep their question. The one
        // now shown is a new, empty conversation for the same item.
        EXPECT_EQ(state->messages().size(), 1u) << "the question only";
    }
    ASSERT_TRUE(coordinator->current());
    EXPECT_EQ(coordinator->current()->subject().path, pathOf("photos"));
    EXPECT_TRUE(coordinator->current()->messages().empty());
    EXPECT_EQ(storedChats(), 0);
}

TEST_F(TurnsTest, AFailingEraseLeavesTheShownConversationIdle)
{
    // The data folder's place is taken by a file: no store opens.
    const std::string blocker = data.write("Brackwyn", "not a folder");
    struct Case {
        std::string what;
        bool storeOpens;
        std::string text;
        std::optional<std::string> notice;
    };
    const std::string failed = AgentModelError::failed("").message();
    const std::vector<Case> cases = {
        {"question, no store", false, "What is this?", std::nullopt},
        {"question, a delete refused", true, "What is this?", std::nullopt},
        // Small talk has no fallback: its cancellation is a notice too.
        {"small talk, no store", false, "hello there", failed},
        {"small talk, a delete refused", true, "hello there", failed},
    };
    // Cases differ in where the erase fails: with no store there is nothing to open, while with
    // the trigger the store opens and the delete itself is refused.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // The former coordinator and its model go before start replaces them, so no job of the
        // last case runs on into this one.
        coordinator.reset();
        model.reset();
        // A file of its own per case.
        const std::string url = c.storeOpens ? data.file("agent" + std::to_string(i) + ".sqlite")
                                             : blocker + "/agent.sqlite";
        start(true, AgentAvailability::available(), url);
        const auto state = openAndSettle("proj");
        // A stored chat, so that the erase has a row to delete.
        askAndWait(state, "Open the Collector");
        std::optional<SqlitePeek> peek;
        if (c.storeOpens) {
            // The command's chat has to be in the file, and the store's queue at rest, before a
            // second connection adds the trigger.
            drainStore();
            peek.emplace(url);
            // Aborts any delete on the chat table, so the erase reaches the database and fails
            // there, with the row still in place.
            ASSERT_TRUE(peek->exec("CREATE TRIGGER keep BEFORE DELETE ON agent_chat BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
        }
        model->gate.close();
        coordinator->ask(c.text);
        // The model is new in each case and the command before didn't use it, so the first arrival
        // is this message.
        ASSERT_TRUE(waitUntil([&] { return model->gate.arrivals() >= 1; }));
        auto erased = coordinator->eraseHistory();
        model->gate.open();
        ASSERT_TRUE(waitUntil([&] { return erased.isFinished(); }));
        EXPECT_FALSE(erased.result().has_value());
        EXPECT_FALSE(coordinator->isClearingChats());
        // After a successful erase a different conversation is shown. A failed one must leave this
        // same object in place, with its messages.
        EXPECT_EQ(coordinator->current(), state);
        EXPECT_EQ(state->phase(), AgentPhase::idle);
        EXPECT_FALSE(state->partial());
        EXPECT_EQ(state->notice(), c.notice);
        // The command's question and reply, then the cancelled question: 2 + 1 = 3. The turn is
        // ended even though the erase failed.
        EXPECT_EQ(state->messages().size(), 3u) << "the question without a reply";
        // The conversation takes the next message. (Storing it brings the
        // state in line with the history, which never held the question.)
        coordinator->ask("Open the Collector");
        ASSERT_TRUE(waitUntil([&] { return state->phase() == AgentPhase::idle; }));
        EXPECT_EQ(state->messages().back().role, Role::assistant);
        EXPECT_TRUE(state->messages().back().text.starts_with("Here's the Collector")) << state->messages().back().text;
    }
}
