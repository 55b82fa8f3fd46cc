#include "assistant/model/FoundationAdvisorModel.h"
#include "assistant/model/LocalModelSettings.h"
#include "assistant/model/ScriptedAdvisorModel.h"
#include "assistant/model/UnavailableAdvisorModel.h"

#include "AssistantTestSupport.h"
#include "ModelTestSupport.h"
#include "platform/Graphemes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

using testing::settle;
using testing::settled;
using Outcome = AdvisorModel::TurnOutcome<TurnResult>;
using Chat = AdvisorModel::TurnOutcome<std::string>;

TEST(UnavailableAdvisorModel, ReportsItsReasonAndFailsEveryRequestWithItsMessage)
{
    for (const AgentAvailability& reason :
         {AgentAvailability::deviceNotEligible(),
          AgentAvailability::unavailable("the model server that BRACKWYN_LOCAL_MODEL_URL names must run on this computer"),
          AgentAvailability::requiresNewerMacOS()}) {
        UnavailableAdvisorModel model(reason);
        const TurnRequest request{QUuid::createUuid(), "What is this?", "/home/ann"};
        const AgentModelError expected = AgentModelError::unavailable(reason.message());
        EXPECT_EQ(settle(model.respond(request, [](const PartialAnswer&) { ADD_FAILURE() << "no partials"; })),
                  Outcome(std::unexpected(expected)));
        EXPECT_EQ(settle(model.smallTalk(request)), Chat(std::unexpected(expected)));
        EXPECT_TRUE(settled(model.prepareSession(request.chatID, request.scope)));
        EXPECT_TRUE(settled(model.endSession(request.chatID)));
        EXPECT_EQ(settle(model.availability()), reason) << "unchanged after failed answers";
    }
    EXPECT_EQ(AgentModelError::unavailable(AgentAvailability::deviceNotEligible().message()).message(),
              AgentAvailability::deviceNotEligible().message());
}

class Scripted : public ::testing::Test {
protected:
    Scripted()
        : scanned([](testing::TempDir& dir) {
              for (int i = 0; i < 8; ++i)
                  dir.write("long/" + std::string(150, static_cast<char>('a' + i)) + ".bin", std::string(4000, 'x'));
              dir.write("short/a.txt", "a");
          })
    {
    }

    TurnRequest request(std::string prompt, std::string scope = "")
    {
        return TurnRequest{chat, std::move(prompt), scope.empty() ? scanned.path("short") : scope};
    }
    std::pair<std::optional<Outcome>, std::vector<PartialAnswer>> respond(const TurnRequest& r)
    {
        auto partials = std::make_shared<std::pair<std::mutex, std::vector<PartialAnswer>>>();
        auto outcome = settle(model.respond(r, [partials](const PartialAnswer& p) {
            std::lock_guard lock(partials->first);
            partials->second.push_back(p);
        }));
        std::lock_guard lock(partials->first);
        return {outcome, partials->second};
    }
    ScriptedAdvisorModel::State state() { return *settle(model.state()); }

    testing::ScannedSource scanned;
    ScriptedAdvisorModel model{*scanned.source, AgentAvailability::available()};
    const QUuid chat = QUuid::createUuid();
};

TEST_F(Scripted, StartsEmptyWithTheAvailabilityItWasGiven)
{
    const ScriptedAdvisorModel::State s = state();
    EXPECT_EQ(s.availabilityValue, AgentAvailability::available());
    EXPECT_TRUE(s.requests.empty() && s.chatRequests.empty() && s.sessions.empty());
    EXPECT_FALSE(s.fixedAnswer || s.nextError);
    ScriptedAdvisorModel off(*scanned.source, AgentAvailability::disabled());
    EXPECT_EQ(settle(off.availability()), AgentAvailability::disabled());
}

