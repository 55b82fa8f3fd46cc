/*
 * Turns the left-button mouse events of a widget into a drag of the node under the press, watching
 * them through an event filter. A press looks up a node and remembers it, a move past the minimum
 * distance uses it up to start one drag, and a release forgets it.
 */
#include "ui/apps/DraggableNode.h"

#include "model/RunningAppHold.h"
#include "ui/sidebar/NodeDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace brackwyn {

DraggableNode::DraggableNode(QWidget* widget, NodeAt nodeAt, std::function<NodeActions()> actions, QObject* parent)
    : QObject(parent ? parent : widget), widget_(widget), nodeAt_(std::move(nodeAt)), actions_(std::move(actions))
{
    widget->installEventFilter(this);
}

// The drag takes ownership of the data, and exec returns when the drag has ended. Copy is the one
// action offered.
Qt::DropAction DraggableNode::platformExec(QWidget* source, std::unique_ptr<QMimeData> data, const QPixmap& pixmap,
                                           QPoint hotSpot)
{
    auto* drag = new QDrag(source);
    drag->setMimeData(data.release());
    drag->setPixmap(pixmap);
    drag->setHotSpot(hotSpot);
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void DraggableNode::press(QPointF point)
{
    pressPoint_ = point;
    // Dropped first, so a press beside the nodes cannot drag the one pressed before.
    pressNode_.reset();
    if (!nodeAt_) return;
    std::optional<DiskNode> node = nodeAt_(point);
    // Synthetic items are never given a drag.
    if (node && !RunningAppHold::isSyntheticByIdOrName(*node)) pressNode_ = std::move(node);
}

bool DraggableNode::move(QPointF point)
{
    if (!pressNode_) return false;
    const QPointF delta = point - pressPoint_;
    // The straight distance counts: 3 to the right and 4 down make 5.
    if (std::hypot(delta.x(), delta.y()) < minimumDistance) return false;
    // Taken out before the drag runs, since moves delivered meanwhile must not start a second one.
    // If no data comes back, the next try needs a new press.
    const DiskNode node = std::move(*pressNode_);
    pressNode_.reset();
    // Asked for when the drag starts, not at the press, so the actions of that moment apply.
    const NodeActions actions = actions_ ? actions_() : NodeActions::inert();
    if (actions.prepareDrag) actions.prepareDrag();
    std::unique_ptr<QMimeData> data = NodeDrag::mimeData(node);
    if (!data) return false;
    const qreal ratio = widget_ ? widget_->devicePixelRatioF() : 1;
    const QPixmap pixmap = NodeDragPreview::render(node, ratio);
    const QPoint hotSpot(16, static_cast<int>(pixmap.deviceIndependentSize().height() / 2));
    ++dragCount_;
    if (exec_)
        exec_(std::move(data), pixmap, hotSpot);
    else if (widget_)
        platformExec(widget_, std::move(data), pixmap, hotSpot);
    return true;
}

void DraggableNode::release() { pressNode_.reset(); }

bool DraggableNode::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != widget_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) press(mouse->position());
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            if (move(mouse->position())) return true;
        } else {
            release();
        }
        break;
    }
    case QEvent::MouseButtonRelease: release(); break;
    default: break;
    }
    // The widget keeps its own handling of the press, the click and the hover.
    return false;
}

}  // namespace brackwyn
