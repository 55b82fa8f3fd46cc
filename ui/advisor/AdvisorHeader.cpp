/*
 * Shows the current item's title and verdict with shortcuts to other chats, and lists, searches
 * and deletes the chats kept. HeaderRules makes the decisions as plain functions, and the widgets
 * apply them. Actions go to the shared AgentCoordinator, and the display follows from its signals,
 * not from the click itself. When the current chat changes, watchState() moves the header's
 * connections to the new AgentState, then the chips and texts are renewed. In the history list,
 * ChatHistoryModel holds the chats that match the search, ChatHistoryDelegate paints them straight
 * from the model, and AdvisorHistoryList turns clicks, keys and menus into calls.
 */
#include "ui/advisor/AdvisorHeader.h"

#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace HeaderRules {

std::string_view subjectSymbol(AgentSubject::Kind kind)
{
    // There is no default case, so a compiler can warn when a kind is added. A symlink leaves the
    // switch for the return below it.
    switch (kind) {
    case AgentSubject::Kind::folder: return "folder.fill";
    case AgentSubject::Kind::file: return "doc.fill";
    case AgentSubject::Kind::app: return "app.fill";
    case AgentSubject::Kind::package: return "shippingbox.fill";
    case AgentSubject::Kind::symlink: break;
    }
    return "arrow.turn.up.right";
}

std::vector<ChatSummary> recentChips(const std::vector<ChatSummary>& recent, const AgentState* current)
{
    std::vector<ChatSummary> out;
    for (const ChatSummary& chat : recent) {
        // The current chat is skipped before the limit is checked, so it doesn't use up a place:
        // with A, B, C recent and A current, the result is B and C. Without a current chat it is A
        // and B.
        if (current && chat.id == current->id()) continue;
        if (out.size() == 2) break;
        out.push_back(chat);
    }
    return out;
}

// Returns one name width, in pixels, for each chip that fits, so the size of the result also says
// how many chips to show. `chrome` is the part of a chip around its name. A chip is dropped rather
// than have its name cut below `shortest`; a name already shorter than that only needs its own
// width.
std::vector<int> chipNameWidths(const std::vector<int>& nameWidths, int chrome, int spacing, int available,
                                int shortest)
{
    if (nameWidths.size() >= 2) {
        const int w0 = nameWidths[0], w1 = nameWidths[1];
        // What is left for the two names after both frames and the gap between the chips.
        const int room = available - 2 * chrome - spacing;
        if (w0 + w1 <= room) return {w0, w1};
        // Widths 200 and 60 in a room of 180, with 80 as the shortest: 80 + 60 fits, so the first
        // gets max(90, 120) = 120 and the second its whole 60. Two names of 200 would get 90 each.
        if (std::min(w0, shortest) + std::min(w1, shortest) <= room) {
            // An even share, or the rest beside a name shorter than that.
            const int first = std::max(std::min(w0, std::max(room / 2, room - w1)), std::min(w0, shortest));
            // The second name takes no more than the first leaves, so the sum stays within the
            // room.
            return {first, std::min(w1, room - first)};
        }
    }
    // Two names that can't both be shown also end up here, and the first is tried alone. Widths
    // 200 and 200, frame 30, gap 6, 200 available: the room for two is 134, less than 80 + 80, but
    // one chip has 170 and is cut to that.
    if (nameWidths.empty()) return {};
    const int room = available - chrome;
    if (nameWidths[0] <= room) return {nameWidths[0]};
    if (std::min(nameWidths[0], shortest) <= room) return {room};
    return {};
}

bool canStartNewConversation(const AgentState* current)
{
    // A new conversation needs one to leave behind: a chat with messages and no answer under way.
    // The null test comes first, so the header can pass whatever is current.
    return current && !current->currentMessages().empty() && current->phase() == AgentPhase::idle;
}