TEST_F(Scripted, TheFactBlockChoosesTheAnswerOnlyByLinesItWrote)
{
    struct Row {
        std::string prompt;
        AdvisorAnswer expected;
    };
    const std::vector<Row> rows = {
        {"ITEM: pip (folder)\nBRACKWYN LABEL: Safe (Caches)\nPROTECTED: yes", ScriptedAdvisorModel::safeAnswer()},
        {"BRACKWYN LABEL: Protected", ScriptedAdvisorModel::protectedAnswer()},
        {"ITEM: x\nPROTECTED: yes — system protection", ScriptedAdvisorModel::protectedAnswer()},
        // Brackwyn's own rule is not answered as the system's protection.
        {"ITEM: Downloads (folder)\nBRACKWYN LABEL: Protected\nPROTECTED: yes, by Brackwyn's own safety rules — "
         "contains other data",
         ScriptedAdvisorModel::keptByBrackwynAnswer()},
        {"ITEM: x\nBRACKWYN LABEL: Review\nLARGEST INSIDE: BRACKWYN LABEL: Safe.txt 2 GB",
         ScriptedAdvisorModel::reviewAnswer()},
        {"ITEM: PROTECTED: yes (file)", ScriptedAdvisorModel::reviewAnswer()},
        {"", ScriptedAdvisorModel::reviewAnswer()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ScriptedAdvisorModel::cannedAnswer(row.prompt), row.expected) << row.prompt;
        const auto [outcome, partials] = respond(request(row.prompt));
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->answer, row.expected);
        EXPECT_FALSE((*outcome)->wasShortened);
        EXPECT_EQ(partials, (std::vector<PartialAnswer>{{row.expected.verdict, row.expected.answer}}));
        ASSERT_EQ((*outcome)->toolCalls.size(), 1u);
        EXPECT_EQ((*outcome)->toolCalls[0].tool, "listChildren");
        EXPECT_EQ((*outcome)->toolCalls[0].arguments, "path: " + scanned.path("short"));
    }
    EXPECT_EQ(ScriptedAdvisorModel::protectedAnswer().answer, "The system protects this item, so leave it in place.");
    const ScriptedAdvisorModel::State s = state();
    EXPECT_EQ(s.requests.size(), rows.size());
    EXPECT_EQ(s.sessions, std::set<QUuid>{chat});
}

TEST_F(Scripted, AFixedAnswerAnErrorOnceAndAChangedAvailability)
{
    // A fixed answer is returned as it is, notes and all, still after one call.
    AdvisorAnswer fixed = testing::sampleAnswer();
    fixed.validatorNotes = {"kept as set"};
    EXPECT_TRUE(settled(model.setFixedAnswer(fixed)));
    for (int turn = 0; turn < 2; ++turn) {
        const auto [outcome, partials] = respond(request("BRACKWYN LABEL: Safe"));
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->answer, fixed);
        EXPECT_EQ((*outcome)->toolCalls.size(), 1u);
    }
    EXPECT_TRUE(settled(model.setFixedAnswer(std::nullopt)));

    // An injected error is thrown once, by whichever comes first.
    EXPECT_TRUE(settled(model.setNextError(AgentModelError::guardrail())));
    EXPECT_EQ(settle(model.smallTalk(request("hi"))), Chat(std::unexpected(AgentModelError::guardrail())));
    EXPECT_EQ(settle(model.smallTalk(request("hi again"))), Chat(std::string(ScriptedAdvisorModel::greeting)));
    const auto [normal, unused] = respond(request("BRACKWYN LABEL: Safe"));
    ASSERT_TRUE(normal && *normal);
    EXPECT_EQ((*normal)->answer, ScriptedAdvisorModel::safeAnswer());
    EXPECT_TRUE(settled(model.setNextError(AgentModelError::contextTooLong())));
    EXPECT_EQ(respond(request("x")).first, Outcome(std::unexpected(AgentModelError::contextTooLong())));

    // Unavailable: the request is recorded, the chat is not answered, small
    // talk still greets.
    EXPECT_TRUE(settled(model.endSession(chat)));
    EXPECT_TRUE(settled(model.setAvailability(AgentAvailability::modelDownloading())));
    EXPECT_EQ(respond(request("x")).first,
              Outcome(std::unexpected(AgentModelError::unavailable(AgentAvailability::modelDownloading().message()))));
    EXPECT_EQ(settle(model.smallTalk(request("hello"))), Chat(std::string(ScriptedAdvisorModel::greeting)));
    EXPECT_EQ(settle(model.availability()), AgentAvailability::modelDownloading());

    const ScriptedAdvisorModel::State s = state();
    EXPECT_EQ(s.requests.size(), 5u) << "failed turns are recorded too";
    EXPECT_EQ(s.chatRequests.size(), 3u);
    EXPECT_EQ(s.chatRequests[0].prompt, "hi");
    EXPECT_TRUE(s.sessions.empty());
}

