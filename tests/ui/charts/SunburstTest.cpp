// The sunburst: its layout and segment shapes (the rings, folding, the
// colours and the one path builder the drawing, hit areas and drag sources
// share), the view on real widgets and its legend.

#include "model/DragToken.h"
#include "ui/nodes/DraggableNode.h"
#include "RecordingActions.h"
#include "ui/charts/SunburstLayout.h"
#include "ui/charts/SunburstView.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/LoadingStatusView.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeHoverCard.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace brackwyn;

namespace {

const Date now = Date(std::chrono::seconds(1'700'000'000));

DiskNode sunLeaf(std::string_view id, std::int64_t size)
{
    return DiskNode::item(id, id.substr(id.rfind('/') + 1)).setSize(size);
}

DiskNode sunFolder(std::string_view id, std::int64_t size, std::optional<std::vector<DiskNode>> children)
{
    DiskNode node = sunLeaf(id, size).setIsDirectory(true);
    node.setChildren(std::move(children));
    return node;
}

std::vector<SunburstSegment> layout(const DiskNode& root) { return *SunburstLayout::segments(root, now); }

std::vector<std::string> ids(const std::vector<SunburstSegment>& segments)
{
    std::vector<std::string> out;
    for (const SunburstSegment& s : segments) out.push_back(s.id);
    return out;
}

const SunburstSegment& find(const std::vector<SunburstSegment>& segments, std::string_view id)
{
    for (const SunburstSegment& s : segments)
        if (s.id == id) return s;
    throw std::runtime_error("no segment " + std::string(id));
}

QPointF polar(QPointF centre, double radius, double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    return {centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)};
}

}  // namespace

TEST(SunburstLayout, RootAloneWithoutChildrenOrSizes)
{
    for (const DiskNode& root : {sunFolder("/r", 5, std::nullopt), sunFolder("/r", 5, std::vector<DiskNode>{}),
                                 sunFolder("/r", 0, std::vector<DiskNode>{sunLeaf("/r/a", 0), sunLeaf("/r/b", -4)})}) {
        const std::vector<SunburstSegment> segments = layout(root);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].id, "/r");
        EXPECT_EQ(segments[0].depth, 0);
        EXPECT_EQ(segments[0].startAngle, 0);
        EXPECT_EQ(segments[0].endAngle, 360);
        EXPECT_EQ(segments[0].color, SunburstLayout::rootColor());
    }
}

TEST(SunburstLayout, RingBands)
{
    const double table[][2] = {{0.17, 0.29},           {0.29, 0.405},          {0.405, 0.5085},
                               {0.5085, 0.60165},      {0.60165, 0.685485},    {0.685485, 0.7609365},
                               {0.7609365, 0.82884285}, {0.82884285, 0.889958565}};
    for (int depth = 0; depth < 8; ++depth) {
        const auto [inner, outer] = SunburstLayout::ringBand(depth);
        EXPECT_NEAR(inner, table[depth][0], 1e-12) << depth;
        EXPECT_NEAR(outer, table[depth][1], 1e-12) << depth;
    }
}

TEST(SunburstLayout, NarrowEdgesFoldAndSmallFoldsLeaveAGap)
{
    struct Row {
        std::int64_t big;
        bool smallEmitted;
        bool foldSegment;
    };
    // 1 of 450 is exactly 0.8 degrees; 1 of 451 just below. 1 of 900 folds
    // to exactly 0.4 degrees; 1 of 901 leaves a gap.
    const Row rows[] = {{449, true, false}, {450, false, true}, {899, false, true}, {900, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.big);
        const auto segments = layout(sunFolder("/r", row.big + 1, std::vector<DiskNode>{sunLeaf("/r/big", row.big), sunLeaf("/r/s", 1)}));
        const auto found = ids(segments);
        EXPECT_EQ(std::count(found.begin(), found.end(), "/r/s"), row.smallEmitted ? 1 : 0);
        EXPECT_EQ(std::count(found.begin(), found.end(), "/r#smaller"), row.foldSegment ? 1 : 0);
        if (row.foldSegment) {
            const SunburstSegment& fold = find(segments, "/r#smaller");
            ASSERT_TRUE(fold.node);
            EXPECT_EQ(fold.node->name(), "1 smaller item");
            EXPECT_EQ(fold.node->id(), "::smaller:/r");
            EXPECT_EQ(fold.node->fileCount(), 1);
            EXPECT_EQ(fold.node->modifiedDate(), now);
            EXPECT_EQ(fold.color, SunburstLayout::syntheticColor());
            EXPECT_EQ(fold.startAngle, find(segments, "/r/big").endAngle);
        }
    }
}

