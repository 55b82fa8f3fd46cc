// The treemap against the 60 Hz frame. For each tree and device pixel
// ratio (1 and 2) on a 1440 by 900 canvas, one line of key=value pairs:
//
//   tiles                 tiles of the flattened layout
//   layout_ms_p50         layout and flattening (the queued relayout)
//   render_ms_p50, _p95   full repaint of the static picture with labels
//   fill_floor_ms         the same rectangles plainly filled (the floor)
//   render_over_floor     render_ms_p50 / fill_floor_ms
//   overlay_ms_p95        a hover move: the two outline rectangles blitted
//                         from the static picture and outlined
//   hit_us_p50, _p99      one hit test per pointer position
//   resize_frame_ms_p50   layout, flattening and full repaint together
//   frame_budget_ms       16.7
//
// Targets at 3,000 tiles and ratio 1: layout <= 2 ms, render median
// <= 16.7 ms and p95 <= 33 ms, resize frame <= 16.7 ms, overlay <= 4 ms,
// hit p99 <= 50 us. Trees: seeded synthetic trees of 500, 3,000 and 20,000
// nodes, and with PATH the treemap projection (TreeProjector at the
// treemap budget) of a scan of PATH.
//
// The list (chart=list) answers a header click, not a frame: for flat
// folders of 500, 5,000 and 100,000 rows, medians of
//
//   sort_size_ms          the top level by size (a new list's order)
//   sort_date_ms          by date, sizes breaking ties
//   sort_name_ms          by name (collator keys made), sizes breaking ties
//   name_keys_ms          the collator keys of every name, once per folder
//   reset_ms              the rows made anew for a folder, sorted by size
//   floor_sort_ms         std::stable_sort of the bare sizes (the floor)
//
// Targets: at 100,000 rows size and date <= 16.7 ms and <= 2x the floor,
// name sort and keys <= 50 ms each, reset <= 16.7 ms; at 500 rows every
// sort <= 1 ms.
//
// The sunburst (chart=sunburst) on the same trees, ratios and canvas:
//
//   segments              segments of the layout
//   layout_ms_p50         the layout and its colour map (on the pool)
//   render_ms_p50, _p95   full repaint of the rings
//   render_vs_treemap     render_ms_p50 / the treemap's render_ms_p50
//   layout_vs_treemap     layout_ms_p50 / the treemap's layout_ms_p50
//   overlay_ms_p95        a hover: the rings' picture and the outlines
//   legend_ms_p95         the legend made anew for a folder of 500 children
//   hit_us_p99            one hit test per pointer position
//
// Targets at 3,000 nodes and ratio 1: layout <= 3 ms and <= 1.5x the
// treemap's, repaint median <= 16.7 ms and p95 <= 33 ms and <= 1.5x the
// treemap's, overlay and legend <= 4 ms, hit <= 50 us.
//
// usage: treemap_bench [PATH]

#include "bench/support/BenchScan.h"
#include "scan/tree/TreeProjector.h"
#include "ui/charts/DiskListView.h"
#include "ui/charts/SunburstView.h"
#include "ui/nodes/NodeActions.h"
#include "ui/charts/TreemapLayers.h"
#include "ui/charts/TreemapLayoutEngine.h"
#include "ui/kit/ThemeColors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

using Clock = std::chrono::steady_clock;
constexpr QSizeF canvas(1440, 900);

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

// A seeded tree of `count` nodes below its root, shaped like a projection:
// folders opened broadest first (one of the four oldest open ones at
// random), two to twelve entries each, about a third of them folders, file
// sizes spread over six orders of magnitude, names of 3 to 28 letters.
struct Draft {
    std::string name;
    bool isFolder = false;
    std::int64_t size = 0;
    std::vector<int> children;
};

