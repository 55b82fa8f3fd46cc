#include "assistant/model/FoundationAdvisorModel.h"

#include "ModelTestSupport.h"
#include "assistant/model/AdvisorReply.h"
#include "assistant/model/AssistantTools.h"
#include "assistant/model/RepetitionGuard.h"
#include "support/CapturedLog.h"
#include "support/FakeModelPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using testing::FakeModelPlatform;
using testing::settle;
using testing::settled;
using Step = FakeModelPlatform::Step;
using Reason = platform::ModelAvailability::Reason;
using ErrorKind = platform::GenerationError::Kind;
using Outcome = AdvisorModel::TurnOutcome<TurnResult>;
using namespace std::chrono_literals;

// Distinct words in sentences of eight: nothing in it repeats.
std::string distinctText(std::size_t length)
{
    // The loop overshoots, the resize cuts to length - 1, and the closing full stop brings the
    // text to exactly length characters. For 1100 that is 1,099 characters of words plus the stop.
    // The length must be at least 1, because length - 1 is unsigned and would wrap at 0.
    std::string s;
    for (int i = 0; s.size() < length; ++i) s += "w" + std::to_string(i) + (i % 8 == 7 ? ". " : " ");
    s.resize(length - 1);
    return s + ".";
}

Json::Value fullReply(std::string answer = "The pip cache holds 2 GB of downloaded packages. It is safe to clear.")
{
    // The answer is pasted into the JSON text without escaping, so it must hold no quotes,
    // backslashes or line breaks. The parsed value is dereferenced unchecked, which makes a broken
    // literal a mistake in the test and not a result to handle.
    return *Json::read(R"({"verdict":"safeToRemove","answer":")" + answer +
                       R"(","reasons":["pip 2 GB"],"ifRemoved":"pip downloads them again.",)"
                       R"("recoverability":"redownloadable","actions":["addToCollector"],"confidence":"high"})");
}