std::vector<ChatSummary> filtered(const std::vector<ChatSummary>& chats, const QString& query)
{
    // Spaces and tabs only: a line break is part of the query.
    qsizetype start = 0, end = query.size();
    while (start < end && (query[start] == QLatin1Char(' ') || query[start] == QLatin1Char('\t'))) ++start;
    while (end > start && (query[end - 1] == QLatin1Char(' ') || query[end - 1] == QLatin1Char('\t'))) --end;
    // Both sides are put in lower case, so case doesn't matter in the search.
    const QString needle = query.mid(start, end - start).toLower();
    // A query of blanks alone filters nothing. Otherwise a chat is kept if its name or its whole
    // path contains the query, and the order stays as given.
    if (needle.isEmpty()) return chats;
    std::vector<ChatSummary> out;
    for (const ChatSummary& chat : chats)
        if (displayText(chat.subject.name).toLower().contains(needle) ||
            displayText(chat.subject.path).toLower().contains(needle))
            out.push_back(chat);
    return out;
}

QString summaryLine(std::size_t kept, std::int64_t maxChats, std::int64_t maxExchanges)
{
    // With 3 chats kept and limits of 20 and 10 this begins "3 of 20 chats kept · last 10
    // questions each". The cast picks a fixed integer type, as the type behind std::size_t differs
    // between platforms.
    return QStringLiteral("%1 of %2 chats kept · last %3 questions each · stored only on this computer")
        .arg(static_cast<qulonglong>(kept))
        .arg(maxChats)
        .arg(maxExchanges);
}

}  // namespace HeaderRules

namespace {

// Room for a few letters at each end of a cut name.
constexpr int shortestChipName = 80;

QToolButton* iconButton(std::string_view symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(16, 16));
    // The button shows no text, so this name is what a screen reader has to go by.
    button->setAccessibleName(name);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// The subject icon's tile.
class IconTile : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own; a
            // widget can have only one active painter at a time. The tile is drawn first so that
            // the icon lies on top.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ThemeColors::withOpacity(QColor(Qt::white), 0.08));
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        QLabel::paintEvent(event);
    }
};

// A label that shortens its one line in the middle.
class MiddleElided : public QLabel {
public:
    MiddleElided(const QFont& font, const QColor& color, QWidget* parent) : QLabel(parent)
    {
        // Names are shown letter by letter, even when one looks like markup.
        setTextFormat(Qt::PlainText);
        setFont(font);
        setTextColor(this, color);
        // The layout disregards the text's width and may squeeze the label as far as it needs.
        // That also lets refit() change the text during a resize without the new text changing the
        // width again.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFull(const QString& text)
    {
        // The whole text is kept apart because text() holds the cut form. A later, wider fit
        // starts from full_ and can bring back the letters that were dropped.
        full_ = text;
        refit();
        updateGeometry();
    }
    const QString& full() const { return full_; }
    // Measured from the whole text; the shown one would report the width it was already cut to.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width()))); }
    QString full_;
};

}  // namespace

