// What the folded-items sheet costs on a fold of 100,000 small files (one
// large file beside them keeps them off the map). The folder is written
// into a temporary folder, scanned with the real engine through a scan
// session, and shown by the explorer; its fold tile is then opened the way
// the window opens it. Each figure is the median of the rounds (5 by
// default), in milliseconds:
//   query_ms              ScanStore::foldedItems(path, count, 1000) alone:
//                         the floor of any load
//   load_ms               from the sheet's presentation to its rows applied,
//                         through ExplorerViewModel::foldedItems
//   main_max_ms           the longest stretch the main thread was busy
//                         during that time (the presentation included)
//   scroll_frame_ms_p50/p95  the list's 1,000 rows painted into an image at
//                         60 offsets across its length
//   fill_floor_ms         the same visible row rectangles plainly filled (p95)
//   frame_budget_ms       16.7
// Targets: load_ms <= 1.2 x query_ms + 16.7; main_max_ms and the scroll
// p95 <= 16.7.
//
// Usage: fold_sheet_bench [--files N] [--rounds R] [--keep DIR]

#include "bench/support/NoVolumes.h"
#include "explorer/ExplorerViewModel.h"
#include "scan/engine/ScanEngine.h"
#include "scan/tree/ScanStore.h"
#include "ui/kit/Motion.h"
#include "ui/sheets/SyntheticDetailSheets.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

using bench::NoVolumes;

bool writeFile(const std::string& path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string block(std::min<std::size_t>(bytes, 1 << 20), 'x');
    std::size_t left = bytes;
    bool ok = true;
    while (left > 0 && ok) {
        const std::size_t n = std::min(left, block.size());
        ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        left -= n;
    }
    ::close(fd);
    return ok;
}

