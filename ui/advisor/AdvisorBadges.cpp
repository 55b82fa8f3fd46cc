/*
 * Supplies the small pieces the chat is built from: layout helpers, capsule badges, text bubbles,
 * choice chips, a status row and a notice card. A verdict or safety label is turned into title,
 * symbol and colour by the AdvisorLooks functions, and CapsuleBadge measures and paints the
 * result. A reply bubble stands in the avatar row and holds a follow-up view, whose chips pass the
 * chosen text to the callback given at construction. Bubbles, status row and notice card fill
 * themselves through the same setters that later update them, which keep the accessible name in
 * step with the visible content.
 */
#include "ui/advisor/AdvisorBadges.h"

#include "assistant/model/ChatRecords.h"
#include "ui/advisor/AdvisorAvatar.h"
#include "ui/advisor/FlowRow.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/UrlOpener.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace brackwyn {

void setAdvisorIdentifier(QWidget* widget, const QString& identifier) { identify(widget, identifier); }

// Giving the owner to the constructor installs the layout on it, so call this once, on a widget
// that has no layout. Margins are zeroed because a top layout otherwise takes the style's
// defaults.
QVBoxLayout* flatColumn(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The horizontal twin of flatColumn, with the same condition on the owner.
QHBoxLayout* flatRow(QWidget* owner, int spacing)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QStringList labelTexts(const QWidget* box, const QString& name)
{
    QStringList out;
    // Tests the box's own hidden state, not whether it is on screen, so a box in a window that has
    // not been shown yet still reports its labels.
    if (box->isHidden()) return out;
    for (const QLabel* label : box->findChildren<QLabel*>(name)) out << label->text();
    return out;
}

// A button reads a single ampersand as the mark of a shortcut key and does not draw it. Doubled,
// it is drawn once: "A & B" is passed as "A && B" and appears as "A & B".
QString literalButtonText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

namespace AdvisorLooks {

// The switch has no default, so a compiler that checks enums can point out a verdict added later
// without a look. Until it gets a case, such a value falls to the "Not sure" look at the end.
Badge verdict(AdvisorAnswer::Verdict verdict)
{
    using V = AdvisorAnswer::Verdict;
    switch (verdict) {
    case V::safeToRemove: return {QStringLiteral("Safe to remove"), "checkmark.seal.fill", ThemeColors::success()};
    case V::partlySafe: return {QStringLiteral("Some can go"), "scissors", ThemeColors::success()};
    case V::reviewFirst: return {QStringLiteral("Review first"), "eye.fill", ThemeColors::caution()};
    case V::keep: return {QStringLiteral("Keep"), "hand.raised.fill", ThemeColors::info()};
    case V::protected_: return {QStringLiteral("Protected"), "lock.fill", ThemeColors::danger()};
    case V::notSure: break;
    }
    return {QStringLiteral("Not sure"), "questionmark.circle.fill", ThemeColors::textSecondary()};
}

// Built like verdict(): the unlabelled case and unknown values share the neutral look after the
// switch.
Badge label(SafetyLabel label)
{
    switch (label) {
    case SafetyLabel::safe: return {QStringLiteral("Safe category"), "checkmark.circle.fill", ThemeColors::success()};
    case SafetyLabel::review: return {QStringLiteral("Review category"), "eye.fill", ThemeColors::caution()};
    case SafetyLabel::protected_: return {QStringLiteral("Protected"), "lock.fill", ThemeColors::danger()};
    case SafetyLabel::unlabelled: break;
    }
    return {QStringLiteral("Item"), "tag.fill", ThemeColors::textSecondary()};
}

// Lower-case wording, because it is placed inside longer sentences: the tooltip and the badge's
// accessible name.
QString labelPhrase(SafetyLabel label)
{
    switch (label) {
    case SafetyLabel::safe: return QStringLiteral("safe category");
    case SafetyLabel::review: return QStringLiteral("review first");
    case SafetyLabel::protected_: return QStringLiteral("protected");
    case SafetyLabel::unlabelled: break;
    }
    return QStringLiteral("no cleanup rule");
}

QString labelHelp(SafetyLabel label)
{
    // Needs its own sentence, since the prefix below would give "Brackwyn label: no cleanup rule".
    if (label == SafetyLabel::unlabelled) return QStringLiteral("No Brackwyn cleanup rule covers this item");
    return QStringLiteral("Brackwyn label: ") + labelPhrase(label);
}

}  // namespace AdvisorLooks

// --- badges ------------------------------------------------------------------------

CapsuleBadge::CapsuleBadge(int horizontalPadding, int verticalPadding, double fillOpacity, QWidget* parent)
    : QWidget(parent), horizontalPadding_(horizontalPadding), verticalPadding_(verticalPadding), fillOpacity_(fillOpacity)
{
    setFont(textFont(TextStyle::caption, QFont::DemiBold));
    // Layouts keep the badge at exactly its size hint, so the hint must change whenever the title
    // does.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleBadge::setLook(const QString& title, std::string_view symbol, const QColor& color)
{
    // Setting the same look again costs neither a new layout pass nor a repaint.
    if (title == title_ && symbol == symbol_ && color == color_) return;
    title_ = title;
    symbol_ = symbol;
    color_ = color;
    // The title decides the width, so the layout has to ask for the hint again. The repaint is
    // requested separately because a new colour or symbol may leave the size as it was.
    updateGeometry();
    update();
}

// With a font height of 16, a title 80 wide and padding of 8 and 3, the icon is 14 and the gap 4:
// 16 + 14 + 4 + 80 = 114 wide and 6 + 16 = 22 high.
QSize CapsuleBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int icon = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(title_);
    // Without a title there is no gap either, which leaves the icon centred between equal
    // paddings.
    const int gap = title_.isEmpty() ? 0 : 4;
    return {horizontalPadding_ * 2 + icon + gap + textWidth, verticalPadding_ * 2 + metrics.height()};
}

void CapsuleBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::withOpacity(color_, fillOpacity_));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QFontMetrics metrics(font());
    // Must be the same sum as in sizeHint, as must the gap of 4 below, or the title no longer fits
    // its capsule.
    const int icon = metrics.height() - 2;
    const QPixmap symbol = Symbols::pixmap(symbol_, icon, color_, devicePixelRatioF());
    painter.drawPixmap(QPointF(horizontalPadding_, (height() - icon) / 2.0), symbol);
    painter.setPen(color_);
    painter.setFont(font());
    const QRect textRect(horizontalPadding_ + icon + 4, 0, width(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

VerdictBadge::VerdictBadge(AdvisorAnswer::Verdict verdict, QWidget* parent)
    : CapsuleBadge(8, 3, 0.15, parent), verdict_(verdict)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.verdict"));
    const AdvisorLooks::Badge look = AdvisorLooks::verdict(verdict);
    setLook(look.title, look.symbol, look.color);
    setAccessibleName(QStringLiteral("Verdict: ") + look.title);
}

void VerdictBadge::setVerdict(AdvisorAnswer::Verdict verdict)
{
    verdict_ = verdict;
    const AdvisorLooks::Badge look = AdvisorLooks::verdict(verdict);
    setLook(look.title, look.symbol, look.color);
    // setLook changes only what is painted, so the spoken name has to be renewed beside it.
    setAccessibleName(QStringLiteral("Verdict: ") + look.title);
}

LabelBadge::LabelBadge(SafetyLabel label, std::optional<QString> category, QWidget* parent)
    : CapsuleBadge(7, 2, 0.14, parent), label_(label)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.label"));
    set(label, std::move(category));
}

