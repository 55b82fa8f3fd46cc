/*
 * Fills, places and paints the card that describes the node under the pointer. The constructor and
 * setNode() both go through refresh(), which derives each label's text from `node_` and then
 * refits the card's height. Separately, event() watches activation, showing and reparenting and
 * has applyWindowState() swap the card's single graphics effect, which is what makes it appear or
 * vanish with its window's active state.
 */
#include "ui/nodes/NodeHoverCard.h"

#include "config/Formatting.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

// A label that shortens its one line in the middle or at the end to the
// width it gets, instead of growing the card.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode)
    {
        setTextFormat(Qt::PlainText);
        // The Ignored policy makes the layout disregard the text's width, so a long name is cut to
        // the card rather than pushing it wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text, int maxLines = 1)
    {
        full_ = text;
        maxLines_ = maxLines;
        setWordWrap(maxLines > 1);
        // Refits at once, because a new text at an unchanged width causes no resize event.
        refit();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit()
    {
        // Before the first layout the contents can be narrower than nothing, so the width is kept
        // at zero or more.
        const int width = std::max(0, contentsRect().width());
        // Only the displayed text is shortened. Each refit starts again from `full_`, so a label
        // that grows regains the characters it had lost.
        setText(maxLines_ > 1 ? elidedToLines(full_, font(), width, maxLines_)
                              : fontMetrics().elidedText(full_, mode_, width));
    }

    Qt::TextElideMode mode_;
    int maxLines_ = 1;
    QString full_;
};

}  // namespace

NodeHoverCard::NodeHoverCard(const DiskNode& node, QWidget* parent) : QWidget(parent), node_(node)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(static_cast<int>(cardSize.width()));
    // Hidden from accessibility: the chart beneath describes the item.
    setAccessibleName(QString());
    setAccessibleDescription(QString());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 13, 16, 13);
    column->setSpacing(5);

    auto* name = new ElidingLabel(Qt::ElideMiddle, this);
    name->setFont(textFont(14, QFont::Medium));
    setTextColor(name, ThemeColors::textPrimary());
    name_ = name;

    size_ = plainLabel(QString(), textFont(19, QFont::Bold), ThemeColors::purple(), this);
    // Qt 6.4 cannot ask a font for figures of equal width (OpenType
    // features arrive in 6.7); the application font's own figures serve.

    auto* location = new ElidingLabel(Qt::ElideRight, this);
    location->setFont(textFont(12));
    setTextColor(location, ThemeColors::textSecondary());
    location_ = location;

    fileCount_ = plainLabel(QString(), textFont(12), ThemeColors::textTertiary(), this);

    // The labels are children that fill most of the card, so each is given the mouse attribute as
    // well.
    for (QLabel* label : {name_, size_, location_, fileCount_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }

    // Needs all four labels to exist, since it writes to each of them.
    refresh();
    applyWindowState();
}

void NodeHoverCard::setNode(const DiskNode& node)
{
    // Pointer moves within one item can pass the same node again; returning early avoids a new
    // layout and repaint.
    if (node == node_) return;
    node_ = node;
    refresh();
}

QPointF NodeHoverCard::cardOrigin(QPointF pointer, QSizeF container)
{
    // Works on one axis at a time. In a container 800 wide, a pointer at 500 gives 514, and 514 +
    // 300 passes 794, so the card flips to 500 - 14 - 300 = 186. With a container of 400 and a
    // pointer at 250, the flip gives -64, which is raised to 6.
    auto axis = [](double p, double extent, double containerExtent) {
        double origin = p + pointerGap;
        if (origin + extent > containerExtent - edgeMargin) origin = p - pointerGap - extent;
        return std::max(origin, edgeMargin);
    };
    return {axis(pointer.x(), cardSize.width(), container.width()),
            axis(pointer.y(), cardSize.height(), container.height())};
}

QString NodeHoverCard::nameText() const { return displayText(node_.name()); }

QString NodeHoverCard::sizeText() const { return QString::fromStdString(ByteFormatter::format(node_.size())); }

QString NodeHoverCard::locationText() const
{
    // This item gets an explanation in place of a path; refresh() tests the same id to allow it
    // two lines, so the two checks must stay in step.
    if (node_.id() == "::hidden") return QStringLiteral("Used space that isn't in any folder Brackwyn could list");
    return displayText(node_.path());
}

QString NodeHoverCard::fileCountText(std::int64_t count)
{
    if (count == 1) return QStringLiteral("1 file");
    return QString::fromStdString(CountFormat::format(count)) + QStringLiteral(" files");
}

std::optional<QString> NodeHoverCard::fileCountText() const
{
    if (!node_.isDirectory()) return std::nullopt;
    return fileCountText(node_.totalFileCount());
}

QStringList NodeHoverCard::shownLines() const
{
    QStringList lines;
    // Uses isHidden() rather than isVisible(), so the lines are reported even while the card
    // itself is not on screen. The cast is valid only for `name_` and `location_`, the two labels
    // created as ElidingLabel.
    for (QLabel* label : {name_, size_, location_, fileCount_})
        if (!label->isHidden()) lines << (label == name_ || label == location_
                                              ? static_cast<ElidingLabel*>(label)->fullText()
                                              : label->text());
    return lines;
}

bool NodeHoverCard::isWindowActive() const { return window() && window()->isActiveWindow(); }

void NodeHoverCard::refresh()
{
    static_cast<ElidingLabel*>(name_)->setFullText(nameText());
    size_->setText(sizeText());
    // The hidden-space explanation may take two lines; a path keeps to one.
    static_cast<ElidingLabel*>(location_)->setFullText(locationText(), node_.id() == "::hidden" ? 2 : 1);
    const std::optional<QString> count = fileCountText();
    fileCount_->setText(count.value_or(QString()));
    // A hidden label takes no room in the layout, so adjustSize() below makes the card shorter for
    // a file than for a folder.
    fileCount_->setHidden(!count);
    adjustSize();
    update();
}

bool NodeHoverCard::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // Show and ParentChange count too, because the card may have come under another window, whose
    // active state can differ without any activation event.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate ||
        event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        applyWindowState();
    return result;
}

void NodeHoverCard::applyWindowState()
{
    // One effect at a time: the shadow while the card shows, full
    // transparency (which needs no shadow) while the window is inactive.
    const bool opaque = isWindowActive();
    // The effect is tested as well as the flag: `isOpaque_` starts false, so a card created in an
    // inactive window would otherwise return here without its transparent effect.
    if (opaque == isOpaque_ && graphicsEffect()) return;
    isOpaque_ = opaque;
    if (opaque) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.45 * 255)));
        shadow->setBlurRadius(14);
        shadow->setOffset(0, 6);
        // setGraphicsEffect() deletes the effect it replaces, so swapping back and forth does not
        // pile up objects.
        setGraphicsEffect(shadow);
    } else {
        auto* hidden = new QGraphicsOpacityEffect(this);
        // The card stays a shown widget with its geometry intact and merely draws nothing, so
        // reactivating the window needs no new show or placement.
        hidden->setOpacity(0);
        setGraphicsEffect(hidden);
    }
}

void NodeHoverCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // The half-pixel inset puts the centre of the 1 px pen inside the widget, so the border is not
    // cut off at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, ThemeColors::withOpacity(ThemeColors::hoverCardBackground(), 0.97));
    painter.setPen(QPen(ThemeColors::withOpacity(QColor(Qt::white), 0.08), 1));
    painter.drawPath(shape);
}

}  // namespace brackwyn

#include "moc_NodeHoverCard.cpp"
