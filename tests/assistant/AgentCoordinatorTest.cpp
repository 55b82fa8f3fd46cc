/*
 * Runs an AgentCoordinator over a scanned temporary folder, a chat database on disk, the scripted
 * model and a manual clock, and collects its analytics events in a vector. Opening, storing and
 * erasing finish later than the call that asks for them, so the tests wait for a condition, drain
 * the store's queue, or block that queue with a Gate to stop an open midway. SqlitePeek looks at
 * the same database file through a second connection and sometimes alters it to force a failure,
 * which needs an idle store. The tests run from choosing a model through opening and storing to
 * history, erasing and quick actions.
 */
#include "assistant/coordinator/AgentCoordinator.h"

#include "AssistantTestSupport.h"
#include "ModelTestSupport.h"
#include "assistant/model/AgentInstructions.h"
#include "assistant/model/FoundationAdvisorModel.h"
#include "assistant/model/ScriptedAdvisorModel.h"
#include "assistant/model/UnavailableAdvisorModel.h"
#include "support/FakeModelPlatform.h"
#include "support/Gate.h"
#include "support/SqlitePeek.h"
#include "support/Await.h"

#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using Role = ChatMessage::Role;
using Verdict = AdvisorAnswer::Verdict;
using Event = std::pair<BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters>;

using brackwyn::testing::waitUntil;

// The word has to match exactly, or chooseAdvisorModel turns to the platform, which start() passes
// as null.
AgentConfig scriptedConfig()
{
    AgentConfig config;
    config.modelKind = "scripted";
    return config;
}

// A coordinator over a scanned folder of ten items, its chat history in a
// temporary data folder, the scripted model and a manual clock.
class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest()
        : scanned([](TempDir& dir) {
              dir.write("photos/a.jpg", std::string(5000, 'p'));
              dir.write("cache/blob", std::string(3000, 'c'));
              // Eleven folders, item0 to item10, because the eviction test opens one item more
              // than its largest cap of 10.
              for (int i = 0; i < 11; ++i) dir.write("item" + std::to_string(i) + "/f", "x");
          }),
          // The source lives in `scanned`; the coordinator only borrows it.
          source(scanned.source.get(), [](AgentDataSource*) {})
    {
    }

    ~CoordinatorTest() override
    {
        // The model's tools borrow the source: the model goes first.
        coordinator.reset();
        model.reset();
    }

    // The same path for the whole test, so a second start() finds the chats that the first
    // coordinator stored.
    std::string storeURL() const { return data.file("agent.sqlite"); }

    void start(AgentConfig config = scriptedConfig(), std::optional<std::string> url = std::nullopt)
    {
        // Without a platform, a config that does not ask for the scripted model gets the
        // unavailable one; the availability test relies on that.
        model = chooseAdvisorModel(config, *source, nullptr);
        // Assigning over a live coordinator would destroy the old one only after the new one is
        // built, with both on the same database file for a moment. Tests that start again call
        // coordinator.reset() first.
        coordinator = std::make_unique<AgentCoordinator>(
            config, source, model, clock, url.value_or(storeURL()),
            [this](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
                events.emplace_back(event, std::move(parameters));
            });
    }

    // Waits until the store's queue has run everything asked so far, and
    // the answers came back to the main thread. Done before a second
    // connection changes the file: a read of the store still running would
    // make that change fail at once (no busy timeout on either side).
    void drainStore()
    {
        // The empty job works as a marker because the queue runs its jobs one at a time in the
        // order asked: when this one is finished, so are those before it.
        auto marker = QtConcurrent::run(&coordinator->storeQueue(), [] {});
        EXPECT_TRUE(waitUntil([&] { return marker.isFinished(); }));
        // Two passes, so that an event posted while the first one delivers answers gets its turn
        // too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Holds the store's queue with a job of the test's own until the gate
    // opens: whatever the coordinator asks of the store waits behind it.
    QFuture<void> holdStore(Gate& gate)
    {
        // Empties the queue first, so the gate job starts right away instead of waiting behind
        // earlier work.
        drainStore();
        // The job holds the gate by reference. A test has to open the gate, and let the job end,
        // before its local Gate goes out of scope.
        auto held = QtConcurrent::run(&coordinator->storeQueue(), [&gate] { gate.pass(); });
        // Returning earlier would leave a gap in which the job is merely queued; after one arrival
        // the store is known to be blocked.
        gate.waitForArrivals(1);
        return held;
    }

    // Waits until the work asked of the store and of the model so far has
    // ended and its answers came back.
    void quiesce()
    {
        drainStore();
        // Asking the scripted model for its state and waiting for the answer lets its earlier work
        // end first. Other models are passed over.
        if (auto* scripted = dynamic_cast<ScriptedAdvisorModel*>(model.get())) settle(scripted->state());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Opens a node and waits until its open has begun (it then waits for
    // the store).
    void beginOpen(const DiskNode& n)
    {
        // Counted before the call, so an event from an earlier open cannot be taken for this one.
        // The event is sent before the store is asked, which is why this also works while the
        // store is held.
        const int before = eventCount(BrackwynAnalyticsEvent::advisorOpened);
        coordinator->open(n);
        // An assertion in a helper leaves just the helper: a test that depends on the open having
        // begun still has to check what follows.
        ASSERT_TRUE(waitUntil([&] { return eventCount(BrackwynAnalyticsEvent::advisorOpened) == before + 1; }));
    }

    // An erase asked while an open of photos waits behind the held store.
    QFuture<ChatStore::Result<void>> eraseWhileOpening(Gate& gate)
    {
        start();
        // Kept in the fixture because this helper returns the erase's future instead. The caller
        // must open the gate before waiting for that erase, since the wipe needs the same blocked
        // store.
        held = holdStore(gate);
        beginOpen(node("photos"));
        return coordinator->eraseHistory();
    }

    DiskNode node(const std::string& relative, bool isDirectory = true) const
    {
        const std::string path = scanned.path(relative);
        // Takes the text after the last slash. For "photos" there is no slash: rfind gives npos,
        // adding 1 wraps round to 0, and substr(0) is the whole name.
        DiskNode n = DiskNode::item(path, relative.substr(relative.rfind('/') + 1));
        n.setIsDirectory(isDirectory);
        return n;
    }

    // A subject holds its path in normalised form, so comparing it with the raw temporary path
    // could fail for the same folder.
    std::string pathOf(const std::string& relative) const { return ScanTree::normalizePath(scanned.path(relative)); }

    // Opens an item and waits until its conversation is shown, idle and
    // has its facts.
    std::shared_ptr<AgentState> openAndSettle(const std::string& relative)
    {
        coordinator->open(node(relative));
        const std::string path = pathOf(relative);
        // The path is part of the condition because the conversation shown before may already be
        // idle with its facts, and would end the wait at once. The function returns a value, so it
        // cannot use ASSERT: after a timeout it hands back whatever is current, possibly null.
        EXPECT_TRUE(waitUntil([&] {
            const auto& current = coordinator->current();
            return current && current->subject().path == path && current->facts() &&
                   current->phase() == AgentPhase::idle;
        })) << relative;
        return coordinator->current();
    }

    // The person's question and an answer, appended as a turn would, then
    // stored; waits for the store to finish.
    void exchange(const std::shared_ptr<AgentState>& state, const std::string& question,
                  Verdict verdict = Verdict::keep)
    {
        // Question and reply share one number, which is what makes them a single exchange to the
        // store and to compaction.
        const std::int64_t number = state->nextExchange();
        ChatMessage user(platform::Uuid::make(), number, Role::user, question, std::nullopt, std::nullopt, {},
                         clock.now());
        ChatMessage reply(platform::Uuid::make(), number, Role::assistant, "Answer " + question,
                          sampleAnswer(verdict, "Answer " + question), std::nullopt, {sampleToolCall()}, clock.now());
        state->appendMessage(user);
        state->appendMessage(reply);
        // Moves on after the messages are stamped, so successive exchanges get different times and
        // the order of chats by time is definite.
        clock.advance(std::chrono::seconds(1));
        // True here means that the store has answered, not that it saved anything: this also
        // passes with an unusable folder and with a trigger that refuses the insert. Tests look at
        // isPersisted() and notice() for the outcome.
        ASSERT_TRUE(settled(coordinator->storeExchange(state, user, reply, state->facts())));
    }

    int eventCount(BrackwynAnalyticsEvent event) const
    {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.first == event; }));
    }

    // Declared before source, which is built from its pointer and does not own it. Members are
    // created in this order and destroyed in reverse, so the pointer stays valid for as long as
    // source exists.
    ScannedSource scanned;
    std::shared_ptr<AgentDataSource> source;
    TempDir data;
    platform::ManualClock clock;
    std::shared_ptr<AdvisorModel> model;
    std::unique_ptr<AgentCoordinator> coordinator;
    // The analytics callback writes here. This vector comes after coordinator and would be
    // destroyed before it, so the explicit coordinator.reset() in the destructor is what ends the
    // callback's use in time.
    std::vector<Event> events;
    QFuture<void> held;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction, model and availability

