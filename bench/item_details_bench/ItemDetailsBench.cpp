// What the inspector's details section costs, on the offscreen platform at
// 320 pixels wide, over the items of a real scan of PATH. Each figure is
// the median of 5 rounds:
//   select_ms_p50/p95  a new selection until the section has applied the
//                      item's first record (the real reader) and repainted
//   record_ms_p95      a further record (tier 2 or 3, read beforehand)
//                      applied and the section repainted
//   section_floor_ms   the same rows drawn plainly into an image (p95)
//   burst_live_reads   reads still running on workers right after 30
//                      selections made within one second
//   ql_first_paint_ms_p95  the Quick Look sheet built over the live
//                      opening service (200 desktop entries for text
//                      files) until its first paint
//   thumb_cache_ms     a thumbnail found in a fixture thumbnail cache
//   thumb_decode_ms    the same picture decoded from a 24-megapixel JPEG,
//                      scaled while it is read (on this thread: the sheet
//                      does it on a worker)
//
// Usage: item_details_bench PATH [--items N]
// Prints one line of key=value pairs.

#include "bench/support/BenchScan.h"
#include "platform/Channel.h"
#include "services/ItemDetailsReader.h"
#include "platform/FileUri.h"
#include "platform/ThumbnailCache.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/inspector/QuickLookPreviewSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <fstream>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

void collect(const DiskNode& node, std::vector<DiskNode>& out, std::size_t limit)
{
    if (out.size() >= limit) return;
    out.push_back(node);
    if (const DiskNode::Children* children = node.children())
        for (const DiskNode& child : *children) collect(child, out, limit);
}

std::atomic<int> liveWorkers{0};

// The real reader's work, with a count of the workers still reading.
ItemDetailsStream countedRead(const DiskNode& node)
{
    static const auto environment = std::make_shared<const ItemDetailsEnvironment>(ItemDetailsEnvironment::running());
    auto stream = std::make_shared<platform::Channel<ItemDetails>>();
    auto stop = std::make_shared<std::stop_source>();
    stream->onTermination([stop] { stop->request_stop(); });
    const ItemDetailsReader::Initial initial = ItemDetailsReader::initialValues(node, environment->apps.layout);
    ++liveWorkers;
    QThreadPool::globalInstance()->start([stream, stop, initial] {
        ItemDetailsReader::readDetails(initial, *stream, stop->get_token(), *environment);
        --liveWorkers;
    });
    return stream;
}

template <class Done>
void spinUntil(const Done& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

}  // namespace

// The Quick Look figures: first paint over the live opening service, and
// a thumbnail from the cache beside one decoded from the file.
struct QuickLookFigures {
    double firstPaintP95 = 0;
    double cacheMs = 0;
    double decodeMs = 0;
};

