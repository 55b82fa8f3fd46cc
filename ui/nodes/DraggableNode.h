#pragma once

// Makes a widget (a chart's drag handle, an application card) a drag source
// of one node. It watches the widget's mouse events without taking them:
// a press followed by a move of at least 3 px starts the drag, anything
// less stays the widget's own click. The threshold is the gesture's own 3 px,
// not the desktop's drag distance, so a drag starts as soon as the person
// visibly pulls the item.
//
// When a drag starts, `prepareDrag` runs (the window shows the Collector
// drawer), then the node's payload (NodeDrag) goes out with its chip
// rendered at the widget's device pixel ratio, as a copy only: a file
// manager never moves an item out from under the map.
//
// The widget says which node lies under a point; a point with no node, or a
// synthetic one, starts nothing. How the drag runs is injectable, so tests
// see the payload and the picture without a platform drag.

#include "model/DiskNode.h"
#include "ui/nodes/NodeActions.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace brackwyn {

class DraggableNode : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumDistance = 3;

    // The node under a point of the widget, if any.
    using NodeAt = std::function<std::optional<DiskNode>(QPointF)>;
    // What a drag carries and shows.
    struct Payload {
        std::unique_ptr<QMimeData> data;
        QPixmap pixmap;
    };
    // Makes the payload, for a screen of the given device pixel ratio.
    using MakePayload = std::function<Payload(qreal devicePixelRatio)>;
    // For something other than a node under the point (a highlight
    // category's row): the payload maker there, or an empty function where
    // nothing can be dragged.
    using PayloadAt = std::function<MakePayload(QPointF)>;
    // Runs a drag: the payload (taken over), the picture and the point of
    // the picture under the pointer; returns the drop's action.
    using Exec = std::function<Qt::DropAction(std::unique_ptr<QMimeData>, const QPixmap&, QPoint hotSpot)>;

    // Watches `widget`; `actions` is asked for the current node actions when
    // a drag starts.
    DraggableNode(QWidget* widget, NodeAt nodeAt, std::function<NodeActions()> actions, QObject* parent = nullptr);
    DraggableNode(QWidget* widget, PayloadAt payloadAt, std::function<NodeActions()> actions,
                  QObject* parent = nullptr);

    void setExec(Exec exec) { exec_ = std::move(exec); }
    // A platform drag through QDrag, copy only.
    static Qt::DropAction platformExec(QWidget* source, std::unique_ptr<QMimeData> data, const QPixmap& pixmap,
                                       QPoint hotSpot);

    // The gesture, as the event filter feeds it (widget coordinates).
    void press(QPointF point);
    // True when the move started a drag.
    bool move(QPointF point);
    void release();

    // Whether a press is waiting to become a drag.
    bool isArmed() const { return static_cast<bool>(pressPayload_); }
    int dragCount() const { return dragCount_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> widget_;
    PayloadAt payloadAt_;
    std::function<NodeActions()> actions_;
    Exec exec_;
    QPointF pressPoint_;
    MakePayload pressPayload_;
    int dragCount_ = 0;
};

}  // namespace brackwyn
