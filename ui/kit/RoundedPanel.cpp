#include "ui/kit/RoundedPanel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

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
    // every step. An opaque fill is copied in rather than blended, as a
    // widget's own background is, which the painter does directly.
    QPainter painter(this);
    const QRegion dirty = event->region();
    if (fill_.alpha() == 255) painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QBrush fill(fill_);
    for (const QRect& inside : interior_.intersected(dirty)) painter.fillRect(inside, fill);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Only the edges are drawn as the shape, each piece clipped to itself.
    // A piece within a corner is drawn from a small rounded rectangle with
    // that same corner: around the piece it is the same shape, and it is
    // far quicker to rasterize than the whole panel's.
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int corner = static_cast<int>(std::ceil(radius_)) + 2;
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    for (const QRect& edge : dirty.subtracted(interior_)) {
        QPainterPath piece = shape;
        const bool left = edge.right() < corner;
        const bool right = edge.left() >= width() - corner;
        const bool top = edge.bottom() < corner;
        const bool bottom = edge.top() >= height() - corner;
        if ((left || right) && (top || bottom) && width() > 4 * corner && height() > 4 * corner) {
            const QSizeF size(4.0 * corner, 4.0 * corner);
            const QPointF origin(left ? bounds.left() : bounds.right() - size.width(),
                                 top ? bounds.top() : bounds.bottom() - size.height());
            piece = QPainterPath();
            piece.addRoundedRect(QRectF(origin, size), radius_, radius_);
        }
        painter.setClipRect(edge);
        painter.fillPath(piece, fill_);
        if (border_) {
            painter.setPen(QPen(*border_, 1));
            painter.drawPath(piece);
        }
    }
}

RoundedButton::RoundedButton(QWidget* parent) : QPushButton(parent) {}

void RoundedButton::setBox(BoxLook box)
{
    box_ = std::move(box);
    update();
}

void RoundedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    box_.paint(painter, QRectF(rect()));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

RoundedLabel::RoundedLabel(QWidget* parent) : StaticTextLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void RoundedLabel::setBox(BoxLook box)
{
    box_ = std::move(box);
    update();
}

void RoundedLabel::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        box_.paint(painter, QRectF(rect()));
    }
    StaticTextLabel::paintEvent(event);
}

}  // namespace brackwyn

#include "moc_RoundedPanel.cpp"