// GoogleTest builds a new fixture for each test, so queued streams, recorded sessions and the
// clock never carry over from one test to the next. Models are locals of the test body and are
// therefore destroyed before the data source, the clock and the platform they were given.
class Adapter : public ::testing::Test {
protected:
    Adapter()
        : scanned([](testing::TempDir& dir) {
              // Both entries lie under Caches, the default scope of a request. The pip folder is
              // the one a listChildren call must report, which shows that a tool read this scan
              // and not scripted text.
              dir.write("Caches/pip/wheel.bin", std::string(20'000, 'w'));
              dir.write("Caches/notes.txt", "n");
          })
    {
        // The version line is not part of what the model is told: the pool test expects a session
        // to hold just "Answer in the reply's JSON.", without that header and without the final
        // line break.
        resources.write("BrackwynAgent.instructions.md", "version: 3\nAnswer in the reply's JSON.\n");
        resources.write("BrackwynAgent.smalltalk.md", "Be warm and brief.");
    }

    // Without a folder the adapter reads the fixture's instruction files. Without an instruction
    // text it takes the answering instructions from that folder; a text passed here replaces them
    // even when the folder is empty.
    std::unique_ptr<FoundationAdvisorModel> make(AgentConfig config = {}, std::optional<std::string> folder = {},
                                                 std::optional<std::string> instructions = std::nullopt)
    {
        return std::make_unique<FoundationAdvisorModel>(
            std::move(config), *scanned.source, platform, std::move(instructions),
            FoundationAdvisorModel::Resources::inFolder(folder.value_or(resources.path())), clock);
    }

    TurnRequest request(const QUuid& chat, std::string scope = "", std::string prompt = "What is this?")
    {
        // An empty scope stands for the scanned Caches folder. Tests that prepare a session first
        // rely on this, since a prepared session is used only by a turn with the same scope.
        return TurnRequest{chat, std::move(prompt), scope.empty() ? scanned.path("Caches") : scope};
    }

    // Keeps three endings apart: no outcome for a cancelled turn, an outcome holding an error, and
    // an outcome holding a result. This is why the helpers below test the optional first and the
    // expected inside it second.
    struct Turn {
        std::optional<Outcome> outcome;  // nothing: cancelled
        std::vector<PartialAnswer> partials;
    };
    Turn respond(FoundationAdvisorModel& model, const TurnRequest& r)
    {
        // The callback shares ownership of the list and its mutex, so a call that comes late still
        // writes to live memory. The lock is needed because partials may arrive on another thread
        // than the one that reads them here.
        auto partials = std::make_shared<std::pair<std::mutex, std::vector<PartialAnswer>>>();
        auto future = model.respond(r, [partials](const PartialAnswer& p) {
            std::lock_guard lock(partials->first);
            partials->second.push_back(p);
        });
        Turn turn;
        turn.outcome = settle(future);
        std::lock_guard lock(partials->first);
        turn.partials = partials->second;
        return turn;
    }
    // Uses EXPECT and returns an empty result on failure, because the ASSERT macros need a
    // function that returns void. The caller goes on after a failure, and its own checks then run
    // on the empty result.
    TurnResult respondOK(FoundationAdvisorModel& model, const TurnRequest& r)
    {
        Turn t = respond(model, r);
        EXPECT_TRUE(t.outcome && *t.outcome) << (t.outcome && !*t.outcome ? t.outcome->error().message() : "");
        return t.outcome && *t.outcome ? **t.outcome : TurnResult{};
    }
    // The counterpart for turns that must fail. A success or a cancellation is reported as a test
    // failure and gives a default error, so the caller's comparison still has a value to work on.
    AgentModelError respondError(FoundationAdvisorModel& model, const TurnRequest& r)
    {
        Turn t = respond(model, r);
        EXPECT_TRUE(t.outcome && !*t.outcome);
        return t.outcome && !*t.outcome ? t.outcome->error() : AgentModelError();
    }

    testing::ScannedSource scanned;
    testing::TempDir resources;
    // Time moves only when a test advances it. Two sessions prepared without an advance between
    // them carry the same date, which one of the tests needs.
    platform::ManualClock clock;
    // Shared with the adapter, so a test can queue output and change availability after make, and
    // can still read the recorded sessions once the turn is over.
    std::shared_ptr<FakeModelPlatform> platform = std::make_shared<FakeModelPlatform>();
    const QUuid chatA = QUuid::createUuid();
    const QUuid chatB = QUuid::createUuid();
    const QUuid chatC = QUuid::createUuid();
};

TEST_F(Adapter, AvailabilityIsCheckedInItsOrder)
{
    // The switch in the configuration comes first, then the instruction file, then the platform's
    // own answer. Each stage below leaves the later ones able to pass, so the result shows which
    // check decided.
    AgentConfig off;
    off.enabled = false;
    auto model = make(off);
    EXPECT_EQ(settle(model->availability()), AgentAvailability::disabled());
    EXPECT_TRUE(settled(model->prepareSession(chatA, "/x")));
    EXPECT_TRUE(settle(model->preparedChats())->empty());
    EXPECT_EQ(platform->availabilityChecks(), 0) << "switched off, the model is not even asked";

    // The platform has not been told to refuse anything here, so the missing answering file alone
    // makes the adapter unavailable. The same message has to reach the availability, the turn and
    // small talk.
    testing::TempDir empty;
    model = make({}, empty.path());
    const AgentAvailability missing = AgentAvailability::unavailable("instructions missing");
    EXPECT_EQ(settle(model->availability()), missing);
    EXPECT_EQ(missing.message(), "Answers aren't available right now (instructions missing).");
    EXPECT_EQ(respondError(*model, request(chatA)), AgentModelError::unavailable(missing.message()));
    EXPECT_EQ(settle(model->smallTalk(request(chatA))),
              AdvisorModel::TurnOutcome<std::string>(std::unexpected(AgentModelError::unavailable(missing.message()))))
        << "a missing answering file blocks small talk too";
    // An instruction text given at construction is used as it is.
    model = make({}, empty.path(), "Given instructions.");
    EXPECT_EQ(settle(model->availability()), AgentAvailability::available());

    struct Row {
        platform::ModelAvailability platform;
        AgentAvailability expected;
    };
    // Each platform reason has its own state for the person. The open-ended one passes its detail
    // text through, and that text ends up inside the message checked at the end of the test.
    const std::vector<Row> rows = {
        {platform::ModelAvailability::available(), AgentAvailability::available()},
        {platform::ModelAvailability::unavailable(Reason::deviceNotEligible), AgentAvailability::deviceNotEligible()},
        {platform::ModelAvailability::unavailable(Reason::appleIntelligenceNotEnabled),
         AgentAvailability::appleIntelligenceOff()},
        {platform::ModelAvailability::unavailable(Reason::modelNotReady), AgentAvailability::modelDownloading()},
        {platform::ModelAvailability::unavailable(Reason::other, "the model server answered with HTTP status 500"),
         AgentAvailability::unavailable("the model server answered with HTTP status 500")},
    };
    // Back to the fixture's complete instruction files, so from here on only the platform's answer
    // decides.
    model = make();
    for (const Row& row : rows) {
        platform->setAvailability(row.platform);
        EXPECT_EQ(settle(model->availability()), row.expected);
        // No stream is queued in this test, so a turn on the available row would have nothing to
        // answer it.
        if (row.expected == AgentAvailability::available()) continue;
        EXPECT_EQ(respondError(*model, request(chatA)), AgentModelError::unavailable(row.expected.message()));
        // Preparing while unavailable finishes normally and reports no error; it just leaves the
        // pool empty.
        EXPECT_TRUE(settled(model->prepareSession(chatA, "/x")));
        EXPECT_TRUE(settle(model->preparedChats())->empty()) << "preparing does nothing while unavailable";
    }
    // Counts for each adapter built in this test, because they all share one platform. A refused
    // turn must not even create a session.
    EXPECT_TRUE(platform->sessions().empty()) << "nothing was generated";
    EXPECT_EQ(AgentAvailability::unavailable("the model server answered with HTTP status 500").message(),
              "Answers aren't available right now (the model server answered with HTTP status 500).");
}

TEST_F(Adapter, ThePoolKeepsTheNewestPreparedSessionsAndEachIsUsedOnce)
{
    // With room for two, the third prepare has to push one out. A is made at 0 s, B at 1 s and C
    // at 2 s, so A goes; A made again at 3 s then pushes out B.
    AgentConfig two;
    two.liveSessions = 2;
    auto model = make(two);
    for (const QUuid& chat : {chatA, chatB, chatC}) {
        EXPECT_TRUE(settled(model->prepareSession(chat, scanned.path("Caches"))));
        // Gives each entry its own date, so that the age decides which one is dropped and not the
        // order of making.
        clock.advance(1s);
    }
    // The list runs from the oldest entry to the newest, so these comparisons check the order as
    // well as the members.
    EXPECT_EQ(*settle(model->preparedChats()), (std::vector<QUuid>{chatB, chatC}));
    EXPECT_TRUE(settled(model->prepareSession(chatA, scanned.path("Caches"))));
    EXPECT_EQ(*settle(model->preparedChats()), (std::vector<QUuid>{chatC, chatA})) << "B was the oldest";

    // Every prepared session was prewarmed once, with the instructions and
    // the five tools.
    const auto sessions = platform->sessions();
    // The fake keeps sessions the pool has dropped, so the four are A, B, C and A again, at
    // indexes 0 to 3.
    ASSERT_EQ(sessions.size(), 4u);
    for (const auto& s : sessions) {
        EXPECT_EQ(s.prewarms, 1);
        EXPECT_EQ(s.instructions, "Answer in the reply's JSON.");
        EXPECT_EQ(s.toolNames(), (std::vector<std::string>{"listChildren", "itemDetails", "classifyPath", "findInScan",
                                                           "recentChanges"}));
    }

    // Preparing the same chat again keeps one entry, the newer one.
    EXPECT_TRUE(settled(model->prepareSession(chatC, scanned.path("Caches"))));
    // C moves behind A although the clock has not advanced since A was prepared: on equal dates
    // the entry made later counts as the newer one. The replaced session stays in the fake's
    // record, and the new one has index 4.
    EXPECT_EQ(*settle(model->preparedChats()), (std::vector<QUuid>{chatA, chatC}));

    // Two turns of A: only the first runs on the prepared session.
    platform->addStream(FakeModelPlatform::chunked(fullReply(), 3));
    platform->addStream(FakeModelPlatform::chunked(fullReply(), 3));
    (void)respondOK(*model, request(chatA));
    (void)respondOK(*model, request(chatA));
    // Index 3 is A's prepared session, 4 is C's second one, and 5 was made for A's second turn.
    // The last has no prewarm because it was created when the turn already needed it.
    const auto after = platform->sessions();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[3].requests.size(), 1u) << "A's prepared session answered the first turn";
    EXPECT_EQ(after[5].requests.size(), 1u) << "the second turn got a new session";
    EXPECT_EQ(after[5].prewarms, 0);
    // Taking a session for a turn removes it from the pool, and it is not put back afterwards. C
    // was not touched by A's turns.
    EXPECT_EQ(*settle(model->preparedChats()), std::vector<QUuid>{chatC});

    // endSession drops an entry; ending a chat without one does nothing.
    EXPECT_TRUE(settled(model->endSession(chatC)));
    EXPECT_TRUE(settled(model->endSession(chatB)));
    EXPECT_TRUE(settle(model->preparedChats())->empty());
}

TEST_F(Adapter, AmongEqualDatesTheEntryMadeFirstGoes)
{
    // The clock is never advanced here, so the three dates are equal and the order of making has
    // to break the tie. Without such a rule the dropped entry would be arbitrary.
    AgentConfig two;
    two.liveSessions = 2;
    auto model = make(two);
    for (const QUuid& chat : {chatA, chatB, chatC}) EXPECT_TRUE(settled(model->prepareSession(chat, "/x")));
    EXPECT_EQ(*settle(model->preparedChats()), (std::vector<QUuid>{chatB, chatC}));
}

TEST_F(Adapter, ATurnWithAnotherScopeDiscardsThePreparedSession)
{
    // The session is prepared for Caches, but the turn asks about Caches/pip. The tools are bound
    // to a scope when the session is made, so reusing it would let the model search the wrong
    // folder.
    auto model = make();
    EXPECT_TRUE(settled(model->prepareSession(chatA, scanned.path("Caches"))));
    platform->addStream(FakeModelPlatform::chunked(fullReply(), 2));
    (void)respondOK(*model, request(chatA, scanned.path("Caches/pip")));
    const auto sessions = platform->sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].requests.empty()) << "the prepared session was not used";
    EXPECT_EQ(sessions[1].requests.size(), 1u);
    // Index 3 is findInScan in the tool order that the pool test pins. The cast is unchecked, so a
    // change in that order must be followed here.
    EXPECT_EQ(static_cast<FindInScanTool&>(*sessions[1].tools[3]).scope(), scanned.path("Caches/pip"));
    // The unsuitable session is thrown away and does not wait for a later turn with its own scope.
    EXPECT_TRUE(settle(model->preparedChats())->empty());
}

