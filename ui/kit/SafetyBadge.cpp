/*
 * Turns a safety verdict into a title, symbol and colour, and paints them as a capsule. Both `of`
 * overloads end in the one that takes a verdict, so the colour comes from `safetyColor` alone. The
 * view keeps a copy of the badge, and its size hint and painting share the same spacing constants,
 * so they have to change together.
 */
#include "ui/kit/SafetyBadge.h"

#include "ui/kit/RoundedPanel.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QFontMetrics>
#include <QPainter>

namespace brackwyn {

QColor safetyColor(SafetyVerdict::Kind kind)
{
    switch (kind) {
    case SafetyVerdict::Kind::systemProtected:
    case SafetyVerdict::Kind::brackwynProtected:
    case SafetyVerdict::Kind::volumeMounted:
    case SafetyVerdict::Kind::diskInUse: return ThemeColors::danger();
    case SafetyVerdict::Kind::needsAdmin:
    case SafetyVerdict::Kind::review: return ThemeColors::warning();
    case SafetyVerdict::Kind::safe: return ThemeColors::success();
    }
    // Reached only by a value outside the listed kinds, which then gets the warning colour rather
    // than the success one.
    return ThemeColors::warning();
}

SafetyBadge SafetyBadge::of(const SafetyVerdict& verdict)
{
    return {verdict.kind, displayText(verdict.title()), std::string(verdict.symbol()), safetyColor(verdict.kind)};
}

SafetyBadge SafetyBadge::of(const DiskNode& node, const ItemDetails* details)
{
    return of(SafetyVerdict::of(node, details));
}

namespace {

constexpr int symbolSide = 10;
constexpr int spacing = 4;
constexpr int sidePadding = 7;
constexpr int endPadding = 3;

}  // namespace

SafetyBadgeView::SafetyBadgeView(QWidget* parent) : QWidget(parent)
{
    setFont(textFont(10, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SafetyBadgeView::setBadge(SafetyBadge badge)
{
    // An equal badge costs neither a layout pass nor a repaint.
    if (badge.kind == badge_.kind && badge.title == badge_.title && badge.symbol == badge_.symbol &&
        badge.color == badge_.color)
        return;
    badge_ = std::move(badge);
    setAccessibleName(badge_.title);
    // The size policy is fixed, so a title of another width needs the layout to ask for `sizeHint`
    // again.
    updateGeometry();
    update();
}

QSize SafetyBadgeView::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A title 40 wide and 14 high gives 7 + 10 + 4 + 40 + 7 = 68 by 14 + 6 = 20.
    return {sidePadding + symbolSide + spacing + metrics.horizontalAdvance(badge_.title) + sidePadding,
            std::max(metrics.height(), symbolSide) + 2 * endPadding};
}

void SafetyBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Half the height as radius makes the ends semicircles: 10 at a height of 20.
    paintRoundedBox(painter, QRectF(rect()), height() / 2.0, ThemeColors::withOpacity(badge_.color, 0.14),
                    Qt::transparent);
    const QPixmap symbol = Symbols::pixmap(badge_.symbol, symbolSide, badge_.color, devicePixelRatioF());
    painter.drawPixmap(QPointF(sidePadding, (height() - symbolSide) / 2.0), symbol);
    painter.setPen(badge_.color);
    painter.setFont(font());
    painter.drawText(QRect(sidePadding + symbolSide + spacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     badge_.title);
}

}  // namespace brackwyn

#include "moc_SafetyBadge.cpp"