TEST(ChooseAdvisorModel, OnlyTheExactWordPicksTheScriptedModel)
{
    ScannedSource scanned([](TempDir& dir) { dir.write("f", "x"); });
    struct Case {
        const char* kind;
        std::shared_ptr<platform::ModelPlatform> platform;
        const char* expected;
    };
    // "scripted" wins whatever the platform is, even null. A different capital or a leading blank
    // makes it an ordinary word, and then the platform decides: the fake one gives the foundation
    // model, while none at all or NoModelPlatform gives the unavailable one.
    const std::vector<Case> cases = {
        {"scripted", nullptr, "scripted"},
        {"scripted", std::make_shared<FakeModelPlatform>(), "scripted"},
        {"Scripted", std::make_shared<FakeModelPlatform>(), "foundation"},
        {" scripted", std::make_shared<FakeModelPlatform>(), "foundation"},
        {"system", std::make_shared<FakeModelPlatform>(), "foundation"},
        {"Scripted", std::make_shared<platform::NoModelPlatform>(), "unavailable"},
        {"system", std::make_shared<platform::NoModelPlatform>(), "unavailable"},
        {"system", nullptr, "unavailable"},
    };
    for (const auto& c : cases) {
        AgentConfig config;
        config.modelKind = c.kind;
        const auto model = chooseAdvisorModel(config, *scanned.source, c.platform);
        const char* kind = dynamic_cast<ScriptedAdvisorModel*>(model.get())     ? "scripted"
                           : dynamic_cast<FoundationAdvisorModel*>(model.get()) ? "foundation"
                           : dynamic_cast<UnavailableAdvisorModel*>(model.get()) ? "unavailable"
                                                                                 : "?";
        EXPECT_STREQ(kind, c.expected) << "'" << c.kind << "'";
        if (auto* unavailable = dynamic_cast<UnavailableAdvisorModel*>(model.get())) {
            // Never "needs a newer system": only the model is missing.
            EXPECT_EQ(unavailable->reason(), AgentAvailability::deviceNotEligible());
        }
        if (auto* scripted = dynamic_cast<ScriptedAdvisorModel*>(model.get())) {
            // A freshly chosen scripted model is available, has seen no requests and has no fixed
            // answer, so one test cannot inherit them from another.
            const auto state = settle(scripted->state());
            ASSERT_TRUE(state);
            EXPECT_EQ(state->availabilityValue, AgentAvailability::available());
            EXPECT_TRUE(state->requests.empty());
            EXPECT_FALSE(state->fixedAnswer);
        }
    }
}