TEST(SunburstLayout, HiddenSpaceRollupsAndFoldNames)
{
    // Hidden space stands where its size puts it, however tiny, in grey,
    // before the fold; an existing rollup folds with its file count when a
    // real sibling is narrow.
    const DiskNode hidden = DiskNode("::hidden", "Hidden Space", "::hidden").setSize(0);
    const DiskNode rollup = DiskNode("::smaller:/r", "9 smaller items", "/r").setSize(3).setFileCount(9);
    auto segments = layout(sunFolder("/r", 1000,
                               std::vector<DiskNode>{sunLeaf("/r/big", 996), hidden, rollup, sunLeaf("/r/tiny", 1)}));
    EXPECT_EQ(ids(segments), (std::vector<std::string>{"/r", "/r/big", "::hidden", "/r#smaller"}));
    EXPECT_EQ(find(segments, "::hidden").color, SunburstLayout::syntheticColor());
    EXPECT_EQ(find(segments, "::hidden").startAngle, find(segments, "/r/big").endAngle);
    EXPECT_EQ(find(segments, "/r#smaller").node->name(), "10 smaller items");
    EXPECT_EQ(find(segments, "/r#smaller").size, 4);

    // No narrow real sibling: the rollup is a grey segment of its own.
    segments = layout(sunFolder("/r", 100, std::vector<DiskNode>{sunLeaf("/r/big", 90), DiskNode(rollup).setSize(10)}));
    EXPECT_EQ(ids(segments), (std::vector<std::string>{"/r", "/r/big", "::smaller:/r"}));
    EXPECT_EQ(find(segments, "::smaller:/r").color, SunburstLayout::syntheticColor());

    // Rollups without counts fold as 0 items: "0 smaller items", plural.
    segments = layout(sunFolder("/r", 1000,
                          std::vector<DiskNode>{sunLeaf("/r/big", 998), DiskNode("::smaller:/r/a", "a", "/r/a").setSize(1),
                                                DiskNode("::smaller:/r/b", "b", "/r/b").setSize(1)}));
    EXPECT_EQ(find(segments, "/r#smaller").node->name(), "0 smaller items");
    EXPECT_EQ(find(segments, "/r#smaller").node->fileCount(), 0);

    // A negative size has no width but keeps its value in the fold.
    segments = layout(sunFolder("/r", 998, std::vector<DiskNode>{sunLeaf("/r/big", 996), sunLeaf("/r/n", -3), sunLeaf("/r/s", 2)}));
    EXPECT_EQ(find(segments, "/r#smaller").node->name(), "2 smaller items");
    EXPECT_EQ(find(segments, "/r#smaller").size, -1);
}

TEST(SunburstLayout, SevenRingsTiesAndAngleSums)
{
    // A chain nine folders deep: rings 1 to 7 only.
    DiskNode chain = sunLeaf("/r/1/2/3/4/5/6/7/8/9", 10);
    for (int depth = 8; depth >= 1; --depth) {
        std::string path = "/r";
        for (int d = 1; d <= depth; ++d) path += "/" + std::to_string(d);
        chain = sunFolder(path, 10, std::vector<DiskNode>{chain});
    }
    const auto deep = layout(sunFolder("/r", 10, std::vector<DiskNode>{chain}));
    int deepest = 0;
    for (const SunburstSegment& s : deep) deepest = std::max(deepest, s.depth);
    EXPECT_EQ(deepest, 7);
    EXPECT_EQ(deep.size(), 8u);

    // Equal sizes keep their order; angles add up inside the parent.
    const auto segments = layout(sunFolder(
        "/r", 100,
        std::vector<DiskNode>{sunLeaf("/r/a", 25), sunFolder("/r/b", 50, std::vector<DiskNode>{sunLeaf("/r/b/x", 30), sunLeaf("/r/b/y", 20)}),
                              sunLeaf("/r/c", 25)}));
    EXPECT_EQ(ids(segments), (std::vector<std::string>{"/r", "/r/b", "/r/b/x", "/r/b/y", "/r/a", "/r/c"}));
    EXPECT_DOUBLE_EQ(find(segments, "/r/b").endAngle, 180);
    EXPECT_DOUBLE_EQ(find(segments, "/r/b/x").startAngle, 0);
    EXPECT_DOUBLE_EQ(find(segments, "/r/b/y").endAngle, 180);
    EXPECT_DOUBLE_EQ(find(segments, "/r/a").startAngle, 180);
    EXPECT_DOUBLE_EQ(find(segments, "/r/c").endAngle, 360);
    EXPECT_EQ(find(segments, "/r/b/x").depth, 2);
}

