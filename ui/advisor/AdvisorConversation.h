#pragma once

// The scrolling body of the assistant panel for one conversation: the
// availability and chat-storage notices, the item's fact card (or a
// loading row), what changed since the last conversation, the folded
// earlier conversation with its break line, the messages, the running
// turn's progress, its one-line notice and a 1-px bottom anchor
// ("conversationBottom") that the view scrolls to as the conversation
// grows. Presses inside the messages become calls on the coordinator, its
// Collector bridge and the host's three actions; the view never changes
// the conversation itself.
//
// Rows are keyed (message id, candidate path, choice) and updated in
// place as the state's signals arrive: a new message adds one row, a
// partial answer touches one label, and folds, disclosures and hover stay.
// Message rows exist as widgets only near the view (AdvisorMessageColumn),
// so a long chat opens, grows and streams at the cost of what shows.

#include "assistant/coordinator/AgentCoordinator.h"
#include "assistant/facts/OwnerAppLookup.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "ui/advisor/AdvisorMessageColumn.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace brackwyn {

class AdvisorFactCard;
class AdvisorNoticeCard;
class AdvisorPartialCard;
class AdvisorStatusRow;
class AdvisorTypingIndicator;

// The host's actions on one item: stage it, show it in the file manager,
// preview it.
struct AdvisorActionHandler {
    std::function<void(const DiskNode&)> addToCollector;
    std::function<void(const DiskNode&)> reveal;
    std::function<void(const DiskNode&)> quickLook;
};

namespace AdvisorOwnerApp {

// Whether an identifier read from folder names may name a desktop file:
// letters, digits, ".", "_" and "-" only, not starting with "." or "-".
bool isDesktopFileID(const std::string& identifier);
// Starts the installed application the identifier names, with no files:
// only a valid id is looked up, as a file name in the application folders;
// nothing happens for an unknown one.
using Launcher = std::function<void(const std::string& applicationPath)>;
void open(const std::string& identifier, const OwnerAppLookup& lookup, const Launcher& launch);
// Starts the desktop entry (or Flatpak) at that path as argv.
void launchEntry(const std::string& applicationPath);

}  // namespace AdvisorOwnerApp

namespace ConversationRows {

// Whether a change summary has anything to report.
bool hasChanges(const ChangeSummary& changes);
// The earlier messages without the "New conversation" notes.
std::vector<ChatMessage> foldedMessages(const AgentState& state);
// "Earlier conversation · 3 questions" or "Hide earlier conversation".
QString earlierToggleText(const std::vector<ChatMessage>& folded, bool showsEarlier);
// "New conversation · <date>" of the last break; nothing without one.
std::optional<QString> breakLineText(const AgentState& state);
// "Is “name” safe to delete?"
std::string candidateQuestion(const CleanupCandidate& candidate);
// The choices of a follow-up that get an answer: all of them while the
// model answers; without it only those the rules answer for the
// conversation (a plan, the Collector's commands), and no follow-up when
// none is left.
std::optional<AdvisorAnswer::FollowUp> answerableFollowUp(std::optional<AdvisorAnswer::FollowUp> followUp,
                                                          const AgentState& state, bool modelAnswers);
// What "What's Largest Inside?" asks.
inline constexpr std::string_view largestInsideQuestion = "What is taking the most space inside?";
// An answer as its card offers it: its follow-up as above, and without the
// model no button that asks a question only the model answers.
AdvisorAnswer offeredAnswer(AdvisorAnswer answer, const AgentState& state, bool modelAnswers);
// The child nodes `addSafeParts` stages: the facts' safe parts, each a
// single path component below the item ("", ".", ".." or names holding
// "/" or NUL would name the item, its parent or elsewhere, and are left
// out).
std::vector<DiskNode> safePartNodes(const ItemFacts& facts, Date now);

}  // namespace ConversationRows

class AdvisorConversation : public QWidget {
    Q_OBJECT
public:
    // Where the owner app goes; the live one looks it up and starts it.
    struct Environment {
        OwnerAppLookup ownerApps;
        AdvisorOwnerApp::Launcher launch;
    };

