#include "assistant/coordinator/AgentState.h"

#include "platform/Observable.h"

#include <QThread>

#include <algorithm>

namespace brackwyn {

std::shared_ptr<AgentState> AgentState::make(QUuid id, AgentSubject subject, bool isPersisted,
                                             std::optional<AgentGoal> goal, std::vector<ChatMessage> messages,
                                             std::string summary)
{
    // The last holder may be a continuation released on a worker thread; a
    // QObject must go on the thread it lives on.
    return std::shared_ptr<AgentState>(
        new AgentState(id, std::move(subject), isPersisted, goal, std::move(messages), std::move(summary)),
        [](AgentState* state) {
            if (QThread::currentThread() == state->thread())
                delete state;
            else
                state->deleteLater();
        });
}

AgentState::AgentState(QUuid id, AgentSubject subject, bool isPersisted, std::optional<AgentGoal> goal,
                       std::vector<ChatMessage> messages, std::string summary)
    : id_(id),
      subject_(std::move(subject)),
      isPersisted_(isPersisted),
      goal_(goal),
      messages_(std::move(messages)),
      summary_(std::move(summary))
{
}

AgentState::~AgentState() = default;

#define BRACKWYN_SETTER(Name, field, signal)                                  \
    void AgentState::Name(decltype(field) value)                              \
    {                                                                         \
        if (platform::assignIfChanged(field, std::move(value))) emit signal(); \
    }

BRACKWYN_SETTER(setSubject, subject_, subjectChanged)
BRACKWYN_SETTER(setIsPersisted, isPersisted_, isPersistedChanged)
BRACKWYN_SETTER(setGoal, goal_, goalChanged)
BRACKWYN_SETTER(setFacts, facts_, factsChanged)
BRACKWYN_SETTER(setChanges, changes_, changesChanged)
BRACKWYN_SETTER(setMessages, messages_, messagesChanged)
BRACKWYN_SETTER(setSummary, summary_, summaryChanged)
BRACKWYN_SETTER(setRecentToolResults, recentToolResults_, recentToolResultsChanged)
BRACKWYN_SETTER(setRecommendations, recommendations_, recommendationsChanged)
BRACKWYN_SETTER(setPendingAction, pendingAction_, pendingActionChanged)
BRACKWYN_SETTER(setPhase, phase_, phaseChanged)
BRACKWYN_SETTER(setPartial, partial_, partialChanged)
BRACKWYN_SETTER(setNotice, notice_, noticeChanged)
BRACKWYN_SETTER(setChangesSent, changesSent_, changesSentChanged)

#undef BRACKWYN_SETTER

void AgentState::appendMessage(ChatMessage message)
{
    messages_.push_back(std::move(message));
    emit messagesChanged();
}

std::optional<std::size_t> AgentState::lastBreak() const
{
    for (std::size_t i = messages_.size(); i-- > 0;)
        if (messages_[i].isNewConversationNote()) return i;
    return std::nullopt;
}

std::vector<ChatMessage> AgentState::currentMessages() const
{
    const auto split = lastBreak();
    if (!split) return messages_;
    return {messages_.begin() + static_cast<std::ptrdiff_t>(*split + 1), messages_.end()};
}

std::vector<ChatMessage> AgentState::earlierMessages() const
{
    const auto split = lastBreak();
    if (!split) return {};
    return {messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(*split + 1)};
}

std::int64_t AgentState::nextExchange() const
{
    if (messages_.empty()) return 1;
    const auto highest = std::max_element(messages_.begin(), messages_.end(), [](const auto& a, const auto& b) {
        return a.exchange < b.exchange;
    });
    return highest->exchange + 1;
}

std::optional<AdvisorAnswer::Verdict> AgentState::currentVerdict() const
{
    const std::vector<ChatMessage> current = currentMessages();
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
        if (!it->answer) continue;
        const AdvisorAnswer& answer = *it->answer;
        if (answer.isActionReply.value_or(false)) continue;
        if (answer.candidates) continue;
        if (it->facts && it->facts->path != subject_.path) continue;
        return answer.verdict;
    }
    return std::nullopt;
}

}  // namespace brackwyn

#include "moc_AgentState.cpp"