TEST_F(Adapter, ACompleteReplyBecomesTheAnswerWithItsToolCalls)
{
    AgentConfig warm;
    warm.temperature = 0.6;
    auto model = make(warm);
    // The script mixes tool calls with text: one call, an early snapshot, a second call, then the
    // full reply in four growing chunks. Tool calls publish nothing, so 1 + 4 snapshots make the
    // five partials expected below.
    std::vector<Step> steps{Step::toolCall("listChildren", Json::Object().add("path", scanned.path("Caches"))),
                            Step::answer("safeToRemove", "The pip cache")};
    steps.push_back(Step::toolCall("classifyPath", Json::Object().add("path", scanned.path("Caches/pip"))));
    for (auto& s : FakeModelPlatform::chunked(fullReply(), 4)) steps.push_back(std::move(s));
    platform->addStream(std::move(steps));

    const Turn turn = respond(*model, request(chatA, "", "Is ~/Caches safe to remove?"));
    ASSERT_TRUE(turn.outcome && *turn.outcome);
    const TurnResult& result = **turn.outcome;
    EXPECT_FALSE(result.wasShortened);
    // The expected value goes through the same AdvisorReply conversion. This checks that the
    // adapter hands the complete reply on unchanged, not how the fields are mapped.
    EXPECT_EQ(result.answer, AdvisorReply::fromContent(fullReply())->advisorAnswer());
    ASSERT_EQ(result.toolCalls.size(), 2u);
    EXPECT_EQ(result.toolCalls[0].tool, "listChildren");
    EXPECT_EQ(result.toolCalls[0].arguments, "path: " + scanned.path("Caches"));
    EXPECT_TRUE(result.toolCalls[0].output.find("pip/") != std::string::npos) << "the real data source answered";
    EXPECT_EQ(result.toolCalls[1].tool, "classifyPath");
    // Tools are run by the platform on its own thread, so whatever they touch must allow for that.
    for (const auto& answer : platform->toolAnswers()) EXPECT_TRUE(answer.onPlatformThread);

    // One partial per snapshot, in order, the verdict once known.
    ASSERT_EQ(turn.partials.size(), 5u);
    EXPECT_EQ(turn.partials[0], (PartialAnswer{AdvisorAnswer::Verdict::safeToRemove, "The pip cache"}));
    // Index 0 comes from the separate snapshot before the second tool call, so growth is checked
    // only among the four chunks, at indexes 1 to 4.
    for (std::size_t i = 2; i < turn.partials.size(); ++i)
        EXPECT_TRUE(turn.partials[i].answer.starts_with(turn.partials[i - 1].answer)) << "the answer grows";
    EXPECT_EQ(turn.partials.back().answer, *fullReply().find("answer")->string());

    const auto sessions = platform->sessions();
    // Both tool calls and the final text belong to one session and one request; a tool result does
    // not start another round from the adapter.
    ASSERT_EQ(sessions.size(), 1u);
    const auto& sent = sessions[0].requests.at(0);
    EXPECT_EQ(sent.prompt, "Is ~/Caches safe to remove?");
    EXPECT_EQ(sent.schema, AdvisorReply::schema());
    EXPECT_TRUE(sent.includeSchemaInPrompt);
    EXPECT_EQ(sent.options.temperature, 0.6);
    EXPECT_EQ(sent.options.maximumResponseTokens, 650);
}