TEST_F(CoordinatorTest, AvailabilityIsCheckedOnceAfterConstruction)
{
    struct Case {
        const char* kind;
        bool enabled;
        AgentAvailability expected;
    };
    // Being disabled takes precedence over what the model says: "system" reads deviceNotEligible
    // when enabled, but disabled otherwise.
    const std::vector<Case> cases = {
        {"scripted", true, AgentAvailability::available()},
        {"system", true, AgentAvailability::deviceNotEligible()},
        {"scripted", false, AgentAvailability::disabled()},
        {"system", false, AgentAvailability::disabled()},
    };
    for (const auto& c : cases) {
        AgentConfig config;
        config.modelKind = c.kind;
        config.enabled = c.enabled;
        start(config);
        // Before the check ends.
        EXPECT_EQ(coordinator->availability(), AgentAvailability::available()) << c.kind;
        // Until this flag is set the availability is provisional: even a disabled config reads as
        // available at first. No event has been processed since start(), so the check cannot have
        // reported back yet.
        EXPECT_FALSE(coordinator->hasCheckedAvailability());
        // Connected before the wait, so that the count of 1 below covers the whole check.
        QSignalSpy checked(coordinator.get(), &AgentCoordinator::hasCheckedAvailabilityChanged);
        ASSERT_TRUE(waitUntil([&] { return coordinator->hasCheckedAvailability(); })) << c.kind;
        EXPECT_EQ(coordinator->availability(), c.expected) << c.kind << " " << c.enabled;
        EXPECT_EQ(checked.count(), 1);
        EXPECT_FALSE(coordinator->storageError());
        coordinator.reset();
    }
}

TEST_F(CoordinatorTest, AnUnusableDataFolderLeavesConversationsUnsaved)
{
    // The data folder's place is taken by a regular file.
    const std::string blocker = data.write("Brackwyn", "not a folder");
    // The store's path leads through a regular file, so its folder cannot be made. The reason in
    // brackets in the message below is the system's own text for that.
    start(scriptedConfig(), blocker + "/agent.sqlite");
    QSignalSpy errors(coordinator.get(), &AgentCoordinator::storageErrorChanged);
    ASSERT_TRUE(waitUntil([&] { return coordinator->storageError().has_value(); }));
    EXPECT_EQ(*coordinator->storageError(), "Chat history can't be saved (Not a directory).");
    EXPECT_EQ(errors.count(), 1);

    // Opening must not depend on the store: the item gets its facts and an empty conversation all
    // the same.
    const auto state = openAndSettle("photos");
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isPersisted());
    EXPECT_TRUE(state->messages().empty());
    EXPECT_EQ(state->facts()->path, pathOf("photos"));

    // Storing is silent: the reply stays, nothing is noted.
    exchange(state, "Is this safe?");
    EXPECT_EQ(state->messages().size(), 2u);
    EXPECT_FALSE(state->notice());
    EXPECT_FALSE(state->isPersisted());
    EXPECT_TRUE(coordinator->recentChats().empty());
}

// ---------------------------------------------------------------------------
// Opening items

TEST_F(CoordinatorTest, SyntheticNodesAndTheShownItemAreIgnored)
{
    start();
    const auto photos = openAndSettle("photos");
    ASSERT_TRUE(photos);
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorOpened), 1);
    EXPECT_EQ(events.front().second, BrackwynAnalyticsManager::Parameters{});

    QSignalSpy currents(coordinator.get(), &AgentCoordinator::currentChanged);
    // A "::" at the start of either the first or the second argument marks a node as synthetic.
    // Both nodes carry the path of a real folder, so it is the marker that stops them, not a
    // missing item.
    coordinator->open(DiskNode("::hidden", "Hidden space", scanned.path("cache")));
    coordinator->open(DiskNode(scanned.path("cache"), "::small items", scanned.path("cache")));
    // The shown item again, with and without a trailing slash.
    coordinator->open(node("photos"));
    coordinator->open(DiskNode::item(scanned.path("photos") + "/", "photos"));
    // Gives an open that was wrongly started the time to show itself; without this the zero below
    // could pass too early.
    drainStore();
    EXPECT_EQ(currents.count(), 0);
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorOpened), 1);

    // With the history list up, the same item reopens and the list closes.
    coordinator->setIsShowingHistory(true);
    coordinator->open(DiskNode::item(scanned.path("photos") + "/", "photos"));
    ASSERT_TRUE(waitUntil([&] { return eventCount(BrackwynAnalyticsEvent::advisorOpened) == 2; }));
    EXPECT_TRUE(waitUntil([&] { return !coordinator->isShowingHistory() && !photos->isBusy(); }));
    // Reopening counts as a second opening for analytics, but shows the same state object and adds
    // none to the table.
    EXPECT_EQ(coordinator->current(), photos);
    EXPECT_EQ(coordinator->states().size(), 1u);
}

TEST_F(CoordinatorTest, OpeningAThenBAtOnceLeavesNoTraceOfA)
{
    start();
    QSignalSpy currents(coordinator.get(), &AgentCoordinator::currentChanged);
    // No event is processed between these two calls, so the second open replaces the first before
    // it has begun. The third, inside openAndSettle, is of cache again, and still a single opening
    // is reported in total.
    coordinator->open(node("photos"));
    coordinator->open(node("cache"));
    ASSERT_TRUE(openAndSettle("cache"));
    drainStore();
    ASSERT_EQ(coordinator->states().size(), 1u);
    EXPECT_EQ(coordinator->states().front()->subject().path, pathOf("cache"));
    EXPECT_EQ(currents.count(), 1);
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorOpened), 1);
}