AdvisorHeader::AdvisorHeader(AgentCoordinator& agent, QWidget* parent) : QWidget(parent), agent_(agent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    back_ = new QToolButton(this);
    back_->setAutoRaise(true);
    back_->setText(QStringLiteral("Back"));
    back_->setIcon(Symbols::icon("chevron.left"));
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAdvisorIdentifier(back_, QStringLiteral("advisor.back"));
    // Only sets the coordinator's state. The header changes when isShowingHistoryChanged comes
    // back, so it follows in the same way when something else opens or closes the history.
    connect(back_, &QToolButton::clicked, this, [this] { agent_.setIsShowingHistory(false); });
    row->addWidget(back_);
    pastChats_ = plainLabel(QStringLiteral("Past Chats"), textFont(TextStyle::headline, QFont::DemiBold),
                            ThemeColors::textPrimary(), this);
    row->addWidget(pastChats_);

    subject_ = new QWidget(this);
    auto* subjectRow = flatRow(subject_, 10);
    icon_ = new IconTile(subject_);
    icon_->setFixedSize(30, 30);
    icon_->setAlignment(Qt::AlignCenter);
    subjectRow->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = new MiddleElided(textFont(TextStyle::headline, QFont::DemiBold), ThemeColors::textPrimary(), subject_);
    setAdvisorIdentifier(name_, QStringLiteral("advisor.title"));
    titles->addWidget(name_);
    // The verdict is a mere starting value: refresh() hides the badge until the chat has one.
    verdict_ = new VerdictBadge(AdvisorAnswer::Verdict::notSure, subject_);
    titles->addWidget(verdict_, 0, Qt::AlignLeft);
    caption_ = plainLabel(QStringLiteral("Ask about this item"), textFont(TextStyle::caption), ThemeColors::textSecondary(),
                          subject_);
    titles->addWidget(caption_);
    subjectRow->addLayout(titles, 1);
    row->addWidget(subject_, 1);

    // While the history shows, the subject is hidden and this spacer takes the free width, keeping
    // the buttons at the right end. With the subject there, its stretch of 1 takes the room
    // instead.
    row->addStretch(0);
    // This 6, the row's margins and its spacing of 10 enter the sum in fitChips(), where the 6 and
    // the 10 are written out again; change them together.
    row->addSpacing(6);
    chipBox_ = new QWidget(this);
    // The 6 between the chips is handed to chipNameWidths() as a number too, and has to match.
    flatRow(chipBox_, 6);
    // The chips take the room the row leaves them (fitChips cuts or hides
    // them to fit): a whole name shown in a wide pane must not keep the
    // pane from narrowing again.
    chipBox_->setMinimumWidth(1);
    row->addWidget(chipBox_);

    newChat_ = iconButton("square.and.pencil", QStringLiteral("New Chat"), this);
    setPlainToolTip(newChat_, QStringLiteral("New chat about this item. The earlier conversation is kept in this chat."));
    setAdvisorIdentifier(newChat_, QStringLiteral("advisor.newChat"));
    connect(newChat_, &QToolButton::clicked, this, [this] { agent_.startNewConversation(); });
    row->addWidget(newChat_);
    history_ = iconButton("clock.arrow.circlepath", QStringLiteral("Past Chats"), this);
    setAdvisorIdentifier(history_, QStringLiteral("advisor.historyButton"));
    connect(history_, &QToolButton::clicked, this, [this] { agent_.setIsShowingHistory(!agent_.isShowingHistory()); });
    row->addWidget(history_);

    connect(&agent_, &AgentCoordinator::isShowingHistoryChanged, this, &AdvisorHeader::refresh);
    // refresh() goes last because it ends in fitChips(), which measures the chips rebuildChips()
    // has just made.
    connect(&agent_, &AgentCoordinator::currentChanged, this, [this] {
        watchState();
        rebuildChips();
        refresh();
    });
    connect(&agent_, &AgentCoordinator::recentChatsChanged, this, [this] {
        rebuildChips();
        refresh();
    });
    // The signals report only later changes, so the first state is read here by the same three
    // steps.
    watchState();
    rebuildChips();
    refresh();
}

void AdvisorHeader::watchState()
{
    // Without this, a chat left behind would go on refreshing the header, and coming back to it
    // would connect it twice. Before the first chat the connections are empty, and disconnecting
    // an empty one does nothing.
    for (auto& connection : stateConnections_) disconnect(connection);
    if (AgentState* state = agent_.current().get()) {
        stateConnections_[0] = connect(state, &AgentState::messagesChanged, this, &AdvisorHeader::refresh);
        stateConnections_[1] = connect(state, &AgentState::phaseChanged, this, &AdvisorHeader::refresh);
        stateConnections_[2] = connect(state, &AgentState::subjectChanged, this, &AdvisorHeader::refresh);
    }
}

void AdvisorHeader::refresh()
{
    const bool history = agent_.isShowingHistory();
    const AgentState* current = agent_.current().get();
    back_->setVisible(history);
    pastChats_->setVisible(history);
    // Hidden in the history and also when there is no current chat. In the second case the labels
    // below keep their old texts, which is why the accessors ask whether the subject is hidden
    // before they read them.
    subject_->setVisible(!history && current);
    if (current) {
        icon_->setPixmap(Symbols::pixmap(HeaderRules::subjectSymbol(current->subject().kind), 16,
                                         ThemeColors::textSecondary(), devicePixelRatioF()));
        static_cast<MiddleElided*>(name_)->setFull(displayText(current->subject().name));
        const std::optional<AdvisorAnswer::Verdict> verdict = current->currentVerdict();
        verdict_->setVisible(verdict.has_value());
        if (verdict) verdict_->setVerdict(*verdict);
        // The badge and the caption share one place under the name: exactly one of them is shown.
        caption_->setVisible(!verdict);
    }
    chipBox_->setVisible(!history);
    newChat_->setVisible(!history);
    newChat_->setEnabled(HeaderRules::canStartNewConversation(current));
    setPlainToolTip(history_, history ? QStringLiteral("Back to the conversation") : QStringLiteral("Past chats"));
    // Goes last, because the room for the chips depends on which parts are hidden and on the texts
    // set above.
    fitChips();
}