TEST_F(Adapter, AnAnswerPastElevenHundredCharactersIsStoppedAndSalvaged)
{
    testing::CapturedLog log;
    auto model = make();
    // Exactly at the limit, and made of distinct words so that the repetition check cannot fire
    // first. The next snapshot adds one character, making 1,101, and that one must stop the
    // stream.
    const std::string at1100 = distinctText(1100);
    platform->addStream({Step::toolCall("listChildren", Json::Object().add("path", scanned.path())),
                         Step::answer("keep", at1100), Step::answer("keep", at1100 + "w"),
                         Step::answer("keep", at1100 + "w more text")});
    const Turn turn = respond(*model, request(chatA));
    ASSERT_TRUE(turn.outcome && *turn.outcome);
    const TurnResult& result = **turn.outcome;
    EXPECT_TRUE(result.wasShortened);
    EXPECT_EQ(result.shortening, TurnResult::Shortening::stoppedAtLength) << "it never repeated itself";
    EXPECT_EQ(result.answer.verdict, AdvisorAnswer::Verdict::keep);
    // The answer is built from the 1,101-character snapshot that caused the stop, passed through
    // trimRepeats, and not from the last partial that was published.
    EXPECT_EQ(result.answer.answer, RepetitionGuard::trimRepeats(at1100 + "w"));
    // A salvaged answer has only a verdict and a text to go on, so the other fields take their
    // most cautious values and no reasons or actions are offered.
    EXPECT_EQ(result.answer.confidence, AdvisorAnswer::Confidence::low);
    EXPECT_EQ(result.answer.recoverability, AdvisorAnswer::Recoverability::unknown);
    EXPECT_TRUE(result.answer.reasons.empty() && result.answer.actions.empty());
    ASSERT_EQ(result.toolCalls.size(), 1u) << "tool calls made before the stop are kept";
    EXPECT_EQ(result.toolCalls[0].tool, "listChildren");
    ASSERT_EQ(turn.partials.size(), 1u) << "1,100 characters are still published";
    // The same log wording serves for a stop at the length limit, although nothing repeated here;
    // the shortening value is what tells the two apart.
    EXPECT_EQ(log.count("Stopped a repeating answer after 1101 characters"), 1);
}

