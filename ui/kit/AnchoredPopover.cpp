#include "ui/kit/AnchoredPopover.h"

#include <QMouseEvent>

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
        const QPoint below = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height()));
        move(below.x() - width() / 2, below.y());
    }
    show();
}

void AnchoredPopover::mousePressEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (!rect().contains(event->position().toPoint()) && anchor_ &&
        QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()).contains(global))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void AnchoredPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (auto closed = std::exchange(onClosed_, {})) closed();
}

}  // namespace brackwyn

#include "moc_AnchoredPopover.cpp"