void AdvisorHeader::rebuildChips()
{
    const std::vector<ChatSummary> chats = HeaderRules::recentChips(agent_.recentChats(), agent_.current().get());
    std::vector<QUuid> ids;
    for (const ChatSummary& chat : chats) ids.push_back(chat.id);
    // Compares the ids with their order. When the same chats are reported again the buttons stay,
    // and so does the keyboard focus if one of them has it.
    if (ids == chipIDs_) return;
    chipIDs_ = ids;
    for (QPushButton* chip : chips_) delete chip;
    chips_.clear();
    chipNames_.clear();
    for (const ChatSummary& chat : chats) {
        const QString name = displayText(chat.subject.name);
        auto* chip = new AdvisorChip(QString(), chipBox_);
        chip->setText(literalButtonText(name));
        // chips_ and chipNames_ run in step, one name for each button. The names are stored
        // because fitChips() may replace a button's text with a cut one.
        chipNames_.push_back(name);
        setPlainToolTip(chip, QStringLiteral("Open the chat about ") + name);
        setAdvisorIdentifier(chip, QStringLiteral("advisor.recentChat"));
        // The id is copied into the handler: `chat` belongs to a list that is gone by the time of
        // a click.
        connect(chip, &QPushButton::clicked, this, [this, id = chat.id] { agent_.openChat(id); });
        chipBox_->layout()->addWidget(chip);
        chips_.push_back(chip);
    }
}

void AdvisorHeader::fitChips()
{
    if (chips_.empty()) return;
    // What the row leaves for the chips once everything else has its
    // ideal width: the title comes first.
    const QMargins m = layout()->contentsMargins();
    // Margins, the extra spacing, three gaps of the row and the two buttons at the end, added up
    // by hand. A new widget in the row has to be counted here, or the chips will take room that
    // isn't there.
    int others = m.left() + m.right() + 6 + 10 * 3 + newChat_->sizeHint().width() + history_->sizeHint().width();
    if (!subject_->isHidden()) others += subject_->sizeHint().width();
    // A chip's frame around its name, measured with the name whole.
    const QFontMetrics metrics = chips_.front()->fontMetrics();
    // An earlier fit may have left a cut text on the button, and measuring that against the whole
    // name would give too small a frame. The first chip stands for all of them, as they share one
    // look.
    chips_.front()->setText(literalButtonText(chipNames_.front()));
    const int chrome = chips_.front()->sizeHint().width() - metrics.horizontalAdvance(chipNames_.front());
    std::vector<int> widths;
    for (const QString& name : chipNames_) widths.push_back(metrics.horizontalAdvance(name));
    // In a very narrow pane the last but one value is negative; no name fits then, the result is
    // empty and the loop hides every chip.
    const std::vector<int> shown = HeaderRules::chipNameWidths(widths, chrome, 6, width() - others, shortestChipName);
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i]->setVisible(i < shown.size());
        if (i >= shown.size()) continue;
        // A whole name is never handed to the cut: its width is rounded,
        // and the cut would take a letter for a fraction of a pixel.
        chips_[i]->setText(literalButtonText(shown[i] >= widths[i] ? chipNames_[i]
                                                                   : metrics.elidedText(chipNames_[i], Qt::ElideMiddle,
                                                                                        shown[i])));
    }
}

void AdvisorHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the widths change with the pane, so the chips are refitted and not rebuilt.
    fitChips();
}

QString AdvisorHeader::titleText() const
{
    if (agent_.isShowingHistory()) return pastChats_->text();
    // Gives the whole name, even where the label shows it cut.
    return subject_->isHidden() ? QString() : static_cast<MiddleElided*>(name_)->full();
}

