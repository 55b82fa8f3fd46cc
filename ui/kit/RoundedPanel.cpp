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
    update();
}

void RoundedPanel::paintEvent(QPaintEvent* event)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    if (interiorSize_ != size()) {
        interiorSize_ = size();
        interior_ = QRegion();
        // The inside that is the fill alone, in three bands that do not
        // overlap: from the second pixel in along the straight edges (the
        // shape's edge and its border line lie within the outer pixel), and
        // clear of the corners. What lies inside the panel starts at that
        // second pixel, so its repaints meet the shape only at the corners.
        const int corner = static_cast<int>(std::ceil(radius_)) + 2;
        const int w = width();
        const int h = height();
        if (w > 2 * corner && h > 2 * corner) {
            interior_ += QRect(QPoint(corner, 1), QPoint(w - corner - 1, h - 2));
            interior_ += QRect(QPoint(1, corner), QPoint(corner - 1, h - corner - 1));
            interior_ += QRect(QPoint(w - corner, corner), QPoint(w - 2, h - corner - 1));
        }
    }
    // The inside is filled plainly: an antialiased fill of a large area is
    // slow, and a list scrolling inside the panel has it repainted behind
    // every step. Only the edges are drawn as the shape. Each piece is
    // clipped to itself: under a clip of several rectangles (a list and its
    // scroll bar repainted together) the painter falls back to a much
    // slower fill.
    QPainter painter(this);
    const QRegion dirty = event->region();
    for (const QRect& inside : interior_.intersected(dirty)) {
        painter.setClipRect(inside);
        painter.fillRect(inside, fill_);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QRect& edge : dirty.subtracted(interior_)) {
        painter.setClipRect(edge);
        painter.fillPath(shape, fill_);
        if (border_) {
            painter.setPen(QPen(*border_, 1));
            painter.drawPath(shape);
        }
    }
}

}  // namespace brackwyn
