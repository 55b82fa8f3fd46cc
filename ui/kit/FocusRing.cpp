#include "ui/kit/FocusRing.h"

#include "ui/kit/ThemeColors.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>

namespace brackwyn::FocusRing {

void paint(QPainter& painter, const QRectF& rect, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.9), 1.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    const double r = std::max(0.0, std::min({radius, ring.width() / 2, ring.height() / 2}));
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

namespace {

// Lets the widget paint itself, then adds the ring on top.
class RingOver final : public QObject {
public:
    RingOver(QWidget* widget, double radius) : QObject(widget), widget_(widget), radius_(radius)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != widget_ || event->type() != QEvent::Paint || !widget_->hasFocus()) return false;
        // Called through QObject, where event() is public; the widget's
        // own painting runs here, once, and the ring goes over it.
        static_cast<QObject*>(widget_)->event(event);
        QPainter painter(widget_);
        FocusRing::paint(painter, QRectF(widget_->rect()), radius_);
        return true;
    }

private:
    QWidget* widget_;
    double radius_;
};

}  // namespace

void drawOver(QWidget* widget, double radius) { new RingOver(widget, radius); }

}  // namespace brackwyn::FocusRing
