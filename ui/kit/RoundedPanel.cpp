#include "ui/kit/RoundedPanel.h"

#include <QPainter>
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
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(shape, fill_);
    if (border_) {
        painter.setPen(QPen(*border_, 1));
        painter.drawPath(shape);
    }
}

}  // namespace brackwyn