TEST_F(CoordinatorTest, ReopeningAnItemReusesItsConversation)
{
    start();
    const auto photos = openAndSettle("photos");
    exchange(photos, "What is this?");
    const auto cache = openAndSettle("cache");
    ASSERT_NE(cache, photos);

    // Back to photos: the same object with its messages; the facts reload.
    photos->setFacts(std::nullopt);
    const auto again = openAndSettle("photos");
    EXPECT_EQ(again, photos);
    EXPECT_EQ(again->messages().size(), 2u);
    EXPECT_TRUE(again->facts());
    EXPECT_EQ(coordinator->states().size(), 2u);
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorOpened), 3);

    // A reused state learns no changes: only a restored chat does.
    EXPECT_FALSE(again->changes());

    // While a turn runs on it, a reopen keeps its phase and facts.
    openAndSettle("cache");
    // Stands in for a running turn. openAndSettle is no use from here on, because it waits for the
    // idle phase.
    photos->setPhase(AgentPhase::thinking);
    const auto factsBefore = photos->facts();
    coordinator->open(node("photos"));
    ASSERT_TRUE(waitUntil([&] { return coordinator->current() == photos; }));
    drainStore();
    EXPECT_EQ(photos->phase(), AgentPhase::thinking);
    EXPECT_EQ(photos->facts(), factsBefore);
    photos->setPhase(AgentPhase::idle);
}

