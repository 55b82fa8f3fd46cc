#include "ui/kit/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace brackwyn {

namespace {

void drawRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (stroke.alpha() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, 1));
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter.restore();
}

}  // namespace

void paintRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
                     BoxCaching caching)
{
    if (fill.alpha() == 0 && stroke.alpha() == 0) return;
    const QSize size(static_cast<int>(rect.width()), static_cast<int>(rect.height()));
    const bool cacheable = caching == BoxCaching::keep && painter.device() != nullptr &&
                           painter.transform().type() <= QTransform::TxTranslate && QSizeF(size) == rect.size() &&
                           !size.isEmpty() && size.width() <= 4096 && size.height() <= 4096;
    if (!cacheable) {
        drawRoundedBox(painter, rect, radius, fill, stroke);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QString key = QStringLiteral("bkwn.box:%1x%2:%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(static_cast<qulonglong>(fill.rgba64()), 0, 16)
                            .arg(static_cast<qulonglong>(stroke.rgba64()), 0, 16)
                            .arg(ratio);
    QPixmap box;
    if (!QPixmapCache::find(key, &box)) {
        box = QPixmap(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio)));
        box.setDevicePixelRatio(ratio);
        box.fill(Qt::transparent);
        QPainter boxPainter(&box);
        drawRoundedBox(boxPainter, QRectF(QPointF(0, 0), rect.size()), radius, fill, stroke);
        boxPainter.end();
        QPixmapCache::insert(key, box);
    }
    painter.drawPixmap(rect.topLeft(), box);
}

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

RoundedButton::RoundedButton(QWidget* parent) : QPushButton(parent) {}

void RoundedButton::setBox(QColor fill, QColor border, double radius)
{
    fill_ = std::move(fill);
    border_ = std::move(border);
    radius_ = radius;
    update();
}

void RoundedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), radius_, fill_, border_);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

RoundedLabel::RoundedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void RoundedLabel::setBox(QColor fill, QColor border, double radius)
{
    fill_ = std::move(fill);
    border_ = std::move(border);
    radius_ = radius;
    update();
}

void RoundedLabel::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        paintRoundedBox(painter, QRectF(rect()), radius_, fill_, border_);
    }
    QLabel::paintEvent(event);
}

}  // namespace brackwyn