// Both are asked because hiding a parent doesn't mark its children: isHidden() stays false for a
// badge that is out of sight only because the subject is.
VerdictBadge* AdvisorHeader::verdictBadge() const { return subject_->isHidden() || verdict_->isHidden() ? nullptr : verdict_; }

QString AdvisorHeader::captionText() const { return subject_->isHidden() || caption_->isHidden() ? QString() : caption_->text(); }

std::vector<QPushButton*> AdvisorHeader::recentChips() const
{
    std::vector<QPushButton*> out;
    // In the history the whole box is hidden while the chips keep their own state, so the box has
    // to be asked first.
    if (chipBox_->isHidden()) return out;
    for (QPushButton* chip : chips_)
        if (!chip->isHidden()) out.push_back(chip);
    return out;
}

// --- history -----------------------------------------------------------------------

void ChatHistoryModel::setChats(std::vector<ChatSummary> chats)
{
    // A reset makes the view forget its current row and selection, so a refresh that brings the
    // same chats must not cause one.
    if (chats == chats_) return;
    beginResetModel();
    chats_ = std::move(chats);
    endResetModel();
}

int ChatHistoryModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a row has no children, and only the invalid root index has rows.
    return parent.isValid() ? 0 : static_cast<int>(chats_.size());
}

QVariant ChatHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ChatSummary& chat = chats_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return displayText(chat.subject.name);
    case Qt::AccessibleDescriptionRole: return QStringLiteral("Opens this chat");
    // Lets AdvisorHistoryList open a chat from the index alone, without looking up a row number.
    case chatIDRole: return chat.id;
    default: return {};
    }
}

QSize ChatHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int line = lineBoxHeight(textFont(TextStyle::body, QFont::Medium));
    const int small = lineBoxHeight(textFont(TextStyle::caption));
    // With line boxes of 20 and 14 this is 3 + 20 + 3 + 14 + 3 + 16 + 3 + 8 = 70. paint() uses 68
    // of them: 12 for its insets, 6 for two gaps and 50 for the three lines. Change the two
    // together, or the last line is cut. The result doesn't depend on the index, as
    // setUniformItemSizes() needs.
    return {option.rect.width(), 3 + line + 3 + small + 3 + std::max(small, 16) + 3 + 8};
}

void ChatHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.row() >= model_.rowCount()) return;
    const ChatSummary& chat = model_.chats()[static_cast<std::size_t>(index.row())];
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect box = option.rect.adjusted(4, 2, -4, -2);
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        // A selected row keeps the stronger tint when the pointer is over it as well.
        painter->setBrush(ThemeColors::withOpacity(ThemeColors::accent(), option.state & QStyle::State_Selected ? 0.25 : 0.1));
        painter->drawRoundedRect(box, 6, 6);
    }
    // The row the keyboard is on wears the ring.
    if (option.state & QStyle::State_HasFocus) FocusRing::paint(*painter, QRectF(box), 6);
    const QRect inner = box.adjusted(8, 4, -8, -4);
    const QFont nameFont = textFont(TextStyle::body, QFont::Medium);
    const QFont small = textFont(TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont), smallMetrics(small);
    // Each line in a box that holds it whole.
    const int nameHeight = lineBoxHeight(nameFont);
    const int smallHeight = lineBoxHeight(small);
    int y = inner.top();
    // Icon, name and when.
    painter->drawPixmap(inner.left(), y + (nameHeight - 14) / 2,
                        Symbols::pixmap(HeaderRules::subjectSymbol(chat.subject.kind), 14, ThemeColors::textSecondary()));
    // Worked out at each painting from the clock, so the words are as old as the last repaint. The
    // time is measured before the name because the name gets what it leaves.
    const QString when = AdvisorDates::relative(chat.updatedAt, clock_.now());
    const int whenWidth = smallMetrics.horizontalAdvance(when);
    painter->setFont(small);
    painter->setPen(ThemeColors::textTertiary());
    painter->drawText(QRect(inner.right() - whenWidth, y, whenWidth, nameHeight), Qt::AlignVCenter, when);
    painter->setFont(nameFont);
    painter->setPen(ThemeColors::textPrimary());
    const int nameLeft = inner.left() + 20;
    // With inner from 0 to 299 and a time 60 wide, the name has 299 - 60 - 8 - 20 = 211 pixels.
    // The lower bound guards against a negative width in a very narrow row.
    const int nameWidth = std::max(0, inner.right() - whenWidth - 8 - nameLeft);
    painter->drawText(QRect(nameLeft, y, nameWidth, nameHeight), Qt::AlignVCenter,
                      nameMetrics.elidedText(brackwyn::displayText(chat.subject.name), Qt::ElideRight, nameWidth));
    y += nameHeight + 3;
    // The path.
    painter->setFont(small);
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(QRect(inner.left(), y, inner.width(), smallHeight), Qt::AlignVCenter,
                      smallMetrics.elidedText(brackwyn::displayText(ItemFacts::abbreviatePath(chat.subject.path)), Qt::ElideMiddle,
                                              inner.width()));
    y += smallHeight + 3;
    // Verdict and last question.
    int x = inner.left();
    if (chat.lastVerdict) {
        // A badge made for this one painting, so it looks the same as in the header. No layout
        // ever gives it a size, hence the resize before it is rendered. DrawChildren alone leaves
        // out the window background, which would cover the row's tint.
        VerdictBadge badge(*chat.lastVerdict);
        const QSize size = badge.sizeHint();
        badge.resize(size);
        painter->save();
        painter->translate(x, y);
        badge.render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        // Takes back the shift to the badge's corner; the question below is placed in the row's
        // own coordinates.
        painter->restore();
        x += size.width() + 6;
    }
    if (chat.lastQuestion) {
        painter->setFont(small);
        painter->setPen(ThemeColors::textSecondary());
        // The question takes the rest of the line, starting at the left edge when there is no
        // verdict. simplified() turns its line breaks into spaces so that it fits on one line.
        const int width = std::max(0, inner.right() - x);
        painter->drawText(QRect(x, y, width, std::max(smallHeight, 16)), Qt::AlignVCenter,
                          smallMetrics.elidedText(brackwyn::displayText(*chat.lastQuestion).simplified(), Qt::ElideRight, width));
    }
    painter->restore();
}

AdvisorHistoryList::AdvisorHistoryList(AgentCoordinator& agent, const platform::Clock& clock, QWidget* parent)
    : QWidget(parent), agent_(agent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.history"));
    auto* column = flatColumn(this, 0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 12);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search chats"));
    search_->setClearButtonEnabled(true);
    setAdvisorIdentifier(search_, QStringLiteral("advisor.history.search"));
    search_->setAccessibleName(QStringLiteral("Search chats"));
    searchRow->addWidget(search_, 1);
    clearAll_ = new QPushButton(QStringLiteral("Clear All…"), this);
    setAdvisorIdentifier(clearAll_, QStringLiteral("advisor.history.clearAll"));
    // Nothing is deleted here. The question is put by whatever is set as confirmClear_, and the
    // answer comes back through finishClear(), at once or later.
    connect(clearAll_, &QPushButton::clicked, this, [this] {
        confirmingClear_ = true;
        if (confirmClear_) confirmClear_([this](bool deleteAll) { finishClear(deleteAll); });
    });
    searchRow->addWidget(clearAll_);
    column->addLayout(searchRow);

    list_ = new QListView(this);
    list_->setModel(&model_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(list_);
    // The view doesn't own its delegate; being a child of the list is what gets it deleted.
    list_->setItemDelegate(new ChatHistoryDelegate(model_, clock, list_));
    list_->setFrameShape(QFrame::NoFrame);
    // Without tracking, the view hears of mouse moves only while a button is down, and rows would
    // not light up under the pointer.
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::DefaultContextMenu);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->installEventFilter(this);
    // The list receives the keys and its viewport the mouse's context menu events, so both are
    // watched.
    list_->viewport()->installEventFilter(this);
    setAdvisorIdentifier(list_, QStringLiteral("advisor.history.list"));
    list_->setAccessibleName(QStringLiteral("Chats"));
    connect(list_, &QListView::clicked, this, &AdvisorHistoryList::openRow);
    // clicked covers the mouse, activated the keyboard's Enter.
    connect(list_, &QListView::activated, this, &AdvisorHistoryList::openRow);
    column->addWidget(list_, 1);
    // Takes the same place as the list; refresh() shows one of the two.
    empty_ = new ContentUnavailableView("clock", QString(), QString(), std::nullopt, this);
    column->addWidget(empty_, 1);

    summary_ = plainLabel(QString(), textFont(9), ThemeColors::textTertiary(), this);
    summary_->setWordWrap(true);
    summary_->setContentsMargins(8, 8, 8, 8);
    summary_->setAlignment(Qt::AlignHCenter);
    column->addWidget(summary_);

    setTabOrder(search_, clearAll_);
    setTabOrder(clearAll_, list_);
    // Typing and a change in the chats lead to the same slot, which reads everything anew, so
    // their order doesn't matter.
    connect(search_, &QLineEdit::textChanged, this, &AdvisorHistoryList::refresh);
    connect(&agent_, &AgentCoordinator::allChatsChanged, this, &AdvisorHistoryList::refresh);
    refresh();
}