DiskNode build(const std::vector<Draft>& drafts, int index, const std::string& path)
{
    const Draft& d = drafts[static_cast<std::size_t>(index)];
    DiskNode node = DiskNode::item(path, d.name).setSize(d.size).setIsDirectory(d.isFolder);
    if (d.isFolder) {
        DiskNode::Children children;
        children.reserve(d.children.size());
        for (int child : d.children) children.push_back(build(drafts, child, path + "/" + drafts[static_cast<std::size_t>(child)].name));
        node.setChildren(std::optional<DiskNode::Children>(std::move(children)));
    }
    return node;
}

std::int64_t sumSizes(std::vector<Draft>& drafts, int index)
{
    Draft& d = drafts[static_cast<std::size_t>(index)];
    if (!d.isFolder) return d.size;
    std::int64_t total = 0;
    for (int child : d.children) total += sumSizes(drafts, child);
    d.size = total;
    return total;
}

DiskNode syntheticTree(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> width(2, 12);
    std::uniform_int_distribution<int> letters(3, 28);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_real_distribution<double> unit(0, 1);
    static const char* extensions[] = {".jpg", ".mp4", ".cpp", ".pdf", ".zip", ".dat", ".mkv", ".txt"};
    std::vector<Draft> drafts(1);
    drafts[0].name = "bench";
    drafts[0].isFolder = true;
    std::vector<int> open{0};
    int made = 0;
    while (made < count) {
        // Out of folders: the root takes more entries.
        if (open.empty()) open.push_back(0);
        const std::size_t pick = static_cast<std::size_t>(random() % std::min<std::size_t>(open.size(), 4));
        const int parent = open[pick];
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(pick));
        const int n = std::min(width(random), count - made);
        for (int i = 0; i < n; ++i) {
            Draft d;
            d.isFolder = unit(random) < 0.34;
            const int length = letters(random);
            for (int c = 0; c < length; ++c) d.name.push_back(static_cast<char>(letter(random)));
            if (!d.isFolder) {
                d.name += extensions[random() % 8];
                d.size = static_cast<std::int64_t>(std::pow(10.0, 3 + 6 * unit(random)));
            }
            drafts.push_back(std::move(d));
            const int index = static_cast<int>(drafts.size()) - 1;
            drafts[static_cast<std::size_t>(parent)].children.push_back(index);
            if (drafts.back().isFolder) open.push_back(index);
            ++made;
        }
    }
    sumSizes(drafts, 0);
    return build(drafts, 0, "/bench");
}