// A given category replaces the title only; symbol, colour and tooltip still follow the label. A
// safe label with the category "Caches" shows "Caches" with the safe symbol and is announced as
// "Category: Caches, safe category".
void LabelBadge::set(SafetyLabel label, std::optional<QString> category)
{
    label_ = label;
    const AdvisorLooks::Badge look = AdvisorLooks::label(label);
    // Only a missing category falls back to the label's title. An empty string counts as a
    // category and leaves the badge with its icon alone.
    const QString title = category.value_or(look.title);
    setLook(title, look.symbol, look.color);
    setPlainToolTip(this, AdvisorLooks::labelHelp(label));
    setAccessibleName(QStringLiteral("Category: ") + title + QStringLiteral(", ") + AdvisorLooks::labelPhrase(label));
}

// --- bubbles -----------------------------------------------------------------------

BubbleText::BubbleText(const QColor& fill, std::optional<QColor> border, QWidget* parent)
    : WrappingLabel(parent), fill_(fill), border_(std::move(border))
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Keeps the words off the bubble's edge; the fill in paintEvent covers these margins too.
    setContentsMargins(12, 8, 12, 8);
    setFont(textFont(TextStyle::body));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QSize BubbleText::sizeHint() const
{
    // A bubble that shows a picture has no text to measure, so the label's own hint applies.
    if (!pixmap().isNull()) return QLabel::sizeHint();
    // As wide as the longest line; the layout narrows it and the height
    // follows the width.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    // A longest line of 100 gives 100 + 12 + 12 + 2 = 126.
    const int width = widest + m.left() + m.right() + 2;
    return {width, heightForWidth(width)};
}

