#pragma once

// The input area under the conversation: up to three suggested questions
// while the conversation is empty, the question field with its send arrow
// and the footnote that says where answers come from. Every question
// leaves through the coordinator's ask; the composer keeps only its draft
// and its focus, so a new conversation gets a new composer and no draft
// moves to another item.
//
// Return and Enter submit and are consumed even when nothing can be sent;
// Shift+Return breaks the line. The field grows from one to six lines and
// then scrolls. While a turn runs, a Stop button stands in the send
// arrow's place and ends it.

#include "assistant/coordinator/AgentCoordinator.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <memory>

class QPushButton;

namespace brackwyn {

class AdvisorChip;
class FlowRow;
class RoundedPanel;

namespace ComposerRules {

// Sending needs only an idle conversation and a draft: without a model
// the rules still answer a folder's cleanup plan and the Collector's
// commands, and the coordinator says why it cannot answer anything else.
bool canSend(AgentPhase phase, const QString& draft);
// With a model, the three questions; without one, the fixed requests the
// rules answer for this item, the Collector's as it stands for the item:
// "Take it out of the Collector" while it is staged, nothing about the
// Collector while it is staged as part of its folder.
QStringList suggestedQuestions(const AgentAvailability& availability, const AgentState& state,
                               const AdvisorStagingState& staging = AdvisorStagingState::notStaged());
QString placeholder(const AgentAvailability& availability, const AgentState& state);

}  // namespace ComposerRules

// The question field: plain text, one to six lines tall.
class AdvisorField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 6;
    explicit AdvisorField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Lines the field is tall for its text now (1 to 6).
    int shownLines() const;

signals:
    void submitRequested();
    void focusGained();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class AdvisorComposer : public QWidget {
    Q_OBJECT
public:
    AdvisorComposer(AgentCoordinator& agent, std::shared_ptr<AgentState> state, QWidget* parent = nullptr);

    AdvisorField* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    // Shown (instead of the send arrow) while a turn runs.
    QPushButton* stopButton() const { return stop_; }
    QString draft() const;
    bool canSend() const;
    // The chips shown now; empty while none are.
    std::vector<AdvisorChip*> chips() const;
    bool isFieldFocused() const { return isFocused_; }
    // Runs by Return and the send button.
    void submit();
    // Reads the item's place in the Collector again (it was staged or
    // taken out elsewhere).
    void refreshStaging() { refreshChips(); }

private:
    void refresh();
    void refreshChips();

    AgentCoordinator& agent_;
    std::shared_ptr<AgentState> state_;
    bool isFocused_ = false;
    QWidget* chipBox_;
    FlowRow* chipRow_;
    QStringList shownQuestions_;
    RoundedPanel* fieldBox_;
    AdvisorField* field_;
    QPushButton* send_;
    QPushButton* stop_;
};

}  // namespace brackwyn