TEST(SunburstLayout, ColoursByAngleAndDepth)
{
    struct Row {
        int depth;
        double midAngle, hue, saturation, value;
    };
    // Hue 0.58 at the top, 0 at 70 degrees, just under 0.72 just before;
    // saturation and brightness by depth, to 0.32 and 1.0 at most.
    const Row rows[] = {{1, 0, 0.58, 0.62, 0.9}, {1, 70, 0, 0.62, 0.9}, {3, 69.9, 0.72, 0.52, 0.93},
                        {12, 250, 0.36, 0.32, 1.0}};
    for (const Row& row : rows) {
        float h = 0, s = 0, v = 0, a = 0;
        SunburstLayout::color(row.depth, row.midAngle).getHsvF(&h, &s, &v, &a);
        EXPECT_NEAR(h, row.hue, 1e-3) << row.midAngle;
        EXPECT_NEAR(s, row.saturation, 1e-3) << row.depth;
        EXPECT_NEAR(v, row.value, 1e-3) << row.depth;
        EXPECT_EQ(a, 1);
    }
}

TEST(SunburstLayout, FoldSumsSaturateAndAStopEndsTheLayout)
{
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    std::vector<DiskNode> many{sunLeaf("/r/big", std::numeric_limits<std::int64_t>::max())};
    for (int i = 0; i < 1000; ++i) many.push_back(sunLeaf("/r/h" + std::to_string(i), huge));
    // Every child is narrower than 0.8 degrees: one fold, its sum saturated.
    const auto saturated = layout(sunFolder("/r", 0, many));
    ASSERT_EQ(saturated.size(), 2u);
    EXPECT_EQ(find(saturated, "/r#smaller").size, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(find(saturated, "/r#smaller").node->fileCount(), 1001);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(SunburstLayout::segments(sunFolder("/r", 0, many), now, stop.get_token()));
}

TEST(SunburstArcShape, GeometryOfSegments)
{
    // A side of 24 px leaves R = 0: every path collapses to the centre.
    const QPainterPath collapsed = SunburstLayout::arcShape(0, 90, 3, QRectF(0, 0, 24, 40));
    EXPECT_EQ(collapsed.boundingRect().width(), 0);
    EXPECT_EQ(collapsed.boundingRect().height(), 0);

    const QRectF rect(0, 0, 424, 424);  // R = 200, centre (212, 212)
    const QPointF c = rect.center();
    // Depth 0, all the way round: the ring 0.17 R to 0.29 R, never the hole.
    const QPainterPath centre = SunburstLayout::arcShape(0, 360, 0, rect);
    EXPECT_EQ(centre.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(centre.contains(polar(c, 0.23 * 200, 10)));
    EXPECT_TRUE(centre.contains(polar(c, 0.23 * 200, 190)));
    EXPECT_FALSE(centre.contains(polar(c, 0.1 * 200, 10)));
    EXPECT_FALSE(centre.contains(polar(c, 0.35 * 200, 10)));
    // 359.999 degrees is a closed ring too.
    EXPECT_TRUE(SunburstLayout::arcShape(0.0005, 360, 1, rect).contains(polar(c, 0.35 * 200, 0)));

    // A quarter of ring 1 from the top clockwise.
    const QPainterPath quarter = SunburstLayout::arcShape(0, 90, 1, rect);
    EXPECT_TRUE(quarter.contains(polar(c, 0.35 * 200, 45)));
    EXPECT_TRUE(quarter.contains(polar(c, 0.35 * 200, 2)));
    EXPECT_FALSE(quarter.contains(polar(c, 0.35 * 200, 135)));
    EXPECT_FALSE(quarter.contains(polar(c, 0.35 * 200, 315)));
    EXPECT_FALSE(quarter.contains(polar(c, 0.45 * 200, 45)));
    EXPECT_FALSE(quarter.contains(polar(c, 0.25 * 200, 45)));
}

// --- the view --------------------------------------------------------------------------

namespace {

// Four children of one folder: a folder, a package, a file and hidden space.
DiskNode chartRoot()
{
    // As the projector makes a disk's root: its own size is what the scan
    // found, and the hidden space stands beside it among the children.
    return sunFolder("/r", 900,
               std::vector<DiskNode>{sunFolder("/r/dir", 400, std::vector<DiskNode>{sunLeaf("/r/dir/a", 400)}),
                                     sunFolder("/r/Tool.app", 300, std::vector<DiskNode>{sunLeaf("/r/Tool.app/x", 300)}),
                                     sunLeaf("/r/file", 200), DiskNode("::hidden", "Hidden Space", "::hidden").setSize(100)});
}

// A point of ring `depth` at `degrees` in a chart of `size`.
QPointF at(QSizeF size, int depth, double degrees)
{
    const auto [inner, outer] = SunburstLayout::ringBand(depth);
    const double radius = SunburstLayout::chartRadius(size);
    return polar(QPointF(size.width() / 2, size.height() / 2), radius * (inner + outer) / 2, degrees);
}

std::unique_ptr<SunburstView> shown(RecordingActions& calls, DiskNode root = chartRoot(), bool canGoUp = true)
{
    auto view = std::make_unique<SunburstView>(root, std::nullopt, std::nullopt, calls.actions(), false, canGoUp,
                                               [&calls] { ++calls.up; });
    view->resize(1200, 900);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->appliedCount() > 0; }, 10'000));
    return view;
}

}  // namespace

TEST(SunburstView, AStaleLayoutIsNeverApplied)
{
    RecordingActions calls;
    SunburstView view(chartRoot(), std::nullopt, std::nullopt, calls.actions(), false, false, {});
    const std::uint64_t first = view.relayout();
    const std::uint64_t second = view.relayout();
    std::optional<SunburstView::LayoutResult> stale = SunburstView::computeLayout(chartRoot(), first, now, {});
    ASSERT_TRUE(stale);
    view.applyLayout(*stale);
    EXPECT_EQ(view.appliedCount(), 0u);
    view.applyLayout(*SunburstView::computeLayout(chartRoot(), second, now, {}));
    EXPECT_EQ(view.appliedCount(), 1u);
    EXPECT_EQ(view.segments().size(), 7u);
    // The older one, arriving late, changes nothing.
    view.applyLayout(*stale);
    EXPECT_EQ(view.appliedCount(), 1u);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(SunburstView::computeLayout(chartRoot(), 9, now, stop.get_token()));
    // The colour map: the first segment of an id wins.
    EXPECT_EQ(view.segmentColors().at("/r"), SunburstLayout::rootColor());
    QTest::qWait(50);
}

// Where the chart and its legend go: the legend gives way before the
// chart goes below its least square, and the chart never reaches outside
// its container, whatever its size.
TEST(SunburstView, TheLegendGivesWayAndTheChartStaysInside)
{
    using namespace SunburstChartRules;
    constexpr int least = SunburstView::leastChartSide;
    struct Case {
        const char* name;
        QSize container;
        Arrangement expected;
    };
    const std::vector<Case> cases{
        {"narrow, legend below", {1000, 900}, {true, true, QRect(0, 0, 1000, 594), QRect(0, 606, 1000, 294)}},
        {"narrow and short: the chart keeps its least side, the legend the rest", {500, 400},
         {true, true, QRect(0, 0, 500, least), QRect(0, least + 12, 500, 400 - least - 12)}},
        {"the legend's first line does not fit: it gives way", {500, 340}, {true, false, QRect(0, 0, 500, 340), {}}},
        {"wide: the legend beside, 280 at most", {1200, 600}, {false, true, QRect(0, 0, 920, 600), QRect(920, 0, 280, 600)}},
        {"wide and short", {900, 178}, {false, true, QRect(0, 0, 630, 178), QRect(630, 0, 270, 178)}},
        // The window's job to give it room; the chart is not cut.
        {"smaller than the least side", {685, 178}, {true, false, QRect(0, 0, 685, 178), {}}},
        {"nothing", {0, 0}, {true, false, QRect(0, 0, 0, 0), {}}},
    };
    for (const Case& c : cases) {
        const Arrangement a = arrangement(c.container);
        EXPECT_EQ(a, c.expected) << c.name;
        EXPECT_TRUE(QRect(QPoint(0, 0), c.container).contains(a.chart) || a.chart.isEmpty()) << c.name;
        if (a.legendShown) {
            EXPECT_FALSE(a.legend.intersects(a.chart)) << c.name;
        }
    }
    // The least side is the smallest whose rings, every one drawn, span the
    // least diameter.
    EXPECT_GE(SunburstLayout::ringsDiameter(QSizeF(least, least)), SunburstView::leastRingsDiameter);
    EXPECT_LT(SunburstLayout::ringsDiameter(QSizeF(least - 1, least - 1)), SunburstView::leastRingsDiameter);
    EXPECT_LT(SunburstLayout::ringsDiameter(QSizeF(least, least - 1)), SunburstView::leastRingsDiameter);
}

TEST(SunburstView, ArrangementHitsAndDrags)
{
    using namespace SunburstChartRules;
    EXPECT_TRUE(isNarrow({1000, 900}));
    EXPECT_FALSE(isNarrow({1200, 900}));
    EXPECT_TRUE(isNarrow({690, 100}));
    EXPECT_FALSE(isNarrow({700, 100}));

    const auto segments = *SunburstLayout::segments(
        sunFolder("/r", 100, std::vector<DiskNode>{sunLeaf("/r/a", 50), sunLeaf("/r/b", 50)}), now);
    const QSizeF chart(424, 424);  // R = 200
    const QPointF c(212, 212);
    // A point exactly on a boundary belongs to the segment that starts there.
    EXPECT_EQ(segments[*segmentAt(segments, chart, polar(c, 70, 180))].id, "/r/b");
    // Exactly 0.29 R is ring 1, not the root ring.
    EXPECT_EQ(segments[*segmentAt(segments, chart, QPointF(212, 212 - 0.29 * 200))].id, "/r/a");
    EXPECT_EQ(segments[*segmentAt(segments, chart, QPointF(212, 212 - 0.2 * 200))].id, "/r");
    EXPECT_FALSE(segmentAt(segments, chart, c));
    EXPECT_TRUE(isCenterHit(chart, c + QPointF(0, 33)));
    EXPECT_FALSE(isCenterHit(chart, c + QPointF(0, 34)));
    // A side of 24 has no radius: nothing hits.
    EXPECT_FALSE(segmentAt(segments, {24, 400}, {12, 200}));
    EXPECT_FALSE(isCenterHit({24, 400}, {12, 200}));

    // Drag sources: not the root, not synthetic, in order.
    auto withHidden = segments;
    SunburstSegment hidden;
    hidden.id = "::hidden";
    hidden.node = DiskNode("::hidden", "Hidden Space", "::hidden");
    hidden.depth = 1;
    withHidden.push_back(hidden);
    SunburstSegment bare;
    bare.depth = 2;
    withHidden.push_back(bare);
    EXPECT_EQ(dragSources(withHidden), (std::vector<std::size_t>{1, 2}));
    // The drag layer's equality: the key and the count, not the contents.
    EXPECT_EQ((DragLayer{"k", 3}), (DragLayer{"k", 3}));
    EXPECT_NE((DragLayer{"k", 3}), (DragLayer{"k", 4}));
    EXPECT_NE((DragLayer{"j", 3}), (DragLayer{"k", 3}));
    EXPECT_EQ(centreLines(1'500'000), (QStringList{"1.5", "MB"}));
    EXPECT_EQ(centreLines(1), (QStringList{"1", "byte"}));
}

TEST(SunburstView, ClicksDoubleClicksAndTheCentre)
{
    RecordingActions calls;
    auto view = shown(calls);
    QWidget* chart = view->chart();
    const QSizeF size(chart->size());
    ASSERT_GT(SunburstLayout::chartRadius(size), 0);
    auto pointOf = [&](std::string_view id) {
        for (const SunburstSegment& s : view->segments())
            if (s.id == id) return at(size, s.depth, s.midAngle());
        ADD_FAILURE() << "no segment " << id;
        return QPointF();
    };
    // The centre hole goes up and selects nothing.
    view->handleTap(QPointF(size.width() / 2, size.height() / 2));
    EXPECT_EQ(calls.up, 1);
    EXPECT_TRUE(calls.log.empty());
    view->handleTap(pointOf("/r"));
    view->handleDoubleTap(pointOf("/r"));
    view->handleTap(pointOf("/r/dir"));
    view->handleDoubleTap(pointOf("/r/dir"));
    view->handleDoubleTap(pointOf("/r/Tool.app"));
    view->handleDoubleTap(pointOf("/r/file"));
    view->handleHover(pointOf("::hidden"));
    ASSERT_TRUE(view->hoveredSegment());
    view->handleTap(pointOf("::hidden"));
    EXPECT_FALSE(view->hoveredSegment());
    view->handleDoubleTap(pointOf("::hidden"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select:/r", "select:/r/dir", "open:/r/dir",
                                                   "quickLook:/r/Tool.app", "quickLook:/r/file", "select:::hidden",
                                                   "explain:::hidden", "explain:::hidden"}));

    // A right press selects the segment under it, which its menu is then
    // about, though another was hovered last; on the root ring it changes
    // nothing.
    calls.log.clear();
    view->handleHover(pointOf("/r/dir"));
    QTest::mousePress(chart, Qt::RightButton, {}, pointOf("/r/file").toPoint());
    QTest::mouseRelease(chart, Qt::RightButton, {}, pointOf("/r/file").toPoint());
    EXPECT_EQ(calls.log, std::vector<std::string>{"select:/r/file"});
    ASSERT_TRUE(view->contextMenuTarget());
    EXPECT_EQ(view->contextMenuTarget()->id(), "/r/file");
    QTest::mousePress(chart, Qt::RightButton, {}, pointOf("/r").toPoint());
    QTest::mouseRelease(chart, Qt::RightButton, {}, pointOf("/r").toPoint());
    EXPECT_EQ(calls.log.size(), 1u);
    EXPECT_FALSE(view->contextMenuTarget());
    calls.log.clear();

    // Without a parent the centre does nothing.
    RecordingActions still;
    auto top = shown(still, chartRoot(), false);
    const QSizeF topSize(top->chart()->size());
    top->handleTap(QPointF(topSize.width() / 2, topSize.height() / 2));
    top->handleHover(QPointF(topSize.width() / 2, topSize.height() / 2));
    EXPECT_FALSE(top->isCenterHovered());
    // The disk's used space: the scanned 900 bytes and the hidden 100, in
    // the centre and beside the root's name alike.
    EXPECT_EQ(top->centreText(), (QStringList{"1", "KB"}));
    EXPECT_EQ(top->legend()->sizeLabel()->text(), "1 KB");
    EXPECT_EQ(still.up, 0);
    EXPECT_TRUE(still.log.empty());
    // With one, hovering the centre offers the parent folder.
    view->handleHover(QPointF(size.width() / 2, size.height() / 2));
    EXPECT_TRUE(view->isCenterHovered());
    EXPECT_EQ(view->centreText(), (QStringList{"Parent folder"}));

    // The help tag is the centre's: a ring shows none (it has its card).
    EXPECT_EQ(top->centreToolTip(), "Current folder size");
    EXPECT_EQ(view->centreToolTip(), QString::fromUtf8("Parent folder \u2014 click to go up one level"));
    const auto help = [&](QPointF point) {
        QHelpEvent event(QEvent::ToolTip, point.toPoint(), chart->mapToGlobal(point.toPoint()));
        QCoreApplication::sendEvent(chart, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(help(pointOf("/r/dir")), QString());
    EXPECT_EQ(help(QPointF(size.width() / 2, size.height() / 2)), view->centreToolTip());
}

TEST(SunburstView, HoverCardMenuSelectionAndDimming)
{
    RecordingActions calls;
    auto view = shown(calls);
    QWidget* chart = view->chart();
    const QSizeF size(chart->size());
    // Wide: the chart beside a legend at most 280 px wide.
    EXPECT_FALSE(view->isNarrow());
    EXPECT_LE(view->legend()->parentWidget()->parentWidget()->width(), 280);

    const SunburstSegment& dirSegment = view->segments()[1];
    ASSERT_EQ(dirSegment.id, "/r/dir");
    view->handleHover(at(size, 1, dirSegment.midAngle()));
    ASSERT_NE(view->hoverCard(), nullptr);
    EXPECT_TRUE(view->hoverCard()->isVisible());
    EXPECT_EQ(view->hoverCard()->pos(),
              NodeHoverCard::cardOrigin(at(size, 1, dirSegment.midAngle()), size).toPoint());
    EXPECT_EQ(view->contextMenuTarget()->id(), "/r/dir");
    // The legend lists the hovered folder, and its rows fade in once.
    EXPECT_EQ(view->legendNode().id(), "/r/dir");
    EXPECT_EQ(view->legend()->listingCount(), 1);
    EXPECT_EQ(view->legendColor(), dirSegment.color);
    EXPECT_EQ(view->legend()->nameLabel()->text(), "dir");
    // The root ring has no card and no menu.
    view->handleHover(at(size, 0, 10));
    EXPECT_FALSE(view->hoverCard()->isVisible());
    EXPECT_FALSE(view->contextMenuTarget());
    EXPECT_EQ(view->legendNode().id(), "/r");
    EXPECT_EQ(view->legend()->listingCount(), 2);
    view->handleHover(std::nullopt);
    EXPECT_FALSE(view->hoveredSegment());

    // No outline on the root or on a node hidden in a fold.
    view->setSelectedNodeID(std::string("/r"));
    EXPECT_FALSE(view->selectedSegment());
    view->setSelectedNodeID(std::string("/r/dir/a"));
    EXPECT_EQ(view->segments()[*view->selectedSegment()].id, "/r/dir/a");
    view->setSelectedNodeID(std::string("/r/gone"));
    EXPECT_FALSE(view->selectedSegment());

    // An empty highlight set dims every ring, the root's too.
    auto sample = [&](QPointF point) {
        QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        view->paintChart(painter, size);
        return image.pixelColor(point.toPoint());
    };
    const QPointF rootPoint = at(size, 0, 45);
    const QColor full = sample(rootPoint);
    EXPECT_EQ(full.rgb(), SunburstLayout::rootColor().rgb());
    view->setHighlightIDs(std::set<std::string>{});
    const QColor dimmed = sample(rootPoint);
    EXPECT_LT(dimmed.valueF(), full.valueF() * 0.4);
    view->setHighlightIDs(std::set<std::string>{"/r"});
    EXPECT_EQ(sample(rootPoint).rgb(), full.rgb());

    // Drags: real segments outside the root ring only.
    EXPECT_EQ(view->dragNode(at(size, 1, dirSegment.midAngle()))->id(), "/r/dir");
    EXPECT_FALSE(view->dragNode(at(size, 0, 10)));
    std::vector<std::string> dragged;
    view->dragSource()->setExec([&](std::unique_ptr<QMimeData> data, const QPixmap&, QPoint) {
        dragged.push_back(data->data(QString::fromLatin1(DragToken::privateMimeType.data())).toStdString());
        return Qt::CopyAction;
    });
    EXPECT_EQ(view->dragLayer(), (SunburstChartRules::DragLayer{view->layoutKey(), view->segments().size()}));
}

TEST(SunburstView, ScanningQuipsNarrowArrangementAndAccessibility)
{
    RecordingActions calls;
    SunburstView view(chartRoot(), std::nullopt, std::nullopt, calls.actions(), true, true, [&calls] { ++calls.up; });
    view.resize(1000, 900);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isNarrow());
    // Reaching the first real size is no switch; crossing the rule is.
    EXPECT_EQ(view.arrangementSwitches(), 0);
    EXPECT_TRUE(view.quips()->isVisible());
    // A spinner above the quips, both centred in the chart.
    ASSERT_TRUE(view.scanningIndicator()->isVisible());
    auto* spinner = view.scanningIndicator()->findChild<ActivitySpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    const QRect spinnerBox(spinner->mapTo(view.chart(), QPoint(0, 0)), spinner->size());
    const QRect quipBox(view.quips()->mapTo(view.chart(), QPoint(0, 0)), view.quips()->size());
    EXPECT_LT(spinnerBox.bottom(), quipBox.top());
    EXPECT_NEAR(spinnerBox.center().x(), view.chart()->width() / 2, 1);
    EXPECT_NEAR((spinnerBox.top() + quipBox.bottom()) / 2, view.chart()->height() / 2, 2);
    EXPECT_EQ(view.centreText(), (QStringList{LoadingQuips::sunburst().front()}));
    EXPECT_EQ(view.chart()->height(), 594);  // min(0.66 × 900, 1000)
    view.setScanning(false);
    EXPECT_FALSE(view.quips()->isVisible());
    EXPECT_FALSE(view.scanningIndicator()->isVisible());
    view.resize(1200, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isNarrow());
    EXPECT_EQ(view.arrangementSwitches(), 1);
    view.resize(1250, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.arrangementSwitches(), 1);

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(view.chart());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Sunburst of r, 1 KB");
    EXPECT_EQ(element->text(QAccessible::Description), "") << "no identifier read out";
    EXPECT_EQ(element->text(QAccessible::Help), "Click the chart center to go to the parent folder");
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains("Go to Parent Folder"));
    actions->doAction("Go to Parent Folder");
    EXPECT_EQ(calls.up, 1);
    view.setNavigation(false, [&calls] { ++calls.up; });
    actions->doAction("Go to Parent Folder");
    EXPECT_EQ(calls.up, 1);
    EXPECT_EQ(element->text(QAccessible::Help), "Explore the storage chart");
}

