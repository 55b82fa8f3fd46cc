// What the Collector's drawer costs, on the offscreen platform with the
// drawer at 520 pixels, each figure the median of the rounds:
//   stage_view_ms   stageMany of N real temporary files until the grid
//                   has built the last card and started its arrival
//   shown_last_ms   the same until the last card is on screen: the grid
//                   waits 120 ms on purpose before it scrolls to the
//                   newest card (Reduce Motion: the scroll then jumps), so
//                   this is stage_view_ms plus that pause, not work
//   stage_model_ms  the same request with no view
//   append_ms_N / append_ms_100  one more item staged and the grid
//                   repainted, at N and at 100 staged
//   scroll_frame_ms_p50/p95  the grid painted into an image at 60 offsets
//                   across its width; scroll_floor_ms the visible cards'
//                   rectangles plainly filled (p95)
// With `--drop PATH` also what a drop costs: PATH measured as a dropped
// folder is (drop_measure_s) beside `du -s -B1` in the same run, the bytes
// checked against `find PATH -mindepth 1 -printf '%b\n'` × 512 (equal on a
// tree without hard links); the tree is warmed with one du first.
//
// Usage: collector_views_bench [--items N] [--rounds R] [--drop PATH]
// Prints one line of key=value pairs.

#include "bench/support/Programs.h"
#include "collector/CollectorDropReceiver.h"
#include "collector/CollectorViewModel.h"

#ifndef BRACKWYN_BENCH_DROP_ONLY
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorItemCard.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/kit/Motion.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#endif

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;

std::int64_t findBytes(const std::string& path)
{
    std::string output;
    if (!bench::runProgram({"find", path, "-mindepth", "1", "-printf", "%b\n"}, &output)) return -1;
    std::int64_t blocks = 0;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) blocks += std::atoll(line.c_str());
    return blocks * 512;
}

std::int64_t duBytes(const std::string& path, double* seconds)
{
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = bench::runProgram({"du", "-s", "-B1", path}, &output);
    if (seconds) *seconds = bench::secondsSince(start);
    return ok ? std::atoll(output.c_str()) : -1;
}

#ifndef BRACKWYN_BENCH_DROP_ONLY
double msSince(std::chrono::steady_clock::time_point start) { return bench::secondsSince(start) * 1000; }

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::vector<DiskNode> makeFiles(const std::string& root, int count)
{
    std::vector<DiskNode> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        const std::string path = root + "/" + name;
        std::ofstream(path) << "x";
        nodes.push_back(DiskNode::item(path, name).setSize(4096));
    }
    return nodes;
}

