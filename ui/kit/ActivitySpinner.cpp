/*
 * Draws a faint full ring with a stronger arc over it. The show and hide events start and stop a
 * timer, and each tick advances the angle that the next paint reads.
 */
#include "ui/kit/ActivitySpinner.h"

#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"

#include <QPainter>

namespace brackwyn {

ActivitySpinner::ActivitySpinner(QWidget* parent, int side) : QWidget(parent), side_(side)
{
    setFixedSize(sizeHint());
    timer_ = new QTimer(this);
    timer_->setInterval(1000 / 30);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve degrees at about 30 ticks a second make one turn a second; the modulo wraps 348
        // to 0.
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

bool ActivitySpinner::isAnimating() const { return timer_->isActive(); }

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Motion::reduceMotion()) timer_->start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const double pen = side_ >= 14 ? 2.0 : 1.5;
    painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::textSecondary(), 0.3), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(ThemeColors::textSecondary(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt takes sixteenths of a degree, counter-clockwise from three o'clock, so the arc starts at
    // the top and a growing angle turns it clockwise.
    painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

}  // namespace brackwyn

#include "moc_ActivitySpinner.cpp"
