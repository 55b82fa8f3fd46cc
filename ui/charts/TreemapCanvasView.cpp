/*
 * Draws a folder as nested tiles and turns pointer, keyboard and accessibility input into calls on
 * the `NodeActions` it was given. A new root or canvas size goes through `scheduleLayout`, which
 * numbers the request and runs just before the next frame; `applyLayout` takes the result only
 * while that number is pending. The tiles in `boxes_` are painted into a cached image that
 * `paintEvent` copies, with the selection and hover outlines drawn over it. Pointers into `boxes_`
 * last only until the next layout, so hover keeps its own copy of a tile and the handlers copy the
 * node before calling out. Accessibility elements find their tile by index at each query and are
 * dropped when the tiles or the root change.
 */
#include "ui/charts/TreemapCanvasView.h"

#include "config/Formatting.h"
#include "model/Hasher.h"
#include "model/RunningAppHold.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/kit/FrameSettling.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeContextMenu.h"
#include "ui/nodes/NodeHoverCard.h"
#include "ui/charts/FolderStateViews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

// --- accessibility ----------------------------------------------------------------
//
// One element per top-level tile (nested tiles have none), as children of
// the canvas's own element, each named by its item and size. The tiles
// are looked up by index at query time; the canvas drops its tile elements
// whenever a layout applies.

class TileAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The canvas is held by a guarded pointer, because an assistive client can still ask an
    // element after the widget has gone; the index is looked up again at each query.
    TileAccessible(TreemapCanvasView* canvas, int index) : canvas_(canvas), index_(index) {}

    // An element whose index lies past the present top-level tiles answers as invalid rather than
    // naming another tile.
    bool isValid() const override { return canvas_ && box() != nullptr; }
    // No QObject stands behind a tile, so Qt does not tie the element's life to one;
    // `dropTileElements` has to delete it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return canvas_ && canvas_->window() ? canvas_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return canvas_ ? QAccessible::queryAccessibleInterface(canvas_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const PositionedTreemapBox* b = box();
        if (!b) return {};
        if (t == QAccessible::Name) return TreemapCanvasView::tileLabel(b->node);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const PositionedTreemapBox* b = box();
        if (!b) return {};
        // Sides are raised to at least 1, so that a sliver such as 0.3 by 40 is reported as 1 by
        // 40 and still has an area on screen.
        const QRectF r(b->rect.topLeft(), QSizeF(std::max(b->rect.width(), 1.0), std::max(b->rect.height(), 1.0)));
        return QRect(canvas_->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        const PositionedTreemapBox* b = box();
        // Compared by id at query time, so a change of selection needs no update to the elements.
        s.selected = b && canvas_->selectedNodeID() && *canvas_->selectedNodeID() == b->node.id();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base, at another address than the
        // object itself, and a plain `this` passed through void* would point at the wrong base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // Pressing does what a click on the tile does to the selection, without moving the focus or
    // the hover.
    void doAction(const QString& name) override
    {
        const PositionedTreemapBox* b = box();
        if (name != pressAction() || !b) return;
        // Both are copied first, because `select` may bring in a new root, which deletes this
        // element and replaces the tiles. Nothing after that call may touch a member.
        const DiskNode node = b->node;
        const NodeActions actions = canvas_->actions();
        if (actions.select) actions.select(node);
        if (RunningAppHold::isSyntheticByIdOrName(node) && actions.explain) actions.explain(node);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int index() const { return index_; }

private:
    // Returns a pointer into the canvas's tile list, good only until the next layout; null when
    // the canvas is gone or the index is out of range.
    const PositionedTreemapBox* box() const
    {
        if (!canvas_) return nullptr;
        const std::vector<const PositionedTreemapBox*> top = canvas_->topLevelBoxes();
        return index_ >= 0 && index_ < static_cast<int>(top.size()) ? top[static_cast<std::size_t>(index_)] : nullptr;
    }

    QPointer<TreemapCanvasView> canvas_;
    int index_;
};

class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(TreemapCanvasView* canvas) : QAccessibleWidget(canvas, QAccessible::Graphic) {}

    TreemapCanvasView* canvas() const { return static_cast<TreemapCanvasView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return QStringLiteral("Treemap of ") + displayText(canvas()->rootNode().name());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override
    {
        // The widget children (the hover card, the load overlay) are left
        // out: the card is hidden from accessibility and the overlay only
        // shows while there are no tiles.
        return static_cast<int>(canvas()->topLevelBoxes().size());
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        return tile(index);
    }
    // Knows just the elements already made by `tile`; one that was dropped or belongs elsewhere
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < tiles().size(); ++i)
            if (QAccessible::accessibleInterface(tiles()[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The query comes in screen coordinates while the tiles are in the canvas's own. Nested
        // tiles are not searched, so a point on one gives the top-level tile around it.
        const QPointF local = canvas()->mapFromGlobal(QPoint(x, y));
        const std::vector<const PositionedTreemapBox*> top = canvas()->topLevelBoxes();
        for (std::size_t i = 0; i < top.size(); ++i)
            if (containsHalfOpen(top[i]->rect, local)) return tile(static_cast<int>(i));
        return nullptr;
    }

private:
    std::vector<QAccessible::Id>& tiles() const;
    QAccessibleInterface* tile(int index) const;
};

// The tile elements live in a property of the canvas, so a new accessible
// object for the same canvas finds them and a relayout can drop them.
const char* const tileIdsProperty = "brackwynTreemapTileIds";

// Copies the ids out of the property into one buffer per thread. The next call refills that
// buffer, so don't hold the reference across calls, and writing to it does not change the
// property.
std::vector<QAccessible::Id>& CanvasAccessible::tiles() const
{
    static thread_local std::vector<QAccessible::Id> scratch;
    scratch.clear();
    const QVariantList ids = canvas()->property(tileIdsProperty).toList();
    for (const QVariant& id : ids) scratch.push_back(id.toUInt());
    return scratch;
}

// Expects an index already checked against `childCount`. Elements are registered in order up to
// the one asked for, so that a position in the id list equals the tile's index: with one
// registered, asking for index 3 makes 1, 2 and 3 as well.
QAccessibleInterface* CanvasAccessible::tile(int index) const
{
    QVariantList ids = canvas()->property(tileIdsProperty).toList();
    while (ids.size() <= index) {
        auto* element = new TileAccessible(canvas(), static_cast<int>(ids.size()));
        ids.push_back(QAccessible::registerAccessibleInterface(element));
    }
    canvas()->setProperty(tileIdsProperty, ids);
    return QAccessible::accessibleInterface(ids.at(index).toUInt());
}

// Qt offers each object to the installed factories by class name; null leaves the object to the
// others. The static cast relies on the name having matched in full.
QAccessibleInterface* canvasAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("brackwyn::TreemapCanvasView") && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<TreemapCanvasView*>(object));
    return nullptr;
}

