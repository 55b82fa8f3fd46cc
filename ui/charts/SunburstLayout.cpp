/*
 * Turns a tree of sized nodes into a flat list of ring segments, and a segment into a painter
 * path. segments() emits the root, then Walk::ring recurses: it shares a node's sweep among its
 * children by size, emits the wide ones with their subtrees and sums the narrow ones into one fold
 * segment. The radii come from ringBand alone, so drawing and hit tests that use it agree.
 */
#include "ui/charts/SunburstLayout.h"

#include "model/FoldedItemsNode.h"
#include "model/RunningAppHold.h"
#include "platform/Saturating.h"
#include "scan/tree/TreeProjector.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace brackwyn::SunburstLayout {

namespace {

// Deeper rings are paler and a little brighter: saturation is 0.62 at depth 1, 0.57 at depth 2 and
// meets its floor of 0.32 at depth 7, where brightness is 0.99.
double saturationAt(int depth) { return std::max(0.62 - 0.05 * (depth - 1), 0.32); }
double brightnessAt(int depth) { return std::min(0.9 + 0.015 * (depth - 1), 1.0); }

// The state of one walk. Once stopped is set, further ring calls return at their start, but loops
// already running still go through their own children. The list is then incomplete, and segments()
// drops it.
struct Walk {
    std::vector<SunburstSegment>& out;
    Date now;
    const std::stop_token* stop;
    bool stopped = false;

    void ring(const DiskNode& node, int depth, double start, double end)
    {
        if (stopped) return;
        if (depth > maxDepth) return;
        const DiskNode::Children* children = node.children();
        if (!children || children->empty()) return;
        if (stop && stop->stop_requested()) {
            stopped = true;
            return;
        }
        // Negative sizes count as 0 here and in widthOf, so the shares add up to the span and no
        // sweep runs backwards. A total of 0 leaves nothing to share, and returning also avoids
        // dividing by it.
        double total = 0;
        for (const DiskNode& child : *children) total += static_cast<double>(std::max<std::int64_t>(child.size(), 0));
        if (total <= 0) return;

        // Largest first, equal sizes in their order (the one shared sort).
        std::vector<DiskNode> sortedNodes(*children);
        TreeProjector::sortBySize(sortedNodes);
        std::vector<const DiskNode*> sorted;
        sorted.reserve(sortedNodes.size());
        for (const DiskNode& child : sortedNodes) sorted.push_back(&child);
        const double span = end - start;
        auto widthOf = [&](const DiskNode& child) {
            return span * static_cast<double>(std::max<std::int64_t>(child.size(), 0)) / total;
        };
        // Folding is on when any real child is too narrow to see.
        bool folding = false;
        for (const DiskNode* child : sorted)
            if (!RunningAppHold::isSyntheticByIdOrName(*child) && widthOf(*child) < minSegmentAngle) {
                folding = true;
                break;
            }

        double cursor = start;
        std::int64_t foldedSize = 0;
        std::int64_t foldedCount = 0;
        double foldedSpan = 0;
        for (const DiskNode* child : sorted) {
            const double w = widthOf(*child);
            // The order of the rules matters. The ::hidden child keeps its segment however thin; a
            // ::smaller: rollup joins the fold once a real child is too narrow, whatever its own
            // width; the rest fold by width. In a sweep of 360 with a total of 1000, a child of
            // size 2 gets 0.72 degrees and folds, one of size 3 gets 1.08 and stays.
            const bool rollup = child->id().starts_with("::smaller:");
            bool fold;
            if (child->id() == "::hidden")
                fold = false;
            else if (rollup && folding)
                fold = true;
            else
                fold = w < minSegmentAngle;
            if (fold) {
                // Sums saturate: a damaged tree never wraps them.
                foldedSize = platform::saturatingAdd(foldedSize, child->size());
                // A rollup stands for many items and adds its own count, or 0 if it has none;
                // another child adds 1.
                foldedCount = platform::saturatingAdd(
                    foldedCount, rollup ? child->fileCount().value_or(0) : std::int64_t{1});
                foldedSpan += w;
                continue;
            }
            SunburstSegment segment;
            segment.id = std::string(child->id());
            segment.node = *child;
            segment.size = child->size();
            segment.depth = depth;
            segment.startAngle = cursor;
            segment.endAngle = cursor + w;
            segment.color = RunningAppHold::isSyntheticByIdOrName(*child) ? syntheticColor() : color(depth, cursor + w / 2);
            out.push_back(std::move(segment));
            ring(*child, depth + 1, cursor, cursor + w);
            cursor += w;
        }
        // Folded children didn't move the cursor, so their sum follows the last emitted child and
        // fills the rest of the span. A single child of 0.72 degrees gets a fold segment; one of
        // 0.36 leaves a gap.
        if (foldedSpan >= foldThreshold) {
            SunburstSegment fold;
            fold.id = std::string(node.id()) + "#smaller";
            fold.node = foldedItemsNode(node.path(), foldedCount, foldedSize, now);
            fold.size = foldedSize;
            fold.depth = depth;
            fold.startAngle = cursor;
            fold.endAngle = cursor + foldedSpan;
            fold.color = syntheticColor();
            out.push_back(std::move(fold));
        }
    }
};

}  // namespace

