/*
 * Opens a popup frame beside its anchor and reports its closing through a callback.
 * showBelowAnchor() sizes the frame first, because placement() needs the final size to centre and
 * clamp it, and shows it last.
 */
#include "ui/kit/AnchoredPopover.h"

#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

#include <utility>

namespace brackwyn {

AnchoredPopover::AnchoredPopover(QWidget* anchor, std::function<void()> onClosed)
    : QFrame(anchor, Qt::Popup), anchor_(anchor), onClosed_(std::move(onClosed))
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
}

void AnchoredPopover::showBelowAnchor()
{
    adjustSize();
    if (anchor_) {
        const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        const QScreen* screen = anchor_->screen();
        move(placement(anchor, size(), screen ? screen->availableGeometry() : QRect()));
    }
    show();
}

QPoint AnchoredPopover::placement(const QRect& anchor, const QSize& size, const QRect& screen)
{
    QPoint at(anchor.left() + anchor.width() / 2 - size.width() / 2, anchor.bottom() + 1);
    if (!screen.isValid()) return at;
    // A frame wider than the screen keeps its leading edge in view.
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
    const bool roomBelow = at.y() + size.height() <= screen.bottom() + 1;
    const bool roomAbove = anchor.top() - size.height() >= screen.top();
    // With a screen 800 high from 0, an anchor at 700 that is 30 high and a frame of 200, below
    // would end at 930, so the frame opens at 500.
    if (!roomBelow && roomAbove) at.setY(anchor.top() - size.height());
    return at;
}

void AnchoredPopover::mousePressEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    // Set before the base handler runs, since that is what closes the popup on an outside press.
    if (!rect().contains(event->position().toPoint()) && anchor_ &&
        QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()).contains(global))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void AnchoredPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Emptied before the call, so a further hide finds nothing to run.
    if (auto closed = std::exchange(onClosed_, {})) closed();
}

}  // namespace brackwyn

#include "moc_AnchoredPopover.cpp"