TEST_F(Adapter, ARepeatedSentenceStopsTheStreamAShortOneDoesNot)
{
    auto model = make();
    const std::string once = "The pip cache holds downloaded packages.";
    // The second snapshot repeats the long sentence with other capitals, an extra comma and an
    // exclamation mark, so the comparison has to ignore case and punctuation. The doubled "Okay."
    // is too short to count as a loop; it is only removed from the text.
    platform->addStream({Step::answer("safeToRemove", "Okay. Okay. " + once),
                         Step::answer("safeToRemove", "Okay. Okay. " + once + " THE pip cache, holds downloaded packages!"),
                         Step::answer("safeToRemove", "never read")});
    const Turn turn = respond(*model, request(chatA));
    ASSERT_TRUE(turn.outcome && *turn.outcome) << (turn.outcome ? turn.outcome->error().message() : "cancelled")
                                               << " " << turn.partials.size();
    EXPECT_TRUE((*turn.outcome)->wasShortened);
    EXPECT_EQ((*turn.outcome)->shortening, TurnResult::Shortening::stoppedRepeating);
    EXPECT_EQ((*turn.outcome)->answer.answer, "Okay. " + once);
    ASSERT_EQ(turn.partials.size(), 1u) << "two short sentences alike do not stop it";
    EXPECT_EQ(turn.partials[0].answer, "Okay. " + once) << "partials are published without repeats";
}