QImage newImage(double ratio)
{
    QImage image(QSize(static_cast<int>(canvas.width() * ratio), static_cast<int>(canvas.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

std::vector<PositionedTreemapBox> layoutAndFlatten(const DiskNode& root, QSizeF size)
{
    static const DiskNode::Children none;
    return TreemapLayoutEngine::flatten(TreemapLayoutEngine::layout(
        root.children() ? *root.children() : none, TreemapLayoutEngine::canvasMaxDepth, 0,
        QRectF(QPointF(0, 0), size)));
}

const PositionedTreemapBox* hit(const std::vector<PositionedTreemapBox>& boxes, QPointF point)
{
    // The canvas's own hit test: the last tile whose rect holds the point.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
        if (containsHalfOpen(it->rect, point)) return &*it;
    return nullptr;
}

struct TreemapFigures {
    double layout = 0;
    double render = 0;
};

TreemapFigures run(const char* name, const DiskNode& root, double ratio)
{
    const int rounds = 25;
    std::vector<double> layoutTimes;
    std::vector<PositionedTreemapBox> boxes;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        boxes = layoutAndFlatten(root, canvas);
        layoutTimes.push_back(msSince(start));
    }

    // Painted as the canvas paints it: opaque, on the window's colour.
    const QColor window = ThemeColors::windowBackground();
    const TreemapStaticLayer layer{&boxes, boxes.size(), 1, "bench", std::nullopt, window};
    QImage picture = newImage(ratio);
    std::vector<double> renderTimes;
    std::vector<double> floorTimes;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            layer.draw(painter, canvas);
        }
        renderTimes.push_back(msSince(start));
        QImage floor = newImage(ratio);
        start = Clock::now();
        floor.fill(Qt::transparent);
        {
            QPainter painter(&floor);
            layer.drawFillsOnly(painter, canvas);
        }
        floorTimes.push_back(msSince(start));
    }

    // Hover moves over random tiles: the canvas repaints the old and the
    // new outline's rectangles from the static picture and outlines them.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, canvas.width());
    std::uniform_real_distribution<double> y(0, canvas.height());
    QImage frame = newImage(ratio);
    frame.fill(Qt::black);
    std::vector<double> overlayTimes;
    std::vector<double> hitTimes;
    const PositionedTreemapBox* previous = nullptr;
    for (int i = 0; i < 2000; ++i) {
        const QPointF point(x(random), y(random));
        auto start = Clock::now();
        const PositionedTreemapBox* under = hit(boxes, point);
        hitTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (i % 10 != 0) continue;
        start = Clock::now();
        {
            QPainter painter(&frame);
            for (const PositionedTreemapBox* box : {previous, under}) {
                if (!box) continue;
                // As the canvas does: the dirty part of the picture, copied.
                const QRectF dirty(TreemapOverlayLayer::dirtyRect(box->rect));
                painter.drawImage(dirty, picture, QRectF(dirty.topLeft() * ratio, dirty.size() * ratio));
            }
            TreemapOverlayLayer overlay;
            if (under) overlay.hoveredRect = under->rect;
            if (!boxes.empty()) overlay.selectedRect = boxes.front().rect;
            overlay.draw(painter);
        }
        overlayTimes.push_back(msSince(start));
        previous = under;
    }

    // A window resize: each new size is laid out, flattened and painted.
    std::vector<double> resizeTimes;
    for (int i = 0; i < rounds; ++i) {
        const QSizeF size(canvas.width() - 9 * i, canvas.height() - 5 * i);
        const auto start = Clock::now();
        std::vector<PositionedTreemapBox> resized = layoutAndFlatten(root, size);
        const TreemapStaticLayer again{&resized, resized.size(), 2 + i, "bench", std::nullopt, window};
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            again.draw(painter, size);
        }
        resizeTimes.push_back(msSince(start));
    }

    const double render = percentile(renderTimes, 0.5);
    const double floor = percentile(floorTimes, 0.5);
    std::printf(
        "tree=%s nodes=%lld ratio=%g tiles=%zu layout_ms_p50=%.3f render_ms_p50=%.3f render_ms_p95=%.3f "
        "fill_floor_ms=%.3f render_over_floor=%.2f overlay_ms_p95=%.3f hit_us_p50=%.3f hit_us_p99=%.3f "
        "resize_frame_ms_p50=%.3f frame_budget_ms=16.7 load1=%s\n",
        name, static_cast<long long>(root.subtreeNodeCount() - 1), ratio, boxes.size(), percentile(layoutTimes, 0.5),
        render, percentile(renderTimes, 0.95), floor, floor > 0 ? render / floor : 0.0,
        percentile(overlayTimes, 0.95), percentile(hitTimes, 0.5), percentile(hitTimes, 0.99),
        percentile(resizeTimes, 0.5), loadAverage().c_str());
    std::fflush(stdout);
    return {percentile(layoutTimes, 0.5), render};
}

