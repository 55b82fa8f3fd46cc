/*
 * Carries a question from the keyboard to the coordinator. The rules decide which suggestions and
 * placeholder fit the item and whether a draft may go; the field turns Return into a signal; the
 * composer answers that signal, and the send button, by clearing the draft and calling ask. Edits
 * and the signals of the coordinator and the state all end in refresh, which derives the
 * placeholder, buttons and chips anew from current values, so the order of those signals does not
 * matter. Scrolling the conversation is only requested, through the shared notifier.
 */
#include "ui/advisor/AdvisorComposer.h"

#include "assistant/logic/CleanupPlans.h"
#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/FlowRow.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace brackwyn {

namespace ComposerRules {

// White space alone is no draft: a few blanks and a line break trim to nothing and are refused.
// The trim serves only this test; submit passes the text on as typed.
bool canSend(AgentPhase phase, const QString& draft)
{
    return phase == AgentPhase::idle && !draft.trimmed().isEmpty();
}

namespace {

bool answersWithModel(const AgentAvailability& availability)
{
    return availability.kind() == AgentAvailability::Kind::available;
}

// A request the rules answer for the conversation's item.
bool answeredByRules(std::string_view request, const AgentState& state)
{
    // The arguments are the ones a chip's click gives to ask (no follow-up, no candidate), so a
    // request is judged here just as it will be asked.
    return !AgentCoordinator::route(request, false, std::nullopt, state).needsModel();
}

}  // namespace

QStringList suggestedQuestions(const AgentAvailability& availability, const AgentState& state,
                               const AdvisorStagingState& staging)
{
    // Suggestions only open a conversation; the first message ends them, with or without a model.
    if (!state.messages().empty()) return {};
    if (!answersWithModel(availability)) {
        // Never an offer to add what the Collector holds already.
        const bool insideStaged = staging.isInsideStagedFolder();
        const std::string_view collectorRequest = staging.isStaged() ? FollowUpPlanner::unstageIt
                                                                     : FollowUpPlanner::stageIt;
        QStringList requests;
        for (const std::string_view request : {FollowUpPlanner::removeInside, collectorRequest}) {
            // Compared by content, so an item inside a staged folder loses the Collector request
            // alone, and removeInside still gets its chance with the router.
            if (request == collectorRequest && insideStaged) continue;
            // The size goes along because a string_view need not end in a null character.
            if (answeredByRules(request, state))
                requests << QString::fromUtf8(request.data(), static_cast<qsizetype>(request.size()));
        }
        return requests;
    }
    QStringList questions{QStringLiteral("Is it safe to delete?"), QStringLiteral("What is this?")};
    if (state.subject().isContainer()) questions << QStringLiteral("What's taking space inside?");
    return questions;
}

QString placeholder(const AgentAvailability& availability, const AgentState& state)
{
    if (answersWithModel(availability)) return QStringLiteral("Ask about this item…");
    // The same router test that admits the removeInside chip, so the prompt speaks of the inside
    // only where the rules have an answer about it.
    if (answeredByRules(FollowUpPlanner::removeInside, state))
        return QStringLiteral("Ask what can go inside…");
    return QStringLiteral("Ask to collect it…");
}

}  // namespace ComposerRules

namespace {

// The stop glyph: a square in a filled circle, in the accent colour.
QIcon stopIcon(qreal ratio)
{
    const int side = 22;
    // At a ratio of 2 the pixmap holds 44 by 44 pixels, but with the ratio set on it the painter
    // still works in units from 0 to 22.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::accent());
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    painter.setBrush(Qt::white);
    // 22 / 2 - 4 = 7, so the square spans 7 to 15, centred in the circle that spans 1 to 21.
    painter.drawRoundedRect(QRectF(side / 2.0 - 4, side / 2.0 - 4, 8, 8), 1.5, 1.5);
    return QIcon(pixmap);
}

}  // namespace

// --- field -------------------------------------------------------------------------