TEST_F(Adapter, SalvageNeedsAVerdictThirtyCharactersAndASentenceEnd)
{
    using V = AdvisorAnswer::Verdict;
    const std::string thirty = "Is this the pip cache folder ?";
    // The rows below depend on this length: the whole text is just long enough to salvage, and the
    // same text without its first letter has 29 characters and fails.
    ASSERT_EQ(thirty.size(), 30u);
    struct Row {
        std::optional<V> verdict;
        std::optional<std::string> text;
        bool salvaged;
    };
    // The conditions are tested one at a time. The row without a sentence end has 31 characters,
    // so its length is not what fails it. The last row has 39 characters, but trimming repeats
    // leaves "Clear it." with 9, which shows that the length is measured after trimming.
    const std::vector<Row> rows = {
        {V::keep, thirty, true},
        {V::keep, thirty.substr(1), false},                    // 29 characters
        {V::keep, "It holds twenty nine letters.", false},
        {std::nullopt, thirty, false},                         // no verdict
        {V::keep, std::nullopt, false},
        {V::keep, "It holds thirty letters or more", false},       // no sentence end
        {V::keep, "Clear it. Clear it. Clear it. Clear it.", false},  // trimmed to "Clear it."
    };
    for (const Row& row : rows) {
        // A static call, so no model, platform or stream takes part in these rows.
        const auto answer = FoundationAdvisorModel::trimAnswer(row.verdict, row.text);
        EXPECT_EQ(answer.has_value(), row.salvaged) << row.text.value_or("<none>");
        if (!answer) continue;
        EXPECT_EQ(answer->answer, *row.text) << "the whole cleaned text, not cut back";
        EXPECT_EQ(answer->confidence, AdvisorAnswer::Confidence::low);
        EXPECT_EQ(answer->recoverability, AdvisorAnswer::Recoverability::unknown);
        EXPECT_EQ(answer->ifRemoved, "");
        EXPECT_FALSE(answer->followUp || answer->isActionReply || answer->candidates);
    }
}

