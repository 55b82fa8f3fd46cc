// What the Trash sheet and the sidebar cost, on the offscreen platform,
// each figure the median of the rounds (5 unless told):
//   trash_apply_ms      a listing of N items applied to the shown sheet,
//                       until the header, summary and list are drawn
//   select_all_ms       "Select All" clicked twice (none, then all), each
//                       drawn: the slower of the two
//   row_toggle_ms       a click on a row until the summary, header and
//                       delete button are drawn again
//   trash_scroll_ms_p50/p95  the list painted into an image at 60 offsets;
//                       trash_scroll_floor_ms the visible rows' rectangles
//                       plainly filled (p95); the same with _100 at 100 items
//   resize_frame_ms_p95 the sidebar laid out and painted at 60 widths from
//                       250 to 440, as a pane drag does; resize_floor_ms
//                       (p95) its widgets' rectangles plainly filled
//   hover_frame_ms_p95  one frame of the usage bar's hover spring painted
//   locations_ms        the locations of 200 scanned targets worked out
//
// Targets: each Trash interaction <= 16.7 ms at 10,000 items; scroll p95
// <= 16.7 ms and <= 1.5 x the 100-item figure; resize p95 <= 16.7 ms and
// <= 2 x its floor; hover <= 4 ms.
//
// Usage: sidebar_bench [--trash-items N] [--rounds R]
// Prints one line of key=value pairs.

#include "bench/support/Programs.h"
#include "bench/support/QuietExplorer.h"
#include "platform/Clock.h"
#include "ui/kit/Motion.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StorageSummaryView.h"
#include "ui/sidebar/StorageUsageBar.h"
#include "ui/sidebar/TrashSheet.h"
#include "screens/trash/TrashViewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return bench::secondsSince(start) * 1000; }

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

using bench::median;

// A Trash that answers at once with N items of known size.
class ListedTrash final : public TrashServicing {
public:
    explicit ListedTrash(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            TrashItem item;
            item.url = "/bench/Trash/files/item " + std::to_string(i) + ".dat";
            item.name = "item " + std::to_string(i) + ".dat";
            item.size = static_cast<std::int64_t>(1000 + i * 37);
            item.dateTrashed = std::chrono::system_clock::now() - std::chrono::hours(static_cast<int>(i % 900));
            items_.push_back(std::move(item));
        }
    }
    std::expected<std::vector<TrashItem>, TrashListError> listItems(std::stop_token) const override { return items_; }
    TrashDeletionResult deletePermanently(const std::vector<TrashItem>&) const override { return {}; }

private:
    std::vector<TrashItem> items_;
};

struct TrashFigures {
    double apply = 0;
    double selectAll = 0;
    double toggle = 0;
    double scrollP50 = 0;
    double scrollP95 = 0;
    double floor = 0;
};

void drawn(QWidget& sheet)
{
    QImage image(sheet.size(), QImage::Format_ARGB32_Premultiplied);
    sheet.render(&image);
}

TrashFigures measureTrash(std::size_t count, int rounds)
{
    TrashFigures figures;
    std::vector<double> apply, selectAll, toggle, scroll, floor;
    auto service = std::make_shared<ListedTrash>(count);
    for (int round = 0; round < rounds; ++round) {
        QThreadPool pool;
        auto* model = new TrashViewModel(service, {}, {}, TrashViewModel::Environment{&pool});
        TrashSheet::Environment environment;
        environment.iconName = [](const TrashItem&) { return std::string("text-x-generic"); };
        TrashSheet sheet(model, {}, environment);
        sheet.show();
        (void)QTest::qWaitFor([&] { return !model->isLoadRunning(); }, 60000);
        // A fresh listing applied to the sheet on screen: the worker's
        // answer, the rows reset, the header and summary drawn.
        // Waited for by blocking until the worker's answer arrives:
        // QTest::qWaitFor sleeps 10 ms between its looks, which would be
        // most of the figure.
        const auto start = Clock::now();
        model->load();
        while (model->isLoadRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        drawn(sheet);
        apply.push_back(msSince(start));

        double slowest = 0;
        for (int i = 0; i < 2; ++i) {
            const auto s = Clock::now();
            sheet.selectAllBox()->click();
            drawn(sheet);
            slowest = std::max(slowest, msSince(s));
        }
        selectAll.push_back(slowest);

        const QRect row = sheet.list()->visualRect(sheet.list()->model()->index(2, 0));
        const auto t = Clock::now();
        QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {}, row.center());
        drawn(sheet);
        toggle.push_back(msSince(t));

        QListView* list = sheet.list();
        QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar* bar = list->verticalScrollBar();
        for (int i = 0; i < 60; ++i) {
            bar->setValue(bar->maximum() * i / 59);
            const auto s = Clock::now();
            list->viewport()->render(&frame);
            scroll.push_back(msSince(s));
            // The floor: the same visible rows as plain rectangles.
            const auto f = Clock::now();
            QPainter painter(&frame);
            const int rows = list->viewport()->height() / TrashItemDelegate::rowHeight + 2;
            for (int r = 0; r < rows; ++r)
                painter.fillRect(QRect(0, r * TrashItemDelegate::rowHeight, frame.width(), TrashItemDelegate::rowHeight),
                                 QColor(40, 40, 42));
            painter.end();
            floor.push_back(msSince(f));
        }
        sheet.hide();
    }
    figures.apply = median(apply);
    figures.selectAll = median(selectAll);
    figures.toggle = median(toggle);
    figures.scrollP50 = percentile(scroll, 0.5);
    figures.scrollP95 = percentile(scroll, 0.95);
    figures.floor = percentile(floor, 0.95);
    return figures;
}