void BubbleText::paintEvent(QPaintEvent* event)
{
    {
        // The painter lives in its own block so that it ends before QLabel::paintEvent opens
        // another on the same widget; two active painters on one widget are not allowed.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        // The half-pixel inset keeps the one-pixel border, which is centred on the path, wholly
        // inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, fill_);
        if (border_) {
            painter.setPen(QPen(*border_, 1));
            painter.drawPath(shape);
        }
    }
    QLabel::paintEvent(event);
}

AdvisorUserBubble::AdvisorUserBubble(const QString& text, QWidget* parent) : QWidget(parent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.userMessage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The fixed space keeps at least 40 free on the left however long the message is, and the
    // stretch after it pushes a short bubble to the right edge.
    row->addSpacing(40);
    row->addStretch(1);
    bubble_ = new BubbleText(ThemeColors::accent(), std::nullopt, this);
    setTextColor(bubble_, Qt::white);
    row->addWidget(bubble_, 0, Qt::AlignVCenter);
    setText(text);
}

void AdvisorUserBubble::setText(const QString& text)
{
    bubble_->setText(text);
    setAccessibleName(QStringLiteral("You: ") + text);
}

QString AdvisorUserBubble::text() const { return bubble_->text(); }

// Two forms of the text are kept: the button gets the escaped one, while choice_ holds the
// original for measuring, for wrapped painting and for the callback.
AdvisorChip::AdvisorChip(const QString& text, QWidget* parent)
    : QPushButton(literalButtonText(text), parent), choice_(text)
{
    setFont(textFont(TextStyle::callout));
    setCursor(Qt::PointingHandCursor);
    // As wide as its line at most; as tall as its words need at the width
    // it is given (more lines where it is narrower).
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Without this flag layouts would not ask heightForWidth, and a narrowed chip would keep the
    // height of one line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The border and padding are repeated in the chipPadding constants, and the normal and
    // disabled text colours in paintEvent. Change them together, or wrapped chips will differ from
    // one-line chips.
    setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(255,255,255,56); border-radius: 10px;"
                                 " padding: 3px 10px; background: rgba(255,255,255,18); color: rgba(255,255,255,235); }"
                                 " QPushButton:hover { background: rgba(255,255,255,36); }"
                                 " QPushButton:focus { border-color: rgb(61,125,245); }"
                                 " QPushButton:disabled { color: rgba(255,255,255,90); }"));
}

namespace {

// The chip's border and padding, as its style sheet sets them.
constexpr int chipPaddingX = 10 + 1;
constexpr int chipPaddingY = 3 + 1;
constexpr int chipTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

}  // namespace

// The space left for words inside border and padding: a chip of 100 by 26 leaves 78 by 18,
// starting at (11, 4).
QRect AdvisorChip::textRect(QSize size) const
{
    return QRect(QPoint(0, 0), size).adjusted(chipPaddingX, chipPaddingY, -chipPaddingX, -chipPaddingY);
}

int AdvisorChip::heightForWidth(int width) const
{
    const QSize line = sizeHint();
    // The size hint is that of the unwrapped line, so from this width on nothing wraps.
    if (width >= line.width()) return line.height();
    const QRect room = textRect(QSize(width, line.height()));
    // The great height lets the text wrap as far as it needs. The width is held to at least 1,
    // since a chip narrower than its padding would give a negative one. At width 120 the words get
    // 98; if they then take 34 in height, the chip asks for 34 + 8 = 42.
    const int textHeight = fontMetrics().boundingRect(QRect(0, 0, std::max(1, room.width()), 100000), chipTextFlags, choice_).height();
    return std::max(line.height(), textHeight + 2 * chipPaddingY);
}

