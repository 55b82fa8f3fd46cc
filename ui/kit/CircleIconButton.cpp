/*
 * Paints a round button whose look slides between fixed end states. CircleIconButtonStyle::look
 * gives those states; enter, leave, pressed and released start animations that move hoverAmount_
 * and pressAmount_ between 0 and 1, and paintEvent blends the states by these two amounts.
 * FoldButton adds no painting of its own: setFold turns a fold state into visibility, symbol and
 * spoken text.
 */
#include "ui/kit/CircleIconButton.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace brackwyn {

// Press wins over hover for the fill, while the border and the foreground follow hover alone.
// Being disabled changes only the overall opacity.
CircleIconButtonStyle::Look CircleIconButtonStyle::look(bool pressed, bool hovered, bool enabled)
{
    Look l;
    l.fillOpacity = pressed ? 0.16 : hovered ? 0.10 : 0.05;
    l.borderOpacity = hovered ? 0.28 : 0.16;
    l.scale = pressed ? 0.94 : 1.0;
    l.opacity = enabled ? 1.0 : 0.45;
    l.primaryForeground = hovered;
    return l;
}

CircleIconButton::CircleIconButton(CircleIconButtonStyle style, std::string symbol, QWidget* parent)
    : QAbstractButton(parent),
      style_(std::move(style)),
      symbol_(std::move(symbol)),
      hoverAnimation_(Motion::ease(0.12, QEasingCurve::OutCubic, this)),
      pressAnimation_(Motion::ease(0.08, QEasingCurve::OutCubic, this))
{
    setAttribute(Qt::WA_Hover);
    const int side = static_cast<int>(std::ceil(style_.diameter));
    setFixedSize(side, side);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverAmount_ = v.toDouble();
        update();
    });
    connect(pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pressAmount_ = v.toDouble();
        update();
    });
    // Both directions start from the current amount, so a quick click turns back from wherever the
    // press had got to. Qt also emits released when the pointer is dragged off the held button.
    connect(this, &QAbstractButton::pressed, this, [this] { Motion::run(pressAnimation_, pressAmount_, 1.0); });
    connect(this, &QAbstractButton::released, this, [this] { Motion::run(pressAnimation_, pressAmount_, 0.0); });
}

// The state being eased towards, not the blend on screen at this moment.
CircleIconButtonStyle::Look CircleIconButton::lookNow() const
{
    return CircleIconButtonStyle::look(isDown(), hovered_, isEnabled());
}

void CircleIconButton::setSymbol(std::string symbol)
{
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    update();
}

FoldButton::FoldButton(QString what, QColor tint, QWidget* parent)
    : CircleIconButton(CircleIconButtonStyle{20, tint}, "chevron.down", parent), what_(std::move(what))
{
    // An explicit hide, so that showing the parent does not show the button too; this matches the
    // initial Fold::none.
    hide();
}

void FoldButton::setFold(Fold fold)
{
    if (fold == fold_) return;
    fold_ = fold;
    setVisible(fold != Fold::none);
    // True for Fold::none as well, but the button is hidden then.
    const bool folded = fold != Fold::opened;
    setSymbol(folded ? "chevron.down" : "chevron.up");
    const QString help = (folded ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + what_;
    setAccessibleName(help);
    setToolTip(help);
    Accessibility::setExpanded(this, !folded);
}

QSize CircleIconButton::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(style_.diameter));
    return {side, side};
}

void CircleIconButton::paintEvent(QPaintEvent*)
{
    const CircleIconButtonStyle::Look rest = CircleIconButtonStyle::look(false, false, isEnabled());
    const CircleIconButtonStyle::Look hover = CircleIconButtonStyle::look(false, true, isEnabled());
    const CircleIconButtonStyle::Look press = CircleIconButtonStyle::look(true, hovered_, isEnabled());
    // Linear: 0 gives a and 1 gives b. With both amounts at 0.5 the fill is first 0.075, halfway
    // from 0.05 to 0.10, then 0.1175, halfway from there to 0.16. Press is mixed in last, so a
    // full press shows 0.16 whatever the hover amount.
    const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    // The eased amounts carry the look between its states.
    const double fill = mix(mix(rest.fillOpacity, hover.fillOpacity, hoverAmount_), press.fillOpacity, pressAmount_);
    const double border = mix(rest.borderOpacity, hover.borderOpacity, hoverAmount_);
    const double scale = mix(1.0, press.scale, pressAmount_);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(rest.opacity);
    const double d = style_.diameter;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    const QRectF circle(-d / 2, -d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, fill));
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, border), 1));
    // The pen is 1 wide and centred on its path, so half a unit inwards keeps the border within
    // the circle.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));

    // A diameter of 28 gives a 12 pixel icon, and 20 gives 8.
    const int iconSize = std::max(1, static_cast<int>(std::lround(d * 0.42)));
    // The colour switches at once with hovered_; it is not eased.
    const QColor foreground = hovered_ ? ThemeColors::textPrimary() : style_.tint;
    const QPixmap icon = Symbols::pixmap(symbol_, iconSize, foreground, devicePixelRatioF());
    p.drawPixmap(QPointF(-iconSize / 2.0, -iconSize / 2.0), icon);
    // Drawn under the same scale and opacity, so the ring shrinks with a pressed button.
    if (hasFocus()) FocusRing::paint(p, circle, d / 2);
}

bool CircleIconButton::hitButton(const QPoint& pos) const
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF offset = QPointF(pos) - centre;
    return std::hypot(offset.x(), offset.y()) <= style_.diameter / 2;
}

void CircleIconButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    Motion::run(hoverAnimation_, hoverAmount_, 1.0);
    QAbstractButton::enterEvent(event);
}

void CircleIconButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    Motion::run(hoverAnimation_, hoverAmount_, 0.0);
    QAbstractButton::leaveEvent(event);
}

}  // namespace brackwyn

#include "moc_CircleIconButton.cpp"