TEST(SunburstLegend, EntriesOfOneLevel)
{
    auto children = [](int n) {
        std::vector<DiskNode> out;
        for (int i = 0; i < n; ++i) out.push_back(sunLeaf("/f/c" + std::to_string(i), 1000 - i));
        return out;
    };
    using SunburstLegendRules::entries;
    // Ten children: all listed, no remainder; eleven: the smallest folds.
    EXPECT_EQ(entries(sunFolder("/f", 1, children(10)), std::nullopt, now).size(), 10u);
    auto eleven = entries(sunFolder("/f", 1, children(11)), std::nullopt, now);
    ASSERT_EQ(eleven.size(), 11u);
    EXPECT_EQ(eleven.back().node.name(), "1 smaller item");
    EXPECT_EQ(eleven.back().node.size(), 990);
    EXPECT_EQ(eleven.back().id, "::smaller:/f");

    // 1,234 beyond the ten, hidden space after the ten, rollups left out.
    std::vector<DiskNode> many = children(10 + 1234);
    many.push_back(DiskNode("::hidden", "Hidden Space", "::hidden").setSize(0));
    many.push_back(DiskNode("::smaller:/f/x", "5 smaller items", "/f/x").setSize(100000));
    auto listed = entries(sunFolder("/f", 1, many), std::nullopt, now);
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed[10].id, "::hidden");
    EXPECT_EQ(listed[11].node.name(), "1,234 smaller items");
    EXPECT_EQ(listed[11].node.fileCount(), 1234);

    // A repeated id gets "#" and its position; nested ids carry the parent's.
    auto twins = entries(sunFolder("/f", 1, std::vector<DiskNode>{sunLeaf("/f/a", 9), sunLeaf("/f/b", 8), sunLeaf("/f/c", 7),
                                                            sunLeaf("/f/a", 6)}),
                         std::string("/g"), now);
    EXPECT_EQ(twins[0].id, "/g//f/a");
    EXPECT_EQ(twins[3].id, "/g//f/a#3");
    EXPECT_TRUE(entries(sunFolder("/f", 1, std::nullopt), std::nullopt, now).empty());
}