    AdvisorConversation(AgentCoordinator& agent, std::shared_ptr<AgentState> state, AdvisorActionHandler actions,
                        const platform::Clock& clock, QWidget* parent = nullptr);
    AdvisorConversation(AgentCoordinator& agent, std::shared_ptr<AgentState> state, AdvisorActionHandler actions,
                        const platform::Clock& clock, Environment environment, QWidget* parent = nullptr);
    ~AdvisorConversation() override;

    const std::shared_ptr<AgentState>& state() const { return state_; }
    bool showsEarlier() const { return showsEarlier_; }
    void setShowsEarlier(bool shows);

    // The action routing of a reply card's button on `message`.
    void route(AdvisorAnswer::Action action, const ChatMessage& message);
    // The Collector changed: every reply card reads again where its item
    // stands there.
    void refreshStaging();

    // What shows, for tests and the window's tools.
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* bottomAnchor() const { return bottom_; }
    // Visible rows of the body, top to bottom, by object name.
    QStringList rowNames() const;
    // The message rows of the current (or the earlier, while unfolded)
    // conversation that are built now, in order: those near the view.
    std::vector<QWidget*> messageRows() const;
    std::vector<QWidget*> earlierRows() const;
    // All of them, built or not.
    AdvisorMessageColumn* currentColumn() const { return current_; }
    AdvisorMessageColumn* earlierColumn() const { return earlier_; }
    QPushButton* earlierToggle() const;
    AdvisorFactCard* factCard() const { return factCard_; }
    // Scroll requests made so far (immediate ones included).
    int scrollRequests() const { return scrollRequests_; }
    bool isAtBottom() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshNotices();
    void refreshFacts();
    void refreshChanges();
    void refreshMessages();
    AdvisorStagingState stagingOf(const ChatMessage& message) const;
    void refreshProgress();
    void refreshNotice();
    // The rows `messages` show in a column (current or earlier).
    std::vector<MessageRowSpec> rowSpecs(std::vector<ChatMessage> messages, bool current) const;
    AdvisorMessageColumn* makeColumn(bool current);
    QWidget* makeRow(const MessageRowSpec& spec, bool current, QWidget* parent);
    // False when the row is of another kind than the one asked for.
    bool updateRow(QWidget* row, const MessageRowSpec& spec);
    std::optional<AdvisorAnswer::FollowUp> followUpFor(bool isLatest) const;
    bool modelAnswers() const;
    void askChoice(const QString& choice);
    void scrollToBottom(bool animated);
    // Where the view is, for a column.
    AdvisorMessageColumn::View viewFor(const AdvisorMessageColumn* column) const;
    // A column measured rows for the first time.
    void rowsMeasured(int shift, bool duringLayout);
    // The body sized to the viewport's width and what its rows need, and
    // the view put back where it belongs: at the end, or on what it showed.
    void settle();
    void fitBody();
    void setScroll(int value);

    AgentCoordinator& agent_;
    std::shared_ptr<AgentState> state_;
    AdvisorActionHandler actions_;
    const platform::Clock& clock_;
    Environment environment_;
    bool showsEarlier_ = false;
    int scrollRequests_ = 0;
    std::optional<std::string> lastPartialText_;
    // The view follows the end from a scroll to it until the person
    // scrolls elsewhere; a conversation opens at its end.
    bool followsEnd_ = true;
    // Whether the view was placed once; until then only the end is built.
    bool placed_ = false;
    bool settingScroll_ = false;
    bool settling_ = false;
    bool settleAgain_ = false;
    bool settleQueued_ = false;
    int pendingShift_ = 0;

    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* column_;
    AdvisorNoticeCard* availability_;
    AdvisorNoticeCard* storage_;
    QVBoxLayout* factSlot_;
    AdvisorFactCard* factCard_ = nullptr;
    AdvisorStatusRow* factsLoading_;
    QWidget* changes_;
    QLabel* changesText_;
    QPushButton* earlierToggle_;
    AdvisorMessageColumn* earlier_;
    QWidget* breakLine_;
    QLabel* breakText_;
    AdvisorMessageColumn* current_;
    AdvisorStatusRow* checking_;
    AdvisorTypingIndicator* typing_;
    AdvisorPartialCard* partial_;
    QWidget* notice_;
    QLabel* noticeText_;
    QWidget* bottom_;
    QPointer<QVariantAnimation> scrollAnimation_;
};

}  // namespace brackwyn
