#include "ui/search/FinderKindIcon.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <tuple>

namespace brackwyn::FinderKindIcon {

std::string_view symbol(SearchKind kind)
{
    // The overlay's table is the kind's own symbol.
    return systemImage(kind);
}

namespace {

// The tile drawn at the origin: faint fill, inner border, symbol.
void drawTile(QPainter& painter, SearchKind kind, double side, qreal devicePixelRatio)
{
    const QColor color = toQColor(brackwyn::color(kind));
    const QRectF square(QPointF(0, 0), QSizeF(side, side));
    const double radius = cornerRadius(side);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::withOpacity(color, 0.14));
    painter.drawRoundedRect(square, radius, radius);
    // The border lies inside the square: drawn on the shape inset by half
    // its width.
    const double half = borderWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ThemeColors::withOpacity(color, 0.22), borderWidth));
    painter.drawRoundedRect(square.adjusted(half, half, -half, -half), radius - half, radius - half);
    const int glyph = std::max(1, static_cast<int>(std::lround(symbolSize(side))));
    const QPixmap pixmap = Symbols::pixmap(symbol(kind), glyph, color, devicePixelRatio);
    const QPointF at(square.center().x() - glyph / 2.0, square.center().y() - glyph / 2.0);
    painter.drawPixmap(QRectF(at, QSizeF(glyph, glyph)), pixmap, QRectF(pixmap.rect()));
}

}  // namespace

void paint(QPainter& painter, const QPointF& topLeft, SearchKind kind, double side, qreal devicePixelRatio)
{
    // Drawn once per kind, side and pixel ratio, then blitted: the
    // antialiased outline of every row's tile took a large share of a list
    // repaint.
    using Key = std::tuple<int, long, long>;
    static std::map<Key, QPixmap> tiles;
    const Key key{static_cast<int>(kind), std::lround(side * 100), std::lround(devicePixelRatio * 100)};
    auto it = tiles.find(key);
    if (it == tiles.end()) {
        const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
        QPixmap tile(pixels, pixels);
        tile.setDevicePixelRatio(devicePixelRatio);
        tile.fill(Qt::transparent);
        QPainter tilePainter(&tile);
        drawTile(tilePainter, kind, side, devicePixelRatio);
        tilePainter.end();
        it = tiles.emplace(key, std::move(tile)).first;
    }
    painter.drawPixmap(topLeft, it->second);
}

}  // namespace brackwyn::FinderKindIcon

namespace brackwyn {

FinderKindIconView::FinderKindIconView(SearchKind kind, double side, QWidget* parent)
    : QWidget(parent), kind_(kind), side_(side)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void FinderKindIconView::setKind(SearchKind kind)
{
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

QSize FinderKindIconView::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(side_));
    return {side, side};
}

void FinderKindIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FinderKindIcon::paint(painter, QPointF(0, 0), kind_, side_, devicePixelRatioF());
}

}  // namespace brackwyn

#include "moc_FinderKindIcon.cpp"
