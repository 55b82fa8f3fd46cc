/*
 * Shows one of three bodies under a fixed header: the chat history, the conversation of the
 * coordinator's current state, or a spinner while there is none. Data flows one way: showing the
 * panel or selecting another item asks the coordinator to open the node, and its signals lead back
 * to refresh(), where fill() picks the body and builds or drops widgets. The history and
 * conversation widgets exist only while their body shows; the spinner is built once and merely
 * hidden.
 */
#include "ui/advisor/DivoZoruzivPanel.h"

#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/AdvisorComposer.h"
#include "ui/advisor/AdvisorHeader.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/Motion.h"

#include <QFrame>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

QFrame* hairline(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30);"));
    return line;
}

}  // namespace

DivoZoruzivPanel::DivoZoruzivPanel(AgentCoordinator& agent, DiskNode node, AdvisorActionHandler actions,
                                   const platform::Clock& clock, QWidget* parent)
    : QWidget(parent), agent_(agent), node_(std::move(node)), actions_(std::move(actions)), clock_(clock)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.panel"));
    auto* column = flatColumn(this, 0);
    header_ = new AdvisorHeader(agent_, this);
    column->addWidget(header_);
    column->addWidget(hairline(this));
    content_ = new QWidget(this);
    auto* contentLayout = flatColumn(content_, 0);
    column->addWidget(content_, 1);

    spinnerBox_ = new QWidget(content_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox_);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new ActivitySpinner(spinnerBox_), 0, Qt::AlignCenter);
    spinnerLayout->addStretch(1);
    contentLayout->addWidget(spinnerBox_);

    connect(&agent_, &AgentCoordinator::isShowingHistoryChanged, this, &DivoZoruzivPanel::refresh);
    connect(&agent_, &AgentCoordinator::currentChanged, this, &DivoZoruzivPanel::refresh);
    // The coordinator may already have a current conversation or show its history, so the first
    // body is chosen without waiting for a signal.
    refresh();
}

AdvisorConversation* DivoZoruzivPanel::conversation() const { return conversation_; }
AdvisorComposer* DivoZoruzivPanel::composer() const { return composer_; }
AdvisorHistoryList* DivoZoruzivPanel::history() const { return history_; }

void DivoZoruzivPanel::setConfirmClear(std::function<void(std::function<void(bool)>)> confirm)
{
    confirmClear_ = std::move(confirm);
    if (history_) history_->setConfirmClear(confirmClear_);
}

void DivoZoruzivPanel::setConversationEnvironment(AdvisorConversation::Environment environment)
{
    // Read only when fill() builds a conversation, so one already on screen keeps the environment
    // it was built with.
    environment_ = std::move(environment);
}

void DivoZoruzivPanel::setNode(const DiskNode& node)
{
    // The same id with new data only replaces the stored node and leaves the conversation alone. A
    // different id before the first show is stored too, and the first show then opens whichever
    // node came last.
    const bool newItem = node.id() != node_.id();
    node_ = node;
    if (newItem && hasOpened_) openNode();
}

void DivoZoruzivPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The watch is held only while the panel is shown: hideEvent releases it and the next show
    // takes a new one.
    if (!availabilityWatch_) availabilityWatch_ = agent_.watchAvailability();
    if (!hasOpened_) {
        // Set before opening, so that a show event arriving during the open can't open the node
        // twice. Later shows don't reopen it.
        hasOpened_ = true;
        openNode();
    }
}

void DivoZoruzivPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    availabilityWatch_.reset();
}

void DivoZoruzivPanel::openNode()
{
    ++opens_;
    agent_.open(node_);
}

void DivoZoruzivPanel::refresh()
{
    // fill() overwrites body_, so the old value has to be taken first to tell whether the body
    // switched.
    const Body before = body_;
    fill();
    // Switching between the history and a conversation cross-fades.
    const bool switched = before != body_ && (before == Body::history || body_ == Body::history);
    QWidget* shown = body_ == Body::history        ? static_cast<QWidget*>(history_)
                     : body_ == Body::conversation ? static_cast<QWidget*>(conversationBox_)
                                                   : spinnerBox_;
    if (switched && shown) {
        ++crossFades_;
        Motion::springIn(shown, 0.2, 0.85);
    }
}

void DivoZoruzivPanel::fill()
{
    QLayout* layout = content_->layout();
    // Takes a widget out of the layout at once but destroys it only when control returns to the
    // event loop, so a widget whose own signal led here outlives its handler. The pointer is
    // cleared right away, which makes a second drop harmless and lets the code below build anew.
    const auto drop = [layout](auto& pointer) {
        if (!pointer) return;
        layout->removeWidget(pointer);
        pointer->deleteLater();
        pointer = nullptr;
    };
    if (agent_.isShowingHistory()) {
        body_ = Body::history;
        drop(conversationBox_);
        // The conversation and composer are children of the dropped box and go with it, so their
        // pointers are cleared along with it.
        conversation_ = nullptr;
        composer_ = nullptr;
        if (!history_) {
            history_ = new AdvisorHistoryList(agent_, clock_, content_);
            history_->setConfirmClear(confirmClear_);
            layout->addWidget(history_);
        }
        spinnerBox_->hide();
        history_->show();
        return;
    }
    drop(history_);
    const std::shared_ptr<AgentState>& current = agent_.current();
    if (!current) {
        body_ = Body::spinner;
        drop(conversationBox_);
        conversation_ = nullptr;
        composer_ = nullptr;
        spinnerBox_->show();
        return;
    }
    body_ = Body::conversation;
    spinnerBox_->hide();
    // The coordinator can signal without changing the conversation. The same state object keeps
    // its widgets, and with them the draft being typed.
    if (conversation_ && conversation_->state() == current) return;
    // Another conversation: a fresh conversation and composer, so that no
    // draft or fold moves to another item.
    drop(conversationBox_);
    conversationBox_ = new QWidget(content_);
    auto* column = flatColumn(conversationBox_, 0);
    conversation_ = environment_ ? new AdvisorConversation(agent_, current, actions_, clock_, *environment_, conversationBox_)
                                 : new AdvisorConversation(agent_, current, actions_, clock_, conversationBox_);
    column->addWidget(conversation_, 1);
    column->addWidget(hairline(conversationBox_));
    composer_ = new AdvisorComposer(agent_, current, conversationBox_);
    column->addWidget(composer_);
    layout->addWidget(conversationBox_);
    conversationBox_->show();
    // Tab goes from the header to the composer's field. Each new composer needs this set again, as
    // the field is a new widget.
    setTabOrder(header_, composer_->field());
}

}  // namespace brackwyn

#include "moc_DivoZoruzivPanel.cpp"
