#pragma once

// A deterministic answering model that needs no language model: every
// question gets one of three canned answers, chosen by the labelled lines
// of the item's fact block in the prompt, after one real tool call through
// the data source (so tool records, the output budget and the chat history
// run as in a real turn). A driver may fix the answer of all following
// turns, inject one error and change the availability.
//
// It is reachable only by constructing it: no setting selects it (the
// configuration loader always says "system") and its hooks are C++ calls
// that no setting or message drives. Its markers count only at the start
// of a line, where the fact block writes them; a file name in a listing
// cannot start a line of the prompt, so it cannot choose the answer.
//
// Everything runs on the model's own serial executor. A turn gives the
// executor up while it waits for the data source, so a hook called
// meanwhile already applies to that turn's answer.

#include "assistant/facts/AgentDataSource.h"
#include "assistant/model/AdvisorModel.h"
#include "platform/Clock.h"
#include "platform/EventLoopThread.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class ScriptedAdvisorModel final : public AdvisorModel {
public:
    static constexpr std::string_view greeting =
        "Hi there! I'm Divo Zoruziv, part detective, part tidy-up buddy. Ask me whether this is safe to delete.";

    // Everything the model keeps, as read at one moment.
    struct State {
        AgentAvailability availabilityValue;
        std::vector<TurnRequest> requests;  // every respond, failed ones too
        std::set<QUuid> sessions;           // chats answered since their last endSession
        std::optional<AdvisorAnswer> fixedAnswer;
        std::optional<AgentModelError> nextError;
        std::vector<TurnRequest> chatRequests;  // every smallTalk
    };

    // `source` must outlive the model.
    ScriptedAdvisorModel(AgentDataSource& source, AgentAvailability availability,
                         const platform::Clock& clock = platform::Clock::system());
    ~ScriptedAdvisorModel() override;

    QFuture<AgentAvailability> availability() override;
    QFuture<void> endSession(const QUuid& chatID) override;
    QFuture<void> prepareSession(const QUuid& chatID, const std::string& scope) override;
    QFuture<TurnOutcome<TurnResult>> respond(const TurnRequest& request, PartialAnswerHandler onPartial) override;
    QFuture<TurnOutcome<std::string>> smallTalk(const TurnRequest& request) override;

    // --- the driver's hooks, each run on the executor ---
    QFuture<void> setFixedAnswer(std::optional<AdvisorAnswer> answer);
    QFuture<void> setNextError(std::optional<AgentModelError> error);
    QFuture<void> setAvailability(AgentAvailability availability);
    QFuture<State> state();

    static AdvisorAnswer safeAnswer();
    static AdvisorAnswer protectedAnswer();
    // For an item Brackwyn's own rule keeps (not the system's).
    static AdvisorAnswer keptByBrackwynAnswer();
    static AdvisorAnswer reviewAnswer();
    // The canned answer a prompt's fact block chooses.
    static AdvisorAnswer cannedAnswer(std::string_view prompt);

private:
    AgentDataSource& source_;
    const platform::Clock& clock_;
    State state_;
    // Last, so that it ends first.
    platform::EventLoopThread thread_{"brackwyn-scripted"};
};

}  // namespace brackwyn