int AdvisorChip::lineCount() const
{
    if (width() >= sizeHint().width()) return 1;
    const QRect room = textRect(size());
    const int textHeight = fontMetrics().boundingRect(QRect(0, 0, std::max(1, room.width()), 100000), chipTextFlags, choice_).height();
    // Adding half a line rounds to the nearest count, as the measured height may fall a little
    // short of full line spacings: 33 at a spacing of 17 gives (33 + 8) / 17 = 2, where plain
    // division would give 1.
    return std::max(1, (textHeight + fontMetrics().lineSpacing() / 2) / fontMetrics().lineSpacing());
}

void AdvisorChip::paintEvent(QPaintEvent* event)
{
    // Where it has its one line's room, the button draws itself.
    if (width() >= sizeHint().width()) {
        QPushButton::paintEvent(event);
        return;
    }
    // Narrower: the button without its text, the words wrapped inside.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style then draws only border and background; otherwise the one-line text would appear
    // beneath the wrapped words.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(isEnabled() ? QColor(255, 255, 255, 235) : QColor(255, 255, 255, 90));
    painter.setFont(font());
    // Uses the unescaped text, because drawText without a mnemonic flag draws ampersands as they
    // are and would show doubled ones twice.
    painter.drawText(textRect(size()), chipTextFlags, choice_);
}

AdvisorFollowUpView::AdvisorFollowUpView(std::function<void(const QString&)> onChoice, QWidget* parent)
    : QWidget(parent), onChoice_(std::move(onChoice))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    question_ = plainLabel(QString(), textFont(TextStyle::callout, QFont::Medium), ThemeColors::textPrimary(), this);
    question_->setWordWrap(true);
    column->addWidget(question_);
    chipBox_ = new QWidget(this);
    chipRow_ = new FlowRow(6, chipBox_);
    column->addWidget(chipBox_);
}

void AdvisorFollowUpView::setFollowUp(const AdvisorAnswer::FollowUp& followUp)
{
    question_->setText(displayText(followUp.question));
    // Equal choices keep their chips, and with them keyboard focus. The question is set before
    // this check because it can change while the choices stay the same.
    if (followUp.choices == choices_) return;
    choices_ = followUp.choices;
    clearLayout(chipRow_);
    for (const std::string& choice : choices_) {
        auto* chip = new AdvisorChip(displayText(choice), chipBox_);
        setAdvisorIdentifier(chip, QStringLiteral("advisor.choice"));
        // The text is copied into the handler, so it does not depend on the chip later. Naming
        // this view as the context ends the connection when the view is destroyed.
        connect(chip, &QPushButton::clicked, this, [this, text = chip->choice()] {
            // The callback may be empty; a click then does nothing.
            if (onChoice_) onChoice_(text);
        });
        chipRow_->addWidget(chip);
    }
}

std::vector<AdvisorChip*> AdvisorFollowUpView::chips() const { return widgetsOf<AdvisorChip>(chipBox_, chipRow_); }

AdvisorChatBubble::AdvisorChatBubble(const QString& text, std::optional<AdvisorAnswer::FollowUp> followUp,
                                     std::function<void(const QString&)> onChoice, QWidget* parent)
    : QWidget(parent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.chatReply"));
    // Also installs the horizontal row as this widget's layout, which the cast further down relies
    // on.
    QVBoxLayout* column = avatarRow(this, 8);
    bubble_ = new BubbleText(ThemeColors::surface(), ThemeColors::hairline(), this);
    setTextColor(bubble_, ThemeColors::textPrimary());
    column->addWidget(bubble_, 0, Qt::AlignLeft);
    followUp_ = new AdvisorFollowUpView(std::move(onChoice), this);
    column->addWidget(followUp_);
    // Leaves 40 free on the right, the mirror of the space left of a user's bubble.
    static_cast<QHBoxLayout*>(layout())->addSpacing(40);
    setText(text);
    setFollowUp(std::move(followUp));
}

