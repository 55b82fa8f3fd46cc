#include "ui/kit/RoundedPanel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include <cmath>

namespace brackwyn {

RoundedPanel::RoundedPanel(QColor fill, std::optional<QColor> border, double radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)), radius_(radius)
{
}

void RoundedPanel::setBorder(std::optional<QColor> border)
{
    if (border == border_) return;
    border_ = std::move(border);
    drawn_ = QPixmap();
    update();
}

void RoundedPanel::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    if (drawn_.isNull() || drawn_.deviceIndependentSize().toSize() != size() || drawn_.devicePixelRatio() != ratio) {
        drawn_ = QPixmap(size() * ratio);
        drawn_.setDevicePixelRatio(ratio);
        drawn_.fill(Qt::transparent);
        QPainter shapePainter(&drawn_);
        shapePainter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        shapePainter.fillPath(shape, fill_);
        if (border_) {
            shapePainter.setPen(QPen(*border_, 1));
            shapePainter.drawPath(shape);
        }
        shapePainter.end();
        // The inside that is the fill alone, away from the border and the
        // corners, in three bands that do not overlap.
        interior_ = QRegion();
        const int corner = static_cast<int>(std::ceil(radius_)) + 2;
        const int w = width();
        const int h = height();
        if (w > 2 * corner && h > 2 * corner) {
            // One pixel in when the border left the second row and column
            // alone (the content inside the panel starts there), else two.
            const QImage image = drawn_.toImage();
            const auto at = [&](int x, int y) { return image.pixel(QPoint(x, y) * ratio); };
            const QRgb inside = at(w / 2, h / 2);
            const int edge =
                at(1, h / 2) == inside && at(w - 2, h / 2) == inside && at(w / 2, 1) == inside && at(w / 2, h - 2) == inside
                    ? 1
                    : 2;
            interior_ += QRect(QPoint(corner, edge), QPoint(w - corner - 1, h - edge - 1));
            interior_ += QRect(QPoint(edge, corner), QPoint(corner - 1, h - corner - 1));
            interior_ += QRect(QPoint(w - corner, corner), QPoint(w - edge - 1, h - corner - 1));
        }
    }
    // The inside is filled plainly (a plain fill of a large area is much
    // faster than copying the picture); only the edges are copied. Each
    // piece is clipped to itself: under a clip of several rectangles (a
    // list and its scroll bar repainted together) the painter falls back
    // to a much slower fill.
    QPainter painter(this);
    const QRegion dirty = event->region();
    for (const QRect& inside : interior_.intersected(dirty)) {
        painter.setClipRect(inside);
        painter.fillRect(inside, fill_);
    }
    for (const QRect& edge : dirty.subtracted(interior_)) {
        painter.setClipRect(edge);
        painter.drawPixmap(edge, drawn_, QRectF(QPointF(edge.topLeft()) * ratio, QSizeF(edge.size()) * ratio));
    }
}

}  // namespace brackwyn
