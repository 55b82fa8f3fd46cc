#pragma once

// The geometry of the treemap: a squarified layout of one folder's children
// inside a rectangle, nested inside every tile large enough to hold its own
// children, and the flattening of that tree of tiles into one drawing list
// in canvas coordinates, parents before their nested tiles.
//
// Lengths are logical pixels held as doubles; rectangles have their origin
// at the top-left corner and y grows downward. Nothing is snapped to whole
// pixels here: the drawing rounds, the geometry does not.
//
// Neighbouring tiles are 2 px apart (each tile is its slot inset by 1 px); a
// nested tile lies 3 px inside its parent's left, right and bottom edges
// and 20 px below its top edge, leaving the parent's label row free.
//
// Every rectangle that leaves here is finite. Floating-point error can leave
// the remaining rectangle without width or height before the last items of
// a list are placed; those items get empty tiles at the remaining corner
// instead of a row of infinite thickness.

#include "model/DiskNode.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace brackwyn {

// One tile of the nested result. `rect` is in the coordinates of the
// rectangle handed to the top-level call, or, for nested boxes, relative to
// the top-left corner of the parent box's rect.
struct TreemapBox {
    DiskNode node;
    QRectF rect;
    int depth = 0;
    std::vector<TreemapBox> children;
};

// One tile of the flattened drawing list, in canvas coordinates. The fill
// is the palette colour of the node, looked up once here rather than on
// every repaint.
struct PositionedTreemapBox {
    DiskNode node;
    QRectF rect;
    int depth = 0;
    bool hasNestedChildren = false;
    QColor fill;
};

// Half-open containment: minX <= x < maxX and minY <= y < maxY, so a point
// on the shared edge of two slots belongs to exactly one of them
// (QRectF::contains counts both edges).
bool containsHalfOpen(const QRectF& rect, const QPointF& point);

namespace TreemapLayoutEngine {

inline constexpr double headerHeight = 20;
inline constexpr double contentInset = 3;
// The canvas lays out to this depth (boxes of depth 0 through 6).
inline constexpr int canvasMaxDepth = 6;

// One node about to be placed, with the area its slot must cover.
struct Item {
    const DiskNode* node = nullptr;
    double area = 0;
};

// Lays out `nodes` (the children of some folder) in `rect`; boxes below
// `maxDepth` get nested layouts of their own children when they are wider
// than 36 and taller than 34.
std::vector<TreemapBox> layout(const std::vector<DiskNode>& nodes, int maxDepth, int depth, const QRectF& rect);

// Places one row of `count` items from `items` along one side of `rect`,
// appends a box per item and returns the part of `rect` left over.
QRectF layoutRow(const Item* items, std::size_t count, double rowArea, const QRectF& rect, int depth,
                 std::vector<TreemapBox>& boxes);

// Depth-first pre-order: each box, then at once its nested boxes moved by
// the box's absolute origin, then the next sibling.
std::vector<PositionedTreemapBox> flatten(const std::vector<TreemapBox>& boxes, QPointF offset = {});

}  // namespace TreemapLayoutEngine

}  // namespace brackwyn