void AdvisorHistoryList::refresh()
{
    const std::vector<ChatSummary>& all = agent_.allChats();
    model_.setChats(HeaderRules::filtered(all, search_->text()));
    // Goes by all chats, not by the matches: a search without a hit leaves the button enabled, and
    // clearing is not limited to what the search shows. The summary's count below follows all
    // chats too.
    clearAll_->setEnabled(!all.empty());
    const bool empty = model_.rowCount() == 0;
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    // Tells an empty history from a search that found nothing.
    empty_->titleLabel()->setText(all.empty() ? QStringLiteral("No Chats Yet") : QStringLiteral("No Matches"));
    empty_->descriptionLabel()->setText(all.empty()
                                            ? QStringLiteral("Ask Divo Zoruziv about a file or folder; each item keeps its own chat.")
                                            : QStringLiteral("Try another name."));
    summary_->setText(HeaderRules::summaryLine(all.size(), agent_.config().maxChats, agent_.config().maxExchangesPerChat));
}

void AdvisorHistoryList::finishClear(bool deleteAll)
{
    // Reset for either answer, so a refusal also ends the question.
    confirmingClear_ = false;
    if (deleteAll) agent_.clearChats();
}

ContentUnavailableView* AdvisorHistoryList::emptyView() const { return empty_->isHidden() ? nullptr : empty_; }

QString AdvisorHistoryList::summaryText() const { return summary_->text(); }

void AdvisorHistoryList::openRow(const QModelIndex& index)
{
    if (!index.isValid()) return;
    agent_.openChat(index.data(ChatHistoryModel::chatIDRole).toUuid());
}

void AdvisorHistoryList::deleteRow(int row)
{
    if (row < 0 || row >= model_.rowCount()) return;
    // The row counts within the filtered list on the screen, so the id must come from the model;
    // in agent_.allChats() the same number can be another chat.
    agent_.deleteChat(model_.chats()[static_cast<std::size_t>(row)].id);
}

void AdvisorHistoryList::showRowMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    if (!index.isValid()) return;
    QMenu menu(this);
    QAction* remove = menu.addAction(Symbols::icon("trash"), QStringLiteral("Delete Chat"));
    const int row = index.row();
    connect(remove, &QAction::triggered, this, [this, row] { deleteRow(row); });
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(globalPosition);
}

bool AdvisorHistoryList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+F10 opens the selected row's menu, as the menu key does.
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            const QModelIndex index = list_->currentIndex();
            // Without a current row the index is invalid and no menu opens, but the key still
            // counts as handled.
            showRowMenu(index, list_->viewport()->mapToGlobal(list_->visualRect(index).center()));
            return true;
        }
    }
    if ((watched == list_ || watched == list_->viewport()) && event->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // The mouse means the row under the pointer, which need not be the current one; the menu
        // key means the current row. The position goes through global coordinates because the
        // event may have come to the list or to its viewport, and their origins can differ.
        const QModelIndex index = menu->reason() == QContextMenuEvent::Mouse ? list_->indexAt(list_->viewport()->mapFromGlobal(menu->globalPos()))
                                                                            : list_->currentIndex();
        showRowMenu(index, menu->globalPos());
        // Handled even over empty space, where the index is invalid and no menu appears, so the
        // event goes no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn

#include "moc_AdvisorHeader.cpp"
