// What the Smart Highlights panel costs. Scans PATH (the tree that
// bench/highlight_bench/make_dev_tree.py makes), builds its report with the
// real indexer, then, offscreen with the panel at 300×900 and Reduce Motion
// on, medians over 5 rounds of:
//   apply_ms_p50/_p95     a new report handed to the explorer until the
//                         panel's rows and strip show it (the report and
//                         the same report less its smallest category, in
//                         turn)
//   toggle_ms_p95         a row's switch flipped until the rows and the
//                         strip are updated
//   paint_ms_p50/_p95     the panel painted into an image at 40 scroll
//                         offsets, at device pixel ratios 1 and 2 (the
//                         worse of the two)
//   paint_floor_ms        (p95) the same rows drawn plainly: their
//                         rectangles, size bars and texts
//   sweep_frame_ms_p95    one frame of the 64-point treemap sweep
//   sweep_ticks_still     frames the sweep ticks in one second while still
// Targets: apply and toggle p95 <= 4 ms; paint p95 <= 16.7 ms and <= 1.5 ×
// the floor; sweep <= 1 ms; no ticks while still.
//
// Usage: highlights_bench PATH [--rounds R]

#include "bench/support/BenchScan.h"
#include "bench/support/QuietExplorer.h"
#include "rules/HighlightIndexer.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/TreemapSweepAnimation.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightsPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Everything posted so far has run.
void settle()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The panel at 40 offsets into an image of the ratio: each frame's time.
std::vector<double> paintFrames(HighlightsPanel& panel, qreal ratio)
{
    QImage image(panel.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QScrollBar* bar = panel.scrollArea()->verticalScrollBar();
    std::vector<double> frames;
    for (int i = 0; i < 40; ++i) {
        bar->setValue(bar->maximum() * i / 39);
        settle();
        image.fill(Qt::black);
        const auto start = Clock::now();
        panel.render(&image);
        frames.push_back(msSince(start));
    }
    return frames;
}

// The same visible rows drawn without widgets: a filled rectangle, the two
// texts and the size bar per row.
std::vector<double> floorFrames(HighlightsPanel& panel, qreal ratio)
{
    QImage image(panel.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QScrollBar* bar = panel.scrollArea()->verticalScrollBar();
    const QFont title = textFont(TextStyle::body, QFont::DemiBold);
    const QFont caption = textFont(TextStyle::caption);
    std::vector<double> frames;
    for (int i = 0; i < 40; ++i) {
        bar->setValue(bar->maximum() * i / 39);
        settle();
        std::vector<QRect> rects;
        std::vector<QString> titles, details;
        for (HighlightRow* row : panel.visibleRows()) {
            const QRect r(row->mapTo(&panel, QPoint(0, 0)), row->size());
            if (!r.intersects(panel.rect())) continue;
            rects.push_back(r);
            titles.push_back(row->accessibleName());
            details.push_back(row->accessibilityValue());
        }
        image.fill(Qt::black);
        const auto start = Clock::now();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t k = 0; k < rects.size(); ++k) {
            const QRect& r = rects[k];
            painter.fillRect(r.adjusted(8, 2, -8, -2), QColor(255, 255, 255, 12));
            painter.fillRect(QRect(r.left() + 14, r.top() + 10, 26, 26), QColor(80, 140, 255));
            painter.setFont(title);
            painter.setPen(Qt::white);
            painter.drawText(QRect(r.left() + 50, r.top() + 6, r.width() - 60, 18), Qt::AlignLeft, titles[k]);
            painter.setFont(caption);
            painter.drawText(QRect(r.left() + 50, r.top() + 24, r.width() - 60, 14), Qt::AlignLeft, details[k]);
            painter.fillRect(QRect(r.left() + 50, r.bottom() - 8, (r.width() - 60) / 2, 3), QColor(80, 140, 255));
        }
        painter.end();
        frames.push_back(msSince(start));
    }
    return frames;
}

// Reports applied in turn, each until the panel shows it. Kept out of line
// so that a profiler can be told to count only this.
[[gnu::noinline]] void applyReports(ExplorerViewModel& model, const HighlightReport& full, const HighlightReport& less,
                                    std::vector<double>& times)
{
    for (int i = 0; i < 10; ++i) {
        // The indexer hands the explorer a report it no longer needs; the
        // copy made here stands in for that and is not the panel's cost.
        HighlightReport next = i % 2 == 0 ? full : less;
        const auto start = Clock::now();
        model.setHighlightReport(std::move(next));
        settle();
        times.push_back(msSince(start));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string path;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] != '-' && path.empty())
            path = argv[i];
        else {
            std::fprintf(stderr, "usage: highlights_bench PATH [--rounds R]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: highlights_bench PATH [--rounds R]\n");
        return 2;
    }
    Motion::setReduceMotion(true);

    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
    if (!summary) return 1;
    const HighlightReport full =
        HighlightIndexer::buildReport(summary->store->tree(), summary->store->rootPath(), HighlightRule::loadIndex());
    if (full.found().empty()) {
        std::fprintf(stderr, "the scan of %s found no highlight category\n", path.c_str());
        return 1;
    }
    // The same report less its smallest category: a change the panel must show.
    HighlightReport::Stats fewer = full.stats();
    // found() is largest first.
    const DevBloatFilter smallest = full.found().back();
    fewer.erase(smallest);
    const HighlightReport less(fewer, full.uniqueBytes(), full.uniqueReclaimableBytes(), full.reviewCandidates(),
                               full.cleanupVetoedRoots(), full.cleanupAnalysis());

    bench::QuietExplorer explorer("highlights-bench");
    ExplorerViewModel& model = *explorer.model;
    model.setDisplayedTarget(ScanTarget::folder(summary->store->rootPath()));
    HighlightsPanel panel(model, NodeActions::inert());
    panel.resize(300, 900);
    panel.show();
    settle();

    std::vector<double> applyTimes, toggleTimes, paintP50, paintP95, floorP95;
    for (int round = 0; round < rounds; ++round) {
        applyReports(model, full, less, applyTimes);
        model.setHighlightReport(full);
        settle();
        const std::vector<HighlightRow*> rows = panel.visibleRows();
        for (int i = 0; i < 10 && !rows.empty(); ++i) {
            HighlightRow* row = rows[static_cast<std::size_t>(i) % rows.size()];
            const auto start = Clock::now();
            row->click();
            settle();
            toggleTimes.push_back(msSince(start));
        }
        double worst50 = 0, worst95 = 0, worstFloor = 0;
        for (const qreal ratio : {1.0, 2.0}) {
            const std::vector<double> frames = paintFrames(panel, ratio);
            worst50 = std::max(worst50, percentile(frames, 0.5));
            worst95 = std::max(worst95, percentile(frames, 0.95));
            worstFloor = std::max(worstFloor, percentile(floorFrames(panel, ratio), 0.95));
        }
        paintP50.push_back(worst50);
        paintP95.push_back(worst95);
        floorP95.push_back(worstFloor);
    }

    // The sweep: one frame at 64 points, and its ticks in a still second.
    TreemapSweepAnimation moving(64, true);
    QImage sweepImage(64, 64, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> sweepFrames;
    for (int i = 0; i < 60; ++i) {
        sweepImage.fill(Qt::black);
        const auto start = Clock::now();
        moving.render(&sweepImage);
        sweepFrames.push_back(msSince(start));
    }
    TreemapSweepAnimation still(64, false);
    still.show();
    const long before = still.ticks();
    QElapsedTimer second;
    second.start();
    while (second.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const long stillTicks = still.ticks() - before;

    std::printf("categories=%zu apply_ms_p50=%.3f apply_ms_p95=%.3f toggle_ms_p95=%.3f paint_ms_p50=%.3f "
                "paint_ms_p95=%.3f paint_floor_ms=%.3f paint_ratio=%.2f sweep_frame_ms_p95=%.3f "
                "sweep_ticks_still=%ld frame_budget_ms=16.7 rounds=%d\n",
                full.found().size(), percentile(applyTimes, 0.5), percentile(applyTimes, 0.95),
                percentile(toggleTimes, 0.95), median(paintP50), median(paintP95), median(floorP95),
                median(floorP95) > 0 ? median(paintP95) / median(floorP95) : 0.0, percentile(sweepFrames, 0.95),
                stillTicks, rounds);
    std::fflush(stdout);
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