// Deletes the registered elements and empties the list, so the next query builds new ones against
// the present tiles. The ids must be read before the property is cleared, or the elements could no
// longer be reached.
void dropTileElements(TreemapCanvasView* canvas)
{
    const QVariantList ids = canvas->property(tileIdsProperty).toList();
    for (const QVariant& id : ids) QAccessible::deleteAccessibleInterface(id.toUInt());
    canvas->setProperty(tileIdsProperty, QVariantList());
}

}  // namespace

// --- construction and inputs ----------------------------------------------------------

TreemapCanvasView::TreemapCanvasView(DiskNode rootNode, std::optional<std::string> selectedNodeID,
                                     HighlightIDs highlightIDs, NodeActions actions, FolderLoadState loadState,
                                     std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent), rootNode_(std::move(rootNode)), selectedNodeID_(std::move(selectedNodeID)),
      highlightIDs_(std::move(highlightIDs)), actions_(std::move(actions)), loadState_(loadState),
      onRefresh_(std::move(onRefresh))
{
    // A function-local static, so the factory is installed once for the process however many
    // canvases are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(canvasAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("treemap.canvas"));
    // Without tracking, Qt sends move events only while a button is down, and hover would not
    // work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt has to clear what lies under the canvas before each paint, since the two pictures of a
    // fade are drawn partly transparent.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Only the key is taken here. The first layout waits for `resizeEvent` to give the canvas a
    // size.
    layoutKey_ = layoutKey(rootNode_);
    // Both callbacks read the view when a drag asks, so `setActions` and a new layout need no
    // rewiring of the handle.
    dragHandle_ = new DraggableNode(
        this, [this](QPointF point) { return dragNode(point); }, [this] { return actions_; }, this);
}

// Runs while the property can still be read; the elements have no QObject and would otherwise
// outlive the canvas.
TreemapCanvasView::~TreemapCanvasView() { dropTileElements(this); }