AdvisorField::AdvisorField(QWidget* parent) : QPlainTextEdit(parent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.field"));
    // Its placeholder changes with what the assistant can answer.
    setAccessibleName(QStringLiteral("Question to Divo Zoruziv"));
    setFrameShape(QFrame::NoFrame);
    setFont(textFont(TextStyle::body));
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A fixed vertical policy makes sizeHint the field's height; it changes only when
    // updateGeometry has the layout ask again.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // These margins are the 6 that sizeHint adds to the lines; change both together.
    setViewportMargins(0, 3, 0, 3);
    document()->setDocumentMargin(0);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Wrapping can change the number of lines without an edit, as when the pane gets narrower, so
    // the height follows the laid-out document.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

int AdvisorField::shownLines() const
{
    // Lines as laid out at the field's width (wrapped lines count).
    int lines = 0;
    // A block is a paragraph, and one not laid out yet may report no lines. Counting at least one
    // for each, paragraphs of 1, 0 and 3 lines give 1 + 1 + 3 = 5.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::clamp(lines, 1, maxLines);
}

QSize AdvisorField::sizeHint() const
{
    const int line = fontMetrics().lineSpacing();
    // Three lines at a spacing of 18 ask for 3 * 18 + 6 + 2 = 62. The 200 is also the minimum
    // width, since minimumSizeHint returns this same size.
    return {200, shownLines() * line + 6 + 2};
}

void AdvisorField::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Return and the keypad's as Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            // A line break, as a plain Return in an editor would give.
            insertPlainText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        // Consumed even when nothing is sent: Return never breaks the line.
        event->accept();
        // The field only reports the key; submit decides whether anything may be sent.
        emit submitRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AdvisorField::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    emit focusGained();
}

void AdvisorField::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    emit focusLost();
}

// --- composer ----------------------------------------------------------------------


AdvisorComposer::AdvisorComposer(AgentCoordinator& agent, std::shared_ptr<AgentState> state, QWidget* parent)
    : QWidget(parent), agent_(agent), state_(std::move(state))
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.composer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    chipBox_ = new QWidget(this);
    chipRow_ = new FlowRow(6, chipBox_);
    column->addWidget(chipBox_);

    fieldBox_ = new RoundedPanel(ThemeColors::surface(), ThemeColors::hairline(), 12, this);
    auto* row = new QHBoxLayout(fieldBox_);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(8);
    field_ = new AdvisorField(fieldBox_);
    row->addWidget(field_, 1, Qt::AlignBottom);
    // The field has no frame: its rounded panel shows where the keyboard is.
    FocusRing::drawAround(fieldBox_, field_, 12);
    send_ = new QPushButton(fieldBox_);
    send_->setFlat(true);
    send_->setAccessibleName(QStringLiteral("Send"));
    setPlainToolTip(send_, QStringLiteral("Send (") + QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText) +
                               QStringLiteral(")"));
    send_->setIconSize(QSize(22, 22));
    send_->setFixedSize(26, 26);
    send_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    setAdvisorIdentifier(send_, QStringLiteral("advisor.send"));
    row->addWidget(send_, 0, Qt::AlignBottom);
    // Same size as the send button, so swapping the two in refresh leaves the field's width alone.
    stop_ = new QPushButton(fieldBox_);
    stop_->setFlat(true);
    stop_->setAccessibleName(QStringLiteral("Stop"));
    setPlainToolTip(stop_, QStringLiteral("Stop this answer"));
    stop_->setIcon(stopIcon(devicePixelRatioF()));
    stop_->setIconSize(QSize(22, 22));
    stop_->setFixedSize(26, 26);
    stop_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    setAdvisorIdentifier(stop_, QStringLiteral("advisor.stop"));
    row->addWidget(stop_, 0, Qt::AlignBottom);
    column->addWidget(fieldBox_);

    column->addWidget(plainLabel(QStringLiteral("Answers use this scan, on this computer. Nothing is removed without "
                                                "your confirmation."),
                                 textFont(TextStyle::caption), ThemeColors::textTertiary(), this));
    // Index 2 is the footnote, after the chip box and the field box. A widget inserted above it
    // needs another index here.
    static_cast<QLabel*>(column->itemAt(2)->widget())->setWordWrap(true);

    connect(field_, &AdvisorField::submitRequested, this, &AdvisorComposer::submit);
    connect(send_, &QPushButton::clicked, this, &AdvisorComposer::submit);
    connect(stop_, &QPushButton::clicked, this, [this] {
        // Stops only this composer's own conversation: if the coordinator has moved to another,
        // that one's turn goes on.
        if (agent_.current() == state_) agent_.stopTurn();
    });
    connect(field_, &AdvisorField::focusGained, this, [this] {
        isFocused_ = true;
        fieldBox_->setBorder(ThemeColors::withOpacity(ThemeColors::accent(), 0.7));
        AdvisorScroll::Notifier::instance().post();
    });
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        // The clear in submit also lands here; with no text left it asks for no scroll, and submit
        // posts its own.
        if (!field_->toPlainText().isEmpty()) AdvisorScroll::Notifier::instance().post();
        refresh();
    });
    connect(&agent_, &AgentCoordinator::availabilityChanged, this, &AdvisorComposer::refresh);
    connect(state_.get(), &AgentState::phaseChanged, this, &AdvisorComposer::refresh);
    connect(state_.get(), &AgentState::messagesChanged, this, &AdvisorComposer::refresh);
    connect(state_.get(), &AgentState::subjectChanged, this, &AdvisorComposer::refresh);
    // Focus leaving the field dims its border again.
    connect(field_, &AdvisorField::focusLost, this, [this] {
        isFocused_ = false;
        fieldBox_->setBorder(ThemeColors::hairline());
    });
    // The signals report later changes only, so the first look is set by hand.
    refresh();
}

