/*
 * Paints the divider line and turns left-button mouse events into the optional callbacks in
 * actions_. A press only arms the handle through pressed_ and records pressX_; dragging_ follows
 * once the pointer has moved far enough, and the release clears both. Hover runs beside this:
 * setHovered() switches the cursor and drives hoverAnimation_, whose value paintEvent() uses to
 * blend the colour.
 */
#include "ui/window/PaneResizeHandle.h"

#include "ui/kit/Cursors.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace brackwyn {

PaneResizeHandle::PaneResizeHandle(PaneSide side, Actions actions, QWidget* parent)
    : QWidget(parent),
      side_(side),
      actions_(std::move(actions)),
      hoverAnimation_(Motion::ease(0.12, QEasingCurve::OutCubic, this))
{
    setFixedWidth(hitWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Drag to resize, drag past the edge to collapse, double-click to reset"));
    setAccessibleName(side == PaneSide::leading ? QStringLiteral("Resize sidebar") : QStringLiteral("Resize inspector"));
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverAmount_ = v.toDouble();
        update();
    });
}

PaneResizeHandle::~PaneResizeHandle()
{
    // A handle destroyed under the pointer gets no later leaveEvent(), so the resize cursor it
    // asked for is given back here.
    if (hovered_) Cursors::setResizeCursor(false, true);
}

QColor PaneResizeHandle::lineColor() const
{
    return hovered_ || dragging_ ? ThemeColors::withOpacity(ThemeColors::accent(), 0.7) : ThemeColors::divider();
}

void PaneResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The hover change eases the colour in; a drag shows the accent at once.
    const QColor color =
        dragging_ ? lineColor()
                  : ThemeColors::blend(ThemeColors::divider(), ThemeColors::withOpacity(ThemeColors::accent(), 0.7),
                                       hoverAmount_);
    // Integer division places the line in the 9-pixel widget: a 1-pixel line starts at (9 - 1) / 2
    // = 4, a 2-pixel line at (9 - 2) / 2 = 3, so it grows to the left and still covers pixel 4.
    const int line = lineWidth();
    p.fillRect(QRect((width() - line) / 2, 0, line, height()), color);
}

void PaneResizeHandle::setHovered(bool hovered)
{
    // Repeated calls stop here, so each request for the resize cursor is matched by one release.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    Cursors::setResizeCursor(hovered, true);
    Motion::run(hoverAnimation_, hoverAmount_, hovered ? 1.0 : 0.0);
    update();
}

void PaneResizeHandle::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void PaneResizeHandle::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void PaneResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    pressX_ = event->globalPosition().x();
    event->accept();
}

void PaneResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const double translation = event->globalPosition().x() - pressX_;
    // A drag begins after 1 pixel of movement.
    if (!dragging_ && std::abs(translation) < 1) return;
    dragging_ = true;
    update();
    if (actions_.onDrag) actions_.onDrag(translation);
}

void PaneResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    // A plain click never set dragging_, so it ends without onDragEnded.
    if (!dragging_) return;
    dragging_ = false;
    update();
    if (actions_.onDragEnded) actions_.onDragEnded();
}

void PaneResizeHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // The second press of a double click may start a drag as well.
    pressed_ = true;
    // Qt sends the second press here instead of to mousePressEvent(), so the drag origin has to be
    // recorded again.
    pressX_ = event->globalPosition().x();
    if (actions_.onReset) actions_.onReset();
}

}  // namespace brackwyn

#include "moc_PaneResizeHandle.cpp"