void TreemapCanvasView::setRootNode(DiskNode rootNode)
{
    // The same folder given again (the window looked at its inputs for
    // another reason): nothing to lay out, draw or announce.
    if (rootNode == rootNode_) return;
    rootNode_ = std::move(rootNode);
    std::string key = layoutKey(rootNode_);
    // With an equal key the tiles stay as they are, though the new root is kept for the name and
    // the overlay. The old tiles also stay on screen until the scheduled layout applies.
    if (key != layoutKey_) {
        layoutKey_ = std::move(key);
        scheduleLayout();
    }
    updateOverlay();
    notifyAccessibility();
}

void TreemapCanvasView::setSelectedNodeID(std::optional<std::string> id)
{
    if (id == selectedNodeID_) return;
    // The old rectangle has to be found before the id changes, because `selectedBox` searches by
    // the current id.
    const PositionedTreemapBox* before = selectedBox();
    const std::optional<QRectF> oldRect = before ? std::optional<QRectF>(before->rect) : std::nullopt;
    selectedNodeID_ = std::move(id);
    repaintBox(oldRect);
    if (const PositionedTreemapBox* now = selectedBox()) repaintBox(now->rect);
    // The hover outline is drawn with regard to whether it is also the selection, so it may change
    // even when the pointer has not moved.
    if (hoveredBox_) repaintBox(hoveredBox_->rect);
}

void TreemapCanvasView::setHighlightIDs(HighlightIDs ids)
{
    if (ids == highlightIDs_) return;
    highlightIDs_ = std::move(ids);
    // The whole canvas is repainted, because the highlight set is part of the cached picture and
    // not of the outlines. No tile moves, so no layout is needed.
    update();
}

void TreemapCanvasView::setActions(NodeActions actions) { actions_ = std::move(actions); }

void TreemapCanvasView::setLoadState(FolderLoadState state)
{
    if (state == loadState_) return;
    loadState_ = state;
    // The load state shows only while there are no tiles; otherwise this just keeps the overlay
    // hidden.
    updateOverlay();
}

void TreemapCanvasView::setOnRefresh(std::function<void()> onRefresh)
{
    onRefresh_ = std::move(onRefresh);
    if (loadOverlay_) {
        // The overlay holds its refresh from construction: build it again.
        delete loadOverlay_;
        loadOverlay_ = nullptr;
        updateOverlay();
    }
}

// --- derived values ---------------------------------------------------------------

const PositionedTreemapBox* TreemapCanvasView::selectedBox() const
{
    // The first tile with the selected id, or null when nothing is selected or the selected node
    // has no tile. The pointer is good until `boxes_` is replaced.
    if (!selectedNodeID_) return nullptr;
    for (const PositionedTreemapBox& box : boxes_)
        if (box.node.id() == *selectedNodeID_) return &box;
    return nullptr;
}

std::vector<const PositionedTreemapBox*> TreemapCanvasView::topLevelBoxes() const
{
    std::vector<const PositionedTreemapBox*> top;
    for (const PositionedTreemapBox& box : boxes_)
        if (box.depth == 0) top.push_back(&box);
    return top;
}

std::string TreemapCanvasView::layoutKey() const { return layoutKey_; }

// Covers the root's id and size, the number of children, and the id and size of the first 30. With
// 200 children, a change in the 31st shows only through the root's size or the count. A root
// without a child list adds no count, unlike one with an empty list, which adds 0.
std::string TreemapCanvasView::layoutKey(const DiskNode& root)
{
    Hasher hasher;
    hasher.combine(root.id());
    hasher.combine(root.size());
    if (const DiskNode::Children* children = root.children()) {
        hasher.combine(static_cast<std::uint64_t>(children->size()));
        const std::size_t n = std::min<std::size_t>(children->size(), 30);
        for (std::size_t i = 0; i < n; ++i) {
            hasher.combine((*children)[i].id());
            hasher.combine((*children)[i].size());
        }
    }
    return std::to_string(static_cast<std::uint64_t>(hasher.finalize()));
}