QString AdvisorComposer::draft() const { return field_->toPlainText(); }

bool AdvisorComposer::canSend() const { return ComposerRules::canSend(state_->phase(), draft()); }

void AdvisorComposer::refresh()
{
    field_->setPlaceholderText(ComposerRules::placeholder(agent_.availability(), *state_));
    const bool running = agent_.isTurnRunning(*state_);
    stop_->setVisible(running);
    send_->setVisible(!running);
    // Read once, so that the button's enabled state and the colour painted into its icon agree.
    const bool sendable = canSend();
    send_->setEnabled(sendable);
    send_->setIcon(QIcon(Symbols::pixmap("arrow.up.circle.fill", 22,
                                         sendable ? ThemeColors::accent()
                                                  : ThemeColors::withOpacity(ThemeColors::textSecondary(), 0.5),
                                         devicePixelRatioF())));
    refreshChips();
    field_->updateGeometry();
}

void AdvisorComposer::refreshChips()
{
    // Without a collector, or for a subject without a path, the item counts as not staged and the
    // collector is not asked.
    const AdvisorStagingState staging = agent_.collector() && !state_->subject().path.empty()
                                            ? agent_.collector()->stagingState(state_->subject().path)
                                            : AdvisorStagingState::notStaged();
    const QStringList questions = ComposerRules::suggestedQuestions(agent_.availability(), *state_, staging);
    chipBox_->setVisible(!questions.isEmpty());
    chipBox_->setEnabled(state_->phase() == AgentPhase::idle);
    // refresh runs at each edit, so unchanged questions keep their chips. Visibility and the
    // enabled state are set before this return because the phase can change while the questions
    // stay the same.
    if (questions == shownQuestions_) return;
    shownQuestions_ = questions;
    clearLayout(chipRow_);
    for (const QString& question : questions) {
        auto* chip = new AdvisorChip(question, chipBox_);
        setAdvisorIdentifier(chip, QStringLiteral("advisor.suggestion"));
        // The question is captured by value: the loop's reference would not outlive the loop,
        // while the click comes later.
        connect(chip, &QPushButton::clicked, this, [this, question] { agent_.ask(question.toStdString(), false, std::nullopt); });
        chipRow_->addWidget(chip);
    }
}

std::vector<AdvisorChip*> AdvisorComposer::chips() const { return widgetsOf<AdvisorChip>(chipBox_, chipRow_); }

void AdvisorComposer::submit()
{
    // Return reaches this point whatever the send button's state, so the check is made here as
    // well.
    if (!canSend()) return;
    // Copied before the clear, which empties the field and at once runs refresh through
    // textChanged. The question is asked last, when the composer is already ready for the next
    // draft.
    const std::string text = draft().toStdString();
    field_->clear();
    AdvisorScroll::Notifier::instance().post();
    agent_.ask(text, false, std::nullopt);
}

}  // namespace brackwyn

#include "moc_AdvisorComposer.cpp"