void runSunburst(const char* name, const DiskNode& root, double ratio, const TreemapFigures& treemap)
{
    const int rounds = 25;
    const Date now = std::chrono::system_clock::now();
    std::vector<double> layoutTimes;
    std::vector<SunburstSegment> segments;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        std::optional<SunburstView::LayoutResult> result = SunburstView::computeLayout(root, 1, now, {});
        layoutTimes.push_back(msSince(start));
        segments = std::move(result->segments);
    }
    QImage rings = newImage(ratio);
    std::vector<double> renderTimes;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        rings.fill(Qt::transparent);
        {
            QPainter painter(&rings);
            SunburstView::drawRings(painter, segments, canvas, std::nullopt);
        }
        renderTimes.push_back(msSince(start));
    }
    // Hover moves: the chart repaints the picture and the two outlines.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, canvas.width());
    std::uniform_real_distribution<double> y(0, canvas.height());
    QImage frame = newImage(ratio);
    std::vector<double> overlayTimes;
    std::vector<double> hitTimes;
    for (int i = 0; i < 2000; ++i) {
        const QPointF point(x(random), y(random));
        auto start = Clock::now();
        const std::optional<std::size_t> under = SunburstChartRules::segmentAt(segments, canvas, point);
        hitTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (i % 10 != 0) continue;
        start = Clock::now();
        {
            QPainter painter(&frame);
            painter.drawImage(QPointF(0, 0), rings);
            SunburstView::drawOverlay(painter, canvas, under ? &segments[*under] : nullptr,
                                      segments.size() > 1 ? &segments[1] : nullptr);
        }
        overlayTimes.push_back(msSince(start));
    }
    // The legend listing a folder of 500 children, made anew each time.
    std::vector<double> legendTimes;
    {
        DiskNode::Children children;
        for (int i = 0; i < 500; ++i)
            children.push_back(DiskNode::item("/legend/item" + std::to_string(i), "item" + std::to_string(i))
                                   .setSize(1000 + (i * 7919) % 100000));
        const std::unordered_map<std::string, QColor> colors = SunburstChartRules::colorMap(segments);
        SunburstLegend legend;
        legend.resize(280, 800);
        const NodeActions actions = NodeActions::inert();
        for (int i = 0; i < rounds; ++i) {
            DiskNode folder = DiskNode::item("/legend" + std::to_string(i), "legend").setIsDirectory(true);
            folder.setChildren(std::optional<DiskNode::Children>(children));
            const auto start = Clock::now();
            legend.setInputs(folder, SunburstLayout::rootColor(), &colors, std::nullopt, actions);
            legendTimes.push_back(msSince(start));
        }
    }
    const double layout = percentile(layoutTimes, 0.5);
    const double render = percentile(renderTimes, 0.5);
    std::printf("chart=sunburst tree=%s nodes=%lld ratio=%g segments=%zu layout_ms_p50=%.3f render_ms_p50=%.3f "
                "render_ms_p95=%.3f render_vs_treemap=%.2f layout_vs_treemap=%.2f overlay_ms_p95=%.3f "
                "legend_ms_p95=%.3f hit_us_p99=%.3f frame_budget_ms=16.7 load1=%s\n",
                name, static_cast<long long>(root.subtreeNodeCount() - 1), ratio, segments.size(), layout, render,
                percentile(renderTimes, 0.95), treemap.render > 0 ? render / treemap.render : 0.0,
                treemap.layout > 0 ? layout / treemap.layout : 0.0, percentile(overlayTimes, 0.95),
                percentile(legendTimes, 0.95), percentile(hitTimes, 0.99), loadAverage().c_str());
    std::fflush(stdout);
}