// Compares the tiles pair by pair in list order, so the same tiles in another order count as
// different. Where it says yes, `applyLayout` keeps the old picture, so everything the picture
// shows must be compared here.
bool TreemapCanvasView::drawsTheSame(const std::vector<PositionedTreemapBox>& drawn,
                                     const std::vector<PositionedTreemapBox>& next)
{
    if (drawn.size() != next.size()) return false;
    // Each edge is held against its own old place instead of comparing widths, so a tile that
    // shifts without changing size is noticed.
    const auto near = [](double a, double b) { return std::abs(a - b) <= edgeTolerance; };
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const PositionedTreemapBox& a = drawn[i];
        const PositionedTreemapBox& b = next[i];
        if (a.depth != b.depth || a.hasNestedChildren != b.hasNestedChildren || a.fill != b.fill) return false;
        if (!near(a.rect.left(), b.rect.left()) || !near(a.rect.top(), b.rect.top()) ||
            !near(a.rect.right(), b.rect.right()) || !near(a.rect.bottom(), b.rect.bottom()))
            return false;
        if (a.node.id() != b.node.id() || a.node.name() != b.node.name()) return false;
        // A size shows only on a tile with room for it.
        if (a.node.size() != b.node.size() &&
            (TreemapStaticLayer::hasRoomForSize(a.rect) || TreemapStaticLayer::hasRoomForSize(b.rect)) &&
            ByteFormatter::format(a.node.size()) != ByteFormatter::format(b.node.size()))
            return false;
    }
    return true;
}

QString TreemapCanvasView::tileLabel(const DiskNode& node)
{
    return displayText(node.name()) + QStringLiteral(", ") + QString::fromStdString(ByteFormatter::format(node.size()));
}

// --- layout ---------------------------------------------------------------------------

void TreemapCanvasView::setCanvasSize(QSizeF size)
{
    if (size == canvasSize_) return;
    canvasSize_ = size;
    // The layout itself runs later; the overlay is placed now, for the new size, in case there are
    // no tiles yet.
    scheduleLayout();
    updateOverlay();
}

void TreemapCanvasView::scheduleLayout()
{
    // Written as "not greater than zero", which catches NaN along with zero and negative sides.
    if (!(canvasSize_.width() > 0) || !(canvasSize_.height() > 0)) {
        // A request in flight is left to run; it applies for its own size.
        boxes_.clear();
        // Cleared together with the tiles, so that nothing compares a later layout with a picture
        // that no longer stands for it.
        drawnBoxes_.clear();
        // The picture's description carries this number, so raising it makes the next paint draw
        // the emptied canvas instead of reusing the old image.
        ++layoutGeneration_;
        setHoveredBox(std::nullopt);
        invalidateStaticLayer();
        updateOverlay();
        notifyAccessibility();
        return;
    }
    // The newest number wins. Two changes before the next frame make, say, requests 4 and 5; when
    // the callback of 4 runs it finds 5 pending and returns, so only 5 is laid out.
    const std::uint64_t request = ++nextRequest_;
    pendingRequest_ = request;
    // Value copies: the list is shared and immutable, the size a value.
    std::shared_ptr<const DiskNode::Children> children = rootNode_.sharedChildren();
    const QSizeF size = canvasSize_;
    // Read when the layout is asked for and carried along with it, like the size, so the result is
    // applied under the conditions it was requested in.
    const bool reduceMotion = Motion::reduceMotion();
    // On the next turn, so that a burst of changes lays out once, and at
    // the latest before the next frame.
    FrameSettling::beforeNextFrame(this, [this, request, children = std::move(children), size, reduceMotion] {
        // A newer request replaced this one: its layout is never made.
        if (pendingRequest_ != request) return;
        // Stands in for a root without a child list, which then lays out to no tiles and leaves
        // the canvas to the overlay.
        static const DiskNode::Children none;
        const std::vector<TreemapBox> nested = TreemapLayoutEngine::layout(
            children ? *children : none, TreemapLayoutEngine::canvasMaxDepth, 0, QRectF(0, 0, size.width(), size.height()));
        applyLayout(request, TreemapLayoutEngine::flatten(nested), reduceMotion, size);
    });
}

