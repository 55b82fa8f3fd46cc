/*
 * Turns a left press followed by enough movement into a drag, by watching another widget's events.
 * The press captures a maker for the payload under the pointer, the move that reaches the minimum
 * distance uses it up, and a release discards it. An empty maker therefore means that no drag can
 * start until the next press.
 */
#include "ui/nodes/DraggableNode.h"

#include "model/RunningAppHold.h"
#include "ui/nodes/NodeDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace brackwyn {

namespace {

DraggableNode::PayloadAt nodePayloads(DraggableNode::NodeAt nodeAt)
{
    // Works in two stages: the press copies the node, so a later change in the view cannot swap
    // what is dragged, and the mime data and preview are built only once a drag starts.
    return [nodeAt = std::move(nodeAt)](QPointF point) -> DraggableNode::MakePayload {
        if (!nodeAt) return {};
        std::optional<DiskNode> node = nodeAt(point);
        // Synthetic items are never given a drag.
        if (!node || RunningAppHold::isSyntheticByIdOrName(*node)) return {};
        return [node = std::move(*node)](qreal ratio) {
            return DraggableNode::Payload{NodeDrag::mimeData(node), NodeDragPreview::render(node, ratio)};
        };
    };
}

}  // namespace

DraggableNode::DraggableNode(QWidget* widget, NodeAt nodeAt, std::function<NodeActions()> actions, QObject* parent)
    : DraggableNode(widget, nodePayloads(std::move(nodeAt)), std::move(actions), parent)
{
}

DraggableNode::DraggableNode(QWidget* widget, PayloadAt payloadAt, std::function<NodeActions()> actions,
                             QObject* parent)
    : QObject(parent ? parent : widget), widget_(widget), payloadAt_(std::move(payloadAt)),
      actions_(std::move(actions))
{
    widget->installEventFilter(this);
}

Qt::DropAction DraggableNode::platformExec(QWidget* source, std::unique_ptr<QMimeData> data, const QPixmap& pixmap,
                                           QPoint hotSpot)
{
    auto* drag = new QDrag(source);
    // QDrag takes ownership of the mime data, hence the release() from the unique_ptr.
    drag->setMimeData(data.release());
    drag->setPixmap(pixmap);
    drag->setHotSpot(hotSpot);
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void DraggableNode::press(QPointF point)
{
    pressPoint_ = point;
    pressPayload_ = payloadAt_ ? payloadAt_(point) : MakePayload();
}

bool DraggableNode::move(QPointF point)
{
    if (!pressPayload_) return false;
    const QPointF delta = point - pressPoint_;
    // Straight-line distance from the press, not from the last move: 3 across and 4 down count as
    // 5.
    if (std::hypot(delta.x(), delta.y()) < minimumDistance) return false;
    // Taken out before anything else runs, so one press starts at most one drag, even if events
    // arrive while the drag is under way or the payload turns out to have no data.
    const MakePayload make = std::move(pressPayload_);
    pressPayload_ = nullptr;
    const NodeActions actions = actions_ ? actions_() : NodeActions::inert();
    if (actions.prepareDrag) actions.prepareDrag();
    const qreal ratio = widget_ ? widget_->devicePixelRatioF() : 1;
    Payload payload = make(ratio);
    if (!payload.data) return false;
    // Uses logical pixels: a pixmap 80 pixels high at ratio 2 is 40 high, which puts the hot spot
    // at (16, 20).
    const QPoint hotSpot(16, static_cast<int>(payload.pixmap.deviceIndependentSize().height() / 2));
    ++dragCount_;
    if (exec_)
        exec_(std::move(payload.data), payload.pixmap, hotSpot);
    else if (widget_)
        platformExec(widget_, std::move(payload.data), payload.pixmap, hotSpot);
    return true;
}

void DraggableNode::release() { pressPayload_ = nullptr; }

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
            // The move that started a drag is kept from the widget; other moves still reach it.
            if (move(mouse->position())) return true;
        } else {
            // No left button is down, so a press whose release never arrived here is forgotten.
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

#include "moc_DraggableNode.cpp"