TEST(SunburstLegend, RowsEmphasisAndDoubleClicks)
{
    RecordingActions calls;
    SunburstLegend legend;
    std::vector<DiskNode> items{sunFolder("/r/dir", 50, std::vector<DiskNode>{sunLeaf("/r/dir/in", 50)}),
                                sunFolder("/r/Tool.app", 40, std::vector<DiskNode>{})};
    for (int i = 0; i < 11; ++i) items.push_back(sunLeaf("/r/f" + std::to_string(i), 10 - i / 2));
    const DiskNode root = sunFolder("/r", 200, items);
    const std::unordered_map<std::string, QColor> colors{{"/r/dir", QColor(Qt::red)}};
    legend.setInputs(root, SunburstLayout::rootColor(), &colors, std::string("/r/dir"), calls.actions());
    EXPECT_EQ(legend.topLevelIDs().size(), 11);
    EXPECT_EQ(legend.topLevelIDs().back(), "::smaller:/r");
    EXPECT_TRUE(legend.isEmphasised("/r/dir"));
    EXPECT_FALSE(legend.isEmphasised("/r/Tool.app"));
    EXPECT_EQ(legend.pathLabel()->text(), "/r");
    legend.activate("/r/dir", false);
    legend.activate("/r/dir", true);
    legend.activate("/r/Tool.app", true);
    legend.activate("::smaller:/r", true);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select:/r/dir", "open:/r/dir", "quickLook:/r/Tool.app",
                                                   "explain:::smaller:/r"}));
    // Children are made when a row opens, and stay open while it survives.
    QTreeView* outline = legend.outline();
    outline->expand(outline->model()->index(0, 0));
    EXPECT_TRUE(legend.node("/r/dir//r/dir/in"));
    items.push_back(sunLeaf("/r/new", 1));
    legend.setInputs(sunFolder("/r", 201, items), SunburstLayout::rootColor(), &colors, std::nullopt, calls.actions());
    EXPECT_TRUE(outline->isExpanded(outline->model()->index(0, 0)));
    EXPECT_FALSE(legend.isEmphasised("/r/dir"));
}