QuickLookFigures quickLookFigures()
{
    QuickLookFigures figures;
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::create_directories(root + "/data/applications");
    std::filesystem::create_directories(root + "/system");
    for (int i = 0; i < 200; ++i) {
        std::ofstream entry(root + "/data/applications/bench-editor-" + std::to_string(i) + ".desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Editor " << i
              << "\nExec=/bin/true %f\nMimeType=text/plain;\nIcon=accessories-text-editor\n";
    }
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/data"));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(root + "/system"));
    const std::string text = root + "/notes.txt";
    std::ofstream(text) << "notes";
    DiskNode node = DiskNode::item(text, "notes.txt");
    node.setSize(4096);

    std::vector<double> paints;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        QuickLookPreviewSheet::Services services;
        services.opening = FileOpeningService::live();
        QuickLookPreviewSheet sheet(node, std::nullopt, {}, std::move(services));
        sheet.show();
        sheet.repaint();
        paints.push_back(msSince(start));
    }
    figures.firstPaintP95 = percentile(paints, 0.95);

    // A 24-megapixel JPEG, and its thumbnail in a fixture cache.
    const std::string jpeg = root + "/photo.jpg";
    QImage picture(6000, 4000, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    picture.save(QString::fromStdString(jpeg), "JPG", 90);
    struct stat st {};
    ::lstat(jpeg.c_str(), &st);
    const std::string cache = root + "/cache";
    const std::string entry =
        platform::ThumbnailCache::thumbnailPath(cache, platform::ThumbnailCache::Size::large, jpeg);
    std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
    QImage thumbnail = picture.scaled(256, 171);
    thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(platform::FileUri::fromPath(jpeg)));
    thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(st.st_mtim.tv_sec));
    thumbnail.save(QString::fromStdString(entry), "PNG");
    std::vector<double> cached, decoded;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        const QImage fromCache = quickLookThumbnail(jpeg, 256, cache);
        cached.push_back(fromCache.isNull() ? -1 : msSince(start));
        start = Clock::now();
        const QImage fromFile = quickLookThumbnail(jpeg, 256, root + "/empty-cache");
        decoded.push_back(fromFile.isNull() ? -1 : msSince(start));
    }
    figures.cacheMs = median(cached);
    figures.decodeMs = median(decoded);
    return figures;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: item_details_bench PATH [--items N]\n");
        return 2;
    }
    const std::string path = argv[1];
    std::size_t items = 60;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--items") == 0) items = static_cast<std::size_t>(std::atoi(argv[++i]));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
    if (!summary) return 1;
    const ScanTree tree = summary->store->tree();
    const DiskNode root = tree.diskNode(rootID, summary->store->rootPath(), 4, 40);
    std::vector<DiskNode> nodes;
    collect(root, nodes, items);
    if (nodes.size() < 2) {
        std::fprintf(stderr, "too few items under %s\n", path.c_str());
        return 1;
    }

    // Every item's complete records, read once beforehand for the record
    // figure.
    std::vector<std::vector<ItemDetails>> records;
    for (const DiskNode& node : nodes) {
        std::vector<ItemDetails> read;
        ItemDetailsStream stream = countedRead(node);
        while (auto next = stream->receive()) read.push_back(std::move(*next));
        records.push_back(std::move(read));
    }

    platform::QtScheduler scheduler(&app);
    std::vector<double> selectP50, selectP95, recordP95, floorP95;
    for (int round = 0; round < 5; ++round) {
        // Selections with the real reader.
        NodeMetadataSection section(nodes.front(), {}, scheduler, countedRead);
        section.resize(320, 900);
        section.show();
        spinUntil([&] { return section.details().has_value(); });
        std::vector<double> selects;
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const std::string wanted(nodes[i].path());
            const auto start = Clock::now();
            section.setNode(nodes[i]);
            spinUntil([&] { return section.details() && section.details()->path == wanted; });
            section.repaint();
            selects.push_back(msSince(start));
        }
        selectP50.push_back(percentile(selects, 0.5));
        selectP95.push_back(percentile(selects, 0.95));

        // Later records through a channel the benchmark feeds.
        std::shared_ptr<platform::Channel<ItemDetails>> feed;
        NodeMetadataSection fed(nodes.front(), {}, scheduler, [&feed](const DiskNode&) {
            feed = std::make_shared<platform::Channel<ItemDetails>>();
            return feed;
        });
        fed.resize(320, 900);
        fed.show();
        std::vector<double> applied, floors;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            fed.setNode(nodes[i]);
            for (const ItemDetails& record : records[i]) {
                if (record.tier < 2) continue;
                const auto start = Clock::now();
                feed->send(record);
                spinUntil([&] { return fed.details() && fed.details()->tier == record.tier &&
                                       fed.details()->path == record.path; });
                fed.repaint();
                applied.push_back(msSince(start));

                // The floor: the same rows as plain text.
                QImage image(320, 900, QImage::Format_ARGB32_Premultiplied);
                const auto floorStart = Clock::now();
                QPainter painter(&image);
                painter.fillRect(image.rect(), Qt::black);
                painter.setPen(Qt::white);
                int y = 16;
                for (const NodeMetadataSection::Section& s : fed.sections()) {
                    painter.drawText(0, y, s.title);
                    y += 18;
                    for (const auto& row : s.rows) {
                        painter.drawText(0, y, row.label);
                        painter.drawText(160, y, row.value);
                        y += 18;
                    }
                    for (const QString& line : s.lines) painter.drawText(0, y += 18, line);
                }
                painter.end();
                floors.push_back(msSince(floorStart));
            }
        }
        recordP95.push_back(percentile(applied, 0.95));
        floorP95.push_back(percentile(floors, 0.95));
    }

    // 30 selections within one second, then the reads still running.
    NodeMetadataSection burst(nodes.front(), {}, scheduler, countedRead);
    burst.show();
    spinUntil([&] { return liveWorkers.load() == 0; });
    const auto burstStart = Clock::now();
    for (int i = 0; i < 30; ++i) {
        burst.setNode(nodes[1 + static_cast<std::size_t>(i) % (nodes.size() - 1)]);
        const auto due = burstStart + std::chrono::milliseconds(33 * (i + 1));
        while (Clock::now() < due) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const int liveAfterBurst = liveWorkers.load();
    const QuickLookFigures quickLook = quickLookFigures();

    std::printf("items=%zu nodes=%lld select_ms_p50=%.3f select_ms_p95=%.3f record_ms_p95=%.3f section_floor_ms=%.3f "
                "record_to_floor=%.2f burst_live_reads=%d ql_first_paint_ms_p95=%.3f thumb_cache_ms=%.3f "
                "thumb_decode_ms=%.3f\n",
                nodes.size(), static_cast<long long>(tree.nodeCount()), median(selectP50), median(selectP95),
                median(recordP95), median(floorP95), median(recordP95) / std::max(median(floorP95), 1e-6),
                liveAfterBurst, quickLook.firstPaintP95, quickLook.cacheMs, quickLook.decodeMs);
    return 0;
}