const QColor& rootColor()
{
    static const QColor color = QColor::fromHsvF(0.27, 0.62, 0.9, 1);
    return color;
}

const QColor& syntheticColor()
{
    static const QColor color = QColor::fromRgbF(0.45, 0.45, 0.45, 1);
    return color;
}

std::optional<std::vector<SunburstSegment>> segments(const DiskNode& root, Date now, std::stop_token stop)
{
    std::vector<SunburstSegment> out;
    SunburstSegment centre;
    centre.id = std::string(root.id());
    centre.node = root;
    centre.size = root.size();
    centre.depth = 0;
    centre.startAngle = 0;
    centre.endAngle = 360;
    centre.color = rootColor();
    out.push_back(std::move(centre));
    Walk walk{out, now, stop.stop_possible() ? &stop : nullptr};
    walk.ring(root, 1, 0, 360);
    if (walk.stopped || stop.stop_requested()) return std::nullopt;
    return out;
}

void appendRing(const DiskNode& node, int depth, std::vector<SunburstSegment>& segments, double start, double end,
                Date now)
{
    Walk walk{segments, now, nullptr};
    walk.ring(node, depth, start, end);
}

// From depth 2 on, each ring is 0.9 times as thick as the one inside it. Depth 1 is 0.29 to 0.405,
// depth 2 goes on to 0.5085 and depth 7 ends near 0.89, so the cap of 1.0 isn't reached at
// maxDepth.
std::pair<double, double> ringBand(int depth)
{
    assert(depth >= 0);
    // Written so that each ring's inner edge is the very same number as
    // the outer edge of the ring inside it: a point on the boundary
    // belongs to exactly one ring.
    if (depth <= 0) return {holeFraction, 0.29};
    double inner = 0.29;
    double step = 0.115;
    for (int d = 1; d < depth; ++d) {
        inner += step;
        step *= 0.9;
    }
    return {inner, std::min(inner + step, 1.0)};
}

QColor color(int depth, double midAngle)
{
    // The hue is 0 at 70 degrees and climbs clockwise to just under 0.72, where it jumps back. A
    // mid angle of 0 gives 290 / 360 * 0.72 = 0.58. Adding 360 keeps fmod's argument positive for
    // angles below 70.
    const double hue = std::fmod(midAngle - 70 + 360, 360.0) / 360.0 * 0.72;
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturationAt(depth)),
                            static_cast<float>(brightnessAt(depth)), 1);
}

double chartRadius(QSizeF size) { return std::min(size.width(), size.height()) / 2 - 12; }

double ringsDiameter(QSizeF size) { return 2 * std::max(chartRadius(size), 0.0) * ringBand(maxDepth).second; }

QPainterPath segmentPath(double startAngle, double endAngle, int depth, QPointF centre, double radius)
{
    const auto [innerFraction, outerFraction] = ringBand(depth);
    const double outer = outerFraction * radius;
    const double inner = innerFraction * radius;
    QPainterPath path;
    // A sweep this close to a full turn is built from two circles, because the arc path would
    // leave a radial seam where its ends meet. The tolerance absorbs rounding in the computed
    // shares.
    if (endAngle - startAngle >= 359.999) {
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(centre, outer, outer);
        path.addEllipse(centre, inner, inner);
        return path;
    }
    // Qt's angles are counter-clockwise from 3 o'clock: ours, clockwise from
    // 12 o'clock, are 90 - θ, and a clockwise sweep is negative.
    const QRectF outerBox(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    const double sweep = endAngle - startAngle;
    // For 0 to 90 degrees the outer arc runs from Qt's 90 down to 0. The inner arc starts at 0, so
    // arcTo first draws the straight edge to it, then runs back to 90; closeSubpath draws the
    // other edge.
    path.arcMoveTo(outerBox, 90 - startAngle);
    path.arcTo(outerBox, 90 - startAngle, -sweep);
    path.arcTo(innerBox, 90 - endAngle, sweep);
    path.closeSubpath();
    return path;
}

QPainterPath arcShape(double startAngle, double endAngle, int depth, const QRectF& rect)
{
    const double radius = std::max(chartRadius(rect.size()), 0.0);
    return segmentPath(startAngle, endAngle, depth, rect.center(), radius);
}

}  // namespace brackwyn::SunburstLayout