TEST_F(CoordinatorTest, AStoredChatIsRestoredWithGoalAndChanges)
{
    const AgentSubject photos = AgentSubject::forPath(scanned.path("photos"), "photos", true);
    const AgentSubject cache = AgentSubject::forPath(scanned.path("cache"), "cache", true);
    const QUuid photosID = platform::Uuid::make();
    const QUuid cacheID = platform::Uuid::make();
    {
        // Written earlier, with facts of a smaller folder.
        auto store = ChatStore::open(storeURL(), AgentConfig{});
        // This store lives in its own block and is closed at the end of it, before the coordinator
        // opens the same file.
        ASSERT_TRUE(store);
        ItemFacts older(photos.path, "photos", AgentSubject::Kind::folder, 1000);
        ASSERT_TRUE((*store)->createChat(photosID, photos, 3, at(1'600'000'000)));
        ASSERT_TRUE((*store)->appendExchange(photosID, userMessage(1, "Is it big?", 1'600'000'000),
                                             assistantMessage(1, sampleAnswer(), 1'600'000'001), "freeSpace", older,
                                             at(1'600'000'002)));
        ASSERT_TRUE((*store)->createChat(cacheID, cache, 3, at(1'600'000'000)));
        ASSERT_TRUE((*store)->appendExchange(cacheID, userMessage(1, "Hm?", 1'600'000'000),
                                             assistantMessage(1, sampleAnswer(), 1'600'000'001), "free space",
                                             std::nullopt, at(1'600'000'002)));
    }
    start();
    const auto restored = openAndSettle("photos");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->id(), photosID);
    EXPECT_TRUE(restored->isPersisted());
    EXPECT_EQ(restored->goal(), AgentGoal::freeSpace);
    EXPECT_EQ(restored->messages().size(), 2u);
    ASSERT_TRUE(restored->changes());
    // The reference point is the time given to appendExchange, 1,600,000,002, not the time the
    // chat was created or the messages were written.
    EXPECT_EQ(restored->changes()->since, at(1'600'000'002));
    // The size stored with the old facts was 1000, so a folder that now takes 8192 bytes on disk
    // would show a delta of 7192.
    EXPECT_EQ(restored->changes()->sizeDelta, restored->facts()->sizeOnDisk - 1000);

    // A goal text that is not a raw value restores none; no stored facts,
    // no changes.
    SqlitePeek peek(storeURL());
    drainStore();
    // With the message table renamed, reading the messages fails while the row in agent_chat stays
    // readable. The chat must then keep its id and its persisted state instead of being treated as
    // new.
    ASSERT_TRUE(peek.exec("ALTER TABLE agent_message RENAME TO agent_message_gone;"));
    const auto other = openAndSettle("cache");
    EXPECT_EQ(other->id(), cacheID);
    EXPECT_TRUE(other->isPersisted());
    EXPECT_FALSE(other->goal());
    EXPECT_FALSE(other->changes());
    // Its messages could not be read: restored without them.
    EXPECT_TRUE(other->messages().empty());
}

TEST_F(CoordinatorTest, TheTableEvictsOneIdleStateAboveItsCap)
{
    struct Case {
        std::int64_t liveSessions;
        std::size_t cap;
    };
    // The cap is not liveSessions itself: 2 sessions allow 6 states and 5 allow 10.
    for (const Case c : {Case{2, 6}, Case{5, 10}}) {
        AgentConfig config = scriptedConfig();
        config.liveSessions = c.liveSessions;
        start(config);
        std::vector<std::shared_ptr<AgentState>> opened;
        // Runs to the cap inclusive, which is one open too many. With a cap of 6 the table grows
        // from 1 to 6, and the seventh open leaves it at 6 because item0 goes.
        for (std::size_t i = 0; i <= c.cap; ++i) {
            opened.push_back(openAndSettle("item" + std::to_string(i)));
            EXPECT_EQ(coordinator->states().size(), std::min(i + 1, c.cap)) << c.liveSessions << " " << i;
        }
        // The oldest went; the shown one and the rest stay.
        EXPECT_FALSE(coordinator->state(opened.front()->id()));
        EXPECT_TRUE(coordinator->state(opened.back()->id()));
        EXPECT_TRUE(coordinator->state(opened[1]->id()));

        // Busy states are passed over: with every other state busy, none goes.
        for (const auto& s : coordinator->states()) s->setPhase(AgentPhase::thinking);
        const auto entering = AgentState::make(platform::Uuid::make(), AgentSubject("/x", "x", AgentSubject::Kind::file),
                                               false, std::nullopt, {}, "");
        // Puts the state in the table directly, without an open, so neither the store nor the scan
        // of "/x" plays a part.
        coordinator->makeCurrent(entering);
        EXPECT_EQ(coordinator->states().size(), c.cap + 1);
        // ... and the entering state is never the one evicted.
        for (const auto& s : coordinator->states()) s->setPhase(AgentPhase::idle);
        // Making the same state current again adds nothing but applies the cap once more. Now that
        // the others are idle, one of them goes and cap + 1 falls back to cap.
        coordinator->makeCurrent(entering);
        EXPECT_EQ(coordinator->states().size(), c.cap);
        EXPECT_TRUE(coordinator->state(entering->id()));
        EXPECT_TRUE(coordinator->state(coordinator->current()->id()));
        coordinator.reset();
    }
}

TEST_F(CoordinatorTest, TwoBegunOpensOfOneItemGiveOneState)
{
    start();
    // Both opens wait for their stored-chat lookup.
    Gate gate(false);
    // From here on lookups queue up behind the gate, so a begun open cannot finish.
    held = holdStore(gate);
    beginOpen(node("photos"));
    beginOpen(node("photos"));
    // Both opens have begun and neither has made a state yet. Whichever finishes second has to
    // find the state of the first, or photos would end up in the table twice.
    EXPECT_FALSE(coordinator->current());
    gate.open();

    const auto state = openAndSettle("photos");
    drainStore();
    EXPECT_EQ(coordinator->states().size(), 1u);
    EXPECT_EQ(coordinator->current(), state);

    // The one chat stores without a second row for the item.
    exchange(state, "What is this?");
    EXPECT_FALSE(state->notice());
    // A second state for photos would have brought its own id, and storing it would show up here
    // as another row or as a notice on the state.
    EXPECT_EQ(SqlitePeek(storeURL()).integer("SELECT COUNT(*) FROM agent_chat;"), 1);
}

TEST_F(CoordinatorTest, TeardownWhileWorkIsPendingRunsNothingLate)
{
    Gate gate(false);
    auto erase = eraseWhileOpening(gate);
    // The pool finishes its jobs as the coordinator goes; their answers
    // find nobody.
    gate.open();
    // The gate must be open before this. Destroying the coordinator waits for its queue, and a job
    // still stuck at the gate would block that for good.
    coordinator.reset();
    // Delivers what was posted before the teardown; none of it may reach the destroyed
    // coordinator.
    QCoreApplication::processEvents();
    // The waiting caller is released with a cancelled future instead of one that never ends.
    EXPECT_TRUE(erase.isCanceled());
}

// ---------------------------------------------------------------------------
// Storing an exchange

TEST_F(CoordinatorTest, TheFirstExchangeCreatesTheChat)
{
    start();
    const auto state = openAndSettle("photos");
    // Set before the exchange, because the goal is written to the chat's row along with it.
    state->setGoal(AgentGoal::decideDeletion);
    QSignalSpy persisted(state.get(), &AgentState::isPersistedChanged);
    exchange(state, "Is this safe?", Verdict::safeToRemove);
    EXPECT_TRUE(state->isPersisted());
    EXPECT_EQ(persisted.count(), 1);
    EXPECT_FALSE(state->notice());

    SqlitePeek peek(storeURL());
    const std::string id = platform::Uuid::text(state->id());
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_chat WHERE id = '" + id + "';"), 1);
    EXPECT_EQ(peek.text("SELECT goal FROM agent_chat;"), "decideDeletion");
    // Stays empty as long as no exchange has been folded away; the compaction test shows the other
    // case.
    EXPECT_EQ(peek.text("SELECT summary FROM agent_chat;"), "");
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message;"), 2);
    // One row, from the single sample tool call that exchange() attaches to the reply.
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_tool_call;"), 1);
    EXPECT_NE(peek.text("SELECT last_facts_json FROM agent_chat;"), "");
    // The shipped instructions' version, as no other was set.
    EXPECT_EQ(peek.integer("SELECT prompt_version FROM agent_chat;"), AgentInstructions::instructions() ? AgentInstructions::instructions()->version : 0);
    ASSERT_TRUE(waitUntil([&] { return coordinator->recentChats().size() == 1; }));
    EXPECT_EQ(coordinator->recentChats().front().lastVerdict, Verdict::safeToRemove);

    // A persisted chat appends directly.
    exchange(state, "And now?");
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message;"), 4);
}

TEST_F(CoordinatorTest, CompactionFoldsTheOldestExchangeOutOfMemory)
{
    AgentConfig config = scriptedConfig();
    config.maxExchangesPerChat = 2;
    start(config);
    // Overrides the version of the shipped instructions, and is read back from the chat's row at
    // the end.
    coordinator->setPromptVersion(42);
    const auto state = openAndSettle("photos");
    exchange(state, "First?");
    // A message only ever in memory, such as a note or a failed question.
    state->appendMessage(ChatMessage(platform::Uuid::make(), state->nextExchange(), Role::user, "lost", std::nullopt,
                                     std::nullopt, {}, clock.now()));
    exchange(state, "Second?");
    EXPECT_EQ(state->summary(), "");
    EXPECT_EQ(state->messages().size(), 4u);  // the memory-only message went
    // The third stored exchange goes above the limit of 2, so the oldest one leaves the messages
    // and lives on as a sentence in the summary.
    exchange(state, "Third?");

    // Built from the question, the verdict's raw value and the answer. The answer is "Answer
    // First?", so its own question mark stands before the sentence's full stop.
    EXPECT_EQ(state->summary(), "The person asked \u201CFirst?\u201D and you said keep: Answer First?.");
    std::vector<std::string> texts;
    for (const auto& m : state->messages()) texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Second?", "Answer Second?", "Third?", "Answer Third?"}));
    EXPECT_EQ(SqlitePeek(storeURL()).integer("SELECT prompt_version FROM agent_chat;"), 42);
}

TEST_F(CoordinatorTest, AFailedAppendKeepsTheReplyAndSaysSo)
{
    start();
    const auto state = openAndSettle("photos");
    SqlitePeek peek(storeURL());
    drainStore();
    // Refuses rows in agent_message but not in agent_chat, so creating the chat succeeds and the
    // append after it fails. That is the half-finished state this test needs.
    ASSERT_TRUE(peek.exec("CREATE TRIGGER refuse BEFORE INSERT ON agent_message "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    exchange(state, "Is this safe?");
    EXPECT_EQ(state->notice(), "This answer couldn't be saved to history.");
    EXPECT_EQ(state->messages().size(), 2u);
    EXPECT_FALSE(state->isPersisted());
    // The chat row made before the append stays, and the next exchange
    // finds it instead of making another.
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_chat;"), 1);
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message;"), 0);

    drainStore();
    ASSERT_TRUE(peek.exec("DROP TRIGGER refuse;"));
    exchange(state, "Now?");
    EXPECT_TRUE(state->isPersisted());
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_chat;"), 1);
    // Just the second exchange is there: the refused one is not stored later along with it.
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message;"), 2);
}

// ---------------------------------------------------------------------------
// Conversations and history

TEST_F(CoordinatorTest, ANewConversationNeedsAnIdleBegunConversation)
{
    start();
    coordinator->startNewConversation();  // nothing shown
    const auto state = openAndSettle("photos");
    // Connected after the item is open, so the one signal counted below comes from the message
    // appended by hand and none from the refused calls.
    QSignalSpy messages(state.get(), &AgentState::messagesChanged);
    coordinator->startNewConversation();  // nothing said yet
    state->appendMessage(ChatMessage(platform::Uuid::make(), 1, Role::user, "Hi", std::nullopt, std::nullopt, {},
                                     clock.now()));
    // The conversation now has a message, so the running turn is the only thing left that can
    // refuse a new one.
    state->setPhase(AgentPhase::thinking);
    coordinator->startNewConversation();  // a turn runs
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(state->messages().size(), 1u);
    state->setPhase(AgentPhase::idle);
}

TEST_F(CoordinatorTest, ABreakIsStoredOnlyForAPersistedChat)
{
    start();
    const auto state = openAndSettle("photos");
    // Never stored: the break lives in memory only.
    state->appendMessage(ChatMessage(platform::Uuid::make(), 1, Role::user, "Hi", std::nullopt, std::nullopt, {},
                                     clock.now()));
    state->setGoal(AgentGoal::understand);
    state->setNotice("n");
    state->setRecentToolResults({sampleToolCall()});
    coordinator->startNewConversation();
    EXPECT_TRUE(state->messages().back().isNewConversationNote());
    // The break takes the number after the message by hand, which was 1.
    EXPECT_EQ(state->messages().back().exchange, 2);
    // The current messages are those after the last break, so there are none right after it,
    // although messages() still holds both.
    EXPECT_TRUE(state->currentMessages().empty());
    EXPECT_FALSE(state->goal());
    EXPECT_FALSE(state->notice());
    EXPECT_TRUE(state->recentToolResults().empty());
    // The conversation starts over but the item is the same, so its facts stay while goal, notice
    // and tool results go.
    EXPECT_TRUE(state->facts());
    // The next stored exchange leaves out what memory alone held.
    exchange(state, "What is this?");
    SqlitePeek peek(storeURL());
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message WHERE role = 'note';"), 0);
    EXPECT_EQ(state->messages().size(), 2u);

    // Persisted now: the break is stored and the summary emptied.
    drainStore();
    // Plants a summary, since these few exchanges would not produce one and its removal could not
    // be seen.
    ASSERT_TRUE(peek.exec("UPDATE agent_chat SET summary = 'older';"));
    coordinator->startNewConversation();
    // startNewConversation returns nothing to wait for, so the test asks the database until the
    // note appears.
    ASSERT_TRUE(waitUntil([&] { return peek.integer("SELECT COUNT(*) FROM agent_message WHERE role = 'note';") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return peek.text("SELECT summary FROM agent_chat;").empty(); }));
    // Numbers go on although the first messages were dropped: 1 was "Hi", 2 the break in memory, 3
    // the stored exchange, so this break is 4.
    EXPECT_EQ(peek.integer("SELECT exchange FROM agent_message WHERE role = 'note';"), 4);
    // It keeps its place through the next exchange.
    exchange(state, "Again?");
    // Two messages of exchange 3, the break, and two of exchange 5, which puts the break at index
    // 2.
    ASSERT_EQ(state->messages().size(), 5u);
    EXPECT_TRUE(state->messages()[2].isNewConversationNote());
}

TEST_F(CoordinatorTest, DeletingTheShownChatLeavesAFreshConversation)
{
    start();
    const auto cache = openAndSettle("cache");
    exchange(cache, "What is this?");
    const auto photos = openAndSettle("photos");
    exchange(photos, "Is it safe?");
    ASSERT_TRUE(waitUntil([&] { return coordinator->recentChats().size() == 2; }));

    // Another chat: the shown one stays.
    coordinator->deleteChat(cache->id());
    // Checked without waiting: the live state goes at once, while the list of recent chats follows
    // when the store has answered.
    EXPECT_FALSE(coordinator->state(cache->id()));
    ASSERT_TRUE(waitUntil([&] { return coordinator->recentChats().size() == 1; }));
    EXPECT_EQ(coordinator->current(), photos);

    // The shown chat: a fresh conversation about the same item, with its facts.
    coordinator->setIsShowingHistory(true);
    // The full list is loaded only for this check, so that the deletion can be seen to reach it as
    // well as the recent chats.
    ASSERT_TRUE(waitUntil([&] { return coordinator->allChats().size() == 1; }));
    coordinator->deleteChat(photos->id());
    ASSERT_TRUE(waitUntil([&] { return coordinator->current() != photos; }));
    const auto fresh = coordinator->current();
    EXPECT_EQ(fresh->subject(), photos->subject());
    // The fresh state takes the facts over, so the item need not be looked at again.
    EXPECT_EQ(fresh->facts(), photos->facts());
    EXPECT_TRUE(fresh->messages().empty());
    EXPECT_FALSE(fresh->isPersisted());
    EXPECT_EQ(coordinator->states(), std::vector<std::shared_ptr<AgentState>>{fresh});
    EXPECT_TRUE(waitUntil([&] { return coordinator->allChats().empty() && coordinator->recentChats().empty(); }));
    EXPECT_EQ(SqlitePeek(storeURL()).integer("SELECT COUNT(*) FROM agent_chat;"), 0);
}

TEST_F(CoordinatorTest, ClearingWithoutAStoreOnlyDropsTheLiveStates)
{
    const std::string blocker = data.write("Brackwyn", "not a folder");
    start(scriptedConfig(), blocker + "/agent.sqlite");
    openAndSettle("cache");
    const auto photos = openAndSettle("photos");
    coordinator->clearChats();
    EXPECT_TRUE(coordinator->states().empty());
    drainStore();
    // Without a store the shown conversation stays on screen as the same object, although it is no
    // longer in the table of states.
    EXPECT_EQ(coordinator->current(), photos);

    // Erasing has nothing to erase and says why.
    const auto erased = settle(coordinator->eraseHistory());
    ASSERT_TRUE(erased);
    ASSERT_FALSE(erased->has_value());
    EXPECT_EQ(erased->error().description(), "couldn't open the chat database: chat history is unavailable");
    // An erase that ends early must also release this flag, because opening and deleting are
    // refused while it is set.
    EXPECT_FALSE(coordinator->isClearingChats());
    EXPECT_EQ(coordinator->current(), photos);
}

TEST_F(CoordinatorTest, ClearingChatsDeletesEveryChat)
{
    start();
    exchange(openAndSettle("cache"), "What is this?");
    const auto photos = openAndSettle("photos");
    exchange(photos, "Is it safe?");
    coordinator->clearChats();
    // With a store, the shown conversation gives way to a fresh one about the same item, unlike in
    // the case without a store above.
    ASSERT_TRUE(waitUntil([&] { return coordinator->current() != photos; }));
    EXPECT_EQ(coordinator->current()->subject(), photos->subject());
    EXPECT_EQ(coordinator->states().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return coordinator->recentChats().empty(); }));
    EXPECT_EQ(SqlitePeek(storeURL()).integer("SELECT COUNT(*) FROM agent_chat;"), 0);
}

TEST_F(CoordinatorTest, ErasingEmptiesEverythingAndLeavesAFreshState)
{
    start();
    exchange(openAndSettle("cache"), "What is this?");
    const auto photos = openAndSettle("photos");
    exchange(photos, "Is it safe?");
    coordinator->setIsShowingHistory(true);
    ASSERT_TRUE(waitUntil([&] { return coordinator->allChats().size() == 2 && coordinator->recentChats().size() == 2; }));

    QSignalSpy clearing(coordinator.get(), &AgentCoordinator::isClearingChatsChanged);
    auto first = coordinator->eraseHistory();
    // Set before eraseHistory returns, so there is no gap in which another call could slip in.
    EXPECT_TRUE(coordinator->isClearingChats());
    // Meanwhile opening and deleting are refused, and a second erase
    // returns at once.
    auto second = coordinator->eraseHistory();
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(second.result().has_value());
    coordinator->open(node("cache"));
    coordinator->deleteChat(photos->id());

    const auto erased = settle(first);
    ASSERT_TRUE(erased && erased->has_value());
    EXPECT_FALSE(coordinator->isClearingChats());
    // Once on and once off: the second erase, which returned at once, must not toggle it.
    EXPECT_EQ(clearing.count(), 2);
    EXPECT_TRUE(coordinator->allChats().empty());
    EXPECT_TRUE(coordinator->recentChats().empty());
    const auto fresh = coordinator->current();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, photos);
    EXPECT_EQ(fresh->subject(), photos->subject());
    EXPECT_EQ(fresh->facts(), photos->facts());
    EXPECT_EQ(coordinator->states(), std::vector<std::shared_ptr<AgentState>>{fresh});
    EXPECT_EQ(SqlitePeek(storeURL()).integer("SELECT COUNT(*) FROM agent_chat;"), 0);
    // The two openings made at the start. The open of cache during the erase left no event.
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorOpened), 2);
}

TEST_F(CoordinatorTest, ErasingStopsARunningOpenFirst)
{
    Gate gate(false);
    auto erase = eraseWhileOpening(gate);
    gate.open();
    // The erase ends the waiting open before it wipes. An open that finished afterwards would show
    // a conversation from before the wipe.
    const auto erased = settle(erase);
    ASSERT_TRUE(erased && erased->has_value());
    // The open ended before the wipe and left nothing behind it.
    EXPECT_FALSE(coordinator->current());
    EXPECT_TRUE(coordinator->states().empty());
}

TEST_F(CoordinatorTest, AFailingWipeChangesNothing)
{
    start();
    const auto photos = openAndSettle("photos");
    exchange(photos, "Is it safe?");
    ASSERT_TRUE(waitUntil([&] { return coordinator->recentChats().size() == 1; }));
    SqlitePeek peek(storeURL());
    drainStore();
    // The text given to RAISE is what SQLite reports, and it comes back after the colon in the
    // expected error.
    ASSERT_TRUE(peek.exec("CREATE TRIGGER keep BEFORE DELETE ON agent_chat BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    const auto erased = settle(coordinator->eraseHistory());
    ASSERT_TRUE(erased);
    ASSERT_FALSE(erased->has_value());
    EXPECT_EQ(erased->error().description(), "chat database error: kept");
    EXPECT_FALSE(coordinator->isClearingChats());
    EXPECT_EQ(coordinator->current(), photos);
    EXPECT_EQ(coordinator->states().size(), 1u);
    EXPECT_EQ(coordinator->recentChats().size(), 1u);
    // The messages are still there too, so a refused chat row leaves no partial deletion behind.
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message;"), 2);
}

TEST_F(CoordinatorTest, HistoryListsAreBounded)
{
    {
        // Twelve chats, written by an earlier run with room for them all.
        AgentConfig roomy;
        // Large enough that this store keeps all twelve chats; the smaller limit comes into play
        // with the coordinator below.
        roomy.maxChats = 500;
        auto store = ChatStore::open(storeURL(), roomy);
        ASSERT_TRUE(store);
        for (int i = 0; i < 12; ++i) {
            const QUuid id = platform::Uuid::make();
            const AgentSubject subject("/data/chat" + std::to_string(i), "chat", AgentSubject::Kind::folder);
            // Each chat is one second newer than the one before, so chat11 must head the list.
            ASSERT_TRUE((*store)->createChat(id, subject, 1, at(1'600'000'000 + i)));
        }
    }
    AgentConfig config = scriptedConfig();
    config.maxChats = 10;
    start(config);
    ASSERT_TRUE(waitUntil([&] { return coordinator->recentChats().size() == 3; }));
    EXPECT_EQ(coordinator->recentChats().front().subject.path, "/data/chat11");
    QSignalSpy all(coordinator.get(), &AgentCoordinator::allChatsChanged);
    coordinator->setIsShowingHistory(true);
    ASSERT_TRUE(waitUntil([&] { return coordinator->allChats().size() == 10; }));
    // Showing it again reloads, and an unchanged list notifies nothing.
    coordinator->setIsShowingHistory(true);
    drainStore();
    // The one change is the first load, from empty to ten chats.
    EXPECT_EQ(all.count(), 1);
    coordinator->setIsShowingHistory(false);
    drainStore();
    // Hiding the list does not empty it.
    EXPECT_EQ(coordinator->allChats().size(), 10u);
}

TEST_F(CoordinatorTest, OpeningAPastChat)
{
    start();
    const auto photos = openAndSettle("photos");
    exchange(photos, "Is it safe?");
    openAndSettle("cache");
    coordinator->setIsShowingHistory(true);
    coordinator->openChat(photos->id());
    // Compares the pointer: a chat that is still live comes back as the same object, not as a copy
    // read from the store.
    ASSERT_TRUE(waitUntil([&] { return coordinator->current() == photos && !photos->isBusy(); }));
    // Lets late answers arrive first, so the history flag is checked in its final state.
    quiesce();
    EXPECT_FALSE(coordinator->isShowingHistory());

    // Nothing found: nothing changes and the list stays up.
    coordinator->setIsShowingHistory(true);
    coordinator->openChat(platform::Uuid::make());
    drainStore();
    EXPECT_TRUE(coordinator->isShowingHistory());
    EXPECT_EQ(coordinator->current(), photos);

    // In a later run, the chat comes back from the store.
    coordinator.reset();
    start();
    coordinator->openChat(photos->id());
    ASSERT_TRUE(waitUntil([&] {
        const auto& current = coordinator->current();
        return current && current->id() == photos->id() && current->facts() && !current->isBusy();
    }));
    EXPECT_NE(coordinator->current(), photos);
    // photos is kept alive by this test, so the restored messages can be compared with the
    // originals. Equality covers the stored answer, the tool call and the times.
    EXPECT_EQ(coordinator->current()->messages(), photos->messages());
    EXPECT_TRUE(coordinator->current()->isPersisted());

    // The history opened again while the chat's facts still load stays
    // open when they arrive.
    coordinator.reset();
    start();
    coordinator->openChat(photos->id());
    // Waits for the chat alone and not for its facts, to reach the history flag while the facts
    // may still be loading.
    ASSERT_TRUE(waitUntil([&] { return coordinator->current() && coordinator->current()->id() == photos->id(); }));
    coordinator->setIsShowingHistory(true);
    ASSERT_TRUE(waitUntil([&] { return coordinator->current()->facts() && !coordinator->current()->isBusy(); }));
    quiesce();
    EXPECT_TRUE(coordinator->isShowingHistory());
}

// ---------------------------------------------------------------------------
// Quick actions

TEST_F(CoordinatorTest, QuickActionsAreRememberedAndReported)
{
    start();
    // The request is reported even though there is no conversation that could remember it.
    coordinator->request(AdvisorAnswer::Action::openCollector);  // nothing shown
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, BrackwynAnalyticsEvent::advisorAction);
    EXPECT_EQ(events[0].second, (BrackwynAnalyticsManager::Parameters{{"action_type", "openCollector"}}));

    const auto state = openAndSettle("photos");
    // Drops the event from opening photos, so the count below is of actions only.
    events.clear();
    QSignalSpy pending(state.get(), &AgentState::pendingActionChanged);
    coordinator->request(AdvisorAnswer::Action::revealInFinder);
    coordinator->request(AdvisorAnswer::Action::revealInFinder);
    EXPECT_EQ(state->pendingAction(), AdvisorAnswer::Action::revealInFinder);
    // The same action asked twice is reported twice, but the state's value changes once and
    // signals once.
    EXPECT_EQ(pending.count(), 1);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.first, BrackwynAnalyticsEvent::advisorAction);
        EXPECT_EQ(e.second, (BrackwynAnalyticsManager::Parameters{{"action_type", "revealInFinder"}}));
    }
}
