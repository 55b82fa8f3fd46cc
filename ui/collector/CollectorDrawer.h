#pragma once

// The Collector drawer at the bottom of the window: a resize handle on its
// top edge, the title row, the grid of staged cards (or the empty drop
// zone) and, on the right, the summary panel. The whole drawer is one drop
// target for what a Collector takes (our own drag token from this process,
// file URIs from anywhere); the drop's point is kept in window coordinates
// so that the staged cards fly in from where they were dropped, and the
// drop itself is handed to the host as a plain DropInput.
//
// The drawer owns no Collector data. Its height belongs to the host (the
// window stores it as "collectorDrawerHeight"): the drawer shows the height
// it is given unchanged and only a resize drag clamps it to 150…520.

#include "collector/CollectorDropReceiver.h"
#include "collector/CollectorViewModel.h"
#include "ui/nodes/NodeActions.h"

#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;

namespace brackwyn {

class CollectorHeader;
class CollectorItemsGrid;
class CollectorSummaryPanel;

namespace CollectorDropTarget {
// Whether a drag carries something a Collector takes: file URIs, or our
// token from this process.
bool offers(const QMimeData& data, bool fromThisProcess);
// The drop as the Collector reads it.
DropInput input(const QMimeData& data, bool fromThisProcess);
}  // namespace CollectorDropTarget

namespace CollectorDrawerSizing {
inline constexpr double minimumHeight = 150;
inline constexpr double maximumHeight = 520;
// The narrowest the drawer shows whole: one column of cards (220 wide,
// its insets closed up to 4 on each side) beside the 260-wide summary,
// which is what the canvas keeps beside both side panes at their minimum
// in a window 1024 wide, also inside a window manager's frame of a pixel
// on each side. With the usual insets of 16 it is 512.
inline constexpr double leastWidth = 4 + 220 + 4 + 260;
// The height a resize drag gives: start − translation, clamped.
double resized(double start, double translation);
}  // namespace CollectorDrawerSizing

// The strip on the drawer's top edge that resizes it.
class CollectorResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit CollectorResizeHandle(QWidget* parent = nullptr);
    bool isHovered() const { return isHovered_; }

signals:
    // The vertical translation since the drag began (positive downwards).
    void dragged(double translation);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isHovered_ = false;
    std::optional<double> pressY_;
    bool dragging_ = false;
};

class CollectorDrawer : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(DropInput)> onDrop;
        std::function<void()> onClose;
        std::function<void()> onReviewAndPurge;
        // The host stores the height a resize gave.
        std::function<void(double)> onHeightChanged;
    };

    CollectorDrawer(CollectorViewModel& viewModel, NodeActions actions, Callbacks callbacks, double height,
                    platform::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    void setActions(NodeActions actions);
    // The host's height, shown unchanged.
    void setDrawerHeight(double height);
    double drawerHeight() const { return height_; }
    // The height the window's column can give the drawer now; it is shown
    // no taller, and no lower than its smallest height, or, with
    // `belowSmallest` (beside a chart that needs the room), no lower than
    // `leastHeight`. None: no limit.
    void setRoom(std::optional<int> room, bool belowSmallest = false);
    // The lowest the drawer shows whole: its summary at its tightest beside
    // one row of cards.
    int leastHeight() const;
    std::optional<double> dragStartHeight() const { return dragStartHeight_; }
    bool isDropTargeted() const { return isDropTargeted_; }
    const std::optional<CollectorDrop>& lastDrop() const { return lastDrop_; }

    // The resize handle's drag (translation since its start, positive
    // downwards) and its end.
    void resizeBy(double translation);
    void endResize();
    // A drop at `localPoint` (drawer coordinates).
    void dropAt(QPointF localPoint, DropInput input);
    void setDropTargeted(bool targeted);

    CollectorResizeHandle* handle() const { return handle_; }
    CollectorHeader* header() const { return header_; }
    CollectorItemsGrid* grid() const { return grid_; }
    CollectorSummaryPanel* summary() const { return summary_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshHeader();

    CollectorViewModel& viewModel_;
    Callbacks callbacks_;
    double height_;
    std::optional<int> room_;
    bool belowSmallest_ = false;
    void applyHeight();
    std::optional<double> dragStartHeight_;
    bool isDropTargeted_ = false;
    std::optional<CollectorDrop> lastDrop_;
    platform::Scheduler* scheduler_;
    CollectorResizeHandle* handle_ = nullptr;
    CollectorHeader* header_ = nullptr;
    CollectorItemsGrid* grid_ = nullptr;
    CollectorSummaryPanel* summary_ = nullptr;
};

}  // namespace brackwyn