// Takes a result in one of two ways. If it would draw the same picture, only the tiles' data is
// swapped; otherwise the generation rises, a fade may start, the hover is settled and the
// accessibility elements are dropped. `laidOut` is emitted either way.
void TreemapCanvasView::applyLayout(std::uint64_t request, std::vector<PositionedTreemapBox> flat, bool reduceMotion,
                                    QSizeF size)
{
    // Drops superseded results. Since the number is cleared right after, a second result for the
    // same request is dropped too.
    if (pendingRequest_ != request) return;
    pendingRequest_.reset();
    // The comparison is with the tiles last painted, not those last applied. Shifts within the
    // tolerance therefore cannot add up over many layouts into a picture visibly out of place.
    if (laidOutSize_ == size && !boxes_.empty() && !staticImage_.isNull() && drawsTheSame(drawnBoxes_, flat)) {
        // The same picture: the tiles take the new figures (for the hover
        // card, the menu and the selection), and nothing is drawn again.
        boxes_ = std::move(flat);
        // Hover holds its own copy of the tile, so the new figures have to be put into it by id.
        // Its rectangle stays, being within the tolerance of the new one.
        if (hoveredBox_) {
            const std::string_view id = hoveredBox_->node.id();
            const auto same = std::find_if(boxes_.begin(), boxes_.end(),
                                           [&](const PositionedTreemapBox& box) { return box.node.id() == id; });
            if (same != boxes_.end()) hoveredBox_->node = same->node;
        }
        emit laidOut();
        return;
    }
    // From here on the picture is different: the next paint sees a new generation and draws the
    // image again.
    ++layoutGeneration_;
    // The key of the tiles now shown. It is separate from `layoutKey_`, which `setRootNode`
    // changes at once, while the old tiles are still on screen; using that one would redraw them
    // for nothing.
    pictureKey_ = layoutKey_;
    // The old picture fades out under the new one (a spring), unless motion
    // is reduced.
    if (!reduceMotion && !staticImage_.isNull() && !boxes_.empty()) {
        // Keeps the old pixels: `ensureStaticImage` assigns a fresh image rather than painting
        // into this one.
        fadingImage_ = staticImage_;
        if (!fade_) {
            fade_ = Motion::spring(0.2, 0.85, this);
            connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                fadeProgress_ = value.toDouble();
                // Once the value reaches 1 the old picture is gone for good, so `paintEvent` draws
                // the new one at full strength even if the value should dip below 1 again before
                // the end.
                if (fadeProgress_ >= 1) fadingImage_ = QImage();
                update();
            });
            connect(fade_, &QVariantAnimation::finished, this, [this] {
                fadingImage_ = QImage();
                fadeProgress_ = 1;
                update();
            });
        }
        // A layout that comes during a fade starts it over from 0, with the latest picture as the
        // one that fades out.
        fade_->stop();
        fadeProgress_ = 0;
        Motion::run(fade_, 0.0, 1.0);
    } else {
        if (fade_) fade_->stop();
        fadingImage_ = QImage();
        fadeProgress_ = 1;
    }
    // Only now, because the fade above asks whether there were tiles before this layout.
    boxes_ = std::move(flat);
    // Has to be worked out before the stored size is overwritten on the next line.
    const bool resized = laidOutSize_ != size;
    laidOutSize_ = size;
    if (hoveredBox_ && resized) {
        // The canvas changed size under a still pointer (a drawer or a pane
        // opened): the old rectangle no longer matches anything on screen,
        // so the outline goes to the tile now under the pointer.
        const PositionedTreemapBox* under = rect().contains(pointer_.toPoint()) ? box(pointer_) : nullptr;
        // The rectangle is compared as well as the id: the pointer may be over the same node,
        // whose tile now has another place or size.
        if (!under)
            setHoveredBox(std::nullopt);
        else if (under->node.id() != hoveredBox_->node.id() || under->rect != hoveredBox_->rect)
            setHoveredBox(*under);
    } else if (hoveredBox_) {
        // New contents at the same size: the hovered node keeps its
        // rectangle until the pointer moves on.
        const std::string_view id = hoveredBox_->node.id();
        // The hovered copy is not replaced, only checked: if its node has no tile any more, the
        // outline and the card would describe something that is not there.
        const bool kept = std::any_of(boxes_.begin(), boxes_.end(),
                                      [&](const PositionedTreemapBox& box) { return box.node.id() == id; });
        if (!kept) setHoveredBox(std::nullopt);
    }
    invalidateStaticLayer();
    updateOverlay();
    notifyAccessibility();
    emit laidOut();
}

// Only asks for a paint. Whether the picture is drawn again is decided in `ensureStaticImage`, by
// comparing descriptions, so a change that must show has to alter one of the values compared
// there.
void TreemapCanvasView::invalidateStaticLayer() { update(); }