TEST_F(Scripted, ItsToolCallKeepsTheBudgetRulesAndSeesHooksMadeMeanwhile)
{
    const std::string folder = scanned.path("long");
    const std::string full = *settle(scanned.source->listChildren(folder, 8));
    ASSERT_GT(platform::Graphemes::count(full), 800u);

    // The hook is queued behind the turn, which then waits for the data
    // source (it reads the map on this thread): it applies to that turn.
    auto pending = model.respond(request("BRACKWYN LABEL: Safe", folder), nullptr);
    auto hook = model.setFixedAnswer(ScriptedAdvisorModel::reviewAnswer());
    const auto outcome = settle(pending);
    EXPECT_TRUE(settled(hook));
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->answer, ScriptedAdvisorModel::reviewAnswer());
    ASSERT_EQ((*outcome)->toolCalls.size(), 1u);
    EXPECT_EQ((*outcome)->toolCalls[0].output, std::string(platform::Graphemes::prefix(full, 800)) + "\u2026");

    // prepareSession changes nothing; ending an unknown chat does nothing.
    EXPECT_TRUE(settled(model.prepareSession(QUuid::createUuid(), folder)));
    EXPECT_TRUE(settled(model.endSession(QUuid::createUuid())));
    EXPECT_EQ(state().sessions, std::set<QUuid>{chat});
}

TEST(LocalModelSettings, NoAddressMeansNoModel)
{
    const auto settingsOf = [](SettingsMap environment) {
        return LocalModelSettings::make(SettingsSources{std::move(environment), nullptr, {}});
    };
    EXPECT_EQ(settingsOf({}), (LocalModelSettings{"", ""}));
    EXPECT_FALSE(settingsOf({}).platform()->hasModel());
    EXPECT_FALSE(settingsOf({{"BRACKWYN_LOCAL_MODEL_URL", " \t"}}).platform()->hasModel());

    const LocalModelSettings set = settingsOf(
        {{"BRACKWYN_LOCAL_MODEL_URL", " http://127.0.0.1:11434 "}, {"BRACKWYN_LOCAL_MODEL", "\tllama3.2\t"}});
    EXPECT_EQ(set, (LocalModelSettings{"http://127.0.0.1:11434", "llama3.2"}));
    EXPECT_TRUE(set.platform()->hasModel());

    // A remote address is configured, and refused without a connection.
    const auto remote = settingsOf({{"BRACKWYN_LOCAL_MODEL_URL", "http://192.0.2.9:8080"}}).platform();
    const platform::ModelAvailability a = *settle(remote->availability());
    EXPECT_FALSE(a.isAvailable);
    EXPECT_EQ(a.reason, platform::ModelAvailability::Reason::other);
    EXPECT_EQ(a.otherReason, "the model server that BRACKWYN_LOCAL_MODEL_URL names must run on this computer");
}

// Every notice of an address that gives no answers names the setting that
// holds it, refused or unreachable alike, as the panel words it.
TEST(LocalModelSettings, EveryNoticeOfASetAddressNamesItsSetting)
{
    // A loopback port nothing listens on: taken, then let go.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Row {
        std::string url;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"http://192.0.2.9:8080",
         "Answers aren't available right now (the model server that BRACKWYN_LOCAL_MODEL_URL names must run on this "
         "computer)."},
        {"http://example.org:11434",
         "Answers aren't available right now (the model server that BRACKWYN_LOCAL_MODEL_URL names must run on this "
         "computer)."},
        {"ftp://127.0.0.1/", "Answers aren't available right now (BRACKWYN_LOCAL_MODEL_URL is not an http:// address)."},
        {"http://ann:secret@127.0.0.1:11434",
         "Answers aren't available right now (BRACKWYN_LOCAL_MODEL_URL must not hold a user name or password)."},
        {closedPort, AgentAvailability::appleIntelligenceOff().message()},
    };
    for (const Row& row : rows) {
        const auto platform = LocalModelSettings::make(SettingsSources{{{"BRACKWYN_LOCAL_MODEL_URL", row.url}}, nullptr, {}})
                                  .platform();
        const std::optional<platform::ModelAvailability> a = settle(platform->availability());
        ASSERT_TRUE(a) << row.url;
        const std::string message = FoundationAdvisorModel::agentAvailability(*a).message();
        EXPECT_EQ(message, row.message) << row.url;
        EXPECT_NE(message.find("BRACKWYN_LOCAL_MODEL_URL"), std::string::npos) << row.url;
    }
}

}  // namespace
}  // namespace brackwyn