// Runs the event loop, timing each turn, until `done` holds; returns the
// longest turn.
double spinUntil(QThreadPool& pool, const std::function<bool()>& done)
{
    double longest = 0;
    while (!done()) {
        const auto start = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        longest = std::max(longest, msSince(start));
        pool.waitForDone(1);
    }
    return longest;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Motion::setReduceMotion(true);
    int rounds = 5;
    int files = 100'000;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) files = std::max(1001, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
    }

    // The folder: one large file and many small ones.
    char pattern[] = "/tmp/fold_sheet_bench.XXXXXX";
    const std::string base = keep.empty() ? std::string(::mkdtemp(pattern)) : keep;
    const std::string folder = base + "/Many";
    ::mkdir(folder.c_str(), 0700);
    if (!writeFile(folder + "/large.bin", 256u << 20)) {
        std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
        return 1;
    }
    for (int i = 0; i < files; ++i) writeFile(folder + "/small" + std::to_string(i) + ".txt", 1 + i % 3000);

    // A session on the real engine, and the explorer showing the folder.
    QThreadPool pool;
    platform::ManualScheduler scheduler;
    ScanSessionEnvironment environment;
    environment.scheduler = &scheduler;
    environment.pool = &pool;
    environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
    auto engine = std::make_shared<ScanEngine>(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    ScanSession session(engine, nullptr,
                        std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("fold-bench-live"),
                                                            std::vector<std::string>{}),
                        nullptr, 10'000'000'000, 3, 30, false, std::chrono::seconds(30),
                        std::make_unique<ScanProgressModel>(0, scheduler), [] { return false; }, environment);
    platform::UserDefaults defaults(QString::fromStdString(base + "/defaults.json"));
    ExplorerEnvironment explorerEnvironment;
    explorerEnvironment.scheduler = &scheduler;
    explorerEnvironment.pool = &pool;
    explorerEnvironment.persistTree = false;
    explorerEnvironment.fullDiskAccessStatus = [](const PermissionsService&) { return PermissionStatus::granted; };
    ExplorerViewModel explorer(std::make_shared<NoVolumes>(), engine, &session, nullptr, nullptr, PermissionsService{},
                               defaults, explorerEnvironment);
    const ScanTarget target = ScanTarget::folder(base);
    const auto scanStart = Clock::now();
    explorer.scanFolder(base);
    spinUntil(pool, [&] { return session.states().contains(target) && session.runningTargets().empty(); });
    const double scanMs = msSince(scanStart);
    explorer.navigate(folder);
    spinUntil(pool, [&] { return explorer.loadState() == FolderLoadState::ready && explorer.snapshot(); });

    std::optional<DiskNode> fold;
    if (explorer.snapshot() && explorer.snapshot()->root.children())
        for (const DiskNode& child : *explorer.snapshot()->root.children())
            if (child.id().starts_with(FoldedItems::idPrefix)) fold = child;
    std::shared_ptr<ScanStore> store = session.store(target);
    if (!fold || !store) {
        std::fprintf(stderr, "no fold tile in the scanned folder\n");
        return 1;
    }
    const std::int64_t expected = fold->fileCount().value_or(0);

    // The floor: the store's query alone.
    std::vector<double> queries;
    std::size_t listed = 0;
    std::int64_t total = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        const std::optional<FoldedItems> items = store->foldedItems(folder, expected, ExplorerViewModel::foldedItemsLimit);
        queries.push_back(msSince(start));
        listed = items ? items->items.size() : 0;
        total = items ? items->totalCount : 0;
    }

    // The sheet, presented as the window presents it, until its rows are in.
    std::vector<double> loads, stretches, frames, floors;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        auto* sheet = new FoldedItemsSheet(
            *fold,
            [&](std::function<void(std::optional<FoldedItems>)> done) {
                explorer.foldedItems(*fold).then(&explorer, std::move(done));
            },
            NodeActions::inert(), [](std::function<void()>) {});
        sheet->show();
        const double presentation = msSince(start);
        const double longest = spinUntil(pool, [&] { return sheet->state() != FoldedItemsSheet::State::loading; });
        loads.push_back(msSince(start));
        stretches.push_back(std::max(presentation, longest));
        if (round == rounds - 1 && sheet->list()) {
            // 60 offsets across the list's length, each painted whole.
            QListView* list = sheet->list();
            QScrollBar* bar = list->verticalScrollBar();
            QImage image(list->size() * list->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(list->devicePixelRatioF());
            for (int step = 0; step < 60; ++step) {
                bar->setValue(bar->maximum() * step / 59);
                QCoreApplication::processEvents();
                const auto frame = Clock::now();
                image.fill(Qt::transparent);
                list->render(&image);
                frames.push_back(msSince(frame));
                // The floor: the visible rows' rectangles filled, nothing more.
                const auto plain = Clock::now();
                QPainter painter(&image);
                for (int row = 0; row < list->model()->rowCount(); ++row) {
                    const QRect rect = list->visualRect(list->model()->index(row, 0));
                    if (rect.bottom() < 0 || rect.top() > list->viewport()->height()) continue;
                    painter.fillRect(rect, row % 2 ? Qt::darkGray : Qt::gray);
                }
                painter.end();
                floors.push_back(msSince(plain));
            }
        }
        delete sheet;
    }

    const double query = median(queries);
    const double load = median(loads);
    std::printf("files=%d fold_items=%lld listed=%zu scan_ms=%.0f query_ms=%.2f load_ms=%.2f load_target_ms=%.2f "
                "main_max_ms=%.2f scroll_frame_ms_p50=%.2f scroll_frame_ms_p95=%.2f fill_floor_ms=%.3f "
                "frame_budget_ms=16.7 rounds=%d\n",
                files, static_cast<long long>(total), listed, scanMs, query, load, 1.2 * query + 16.7,
                median(stretches), percentile(frames, 0.5), percentile(frames, 0.95), percentile(floors, 0.95), rounds);
    pool.waitForDone();
    if (keep.empty()) std::filesystem::remove_all(base);
    return 0;
}