// stageMany of the nodes until `done` says so; milliseconds.
double stageAndWait(CollectorViewModel& model, const std::vector<DiskNode>& nodes, const std::function<bool()>& done)
{
    const auto start = std::chrono::steady_clock::now();
    model.stageMany([nodes] { return nodes; });
    if (!QTest::qWaitFor(done, 600'000)) std::fprintf(stderr, "staging did not finish\n");
    return msSince(start);
}

struct ViewFigures {
    double stageView = 0, shownLast = 0, stageModel = 0, appendLarge = 0, appendSmall = 0, frameP50 = 0, frameP95 = 0,
           floorP95 = 0, smallFrameP95 = 0;
};

// One more item staged and the grid repainted at once; the median of 20.
double appendMs(CollectorViewModel& model, CollectorItemsGrid& grid, const std::string& root)
{
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        const std::string path = root + "/extra" + std::to_string(i);
        std::ofstream(path) << "x";
        const auto start = std::chrono::steady_clock::now();
        model.insert(DiskNode::item(path, "extra" + std::to_string(i)).setSize(10));
        grid.viewport()->repaint();
        times.push_back(msSince(start));
    }
    for (int i = 0; i < 20; ++i) model.remove(root + "/extra" + std::to_string(i));
    return bench::median(times);
}

// The grid painted at 60 offsets across its width: p50 and p95, and the
// p95 of plain rectangles at the same offsets.
void scrollFrames(CollectorItemsGrid& grid, double& p50, double& p95, double& floor)
{
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid.horizontalScrollBar();
    std::vector<double> frames, floors;
    for (int i = 0; i < 60; ++i) {
        bar->setValue(bar->maximum() * i / 59);
        image.fill(Qt::black);
        auto start = std::chrono::steady_clock::now();
        {
            QPainter painter(&image);
            grid.paintCards(painter);
        }
        frames.push_back(msSince(start));
        image.fill(Qt::black);
        start = std::chrono::steady_clock::now();
        {
            QPainter painter(&image);
            const auto [first, end] = grid.visibleRange();
            for (std::size_t c = first; c < end; ++c)
                painter.fillRect(CollectorGridLayout::cardRect(c, grid.rows()).translated(-bar->value(), 0),
                                 QColor(40, 40, 40));
        }
        floors.push_back(msSince(start));
    }
    p50 = percentile(frames, 0.5);
    p95 = percentile(frames, 0.95);
    floor = percentile(floors, 0.95);
}

ViewFigures measureViews(int items, int rounds)
{
    ViewFigures figures;
    const std::string root = (std::filesystem::temp_directory_path() / ("collector-views-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(root);
    const std::vector<DiskNode> nodes = makeFiles(root, items);
    const std::vector<DiskNode> few(nodes.begin(), nodes.begin() + std::min<std::ptrdiff_t>(100, items));
    std::vector<double> model, view, shown, appendLarge, appendSmall, p50s, p95s, floors, smallP95s;
    for (int round = 0; round < rounds; ++round) {
        {
            CollectorViewModel collector;
            model.push_back(stageAndWait(collector, nodes, [&] { return collector.count() == items; }));
        }
        CollectorViewModel collector;
        QWidget window;
        window.resize(1400, 600);
        CollectorDrawer drawer(collector, NodeActions(), {}, 520, nullptr, &window);
        drawer.resize(1400, 520);
        window.show();
        QCoreApplication::processEvents();
        CollectorItemsGrid& grid = *drawer.grid();
        const std::string last(nodes.back().id());
        const auto start = std::chrono::steady_clock::now();
        view.push_back(stageAndWait(collector, nodes,
                                    [&] { return collector.count() == items && grid.hasArrivalStarted(last); }));
        if (!QTest::qWaitFor([&] { return grid.visibleCardRect(last).has_value(); }, 600'000))
            std::fprintf(stderr, "the last card never showed\n");
        shown.push_back(msSince(start));
        appendLarge.push_back(appendMs(collector, grid, root));
        double p50 = 0, p95 = 0, floor = 0;
        scrollFrames(grid, p50, p95, floor);
        p50s.push_back(p50);
        p95s.push_back(p95);
        floors.push_back(floor);

        collector.clearAll();
        stageAndWait(collector, few, [&] { return collector.count() == static_cast<std::int64_t>(few.size()); });
        appendSmall.push_back(appendMs(collector, grid, root));
        scrollFrames(grid, p50, p95, floor);
        smallP95s.push_back(p95);
    }
    std::filesystem::remove_all(root);
    figures.stageModel = bench::median(model);
    figures.stageView = bench::median(view);
    figures.shownLast = bench::median(shown);
    figures.appendLarge = bench::median(appendLarge);
    figures.appendSmall = bench::median(appendSmall);
    figures.frameP50 = bench::median(p50s);
    figures.frameP95 = bench::median(p95s);
    figures.floorP95 = bench::median(floors);
    figures.smallFrameP95 = bench::median(smallP95s);
    return figures;
}

#endif

}  // namespace

int main(int argc, char** argv)
{
#ifndef BRACKWYN_BENCH_DROP_ONLY
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Motion::setReduceMotion(true);
#else
    QCoreApplication app(argc, argv);
#endif
    std::string drop;
    int rounds = 5;
    int items = 10'000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drop") == 0 && i + 1 < argc) drop = argv[++i];
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--items") == 0 && i + 1 < argc) items = std::max(100, std::atoi(argv[++i]));
    }
#ifndef BRACKWYN_BENCH_DROP_ONLY
    const ViewFigures views = measureViews(items, rounds);
    std::printf("items=%d stage_view_ms=%.1f shown_last_ms=%.1f stage_model_ms=%.1f stage_ratio=%.3f append_ms_%d=%.3f append_ms_100=%.3f "
                "append_ratio=%.2f scroll_frame_ms_p50=%.3f scroll_frame_ms_p95=%.3f scroll_frame_ms_p95_100=%.3f "
                "scroll_floor_ms=%.3f",
                items, views.stageView, views.shownLast, views.stageModel, views.stageView / std::max(views.stageModel, 1e-9), items,
                views.appendLarge, views.appendSmall, views.appendLarge / std::max(views.appendSmall, 1e-9),
                views.frameP50, views.frameP95, views.smallFrameP95, views.floorP95);
#else
    std::printf("items=%d views=not-built", items);
#endif
    if (drop.empty()) {
        std::printf(" rounds=%d\n", rounds);
        return 0;
    }
    duBytes(drop, nullptr);  // warm the caches
    std::vector<double> ours, theirs;
    std::int64_t bytes = 0, duTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        bytes = CollectorDropReceiver::fileInfo(drop, {}, Date()).size;
        ours.push_back(bench::secondsSince(start));
        double seconds = 0;
        duTotal = duBytes(drop, &seconds);
        theirs.push_back(seconds);
    }
    const std::int64_t expected = findBytes(drop);
    const double measure = bench::median(ours);
    const double du = bench::median(theirs);
    std::printf(" drop_measure_s=%.3f du_s=%.3f drop_ratio=%.3f drop_bytes=%lld find_bytes=%lld du_bytes=%lld "
                "bytes_equal=%d rounds=%d\n",
                measure, du, du > 0 ? measure / du : 0.0, static_cast<long long>(bytes),
                static_cast<long long>(expected), static_cast<long long>(duTotal), bytes == expected ? 1 : 0, rounds);
    return bytes == expected ? 0 : 1;
}
