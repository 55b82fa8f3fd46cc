/*
 * Turns one folder's children into squarified tiles, nests further tiles inside the larger ones,
 * and flattens the tree into a drawing list. `layout` scales node sizes to areas, sorts them
 * largest first and grows a row while its worst aspect ratio does not get worse. `layoutRow`
 * places the finished row and returns the rectangle left for the next one, so rows must be placed
 * in order. Nested boxes keep coordinates relative to their parent until `flatten` adds up the
 * origins.
 */
#include "ui/charts/TreemapLayoutEngine.h"

#include "scan/tree/TreeProjector.h"
#include "ui/kit/ThemeColors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brackwyn {

bool containsHalfOpen(const QRectF& rect, const QPointF& point)
{
    // A rectangle with negative width or height is turned around first, so left lies before right.
    // With slots 0 to 50 and 50 to 100, x = 50 belongs to the second; a rectangle of zero width
    // contains no point.
    const QRectF r = rect.normalized();
    return r.left() <= point.x() && point.x() < r.right() && r.top() <= point.y() && point.y() < r.bottom();
}

namespace TreemapLayoutEngine {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The squarify measure of a row: how far its most elongated tile is from a
// square, with `largest` and `smallest` standing for its first and last
// item (the row is sorted largest first).
double worstRatio(double side, double largest, double smallest, double rowArea)
{
    // Infinity marks a row that cannot be measured; the row-growing loop in `layout` tests for it
    // to gather such items together.
    if (side <= 0 || largest <= 0 || smallest <= 0 || rowArea <= 0) return infinity;
    // Example: side 100 and two items of 1000 give a row area of 2000. The terms are 2.5 and 0.4,
    // so the result is 2.5, which matches slots of 20 by 50.
    const double s2 = side * side;
    return std::max(s2 * largest / (rowArea * rowArea), rowArea * rowArea / (smallest * s2));
}

void appendEmptyTiles(const Item* items, std::size_t count, const QRectF& rect, int depth, std::vector<TreemapBox>& boxes)
{
    // The remaining corner, itself finite: the rectangle only ever shrinks
    // from a finite one.
    const QPointF corner(std::isfinite(rect.x()) ? rect.x() : 0, std::isfinite(rect.y()) ? rect.y() : 0);
    for (std::size_t i = 0; i < count; ++i) boxes.push_back(TreemapBox{*items[i].node, QRectF(corner, QSizeF(0, 0)), depth, {}});
}

}  // namespace

QRectF layoutRow(const Item* items, std::size_t count, double rowArea, const QRectF& rect, int depth,
                 std::vector<TreemapBox>& boxes)
{
    if (!(rowArea > 0) || count == 0) return rect;
    const double width = std::abs(rect.width());
    const double height = std::abs(rect.height());
    // The row runs along the shorter side, and a square counts as a column. In 200 by 100, a row
    // area of 5000 gives a strip 50 wide at the left, its items stacked downwards.
    const bool column = height <= width;
    const double t = rowArea / (column ? height : width);
    // A side of zero makes the thickness infinite. The items then get empty tiles and the
    // rectangle is returned unchanged, as nothing of it was used.
    if (!std::isfinite(t) || !(t > 0)) {
        appendEmptyTiles(items, count, rect, depth, boxes);
        return rect;
    }
    if (column) {
        double y = rect.top();
        for (std::size_t i = 0; i < count; ++i) {
            // The last item takes whatever length is left, so rounding errors in the earlier
            // divisions neither leave a gap nor run past the edge.
            const double length = i + 1 == count ? std::max(rect.top() + height - y, 0.0) : items[i].area / t;
            boxes.push_back(TreemapBox{*items[i].node,
                                       QRectF(rect.left() + 1, y + 1, std::max(t - 2, 0.0), std::max(length - 2, 0.0)),
                                       depth,
                                       {}});
            y += length;
        }
        return QRectF(rect.left() + t, rect.top(), std::max(width - t, 0.0), height);
    }
    double x = rect.left();
    for (std::size_t i = 0; i < count; ++i) {
        const double length = i + 1 == count ? std::max(rect.left() + width - x, 0.0) : items[i].area / t;
        boxes.push_back(TreemapBox{*items[i].node,
                                   QRectF(x + 1, rect.top() + 1, std::max(length - 2, 0.0), std::max(t - 2, 0.0)),
                                   depth,
                                   {}});
        x += length;
    }
    return QRectF(rect.left(), rect.top() + t, width, std::max(height - t, 0.0));
}