void AdvisorChatBubble::setText(const QString& text)
{
    // Kept apart from the label, whose own text is empty while it shows the picture; text()
    // therefore still returns the original message.
    text_ = text;
    const std::string_view wave = ChatMessage::wavingHandText;
    // Only an exact match becomes the picture; the same text with anything added is shown as
    // words.
    if (text == QString::fromUtf8(wave.data(), static_cast<qsizetype>(wave.size()))) {
        const int size = QFontMetrics(bubble_->font()).height() + 4;
        bubble_->setPixmap(Symbols::pixmap("face.smiling", size, ThemeColors::textPrimary(), devicePixelRatioF()));
        bubble_->setAccessibleName(QStringLiteral("Waving hello"));
        setAccessibleName(QStringLiteral("Divo Zoruziv: waving hello"));
        return;
    }
    // Setting text on a label drops its picture, so a bubble can go from the wave back to words.
    bubble_->setText(text);
    // Clears the name left by an earlier wave, so that the label is announced by its text again.
    bubble_->setAccessibleName(QString());
    setAccessibleName(QStringLiteral("Divo Zoruziv: ") + text);
}

void AdvisorChatBubble::setFollowUp(std::optional<AdvisorAnswer::FollowUp> followUp)
{
    // Without a follow-up the view is only hidden and keeps its old question and chips, which is
    // why followUpView() returns null for a hidden view.
    followUp_->setVisible(followUp.has_value());
    if (followUp) followUp_->setFollowUp(*followUp);
}

QString AdvisorChatBubble::text() const { return text_; }

// Asks for the view's own hidden state, so the answer is right even before the window is shown.
// Callers must expect null.
AdvisorFollowUpView* AdvisorChatBubble::followUpView() const { return followUp_->isHidden() ? nullptr : followUp_; }

// --- status and notices ------------------------------------------------------------

AdvisorStatusRow::AdvisorStatusRow(const QString& text, QWidget* parent) : QWidget(parent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.status"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ActivitySpinner(this), 0, Qt::AlignVCenter);
    text_ = wrappingPlainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    // The stretch gives the text all the width beside the spinner, so it wraps only when the row
    // is full.
    row->addWidget(text_, 1, Qt::AlignVCenter);
    setText(text);
}

void AdvisorStatusRow::setText(const QString& text)
{
    text_->setText(text);
    // The row carries the message as its own name, so it must change with the label.
    setAccessibleName(text);
}

QString AdvisorStatusRow::text() const { return text_->text(); }

AdvisorNoticeCard::AdvisorNoticeCard(std::string_view systemImage, const QString& text, QWidget* parent)
    : RoundedPanel(ThemeColors::withOpacity(QColor(Qt::white), 0.05), std::nullopt, 10, parent)
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.availability"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    icon_ = new QLabel(this);
    // Aligned to the top so that the icon stays by the first line when the text wraps.
    line->addWidget(icon_, 0, Qt::AlignTop);
    // The notice may name a setting to copy, one word wider than a narrow
    // bubble: it breaks where the bubble ends and copies whole.
    text_ = new BreakingText(this);
    text_->setObjectName(QStringLiteral("advisor.availability.text"));
    text_->setFont(textFont(TextStyle::callout));
    text_->setColor(ThemeColors::textPrimary());
    line->addWidget(text_, 1);
    column->addLayout(line);
    set(systemImage, text);
}

// Replaces icon, text and spoken name together, so a card can move to another notice without being
// rebuilt.
void AdvisorNoticeCard::set(std::string_view systemImage, const QString& text)
{
    icon_->setPixmap(Symbols::pixmap(systemImage, 14, ThemeColors::textSecondary(), devicePixelRatioF()));
    text_->setText(text);
    setAccessibleName(text);
}

QString AdvisorNoticeCard::text() const { return text_->text(); }

// The one notifier is built on the first call and returned by reference ever after, so whoever
// sends and whoever listens share the same object. Callers must not delete it.
AdvisorScroll::Notifier& AdvisorScroll::Notifier::instance()
{
    static Notifier notifier;
    return notifier;
}

}  // namespace brackwyn

#include "moc_AdvisorBadges.cpp"