TEST(SunburstView, FoldsAreDatedByTheGivenClock)
{
    // 1 of 451 is narrower than 0.8 degrees: it folds, and the fold is
    // dated now by the view's clock, in the rings and in the legend.
    platform::ManualClock clock(Date(std::chrono::seconds(1'600'000'000)));
    RecordingActions calls;
    std::vector<DiskNode> children{sunLeaf("/r/big", 450), sunLeaf("/r/s", 1)};
    for (int i = 0; i < 10; ++i) children.push_back(sunLeaf("/r/c" + std::to_string(i), 0));
    SunburstView view(sunFolder("/r", 451, children), std::nullopt, std::nullopt, calls.actions(), false, false, {});
    view.setClock(clock);
    const std::uint64_t applied = view.appliedCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.appliedCount() > applied && !view.isLayoutPending(); }, 10'000));
    const SunburstSegment& fold = find(view.segments(), "/r#smaller");
    EXPECT_EQ(fold.node->modifiedDate(), clock.now());
    // Eleven children: the legend folds the smallest into a remainder row.
    const QStringList rows = view.legend()->topLevelIDs();
    ASSERT_EQ(rows.size(), 11);
    const std::optional<DiskNode> remainder = view.legend()->node(rows.back());
    ASSERT_TRUE(remainder);
    EXPECT_EQ(remainder->modifiedDate(), clock.now());
}