void TreemapCanvasView::ensureStaticImage()
{
    // The canvas is clear: what its parent shows under it is the window's
    // colour, in which the picture is painted opaque.
    TreemapStaticLayer layer{&boxes_, boxes_.size(), layoutGeneration_, pictureKey_, highlightIDs_,
                             palette().color(QPalette::Window)};
    const qreal ratio = devicePixelRatioF();
    // The pixel ratio is checked beside the layer, which does not hold it: moving the window to a
    // screen of another density needs a new image though no tile has changed.
    if (paintedLayer_ && *paintedLayer_ == layer && ratio == staticImageRatio_ && !staticImage_.isNull()) return;
    const QSizeF size = canvasSize_;
    // Rounded up so the image covers the last partial pixel, and at least 1 so it is never null:
    // 101 wide at a ratio of 1.5 is 151.5, giving 152 pixels.
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(size.width() * ratio))),
                       std::max(1, static_cast<int>(std::ceil(size.height() * ratio))));
    staticImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    staticImage_.setDevicePixelRatio(ratio);
    staticImage_.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is used or shared elsewhere.
        QPainter painter(&staticImage_);
        layer.draw(painter, size);
    }
    staticImageRatio_ = ratio;
    ++staticPaintCount_;
    paintedLayer_ = std::move(layer);
    // A copy of what the picture shows. `boxes_` can later take new figures without a repaint, and
    // `drawsTheSame` needs the tiles as painted.
    drawnBoxes_ = boxes_;
}

// --- painting ---------------------------------------------------------------------------

void TreemapCanvasView::paintEvent(QPaintEvent* event)
{
    // Comes first, because the image must match the present tiles, highlights and palette before
    // any part of it is copied.
    ensureStaticImage();
    QPainter painter(this);
    // Only the part asked for: a hover or selection change repaints the
    // two outlines' rectangles, copied from the picture.
    const QRectF dirty = QRectF(event->rect());
    auto blit = [&](const QImage& image) {
        const qreal ratio = image.devicePixelRatio();
        // The target is in logical units but the source in image pixels: at a ratio of 2, the part
        // at (10, 20) sized 30 by 40 is read from (20, 40) sized 60 by 80.
        painter.drawImage(dirty, image, QRectF(dirty.topLeft() * ratio, dirty.size() * ratio));
    };
    if (!fadingImage_.isNull() && fadeProgress_ < 1) {
        painter.setOpacity(1 - fadeProgress_);
        blit(fadingImage_);
        painter.setOpacity(fadeProgress_);
    }
    blit(staticImage_);
    // Back to full strength, or the outlines would fade in with the picture.
    painter.setOpacity(1);
    TreemapOverlayLayer overlay;
    // Looked up at each paint, so a node selected before it had a tile gets its outline as soon as
    // a layout brings one.
    const PositionedTreemapBox* selected = selectedBox();
    if (selected) overlay.selectedRect = selected->rect;
    if (hoveredBox_) overlay.hoveredRect = hoveredBox_->rect;
    overlay.hoverIsSelection = selected && hoveredBox_ && selected->node.id() == hoveredBox_->node.id();
    overlay.draw(painter);
    // The canvas takes the keyboard (Space, Return on the selected tile):
    // while it has it, a ring inside its edge says so.
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.9), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void TreemapCanvasView::repaintBox(const std::optional<QRectF>& rect)
{
    if (rect) update(TreemapOverlayLayer::dirtyRect(*rect));
}

// Shows the load overlay while the canvas has a size but no tiles, and hides it otherwise. Call it
// after a change to the tiles, the size, the root's name or the load state.
void TreemapCanvasView::updateOverlay()
{
    const bool shows = boxes_.empty() && (canvasSize_.width() != 0 || canvasSize_.height() != 0);
    if (!shows) {
        if (loadOverlay_) loadOverlay_->hide();
        return;
    }
    FolderLoadState state = loadState_;
    // A loaded folder without tiles is either empty or still waiting for its layout; the second
    // shows as idle, so that a folder with items is not called empty for a moment.
    if (state == FolderLoadState::ready) {
        const DiskNode::Children* children = rootNode_.children();
        state = !children || children->empty() ? FolderLoadState::empty : FolderLoadState::idle;
    }
    const QString name = displayText(rootNode_.name());
    // Made on first need and then reused; `setState` is called only for a real change of state or
    // name.
    if (!loadOverlay_) {
        loadOverlay_ = new FolderLoadOverlay(state, name, onRefresh_ ? onRefresh_ : std::function<void()>([] {}), this);
    } else if (loadOverlay_->state() != state || loadOverlay_->folderName() != name) {
        loadOverlay_->setState(state, name);
    }
    loadOverlay_->setGeometry(rect());
    loadOverlay_->show();
    // The hover card is a child of the canvas too, so the overlay is put on top explicitly.
    loadOverlay_->raise();
}