std::vector<TreemapBox> layout(const std::vector<DiskNode>& nodes, int maxDepth, int depth, const QRectF& rect)
{
    std::vector<TreemapBox> boxes;
    const double width = std::abs(rect.width());
    const double height = std::abs(rect.height());
    if (nodes.empty() || !(width > 0) || !(height > 0)) return boxes;

    double total = 0;
    // Negative sizes are left out so they cannot shrink the total. Zero sizes add nothing, so the
    // kept nodes' shares still sum to the whole area.
    for (const DiskNode& node : nodes)
        if (node.size() >= 0) total += static_cast<double>(node.size());
    if (!(total > 0)) return boxes;

    // The one stable largest-first sort of the house, over the kept nodes.
    std::vector<DiskNode> kept;
    kept.reserve(nodes.size());
    for (const DiskNode& node : nodes)
        if (node.size() >= 1) kept.push_back(node);
    TreeProjector::sortBySize(kept);

    const double area = width * height;
    std::vector<Item> items;
    items.reserve(kept.size());
    // Items point into `kept`, which must not be resorted or resized from here on. Sizes 60, 30
    // and 10 in 100 by 100 become areas 6000, 3000 and 1000.
    for (const DiskNode& node : kept) items.push_back(Item{&node, area * (static_cast<double>(node.size()) / total)});
    boxes.reserve(items.size());

    QRectF remaining(rect.left(), rect.top(), width, height);
    std::size_t first = 0;
    while (first < items.size()) {
        const double side = std::min(remaining.width(), remaining.height());
        const double largest = items[first].area;
        double rowArea = largest;
        double worst = worstRatio(side, largest, largest, rowArea);
        std::size_t end = first + 1;
        while (end < items.size()) {
            const double candidate = items[end].area;
            const double newArea = rowArea + candidate;
            const bool unmeasurable = side <= 0 || candidate <= 0 || newArea <= 0;
            const double ratio = unmeasurable ? infinity : worstRatio(side, largest, candidate, newArea);
            // An unmeasurable item joins only a row that is already unmeasurable. With the areas
            // above, 6000 alone scores 1.67 and adding 3000 gives 2.7, so the row closes with one
            // item.
            const bool joins = unmeasurable ? std::isinf(worst) : ratio <= worst;
            if (!joins) break;
            rowArea = newArea;
            worst = ratio;
            ++end;
        }
        if (end == items.size()) {
            // `layoutRow` appends nothing when the row area is not positive; comparing counts
            // detects that, so each kept node still ends up with one box.
            const std::size_t before = boxes.size();
            layoutRow(items.data() + first, end - first, rowArea, remaining, depth, boxes);
            // A last row without area still owes its items a (empty) tile.
            if (boxes.size() == before) appendEmptyTiles(items.data() + first, end - first, remaining, depth, boxes);
            break;
        }
        if (rowArea > 0) remaining = layoutRow(items.data() + first, end - first, rowArea, remaining, depth, boxes);
        first = end;
    }

    if (depth >= maxDepth) return boxes;
    for (TreemapBox& box : boxes) {
        const DiskNode::Children* children = box.node.children();
        if (!children || children->empty()) continue;
        const double w = box.rect.width();
        const double h = box.rect.height();
        // These limits leave nested tiles an inner area more than 30 wide and 11 high once insets
        // and header are taken off.
        if (!(w > 36) || !(h > 34)) continue;
        // The inner rectangle starts at the inset and header offsets, not at the box's own
        // position, because nested coordinates are relative to the parent.
        const QRectF inner(contentInset, headerHeight, std::max(w - 2 * contentInset, 0.0),
                           std::max(h - headerHeight - contentInset, 0.0));
        box.children = layout(*children, maxDepth, depth + 1, inner);
    }
    return boxes;
}

namespace {

void flattenInto(const std::vector<TreemapBox>& boxes, QPointF offset, std::vector<PositionedTreemapBox>& out)
{
    for (const TreemapBox& box : boxes) {
        // A parent at (101, 51) moves a nested tile at (4, 21) to (105, 72); that absolute corner
        // is in turn the offset for the next level.
        const QRectF absolute = box.rect.translated(offset);
        out.push_back(PositionedTreemapBox{box.node, absolute, box.depth, !box.children.empty(),
                                           TreemapPalette::color(box.node)});
        if (!box.children.empty()) flattenInto(box.children, absolute.topLeft(), out);
    }
}

std::size_t countBoxes(const std::vector<TreemapBox>& boxes)
{
    std::size_t n = boxes.size();
    for (const TreemapBox& box : boxes) n += countBoxes(box.children);
    return n;
}

}  // namespace

std::vector<PositionedTreemapBox> flatten(const std::vector<TreemapBox>& boxes, QPointF offset)
{
    std::vector<PositionedTreemapBox> out;
    // Counting the whole tree first lets the list be allocated once, without moving nodes as it
    // grows.
    out.reserve(countBoxes(boxes));
    flattenInto(boxes, offset, out);
    return out;
}

}  // namespace TreemapLayoutEngine

}  // namespace brackwyn
