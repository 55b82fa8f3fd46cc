#pragma once

// Divo Zoruziv's pane for one item: the header, a divider, then the chat
// history, the conversation with its composer, or a small spinner while
// the conversation opens. It asks the coordinator to open the item's
// conversation when it first shows and whenever the item's identifier
// changes (not for other changes of the node), and otherwise only follows
// the coordinator: a new current conversation builds a fresh conversation
// and composer, entering the history builds a fresh history list, so the
// search, fold, draft and focus start over each time. While it is on
// screen the coordinator keeps checking whether answers have become
// available, so its notices stay true.

#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "ui/advisor/AdvisorConversation.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace brackwyn {

class AdvisorComposer;
class AdvisorHeader;
class AdvisorHistoryList;
class ActivitySpinner;

class DivoZoruzivPanel : public QWidget {
    Q_OBJECT
public:
    enum class Body { history, conversation, spinner };

    DivoZoruzivPanel(AgentCoordinator& agent, DiskNode node, AdvisorActionHandler actions,
                     const platform::Clock& clock, QWidget* parent = nullptr);

    // A node with another identifier opens its conversation; the same
    // item with new sizes or dates only replaces the value.
    void setNode(const DiskNode& node);
    const DiskNode& node() const { return node_; }

    Body body() const { return body_; }
    AdvisorHeader* header() const { return header_; }
    // Null while their branch is not shown.
    AdvisorConversation* conversation() const;
    AdvisorComposer* composer() const;
    AdvisorHistoryList* history() const;
    // How many times the panel asked the coordinator to open its item.
    int opens() const { return opens_; }
    // How many times the body cross-faded between the history and a
    // conversation.
    int crossFades() const { return crossFades_; }
    // The delete-all question of the history list (the window's sheet).
    void setConfirmClear(std::function<void(std::function<void(bool)>)> confirm);
    // Builds the conversation's owner-app road (tests give a fake one).
    void setConversationEnvironment(AdvisorConversation::Environment environment);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void openNode();
    void refresh();
    void fill();

    AgentCoordinator& agent_;
    DiskNode node_;
    AdvisorActionHandler actions_;
    const platform::Clock& clock_;
    Body body_ = Body::spinner;
    bool hasOpened_ = false;
    int opens_ = 0;
    int crossFades_ = 0;
    std::function<void(std::function<void(bool)>)> confirmClear_;
    std::optional<AdvisorConversation::Environment> environment_;
    // Held while the panel is on screen: a notice that answers are
    // unavailable is then checked again every few seconds.
    std::shared_ptr<void> availabilityWatch_;

    AdvisorHeader* header_;
    QWidget* content_;
    QPointer<AdvisorHistoryList> history_;
    QPointer<QWidget> conversationBox_;
    QPointer<AdvisorConversation> conversation_;
    QPointer<AdvisorComposer> composer_;
    QWidget* spinnerBox_;
};

}  // namespace brackwyn