// --- hover ------------------------------------------------------------------------------

void TreemapCanvasView::setHoveredBox(std::optional<PositionedTreemapBox> box)
{
    // The old and the new rectangle are both repainted, the first to remove the outline and the
    // second to draw it. The tile is stored by value, so it outlives the list it came from.
    if (hoveredBox_) repaintBox(hoveredBox_->rect);
    hoveredBox_ = std::move(box);
    if (hoveredBox_) repaintBox(hoveredBox_->rect);
    updateHoverCard();
}

void TreemapCanvasView::updateHoverCard()
{
    if (!hoveredBox_) {
        if (hoverCard_) hoverCard_->hide();
        return;
    }
    if (!hoverCard_) {
        hoverCard_ = new NodeHoverCard(hoveredBox_->node, this);
    } else {
        hoverCard_->setNode(hoveredBox_->node);
    }
    // Placed from the last pointer position, which is why `handleHover` stores the point before it
    // changes the hovered tile.
    const QPointF origin = NodeHoverCard::cardOrigin(pointer_, canvasSize_);
    hoverCard_->move(origin.toPoint());
    hoverCard_->show();
    hoverCard_->raise();
}

void TreemapCanvasView::handleHover(std::optional<QPointF> point)
{
    if (!point) {
        // The stored pointer position is left alone; without a hovered tile a layout does not
        // consult it.
        if (hoveredBox_) setHoveredBox(std::nullopt);
        return;
    }
    pointer_ = *point;
    const PositionedTreemapBox* under = box(*point);
    // True when a tile is entered from nothing, left for nothing, or swapped for one with another
    // id. Moving within one tile, or over bare canvas, changes nothing and repaints no outline.
    const bool changed = (under == nullptr) != !hoveredBox_ || (under && under->node.id() != hoveredBox_->node.id());
    if (changed) {
        setHoveredBox(under ? std::optional<PositionedTreemapBox>(*under) : std::nullopt);
    } else if (hoverCard_ && hoveredBox_) {
        hoverCard_->move(NodeHoverCard::cardOrigin(pointer_, canvasSize_).toPoint());
        // Back after a menu hid it.
        if (hoverCard_->isHidden()) hoverCard_->show();
    }
}

// --- hit tests, clicks, keys ------------------------------------------------------------

const PositionedTreemapBox* TreemapCanvasView::box(QPointF point) const
{
    // Searched from the end, so where tiles overlap the later one in the list wins. `childAt`
    // differs: it looks at top-level tiles only.
    for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it)
        if (containsHalfOpen(it->rect, point)) return &*it;
    return nullptr;
}

void TreemapCanvasView::handleTap(QPointF point)
{
    focused_ = true;
    setFocus(Qt::MouseFocusReason);
    const PositionedTreemapBox* hit = box(point);
    // A click beside the tiles takes the focus but leaves the selection as it was.
    if (!hit) return;
    // A copy: the actions may hand this view new inputs before they return.
    const DiskNode node = hit->node;
    const NodeActions actions = actions_;
    if (actions.select) actions.select(node);
    if (RunningAppHold::isSyntheticByIdOrName(node)) {
        // The outline and the card go before the explanation opens, so they don't stay behind it.
        setHoveredBox(std::nullopt);
        if (actions.explain) actions.explain(node);
    }
}

void TreemapCanvasView::handleMenuPress(QPointF point)
{
    focused_ = true;
    setFocus(Qt::MouseFocusReason);
    // The pointer may not have moved since another tile was hovered (or
    // at all): the menu's target is the tile under the press.
    handleHover(point);
    const PositionedTreemapBox* hit = box(point);
    if (!hit) return;
    const DiskNode node = hit->node;
    const NodeActions actions = actions_;
    if (actions.select) actions.select(node);
}

void TreemapCanvasView::handleDoubleTap(QPointF point)
{
    // Qt sends the first click of the pair as an ordinary press, so `handleTap` has already
    // selected the tile when this runs.
    const PositionedTreemapBox* hit = box(point);
    if (!hit) return;
    const DiskNode node = hit->node;
    const NodeActions actions = actions_;
    actions.activate(node);
}