struct ResizeFigures {
    double frameP95 = 0;
    double floorP95 = 0;
};

// The sidebar dragged through 60 pane widths: each width laid out and the
// whole column painted, beside the same widgets' rectangles filled plainly.
ResizeFigures measureResize(int rounds)
{
    bench::QuietExplorer explorer("sidebar-bench");
    SidebarView sidebar(*explorer.model, NodeActions::inert(), [] {},
                        SidebarView::Environment{explorer.scheduler.get(), std::string("/home/bench")});
    sidebar.resize(250, 900);
    sidebar.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<double> frames, floors;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 60; ++i) {
            // Back and forth, as a drag goes.
            const int step = round % 2 == 0 ? i : 59 - i;
            const int width = 250 + (440 - 250) * step / 59;
            QImage frame(QSize(width, 900), QImage::Format_ARGB32_Premultiplied);
            const auto s = Clock::now();
            sidebar.resize(width, 900);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            sidebar.render(&frame);
            frames.push_back(msSince(s));

            const auto f = Clock::now();
            QPainter painter(&frame);
            const QColor fill(30, 30, 32);
            painter.fillRect(frame.rect(), fill);
            for (const QWidget* child : sidebar.findChildren<QWidget*>())
                if (child->isVisible())
                    painter.fillRect(QRect(child->mapTo(&sidebar, QPoint(0, 0)), child->size()), fill);
            painter.end();
            floors.push_back(msSince(f));
        }
    }
    return {percentile(frames, 0.95), percentile(floors, 0.95)};
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::size_t items = 10'000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--trash-items") == 0) items = static_cast<std::size_t>(std::atoll(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    Motion::setReduceMotion(true);

    const TrashFigures big = measureTrash(items, rounds);
    const TrashFigures small = measureTrash(100, rounds);

    const ResizeFigures resize = measureResize(rounds);

    // The usage bar's hover spring: one frame painted mid-spring.
    Motion::setReduceMotion(false);
    platform::ManualScheduler scheduler;
    StorageUsageBar bar(&scheduler);
    bar.resize(256, bar.sizeHint().height());
    bar.setInputs(std::nullopt, {{FileKind::image, 5}, {FileKind::video, 3}, {FileKind::dev, 2},
                                 {FileKind::doc, 1}, {FileKind::archive, 1}, {FileKind::other, 1}});
    bar.show();
    scheduler.advance(std::chrono::seconds(3));
    std::vector<double> hover;
    QImage barFrame(bar.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 60; ++i) {
        bar.setHoveredKind(allFileKinds[static_cast<std::size_t>(i % 6)]);
        scheduler.advance(std::chrono::milliseconds(16));
        const auto s = Clock::now();
        bar.render(&barFrame);
        hover.push_back(msSince(s));
    }

    // The locations of 200 scanned targets.
    std::vector<std::pair<ScanTarget, Date>> states;
    const Date t0 = std::chrono::system_clock::now();
    for (int i = 0; i < 200; ++i)
        states.emplace_back(ScanTarget::folder("/data/project " + std::to_string(i) + "/"),
                            t0 - std::chrono::seconds(i * 7 % 50));
    std::vector<double> locations;
    for (int r = 0; r < rounds; ++r) {
        const auto s = Clock::now();
        const auto list = SidebarView::locations(states, "/home/bench", ScanLocation::folder("/elsewhere"));
        locations.push_back(msSince(s));
        if (list.size() != 203) std::fprintf(stderr, "unexpected list of %zu\n", list.size());
    }

    std::printf("trash_items=%zu trash_apply_ms=%.2f select_all_ms=%.2f row_toggle_ms=%.2f "
                "trash_scroll_ms_p50=%.3f trash_scroll_ms_p95=%.3f trash_scroll_floor_ms=%.3f "
                "trash_apply_ms_100=%.2f trash_scroll_ms_p50_100=%.3f trash_scroll_ms_p95_100=%.3f "
                "trash_scroll_floor_ms_100=%.3f resize_frame_ms_p95=%.3f resize_floor_ms=%.3f "
                "hover_frame_ms_p95=%.3f locations_ms=%.3f\n",
                items, big.apply, big.selectAll, big.toggle, big.scrollP50, big.scrollP95, big.floor, small.apply,
                small.scrollP50, small.scrollP95, small.floor, resize.frameP95, resize.floorP95,
                percentile(hover, 0.95), median(locations));
    return 0;
}
