#include "ui/kit/RoundedPanel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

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
    }
    QPainter painter(this);
    for (const QRect& dirty : event->region())
        painter.drawPixmap(dirty, drawn_, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
}

}  // namespace brackwyn