// Returns whether the key was used. With a tile selected that is true even if no matching action
// is set; with none, the key passes on to the parent.
bool TreemapCanvasView::handleSpaceKey()
{
    const PositionedTreemapBox* selected = selectedBox();
    if (!selected) return false;
    const DiskNode node = selected->node;
    const NodeActions actions = actions_;
    if (RunningAppHold::isSyntheticByIdOrName(node)) {
        if (actions.explain) actions.explain(node);
    } else if (actions.quickLook) {
        actions.quickLook(node);
    }
    return true;
}

// Opens the selected tile in the same way as a double click; without a selected tile the key is
// left to others.
bool TreemapCanvasView::handleReturnKey()
{
    const PositionedTreemapBox* selected = selectedBox();
    if (!selected) return false;
    const DiskNode node = selected->node;
    const NodeActions actions = actions_;
    actions.activate(node);
    return true;
}

std::optional<DiskNode> TreemapCanvasView::dragNode(QPointF point) const
{
    // The drag carries the hovered tile rather than a fresh hit, so what is dragged is what is
    // outlined. Synthetic nodes cannot be dragged.
    if (!hoveredBox_ || RunningAppHold::isSyntheticByIdOrName(hoveredBox_->node)) return std::nullopt;
    const QRectF& rect = hoveredBox_->rect;
    // A drag must start inside the hovered rectangle; one without area, or with NaN sides, is
    // refused.
    if (!(rect.width() > 0) || !(rect.height() > 0) || !containsHalfOpen(rect, point)) return std::nullopt;
    return hoveredBox_->node;
}

std::optional<DiskNode> TreemapCanvasView::contextMenuTarget() const
{
    // The hovered tile goes before the selected one. After a right press beside the tiles the
    // hover is empty, so the menu falls back to the selection, which also serves a menu opened
    // when nothing is hovered.
    if (hoveredBox_) return hoveredBox_->node;
    if (const PositionedTreemapBox* selected = selectedBox()) return selected->node;
    return std::nullopt;
}

void TreemapCanvasView::fillContextMenu(QMenu& menu) const
{
    // Emptied first so that one menu can be filled repeatedly; without a target it stays empty.
    menu.clear();
    if (const std::optional<DiskNode> target = contextMenuTarget()) NodeContextMenu::populate(menu, *target, actions_);
}

// --- events -----------------------------------------------------------------------------

void TreemapCanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setCanvasSize(QSizeF(size()));
    // `updateOverlay` sizes the overlay only when it shows it; this keeps a hidden one in step
    // too.
    if (loadOverlay_) loadOverlay_->setGeometry(rect());
}

void TreemapCanvasView::mouseMoveEvent(QMouseEvent* event) { handleHover(event->position()); }

void TreemapCanvasView::leaveEvent(QEvent* event)
{
    handleHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void TreemapCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        handleTap(event->position());
        event->accept();
        return;
    }
    // The right press arrives before the context menu event, so the hover and the selection are
    // settled by the time the menu looks for its target.
    if (event->button() == Qt::RightButton) {
        handleMenuPress(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TreemapCanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        handleDoubleTap(event->position());
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TreemapCanvasView::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // The keypad's Enter arrives with the keypad modifier and must count as plain. With Shift,
    // Ctrl or another modifier the key is left to others.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Space)
            handled = handleSpaceKey();
        else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            handled = handleReturnKey();
    }
    // Unhandled keys go on to the other handlers.
    if (handled)
        event->accept();
    else
        event->ignore();
}

void TreemapCanvasView::contextMenuEvent(QContextMenuEvent* event)
{
    // Nothing hovered or selected: an ignored event goes on to the parent, which may have a menu
    // of its own.
    if (!contextMenuTarget()) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    fillContextMenu(menu);
    // The item's card would stand beside its menu, over what the menu is
    // about; the pointer's next move brings it back.
    if (hoverCard_) hoverCard_->hide();
    // Runs its own event loop until the menu closes, so new inputs and layouts can reach this view
    // in the meantime; a pointer to a tile must not be kept across it.
    menu.exec(event->globalPos());
    event->accept();
}

void TreemapCanvasView::focusOutEvent(QFocusEvent* event)
{
    focused_ = false;
    QWidget::focusOutEvent(event);
}

void TreemapCanvasView::notifyAccessibility()
{
    // Done before asking whether accessibility is active, since elements made earlier may remain
    // after it was switched off.
    dropTileElements(this);
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace brackwyn

#include "moc_TreemapCanvasView.cpp"
