#pragma once

// The thin divider between a side pane and the canvas column that the
// person hovers, drags and double-clicks. It is 9 pixels wide and the
// window lays it 4 pixels into each neighbour, so that it takes exactly the
// 1-pixel divider of the solve while its hit area reaches into both panes.
// A drag reports its whole horizontal translation since it began (screen
// coordinates, so it stays steady while the handle follows the pane's
// edge); a double click resets the pane's width.

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace brackwyn {

class PaneResizeHandle : public QWidget {
    Q_OBJECT
public:
    // leading: on the sidebar's trailing edge; trailing: on the inspector's
    // leading edge.
    enum class PaneSide { leading, trailing };

    struct Actions {
        std::function<void(double translation)> onDrag;
        std::function<void()> onDragEnded;
        std::function<void()> onReset;
    };

    static constexpr int hitWidth = 9;
    static constexpr int overlap = 4;

    PaneResizeHandle(PaneSide side, Actions actions, QWidget* parent = nullptr);
    ~PaneResizeHandle() override;

    PaneSide paneSide() const { return side_; }
    bool isHovered() const { return hovered_; }
    bool isDragging() const { return dragging_; }
    // The drawn line: 2 pixels in the accent at 0.7 while hovered or
    // dragged, else 1 pixel in the divider colour.
    int lineWidth() const { return hovered_ || dragging_ ? 2 : 1; }
    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    PaneSide side_;
    Actions actions_;
    bool hovered_ = false;
    bool dragging_ = false;
    bool pressed_ = false;
    double pressX_ = 0;
    double hoverAmount_ = 0;
    QVariantAnimation* hoverAnimation_;
};

}  // namespace brackwyn
