/*
 * Gives callers the same futures and outcomes as a working model, already finished, with refusals
 * built from the stored reason.
 */
#include "assistant/model/UnavailableAdvisorModel.h"

namespace brackwyn {

QFuture<AgentAvailability> UnavailableAdvisorModel::availability() { return QtFuture::makeReadyFuture(reason_); }

QFuture<void> UnavailableAdvisorModel::endSession(const QUuid&) { return QtFuture::makeReadyFuture(); }

QFuture<void> UnavailableAdvisorModel::prepareSession(const QUuid&, const std::string&)
{
    return QtFuture::makeReadyFuture();
}

// The partial handler is never called, so the error is all a caller gets.
QFuture<AdvisorModel::TurnOutcome<TurnResult>> UnavailableAdvisorModel::respond(const TurnRequest&,
                                                                                PartialAnswerHandler)
{
    return QtFuture::makeReadyFuture(
        TurnOutcome<TurnResult>(std::unexpected(AgentModelError::unavailable(reason_.message()))));
}

QFuture<AdvisorModel::TurnOutcome<std::string>> UnavailableAdvisorModel::smallTalk(const TurnRequest&)
{
    // The failure is a value inside a normally finished future, not an exception, so callers must
    // check the outcome before reading its text.
    return QtFuture::makeReadyFuture(
        TurnOutcome<std::string>(std::unexpected(AgentModelError::unavailable(reason_.message()))));
}

}  // namespace brackwyn
