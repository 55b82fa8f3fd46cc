#pragma once

// The answering model over the on-device language model (ModelPlatform).
// It decides whether answers are possible at all, keeps a small pool of
// prepared sessions (one per chat at most, each with the instruction text
// and the five tools), streams the answer of a question while it grows,
// stops a reply that runs too long or repeats itself, salvages what it can
// when the model fails half-way, and turns every platform failure into one
// of the system's model errors.
//
// Everything runs on the model's own serial executor (EventLoopThread):
// snapshots, tool results and errors arrive there as posted events, so
// other operations (a prepare, an end, another chat's turn) run in between.
// A session in the pool has never answered: a turn takes its chat's entry
// out before it waits for the model, and a session never returns to the
// pool, so the conversation so far reaches the model only through the
// prompt.
//
// Cancelling a turn's future stops its generation; a generation the
// platform cancels cancels the turn. Log lines carry counts and error
// descriptions, never the prompt or the answer.

#include "assistant/facts/AgentDataSource.h"
#include "assistant/model/AdvisorModel.h"
#include "assistant/model/AgentInstructions.h"
#include "config/AgentConfig.h"
#include "platform/Clock.h"
#include "platform/EventLoopThread.h"
#include "platform/ModelPlatform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn {

class FoundationAdvisorModel final : public AdvisorModel {
public:
    // Response tokens of an answering turn.
    static constexpr std::int64_t maximumResponseTokens = 650;
    // A salvaged answer has at least this many characters.
    static constexpr qsizetype shortestSalvage = 30;
    static constexpr double smallTalkTemperature = 0.8;
    static constexpr std::string_view defaultSmallTalkInstructions = "Reply warmly in one or two short sentences.";

    // Where the two instruction texts come from: the shipped files unless a
    // test names a folder of its own.
    struct Resources {
        std::function<std::optional<AgentInstructions::Text>()> instructions;
        std::function<std::optional<AgentInstructions::Text>()> smalltalk;
        static Resources shipped();
        static Resources inFolder(std::string folder);
    };

    // `source` must outlive the model. An instruction text given here is
    // used as it is, and the answering resource is then never read.
    FoundationAdvisorModel(AgentConfig config, AgentDataSource& source, std::shared_ptr<platform::ModelPlatform> platform,
                           std::optional<std::string> instructions = std::nullopt,
                           Resources resources = Resources::shipped(),
                           const platform::Clock& clock = platform::Clock::system());
    ~FoundationAdvisorModel() override;

    QFuture<AgentAvailability> availability() override;
    QFuture<void> endSession(const QUuid& chatID) override;
    QFuture<void> prepareSession(const QUuid& chatID, const std::string& scope) override;
    QFuture<TurnOutcome<TurnResult>> respond(const TurnRequest& request, PartialAnswerHandler onPartial) override;
    QFuture<TurnOutcome<std::string>> smallTalk(const TurnRequest& request) override;

    // The chats with a prepared session, oldest entry first.
    QFuture<std::vector<QUuid>> preparedChats();

    // The answer saved from a partial reply: its verdict and its text with
    // repeats trimmed, when the text has at least 30 characters and a
    // sentence end; low confidence, nothing else.
    static std::optional<AdvisorAnswer> trimAnswer(std::optional<AdvisorAnswer::Verdict> verdict,
                                                   const std::optional<std::string>& text);

    // The platform's availability as the panel words it.
    static AgentAvailability agentAvailability(const platform::ModelAvailability& availability);
    // A generation error as a turn's error (small talk maps a decoding
    // failure to `failed`).
    static AgentModelError turnError(const platform::GenerationError& error, bool smallTalk);
    // Why an answer that failed part way is short: what the server sent
    // could not be read, Brackwyn cut it for its size, or else it stopped.
    static TurnResult::Shortening shortening(const platform::GenerationError& error);

private:
    struct Entry {
        std::shared_ptr<platform::ModelSession> session;
        ToolCallLog log;
        std::string scope;
        Date created;
    };
    struct Turn;

    // --- on the executor ---
    void checkAvailability(std::function<void(std::optional<AgentAvailability>)> done);
    const std::optional<std::string>& cachedInstructions();
    std::pair<std::shared_ptr<platform::ModelSession>, ToolCallLog> makeTools(const std::string& scope);
    std::pair<std::shared_ptr<platform::ModelSession>, ToolCallLog> takeSession(const TurnRequest& request);
    void startTurn(const std::shared_ptr<Turn>& turn);
    void onStreamEvent(const std::shared_ptr<Turn>& turn, const platform::ResponseStream::Event& event);
    void endTurn(const std::shared_ptr<Turn>& turn, std::optional<TurnOutcome<TurnResult>> outcome);
    void returnSalvage(const std::shared_ptr<Turn>& turn, std::optional<AdvisorAnswer::Verdict> verdict,
                       const std::optional<std::string>& text, TurnResult::Shortening why, AgentModelError otherwise);

    AgentConfig config_;
    AgentDataSource& source_;
    std::shared_ptr<platform::ModelPlatform> platform_;
    std::optional<std::string> instructions_;
    Resources resources_;
    const platform::Clock& clock_;
    // In the order entries were made, so that among equal dates the first
    // met is the oldest.
    std::vector<std::pair<QUuid, Entry>> spares_;
    std::set<std::shared_ptr<Turn>> turns_;
    // Last, so that it ends first: no task runs while the rest goes.
    platform::EventLoopThread thread_{"brackwyn-advisor"};
};

}  // namespace brackwyn
