#pragma once

// The treemap mode of the explorer's canvas: the children of the folder on
// screen as nested tiles, and pointer, keyboard and accessibility input on
// those tiles turned into node actions. The view never changes a model: the
// selection, opening, Quick Look and explanations leave through
// `NodeActions`, and the new selection comes back in as an input.
//
// Layout. A new size or a new layout key asks for a relayout; the layout and
// its flattening run in one queued call on the main thread carrying a
// request number, and only the newest request ever applies its result, so a
// burst of resize events costs one layout. A size without width or height
// clears the tiles at once.
//
// Painting. The static tiles (fills, edges, labels) are painted into a
// QImage at the screen's device pixel ratio and reused until the layout
// generation, the layout key, the tile count or the highlight set changes;
// hover and selection only repaint their own rectangles over that image.
//
// Hit tests are half-open (minX <= x < maxX) and scan the flattened list
// from its end, so the deepest tile under the pointer wins.

#include "model/DiskNode.h"
#include "model/FolderLoadState.h"
#include "ui/charts/TreemapLayers.h"
#include "ui/charts/TreemapLayoutEngine.h"
#include "ui/nodes/NodeActions.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QVariantAnimation;

namespace brackwyn {

class DraggableNode;
class FolderLoadOverlay;
class NodeHoverCard;

class TreemapCanvasView : public QWidget {
    Q_OBJECT
public:
    using HighlightIDs = std::optional<std::set<std::string>>;

    // The inputs, in the order the canvas column hands them over: the
    // folder on screen (its children are laid out), the selected node's id,
    // the ids that keep full colour (absent: no highlight filter), the node
    // actions, the folder's load state and the refresh of the load overlay.
    TreemapCanvasView(DiskNode rootNode, std::optional<std::string> selectedNodeID, HighlightIDs highlightIDs,
                      NodeActions actions, FolderLoadState loadState, std::function<void()> onRefresh,
                      QWidget* parent = nullptr);
    ~TreemapCanvasView() override;

    // --- inputs ---------------------------------------------------------------
    const DiskNode& rootNode() const { return rootNode_; }
    // Relays the tiles out only when the layout key changes.
    void setRootNode(DiskNode rootNode);
    const std::optional<std::string>& selectedNodeID() const { return selectedNodeID_; }
    void setSelectedNodeID(std::optional<std::string> id);
    const HighlightIDs& highlightIDs() const { return highlightIDs_; }
    void setHighlightIDs(HighlightIDs ids);
    const NodeActions& actions() const { return actions_; }
    void setActions(NodeActions actions);
    FolderLoadState loadState() const { return loadState_; }
    void setLoadState(FolderLoadState state);
    void setOnRefresh(std::function<void()> onRefresh);

    // --- state ----------------------------------------------------------------
    const std::vector<PositionedTreemapBox>& boxes() const { return boxes_; }
    // Grows by one for every applied layout and every clearing.
    std::int64_t layoutGeneration() const { return layoutGeneration_; }
    QSizeF canvasSize() const { return canvasSize_; }
    const std::optional<PositionedTreemapBox>& hoveredBox() const { return hoveredBox_; }
    QPointF pointer() const { return pointer_; }
    // Set by any click inside the canvas, cleared when focus leaves.
    bool isFocused() const { return focused_; }
    // A relayout has been asked for and not applied yet. It is done before
    // the window's next frame where the window settles (FrameSettling), so
    // that no frame shows another folder's tiles, or none, under this
    // folder's name.
    bool isLayoutPending() const { return pendingRequest_.has_value(); }
    // How often the static tiles were painted into their image, and the
    // image itself (at the screen's device pixel ratio).
    int staticPaintCount() const { return staticPaintCount_; }
    const QImage& staticImage() const { return staticImage_; }

    // --- derived values -------------------------------------------------------
    // The first tile of the selected node; none when it has no tile.
    const PositionedTreemapBox* selectedBox() const;
    // The tiles of depth 0, in list order.
    std::vector<const PositionedTreemapBox*> topLevelBoxes() const;
    // A hash of the root's id and size and, when it has a child list, the
    // child count and the ids and sizes of its first 30 children.
    std::string layoutKey() const;
    static std::string layoutKey(const DiskNode& root);

