#pragma once

// One finished answer of the assistant in the conversation, and the answer
// while it streams in. The reply card shows the verdict (or "Collector"
// for a Collector action, "Cleanup plan" for a plan), the answer text, the
// plan's rows, reasons, what removal means, recoverability and confidence,
// the follow-up with its choices, the action buttons, the rule notes, the
// tools the assistant used and where the answer came from. It keeps no
// model state and reports every press through its three callbacks.
//
// A new answer for the same message updates the card in place: labels are
// set again, and a list section is rebuilt only when its keys (candidate
// paths, texts, actions, tool call ids) changed, so the tools' disclosure
// and a row's hover survive.

#include "assistant/logic/CollectorCommand.h"
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ToolCallLog.h"
#include "model/Date.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brackwyn {

class AdvisorFollowUpView;
class FlowRow;
class LabelBadge;
class VerdictBadge;

namespace ReplyLooks {

struct ActionLook {
    std::string_view title;
    std::string_view symbol;
};
// The button's title and symbol for each action.
ActionLook action(AdvisorAnswer::Action action);
// "advisor.action." and the action's raw value.
QString actionIdentifier(AdvisorAnswer::Action action);
// Nothing for `unknown`.
std::optional<QString> recoverability(AdvisorAnswer::Recoverability recoverability);
QString confidence(AdvisorAnswer::Confidence confidence);
// A plan row's short phrase: "Comes back", "Protected", "Check first".
QString shortSafetyPhrase(SafetyLabel label);

enum class Header { collector, cleanupPlan, verdict };
Header header(const AdvisorAnswer& answer);
QString provenance(const AdvisorAnswer& answer);
// Whether the recoverability and confidence line shows.
bool showsConfidence(const AdvisorAnswer& answer);
// "What Brackwyn looked at (3)".
QString toolsTitle(std::size_t count);
// The streaming text: "…" while empty, else with repeats trimmed.
QString partialText(const PartialAnswer& partial);
// A tool's output as the card shows it: the dash of a list line is held to
// the words after it (by a word joiner and a no-break space), so wrapping
// in a narrow panel never leaves a dash alone on its line.
QString toolOutput(std::string_view output);
// The follow-up's choices as the Collector stands for the reply's item now
// (it may have been staged or taken out since the reply came): "Take it
// out of the Collector" in place of "Add it to the Collector" while it is
// staged, the other way round while it is not, and neither while it is
// staged as part of its folder. No follow-up when no choice is left.
std::optional<AdvisorAnswer::FollowUp> followUp(std::optional<AdvisorAnswer::FollowUp> followUp,
                                                const AdvisorStagingState& staging);

}  // namespace ReplyLooks

// One row of a cleanup plan: kind symbol, name and category, size, label
// badge and a chevron; tinted while hovered when enabled.
class CandidateRow : public QAbstractButton {
    Q_OBJECT
public:
    CandidateRow(CleanupCandidate candidate, bool isEnabled, std::function<void()> action, QWidget* parent = nullptr);

    const CleanupCandidate& candidate() const { return candidate_; }
    // Whether pressing the row asks about its item (the model answers such
    // questions): enabled, with its chevron and help, or neither.
    void setAskable(bool askable);
    bool isHovered() const { return isHovered_; }
    // Whether the accent tint shows.
    bool isTinted() const { return isHovered_ && isEnabled(); }
    QString nameText() const;
    QString sizeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class NameLabel;

    CleanupCandidate candidate_;
    NameLabel* name_;
    QLabel* chevron_;
    bool isHovered_ = false;
};

class AdvisorReplyCard : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString&)> onChoice;
        std::function<void(AdvisorAnswer::Action)> onAction;
        std::function<void(const CleanupCandidate&)> onCandidate;
    };

    AdvisorReplyCard(AdvisorAnswer answer, std::vector<ToolCallRecord> toolCalls, Date date, bool isLatest,
                     Callbacks callbacks, QWidget* parent = nullptr);

    void setAnswer(AdvisorAnswer answer, std::vector<ToolCallRecord> toolCalls, Date date);
    void setIsLatest(bool isLatest) { isLatest_ = isLatest; }
    // Whether the plan's rows ask about their item when pressed; without a
    // model nothing would answer them.
    void setCandidatesAskable(bool askable);
    // Where the answer's item stands in the Collector now. An answer given
    // before it was staged (or after it was removed) keeps its buttons,
    // but one that would repeat what is already done is disabled and says
    // why: "Add to Collector" on a staged item, "Remove from Collector" on
    // one that is not staged.
    void setStagingState(const AdvisorStagingState& state);
    bool isLatest() const { return isLatest_; }
    const AdvisorAnswer& answer() const { return answer_; }

    // What the card shows now, for tests and the window's tools.
    QString headerText() const;
    QString dateText() const;
    QString answerText() const;
    std::vector<CandidateRow*> candidateRows() const;
    QStringList reasonTexts() const;
    // Empty while hidden.
    QString consequenceText() const;
    QString confidenceText() const;
    AdvisorFollowUpView* followUpView() const;
    std::vector<QAbstractButton*> actionButtons() const;
    QStringList noteTexts() const;
    // Null without tool calls.
    QToolButton* toolsToggle() const;
    bool toolsExpanded() const;
    QStringList toolTexts() const;
    QString provenanceText() const;
    // The plan box, shown only with candidates.
    QWidget* planBox() const { return plan_; }

private:
    void refresh();
    void rebuildPlan();
    void rebuildReasons();
    void rebuildActions();
    void applyStaging();
    void showFollowUp();
    void rebuildNotes();
    void rebuildTools();

    AdvisorAnswer answer_;
    std::vector<ToolCallRecord> toolCalls_;
    Date date_;
    bool isLatest_;
    Callbacks callbacks_;
    AdvisorStagingState staging_ = AdvisorStagingState::notStaged();
    bool stagingKnown_ = false;
    bool candidatesAskable_ = true;

    // Keys of the lists shown, so that a list is rebuilt only when it changed.
    std::optional<std::vector<std::string>> planKeys_;
    std::optional<std::vector<std::string>> reasonKeys_;
    std::optional<std::vector<AdvisorAnswer::Action>> actionKeys_;
    std::optional<std::vector<std::string>> noteKeys_;
    std::optional<std::vector<QUuid>> toolKeys_;

    QLabel* headerLabel_;
    VerdictBadge* verdict_;
    QLabel* date_label_;
    QLabel* text_;
    QWidget* plan_;
    QVBoxLayout* planRows_;
    QWidget* reasons_;
    QWidget* consequence_;
    QLabel* consequenceText_;
    QLabel* confidence_;
    AdvisorFollowUpView* followUp_;
    QWidget* actions_;
    FlowRow* actionRow_;
    QWidget* notes_;
    QWidget* tools_;
    QToolButton* toolsToggle_;
    QWidget* toolsContent_;
    QLabel* provenance_;
};

// The answer while it streams in: the words so far, never a verdict. The
// model's verdict is only its claim until the reply is checked against the
// scan and the rules, and the check can change it (a protected item is
// never "Some can go"), so the badge comes with the finished reply card.
class AdvisorPartialCard : public QWidget {
    Q_OBJECT
public:
    explicit AdvisorPartialCard(const PartialAnswer& partial, QWidget* parent = nullptr);
    // Sets the text again for every streamed piece.
    void setPartial(const PartialAnswer& partial);
    QString text() const;

private:
    QLabel* text_;
};

}  // namespace brackwyn
