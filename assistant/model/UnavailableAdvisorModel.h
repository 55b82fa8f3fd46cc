#pragma once

// The answering model installed when no answers can be generated (no local
// model is configured): it reports one fixed availability, prepares and
// ends nothing, and fails every request with `unavailable` carrying that
// availability's message, worded afresh on each call. Nothing waits on
// anything here, so every operation finishes at once.

#include "assistant/model/AdvisorModel.h"

namespace brackwyn {

class UnavailableAdvisorModel final : public AdvisorModel {
public:
    explicit UnavailableAdvisorModel(AgentAvailability reason) : reason_(std::move(reason)) {}

    const AgentAvailability& reason() const { return reason_; }

    QFuture<AgentAvailability> availability() override;
    QFuture<void> endSession(const QUuid& chatID) override;
    QFuture<void> prepareSession(const QUuid& chatID, const std::string& scope) override;
    QFuture<TurnOutcome<TurnResult>> respond(const TurnRequest& request, PartialAnswerHandler onPartial) override;
    QFuture<TurnOutcome<std::string>> smallTalk(const TurnRequest& request) override;

private:
    const AgentAvailability reason_;
};

}  // namespace brackwyn