TEST_F(Adapter, TheEndsOfAStreamWithoutACompleteReply)
{
    auto model = make();
    // No snapshot at all.
    platform->addStream({});
    // With no snapshot there is neither text to salvage nor output to call malformed, so this
    // ending has its own error.
    EXPECT_EQ(respondError(*model, request(chatA)), AgentModelError::failed("empty response"));

    // The reply never closes: the last published partial is salvaged...
    const std::string text = "It holds your photos and should stay where it is.";
    // The second snapshot closes the answer and opens the reasons, but the outer object never
    // ends. The text has 49 characters and a full stop, which is enough to salvage.
    platform->addStream({Step::text(R"({"verdict":"keep","answer":")" + text), Step::text(R"({"verdict":"keep","answer":")" + text + R"(","reasons":[)")});
    const Turn salvaged = respond(*model, request(chatA));
    ASSERT_TRUE(salvaged.outcome && *salvaged.outcome);
    EXPECT_TRUE((*salvaged.outcome)->wasShortened);
    EXPECT_EQ((*salvaged.outcome)->shortening, TurnResult::Shortening::unfinished) << "it never repeated itself";
    EXPECT_EQ((*salvaged.outcome)->answer.answer, text);

    // The same reply cut by the token limit is short for its length; a
    // whole reply that ends right at the limit is whole.
    platform->addStream({Step::text(R"({"verdict":"keep","answer":")" + text), Step::tokenLimit()});
    const Turn cut = respond(*model, request(chatA));
    ASSERT_TRUE(cut.outcome && *cut.outcome);
    EXPECT_TRUE((*cut.outcome)->wasShortened);
    EXPECT_EQ((*cut.outcome)->shortening, TurnResult::Shortening::stoppedAtLength);
    EXPECT_EQ((*cut.outcome)->answer.answer, text);
    // Completeness is judged before the token limit: a reply that can be read whole is not marked
    // as shortened just because the limit was reached with it.
    platform->addStream({Step::content(fullReply(text)), Step::tokenLimit()});
    const Turn whole = respond(*model, request(chatA));
    ASSERT_TRUE(whole.outcome && *whole.outcome);
    EXPECT_FALSE((*whole.outcome)->wasShortened);

    // ...or, with too little of it, the output was malformed.
    platform->addStream({Step::text(R"({"verdict":"keep","answer":"It holds)")});
    // The partial text "It holds" has 8 characters and no sentence end, so salvage refuses it and
    // the error remains.
    EXPECT_EQ(respondError(*model, request(chatA)), AgentModelError::malformedOutput());
    // A complete reply that does not fit the schema is malformed too.
    platform->addStream({Step::content(*Json::read(R"({"verdict":"safe","answer":"x"})"))});
    // The verdict "safe" is not one the schema knows, and the answer "x" is too short to save. A
    // misfit reply with a usable text ends as a shortened answer instead, as the next test shows.
    EXPECT_EQ(respondError(*model, request(chatA)), AgentModelError::malformedOutput());
}

TEST_F(Adapter, GenerationErrorsMapToTurnErrorsUnlessAPartialCanBeSaved)
{
    testing::CapturedLog log;
    auto model = make();
    // One platform failure and the error expected from each path. They differ for a decoding
    // failure: a turn expects structured output and calls it malformed, while small talk asks for
    // plain text and reports a general failure.
    struct Row {
        ErrorKind kind;
        AgentModelError respond;
        AgentModelError smallTalk;
        // Zero means that no status is known. The same kind, other, becomes a server status error
        // with 429 and a plain failure with 0.
        int serverStatus = 0;  // of the server's error answer
    };
    const std::vector<Row> rows = {
        {ErrorKind::exceededContextWindowSize, AgentModelError::contextTooLong(), AgentModelError::contextTooLong()},
        {ErrorKind::guardrailViolation, AgentModelError::guardrail(), AgentModelError::guardrail()},
        {ErrorKind::refusal, AgentModelError::guardrail(), AgentModelError::guardrail()},
        {ErrorKind::unsupportedLanguageOrLocale, AgentModelError::unsupportedLanguage(),
         AgentModelError::unsupportedLanguage()},
        {ErrorKind::decodingFailure, AgentModelError::malformedOutput(), AgentModelError::failed("scripted failure")},
        // The person is told why: Brackwyn cut it, or the server's status.
        {ErrorKind::responseTooLarge, AgentModelError::cutForSize("scripted failure"),
         AgentModelError::cutForSize("scripted failure")},
        {ErrorKind::other, AgentModelError::serverStatus(429, "scripted failure"),
         AgentModelError::serverStatus(429, "scripted failure"), 429},
        {ErrorKind::other, AgentModelError::failed("scripted failure"), AgentModelError::failed("scripted failure")},
    };
    for (const Row& row : rows) {
        // The snapshot before the failure has no verdict and only "The" as its text, so it cannot
        // be salvaged and the mapped error has to come through.
        platform->addStream({Step::answer(std::nullopt, "The"), Step::failure(row.kind, "scripted failure", row.serverStatus)});
        EXPECT_EQ(respondError(*model, request(chatA)), row.respond);
        platform->addResponse(std::unexpected(platform::GenerationError{row.kind, "scripted failure", row.serverStatus}));
        EXPECT_EQ(settle(model->smallTalk(request(chatA))),
                  AdvisorModel::TurnOutcome<std::string>(std::unexpected(row.smallTalk)));
    }
    // Eight rows, each run once as a turn and once as small talk, so each failure is logged
    // exactly once.
    EXPECT_EQ(log.count("Generation failed: scripted failure"), 8);
    EXPECT_EQ(log.count("Small talk failed: scripted failure"), 8);

    // A guardrail after a published partial that can stand is a shortened answer.
    const std::string forty = "The folder holds your photos from 2019.";
    // This text has 39 characters and ends in a full stop, so it passes the salvage rule. The
    // guardrail error is then dropped in favour of the shortened answer.
    platform->addStream({Step::answer("keep", forty), Step::failure(ErrorKind::guardrailViolation)});
    const Turn saved = respond(*model, request(chatA));
    ASSERT_TRUE(saved.outcome && *saved.outcome);
    EXPECT_TRUE((*saved.outcome)->wasShortened);
    EXPECT_EQ((*saved.outcome)->shortening, TurnResult::Shortening::unfinished);
    EXPECT_EQ((*saved.outcome)->answer.answer, forty);

    // A server that sent what cannot be read did not stop early: an event
    // that is not JSON, or a whole reply that does not fit the schema. Nor
    // did one whose answer Brackwyn stopped reading for its size.
    const std::vector<std::pair<std::vector<Step>, TurnResult::Shortening>> notStopped = {
        {{Step::answer("keep", forty), Step::failure(ErrorKind::decodingFailure)}, TurnResult::Shortening::unreadable},
        {{Step::answer("keep", forty)}, TurnResult::Shortening::unreadable},
        {{Step::answer("keep", forty), Step::failure(ErrorKind::responseTooLarge)}, TurnResult::Shortening::tooLarge},
    };
    // The middle case has no failure step: the stream ends normally with a closed object that
    // lacks the other fields. That counts as unreadable, whereas a reply whose JSON never closes
    // counts as unfinished.
    for (const auto& [steps, why] : notStopped) {
        platform->addStream(steps);
        const Turn read = respond(*model, request(chatA));
        ASSERT_TRUE(read.outcome && *read.outcome);
        EXPECT_TRUE((*read.outcome)->wasShortened);
        EXPECT_EQ((*read.outcome)->shortening, why);
        EXPECT_EQ((*read.outcome)->answer.answer, forty);
    }
}

TEST_F(Adapter, SmallTalkUsesItsOwnInstructionsAndASessionWithoutTools)
{
    auto model = make();
    // The spaces in front and the line break at the end must be gone from the reply the caller
    // gets.
    platform->addResponse(std::string("  Hello! Ask me about any folder.\n"));
    EXPECT_EQ(settle(model->smallTalk(request(chatA, "", "Hi there"))),
              AdvisorModel::TurnOutcome<std::string>("Hello! Ask me about any folder."));
    auto sessions = platform->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].tools.empty());
    EXPECT_EQ(sessions[0].instructions, "Be warm and brief.");
    EXPECT_EQ(sessions[0].prewarms, 0);
    EXPECT_EQ(sessions[0].requests.at(0).prompt, "Hi there");
    // Small talk has its own temperature and sets no token limit, unlike a turn, which asks for at
    // most 650 tokens.
    EXPECT_EQ(sessions[0].requests[0].options.temperature, 0.8);
    EXPECT_EQ(sessions[0].requests[0].options.maximumResponseTokens, std::nullopt);
    EXPECT_TRUE(settle(model->preparedChats())->empty()) << "small-talk sessions are never pooled";

    // Without the small-talk file, the default instruction.
    testing::TempDir answeringOnly;
    answeringOnly.write("BrackwynAgent.instructions.md", "Answer.");
    // Only the answering instructions are required. Without the small-talk file the adapter stays
    // available and falls back to a built-in sentence.
    model = make({}, answeringOnly.path());
    platform->addResponse(std::string("Hi!"));
    EXPECT_EQ(settle(model->smallTalk(request(chatA))), AdvisorModel::TurnOutcome<std::string>("Hi!"));
    EXPECT_EQ(platform->sessions().back().instructions, "Reply warmly in one or two short sentences.");
}

TEST_F(Adapter, ACancelledTurnStaysCancelled)
{
    auto model = make();
    // The generation is cancelled under the turn.
    platform->addStream({Step::answer("keep", "The folder holds your photos."), Step::cancellation()});
    const Turn cancelled = respond(*model, request(chatA));
    // A cancelled generation is neither an error nor a shortened answer, even though a partial had
    // already been published.
    EXPECT_FALSE(cancelled.outcome.has_value());

    // The caller cancels while the model is still generating: nothing more
    // is read or published.
    testing::Gate gate(false);
    platform->addStream({Step::answer("keep", "The folder holds"), Step::waitAt(gate),
                         Step::answer("keep", "The folder holds your photos."), Step::answer("keep", "More.")});
    auto partials = std::make_shared<std::atomic<int>>(0);
    // The future is kept instead of being waited for, so the test can cancel it. The counter is
    // atomic because the callback may run on another thread.
    QFuture<Outcome> turn = model->respond(request(chatB), [partials](const PartialAnswer&) { ++*partials; });
    // Waits until the first partial has arrived and the stream stands at the gate. Cancelling
    // earlier could win the race against that partial and make the final count wrong.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrivals() == 1 && partials->load() == 1; }, 10'000));
    turn.cancel();
    // The gate is still closed here, so the future must finish without waiting for the model to
    // move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return turn.isFinished(); }, 10'000));
    EXPECT_TRUE(turn.isCanceled());
    gate.open();
    // Index 1 is the second stream of this test. At most two of its steps may run, the first
    // answer and the wait; the two answers behind the gate must not be read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform->stepsRun().size() == 2 && platform->stepsRun()[1] <= 2; }, 5000));
    // The pause gives a stream that wrongly goes on time to run another step, so that the checks
    // after it can catch it.
    QTest::qWait(50);
    EXPECT_LE(platform->stepsRun()[1], 2u) << "the stream stopped at the cancellation";
    EXPECT_EQ(partials->load(), 1);
}

TEST_F(Adapter, TheToolsOfATurnRunOnThePlatformWhileOtherChatsArePrepared)
{
    auto model = make();
    testing::Gate gate(false);
    platform->addStream({Step::toolCall("listChildren", Json::Object().add("path", scanned.path("Caches"))),
                         Step::waitAt(gate), Step::content(fullReply())});
    // The callback for partials is optional; a null one only means that nobody is told about them.
    auto future = model->respond(request(chatA), nullptr);
    // The tool asks the data source, which reads the map on this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrivals() == 1; }, 10'000));
    // The turn waits for the model; the adapter serves other calls meanwhile.
    EXPECT_TRUE(settled(model->prepareSession(chatB, scanned.path())));
    // A's running turn already holds its own session, so this entry is made for the next turn and
    // neither replaces nor disturbs the current one.
    EXPECT_TRUE(settled(model->prepareSession(chatA, scanned.path("Caches"))));
    EXPECT_EQ(*settle(model->preparedChats()), (std::vector<QUuid>{chatB, chatA}))
        << "a prepare during A's turn makes a fresh entry for A's next turn";
    // The gate must open before the wait below, because the stream cannot reach its final content
    // until it does.
    gate.open();
    const auto outcome = settle(future);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->toolCalls.size(), 1u);
}

}  // namespace
}  // namespace brackwyn
