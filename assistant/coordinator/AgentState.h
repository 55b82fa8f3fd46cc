#pragma once

// One conversation with the assistant about one item, as the panel shows
// it: the item, the whole chat as stored (earlier conversations and their
// breaks included), the latest facts and changes of the item, the goal the
// person pursues, and the visible progress of the running turn.
//
// The chat history keeps what a state is rebuilt from (its id, subject,
// goal, messages and the summary the store compacts into); everything else
// lives in memory only and starts empty whenever a state is built.
//
// A state lives on the main thread and is only read and written there. The
// coordinator hands it around as a shared pointer, so that a late result
// still reaches the state it was started for; make() gives one whose last
// release, wherever it happens, deletes the object on its own thread.
//
// Every setter notifies only when the value really changes.

#include "assistant/facts/AgentSubject.h"
#include "assistant/facts/ItemFacts.h"
#include "assistant/logic/AgentGoal.h"
#include "assistant/logic/ChangeSummary.h"
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ChatRecords.h"
#include "assistant/model/ToolCallLog.h"
#include "model/Date.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

// The phase of the visible turn; only `idle` accepts a new message.
enum class AgentPhase { idle, preparing, thinking, answering };

// A verdict the assistant gave about the item, with the scan its facts
// came from.
struct Recommendation {
    AdvisorAnswer::Verdict verdict = AdvisorAnswer::Verdict::notSure;
    Date date;
    std::optional<ScanReference> scan;
    friend bool operator==(const Recommendation&, const Recommendation&) = default;
};

class AgentState final : public QObject {
    Q_OBJECT
public:
    // A state whose last release deletes it on its own thread.
    static std::shared_ptr<AgentState> make(QUuid id, AgentSubject subject, bool isPersisted,
                                            std::optional<AgentGoal> goal, std::vector<ChatMessage> messages,
                                            std::string summary);

    AgentState(QUuid id, AgentSubject subject, bool isPersisted, std::optional<AgentGoal> goal,
               std::vector<ChatMessage> messages, std::string summary);
    ~AgentState() override;

    // The chat's identifier, also in the chat store.
    const QUuid& id() const { return id_; }
    const AgentSubject& subject() const { return subject_; }
    bool isPersisted() const { return isPersisted_; }
    const std::optional<AgentGoal>& goal() const { return goal_; }
    const std::optional<ItemFacts>& facts() const { return facts_; }
    const std::optional<ChangeSummary>& changes() const { return changes_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    const std::string& summary() const { return summary_; }
    const std::vector<ToolCallRecord>& recentToolResults() const { return recentToolResults_; }
    const std::vector<Recommendation>& recommendations() const { return recommendations_; }
    const std::optional<AdvisorAnswer::Action>& pendingAction() const { return pendingAction_; }
    AgentPhase phase() const { return phase_; }
    const std::optional<PartialAnswer>& partial() const { return partial_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool changesSent() const { return changesSent_; }

    void setSubject(AgentSubject subject);
    void setIsPersisted(bool isPersisted);
    void setGoal(std::optional<AgentGoal> goal);
    void setFacts(std::optional<ItemFacts> facts);
    void setChanges(std::optional<ChangeSummary> changes);
    void setMessages(std::vector<ChatMessage> messages);
    void appendMessage(ChatMessage message);
    void setSummary(std::string summary);
    void setRecentToolResults(std::vector<ToolCallRecord> results);
    void setRecommendations(std::vector<Recommendation> recommendations);
    void setPendingAction(std::optional<AdvisorAnswer::Action> action);
    void setPhase(AgentPhase phase);
    void setPartial(std::optional<PartialAnswer> partial);
    void setNotice(std::optional<std::string> notice);
    void setChangesSent(bool sent);

    // The messages after the last conversation break (all of them without
    // one); the break itself belongs to the earlier part.
    std::vector<ChatMessage> currentMessages() const;
    // Up to and including the last break; empty without one.
    std::vector<ChatMessage> earlierMessages() const;
    // One more than the highest exchange of the whole chat; 1 for an empty
    // chat. Numbers keep rising across breaks.
    std::int64_t nextExchange() const;
    // The verdict the current conversation stands at: that of the newest
    // answer about this item, passing over action replies, plans (answers
    // with a candidate list, even an empty one) and answers whose facts
    // describe another path.
    std::optional<AdvisorAnswer::Verdict> currentVerdict() const;
    bool isBusy() const { return phase_ != AgentPhase::idle; }

signals:
    void subjectChanged();
    void isPersistedChanged();
    void goalChanged();
    void factsChanged();
    void changesChanged();
    void messagesChanged();
    void summaryChanged();
    void recentToolResultsChanged();
    void recommendationsChanged();
    void pendingActionChanged();
    void phaseChanged();
    void partialChanged();
    void noticeChanged();
    void changesSentChanged();

private:
    // The position of the last conversation break, if any.
    std::optional<std::size_t> lastBreak() const;

    const QUuid id_;
    AgentSubject subject_;
    bool isPersisted_ = false;
    std::optional<AgentGoal> goal_;
    std::optional<ItemFacts> facts_;
    std::optional<ChangeSummary> changes_;
    std::vector<ChatMessage> messages_;
    std::string summary_;
    std::vector<ToolCallRecord> recentToolResults_;
    std::vector<Recommendation> recommendations_;
    std::optional<AdvisorAnswer::Action> pendingAction_;
    AgentPhase phase_ = AgentPhase::idle;
    std::optional<PartialAnswer> partial_;
    std::optional<std::string> notice_;
    bool changesSent_ = false;
};

}  // namespace brackwyn