// A flat folder of `count` items: names of 3 to 28 letters with numbers in
// them, sizes over six orders of magnitude (many equal), dates over ten years.
DiskNode flatFolder(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> letters(3, 28);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_real_distribution<double> unit(0, 1);
    DiskNode::Children children;
    children.reserve(static_cast<std::size_t>(count));
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        std::string name;
        const int length = letters(random);
        for (int c = 0; c < length; ++c) name.push_back(static_cast<char>(letter(random)));
        name += std::to_string(random() % 1000) + ".dat";
        const std::int64_t size = static_cast<std::int64_t>(std::pow(10.0, 3 + 6 * unit(random))) / 4096 * 4096;
        total += size;
        children.push_back(DiskNode::item("/list/" + name, name)
                               .setSize(size)
                               .setModifiedDate(Date(std::chrono::seconds(1'400'000'000 + random() % 315'000'000))));
    }
    DiskNode root = DiskNode::item("/list", "list").setIsDirectory(true).setSize(total);
    root.setChildren(std::optional<DiskNode::Children>(std::move(children)));
    return root;
}

void runList(int count)
{
    const DiskNode root = flatFolder(count, 20261214u + static_cast<unsigned>(count));
    const DiskNode::Children& nodes = *root.children();
    using DiskList::Column;
    const DiskList::SortKey bySizeDown{Column::size, Qt::DescendingOrder};
    const int rounds = count >= 100000 ? 7 : 25;
    std::vector<double> sizeTimes, dateTimes, nameTimes, keyTimes, resetTimes, floorTimes;
    std::size_t check = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        check += DiskList::sortedIndices(nodes, {bySizeDown}, nullptr).front();
        sizeTimes.push_back(msSince(start));

        start = Clock::now();
        check += DiskList::sortedIndices(nodes, {{Column::modified, Qt::AscendingOrder}, bySizeDown}, nullptr).front();
        dateTimes.push_back(msSince(start));

        start = Clock::now();
        const std::vector<QCollatorSortKey> keys = DiskList::nameKeys(nodes);
        keyTimes.push_back(msSince(start));
        start = Clock::now();
        check += DiskList::sortedIndices(nodes, {{Column::name, Qt::AscendingOrder}, bySizeDown}, &keys).front();
        nameTimes.push_back(msSince(start));

        DiskListModel model;
        start = Clock::now();
        model.setRootNode(root);
        resetTimes.push_back(msSince(start));

        std::vector<std::int64_t> sizes;
        sizes.reserve(nodes.size());
        for (const DiskNode& node : nodes) sizes.push_back(node.size());
        start = Clock::now();
        std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
        floorTimes.push_back(msSince(start));
        check += static_cast<std::size_t>(sizes.front() & 1);
    }
    const double sortSize = percentile(sizeTimes, 0.5);
    const double floor = percentile(floorTimes, 0.5);
    std::printf("chart=list rows=%d sort_size_ms=%.3f sort_date_ms=%.3f sort_name_ms=%.3f name_keys_ms=%.3f "
                "reset_ms=%.3f floor_sort_ms=%.3f size_over_floor=%.2f click_budget_ms=100 frame_budget_ms=16.7 "
                "load1=%s check=%zu\n",
                count, sortSize, percentile(dateTimes, 0.5), percentile(nameTimes, 0.5), percentile(keyTimes, 0.5),
                percentile(resetTimes, 0.5), floor, floor > 0 ? sortSize / floor : 0.0, loadAverage().c_str(),
                check % 10);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string path;
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: treemap_bench [PATH]\n");
        return 2;
    }
    if (argc == 2) path = argv[1];

    for (const int count : {500, 3000, 20000}) {
        const DiskNode root = syntheticTree(count, 20261214u + static_cast<unsigned>(count));
        const std::string name = "synthetic" + std::to_string(count);
        for (const double ratio : {1.0, 2.0}) {
            const TreemapFigures treemap = run(name.c_str(), root, ratio);
            runSunburst(name.c_str(), root, ratio, treemap);
        }
    }
    for (const int count : {500, 5000, 100000}) runList(count);

    if (!path.empty()) {
        ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
        const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
        if (!summary) return 1;
        const std::string rootPath = summary->store->rootPath();
        const std::optional<FolderSnapshot> snap = summary->store->inspectTree([&](const ScanTree& tree) {
            return TreeProjector::snapshot(tree, rootPath, rootPath, ProjectionBudget::treemap(), 1, 1, std::nullopt,
                                           std::chrono::system_clock::now());
        });
        if (!snap) {
            std::fprintf(stderr, "no projection of %s\n", path.c_str());
            return 1;
        }
        for (const double ratio : {1.0, 2.0}) run("scan", snap->root, ratio);
    }
    return 0;
}
