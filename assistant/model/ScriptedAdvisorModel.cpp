/*
 * Answers each turn with canned text while still making a real listChildren call, so that tool
 * records come about as in a working turn. State_ is shared by turns, hooks and queries, and once
 * the model is built it is read and written only in work run on thread_'s executor. A turn is
 * recorded, passes the error and availability checks, waits for its tool call, and only then picks
 * its answer. That answer is the fixed one if set, otherwise the one cannedAnswer reads from the
 * prompt.
 */
#include "assistant/model/ScriptedAdvisorModel.h"

#include "assistant/model/AssistantTools.h"

namespace brackwyn {

using Verdict = AdvisorAnswer::Verdict;
using Recoverability = AdvisorAnswer::Recoverability;
using Action = AdvisorAnswer::Action;
using Confidence = AdvisorAnswer::Confidence;

namespace {

// Whether `marker` begins one of the prompt's lines.
bool startsALine(std::string_view prompt, std::string_view marker)
{
    // A hit in the middle of a line is skipped and the search goes on one character later. In "x
    // PROTECTED: yes\nPROTECTED: yes" the first hit follows a blank and is passed over, the second
    // follows the line break and counts. Testing at == 0 first also keeps prompt[at - 1] inside
    // the text.
    for (std::size_t at = prompt.find(marker); at != std::string_view::npos; at = prompt.find(marker, at + 1))
        if (at == 0 || prompt[at - 1] == '\n') return true;
    return false;
}

// Leaves followUp unset; an answer that asks something back adds it afterwards, as reviewAnswer
// does.
AdvisorAnswer canned(Verdict verdict, std::string answer, std::vector<std::string> reasons, std::string ifRemoved,
                     Recoverability recoverability, std::vector<Action> actions, Confidence confidence)
{
    AdvisorAnswer a;
    a.verdict = verdict;
    a.answer = std::move(answer);
    a.reasons = std::move(reasons);
    a.ifRemoved = std::move(ifRemoved);
    a.recoverability = recoverability;
    a.actions = std::move(actions);
    a.confidence = confidence;
    return a;
}

}  // namespace

AdvisorAnswer ScriptedAdvisorModel::safeAnswer()
{
    return canned(Verdict::safeToRemove, "This is rebuilt automatically, so removing it only costs a rebuild later.",
                  {"Brackwyn marks it Safe"}, "Its owner recreates it when needed.",
                  Recoverability::rebuiltAutomatically, {Action::addToCollector, Action::revealInFinder},
                  Confidence::high);
}

AdvisorAnswer ScriptedAdvisorModel::protectedAnswer()
{
    return canned(Verdict::protected_, "The system protects this item, so leave it in place.",
                  {"System protection is on"}, "The system or apps could stop working.",
                  Recoverability::irreplaceable, {Action::revealInFinder}, Confidence::high);
}

// Carries the same verdict as protectedAnswer, so only the wording tells the person that
// Brackwyn's rule, not the system's, holds the item.
AdvisorAnswer ScriptedAdvisorModel::keptByBrackwynAnswer()
{
    return canned(Verdict::protected_, "Brackwyn's own safety rules keep this item in place, so leave it as it is.",
                  {"A Brackwyn safety rule, not the system, keeps it"},
                  "Brackwyn never offers it for removal; what is inside can be reviewed on its own.",
                  Recoverability::irreplaceable, {Action::revealInFinder}, Confidence::high);
}

AdvisorAnswer ScriptedAdvisorModel::reviewAnswer()
{
    AdvisorAnswer a = canned(Verdict::reviewFirst, "This may hold your own files, so check it before removing anything.",
                             {"No rule confirms it is rebuilt automatically"},
                             "Anything personal inside would go to the Trash.", Recoverability::inTrashOnly,
                             {Action::showLargestInside, Action::revealInFinder}, Confidence::medium);
    a.followUp = AdvisorAnswer::FollowUp{"Do you still need what's inside?", {"Yes, keep it", "No, it's old", "Not sure"}};
    return a;
}

AdvisorAnswer ScriptedAdvisorModel::cannedAnswer(std::string_view prompt)
{
    // Markers match as prefixes of a line, so the order of these tests decides. A prompt with both
    // a Safe label and a PROTECTED line gets the safe answer.
    if (startsALine(prompt, "BRACKWYN LABEL: Safe")) return safeAnswer();
    // Must come before the next test: this line also begins with "PROTECTED: yes", so the general
    // marker would claim it and blame the system for Brackwyn's own rule.
    if (startsALine(prompt, "PROTECTED: yes, by Brackwyn's own safety rules")) return keptByBrackwynAnswer();
    if (startsALine(prompt, "BRACKWYN LABEL: Protected") || startsALine(prompt, "PROTECTED: yes"))
        return protectedAnswer();
    // A prompt without a known marker, an empty one included, ends here, so a missing fact block
    // never yields the safe answer.
    return reviewAnswer();
}

ScriptedAdvisorModel::ScriptedAdvisorModel(AgentDataSource& source, AgentAvailability availability,
                                           const platform::Clock& clock)
    : source_(source), clock_(clock)
{
    state_.availabilityValue = std::move(availability);
}

ScriptedAdvisorModel::~ScriptedAdvisorModel() = default;

QFuture<AgentAvailability> ScriptedAdvisorModel::availability()
{
    return thread_.executor().run([this] { return state_.availabilityValue; });
}

QFuture<void> ScriptedAdvisorModel::endSession(const QUuid& chatID)
{
    // Erasing a chat that was never answered changes nothing. The requests already recorded for
    // the chat stay.
    return thread_.executor().run([this, chatID] { state_.sessions.erase(chatID); });
}

QFuture<void> ScriptedAdvisorModel::prepareSession(const QUuid&, const std::string&)
{
    // Nothing is prepared and the chat is not entered in sessions; only an answered turn does
    // that.
    return thread_.executor().run([] {});
}

QFuture<AdvisorModel::TurnOutcome<TurnResult>> ScriptedAdvisorModel::respond(const TurnRequest& request,
                                                                             PartialAnswerHandler onPartial)
{
    using Outcome = TurnOutcome<TurnResult>;
    // The request and the handler are captured by value, because the work may run after the
    // caller's references have ended.
    return thread_.executor().start<Outcome>([this, request, onPartial](auto promise) {
        // Recorded before the checks, so a turn that fails below still shows in state().
        state_.requests.push_back(request);
        // The exchange empties nextError, so the error hits a single turn. It also goes ahead of
        // the availability check: with both set, the first turn reports the injected error and the
        // next one the unavailability.
        if (state_.nextError) {
            promise->addResult(Outcome(std::unexpected(*std::exchange(state_.nextError, std::nullopt))));
            return promise->finish();
        }
        if (state_.availabilityValue != AgentAvailability::available()) {
            promise->addResult(Outcome(std::unexpected(AgentModelError::unavailable(state_.availabilityValue.message()))));
            return promise->finish();
        }
        // The chat counts as soon as the checks pass, even if the tool call then brings no output.
        state_.sessions.insert(request.chatID);

        // One real call, by the rules every model tool call follows.
        ToolCallLog log(clock_);
        QFuture<std::string> call = log.run(std::string(AgentToolNames::listChildren), "path: " + request.scope,
                                            modelToolOutputLimit, [&source = source_, scope = request.scope] {
                                                return source.listChildren(scope, 8);
                                            });
        // The captured log is a copy that shares its records with the local one, so they outlive
        // this function and can be drained below.
        thread_.executor().whenFinished(call, [this, promise, log, request, onPartial](std::optional<std::string> output) mutable {
            // Without output there is nothing to answer from: the turn ends as a cancelled future,
            // not as an error outcome, and the caller must be ready for a future without a result.
            if (!output) {
                promise->future().cancel();
                return promise->finish();
            }
            // Read after the call: a hook that ran meanwhile counts.
            AdvisorAnswer answer = state_.fixedAnswer ? *state_.fixedAnswer : cannedAnswer(request.prompt);
            // The handler runs before the result is added, so the partial text comes ahead of the
            // final answer. It must also stay above the next line, which moves the answer away.
            if (onPartial) onPartial(PartialAnswer{answer.verdict, answer.answer});
            promise->addResult(Outcome(TurnResult{std::move(answer), log.drain(), false}));
            promise->finish();
        });
    });
}

QFuture<AdvisorModel::TurnOutcome<std::string>> ScriptedAdvisorModel::smallTalk(const TurnRequest& request)
{
    // Small talk takes the same one-time error as respond, so whichever turn runs first uses it
    // up. It does not look at the availability, makes no tool call and opens no session.
    return thread_.executor().run([this, request]() -> TurnOutcome<std::string> {
        state_.chatRequests.push_back(request);
        if (state_.nextError) return std::unexpected(*std::exchange(state_.nextError, std::nullopt));
        return std::string(greeting);
    });
}

QFuture<void> ScriptedAdvisorModel::setFixedAnswer(std::optional<AdvisorAnswer> answer)
{
    // An empty value returns later turns to the canned answers.
    return thread_.executor().run([this, answer] { state_.fixedAnswer = answer; });
}

QFuture<void> ScriptedAdvisorModel::setNextError(std::optional<AgentModelError> error)
{
    // Replaces an error not yet used; an empty value withdraws it.
    return thread_.executor().run([this, error] { state_.nextError = error; });
}

QFuture<void> ScriptedAdvisorModel::setAvailability(AgentAvailability availability)
{
    // A turn reads the availability once, at its start, so one already waiting for its tool call
    // is not stopped by a change here.
    return thread_.executor().run([this, availability] { state_.availabilityValue = availability; });
}

QFuture<ScriptedAdvisorModel::State> ScriptedAdvisorModel::state()
{
    // Returns a copy made on the executor, so the caller can read it while later turns change the
    // model.
    return thread_.executor().run([this] { return state_; });
}

}  // namespace brackwyn