    // --- operations (the event handlers call these) -----------------------------
    // The deepest tile whose rect holds the point (half-open), or none.
    const PositionedTreemapBox* box(QPointF point) const;
    // A hover at `point`, or its end (nothing).
    void handleHover(std::optional<QPointF> point);
    void handleTap(QPointF point);
    // A right press: the tile under it becomes the selected and the
    // hovered one, so the menu that follows acts on the tile highlighted.
    void handleMenuPress(QPointF point);
    void handleDoubleTap(QPointF point);
    // Whether the key was handled; without a selected tile it is ignored.
    bool handleSpaceKey();
    bool handleReturnKey();
    // The node the context menu is about: the hovered tile's, else the
    // selected tile's; none when neither exists.
    std::optional<DiskNode> contextMenuTarget() const;
    // The context menu as the view would show it (empty without a target).
    void fillContextMenu(QMenu& menu) const;

    FolderLoadOverlay* loadOverlay() const { return loadOverlay_; }
    NodeHoverCard* hoverCard() const { return hoverCard_; }
    // The drag handle over the hovered tile: a press on it followed by a
    // pull of 3 px drags the tile's node (never a synthetic one).
    DraggableNode* dragHandle() const { return dragHandle_; }
    // The node the drag handle carries at `point`: the hovered tile's, when
    // the point lies on it and it is neither synthetic nor empty.
    std::optional<DiskNode> dragNode(QPointF point) const;

    // Whether `next` draws what `drawn` drew: the same tiles in the same
    // order, each with its name, its size as shown (where the tile has room
    // for it), its colour, depth and nesting, and every edge within
    // `edgeTolerance` of where it was. A live change of a few kilobytes in a
    // large folder moves no edge a person could see, so the tiles take their
    // new figures without being painted again.
    static constexpr double edgeTolerance = 0.25;
    static bool drawsTheSame(const std::vector<PositionedTreemapBox>& drawn,
                             const std::vector<PositionedTreemapBox>& next);

    // The accessible label of a tile: its name, ", ", its formatted size.
    static QString tileLabel(const DiskNode& node);

    QSize sizeHint() const override { return {600, 400}; }

signals:
    // A layout was applied: the tiles drawn are the folder's.
    void laidOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setCanvasSize(QSizeF size);
    void scheduleLayout();
    // `size`: the canvas size the tiles were laid out for.
    void applyLayout(std::uint64_t request, std::vector<PositionedTreemapBox> flat, bool reduceMotion, QSizeF size);
    void setHoveredBox(std::optional<PositionedTreemapBox> box);
    void updateOverlay();
    void updateHoverCard();
    void invalidateStaticLayer();
    void ensureStaticImage();
    void repaintBox(const std::optional<QRectF>& rect);
    void notifyAccessibility();

    DiskNode rootNode_;
    std::optional<std::string> selectedNodeID_;
    HighlightIDs highlightIDs_;
    NodeActions actions_;
    FolderLoadState loadState_;
    std::function<void()> onRefresh_;
    std::string layoutKey_;

    std::vector<PositionedTreemapBox> boxes_;
    // The tiles as the static picture shows them: boxes_ may since hold
    // figures that draw the same.
    std::vector<PositionedTreemapBox> drawnBoxes_;
    // The layout key of the picture: layoutKey_ may since have moved on to
    // figures that draw the same.
    std::string pictureKey_;
    std::int64_t layoutGeneration_ = 0;
    QSizeF canvasSize_{0, 0};
    // The size of the tiles in boxes_.
    QSizeF laidOutSize_{0, 0};
    std::optional<PositionedTreemapBox> hoveredBox_;
    QPointF pointer_;
    bool focused_ = false;
    std::uint64_t nextRequest_ = 0;
    std::optional<std::uint64_t> pendingRequest_;

    // The static layer and the inputs its image was painted for.
    std::optional<TreemapStaticLayer> paintedLayer_;
    QImage staticImage_;
    qreal staticImageRatio_ = 0;
    int staticPaintCount_ = 0;
    // The previous picture while a new layout fades in.
    QImage fadingImage_;
    double fadeProgress_ = 1;
    QVariantAnimation* fade_ = nullptr;
    // The tile rects last drawn as outlines, repainted when they go away.
    std::optional<QRectF> drawnSelection_;
    std::optional<QRectF> drawnHover_;

    FolderLoadOverlay* loadOverlay_ = nullptr;
    NodeHoverCard* hoverCard_ = nullptr;
    DraggableNode* dragHandle_ = nullptr;
};

}  // namespace brackwyn
