#pragma once

// The sunburst's geometry: one folder's projected subtree as a flat list of
// ring segments. The root is the full ring around the centre hole; each
// level of children is a ring further out, every child's sweep its share of
// its parent's sweep. Children too narrow to see (under 0.8 degrees) fold
// into one grey segment per parent named after the number of items it
// holds; a folded total under 0.4 degrees is left as a gap. Seven rings at
// most.
//
// Angles are degrees, 0 at the top, growing clockwise on screen. Ring radii
// are fractions of the chart radius R = min(width, height) / 2 - 12; the
// area inside 0.17 R is the centre hole.
//
// The list is in depth-first pre-order: the root first, each child followed
// by its own subtree, a parent's fold segment after all its emitted
// children. It is a pure function of the tree (the fold nodes' dates come
// from the caller), so it runs on any thread; a stop token ends it early.

#include "model/Date.h"
#include "model/DiskNode.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn {

struct SunburstSegment {
    // The node's id; for a fold segment the parent's id followed by "#smaller".
    std::string id;
    std::optional<DiskNode> node;
    // The node's size as stored (a negative size is kept).
    std::int64_t size = 0;
    int depth = 0;
    double startAngle = 0;
    double endAngle = 0;
    QColor color;

    double midAngle() const { return (startAngle + endAngle) / 2; }
};

namespace SunburstLayout {

inline constexpr int maxDepth = 7;
inline constexpr double minSegmentAngle = 0.8;
inline constexpr double foldThreshold = 0.4;
// The centre hole and the root ring's inner edge.
inline constexpr double holeFraction = 0.17;

// The root ring (and the centre texts' accent), and every synthetic or
// fold segment.
const QColor& rootColor();
const QColor& syntheticColor();

// The whole layout of `root`. Fold nodes are dated `now`. Nothing when the
// token asks to stop.
std::optional<std::vector<SunburstSegment>> segments(const DiskNode& root, Date now, std::stop_token stop = {});

// The node's children as a ring at `depth` between `start` and `end`, and
// their own rings outward.
void appendRing(const DiskNode& node, int depth, std::vector<SunburstSegment>& segments, double start, double end,
                Date now);

// The inner and outer radius of ring `depth` as fractions of R.
std::pair<double, double> ringBand(int depth);
// The fill of a real segment: the hue from its mid angle (0.58 at the
// top), saturation and brightness from its depth.
QColor color(int depth, double midAngle);

// The chart radius of an area (may be 0 or less: nothing is drawn).
double chartRadius(QSizeF size);
// How far across the rings reach in an area when every ring is drawn: the
// outer edge of the deepest ring, on both sides of the centre.
double ringsDiameter(QSizeF size);

// The outline of a segment around `centre` at chart radius `radius`: the
// band between its ring's two radii over its sweep (outer arc clockwise,
// inner arc back, closed), or for a sweep of 359.999 degrees and more the
// ring between two circles with the even-odd rule. The one builder for
// drawing, hit areas and drag sources.
QPainterPath segmentPath(double startAngle, double endAngle, int depth, QPointF centre, double radius);
// The same in a rectangle: its centre, R = max(min(w, h) / 2 - 12, 0).
QPainterPath arcShape(double startAngle, double endAngle, int depth, const QRectF& rect);

}  // namespace SunburstLayout

}  // namespace brackwyn
