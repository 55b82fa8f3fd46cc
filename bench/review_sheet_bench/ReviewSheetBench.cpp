// What the cleanup review sheet costs with N synthetic items (realistic
// paths, 5 % non-ASCII names, three tiers, pages of 256), each figure the
// median of the rounds (5 by default), in milliseconds:
//   snapshot_ms       what the main thread copies to hand a background pass
//                     its inputs (pages, request, index, 1,000 overrides,
//                     the rules) as a bulk selection does
//   index_ms          the search index of every item
//   filter_query_ms   a filter pass with a query, over the built index
//   filter_format_ms  a pass with the Images format filter
//   filter_floor_ms   the query's substring tests as a bare loop over the
//                     pre-folded names and paths
//   collect_ms        the confirmation's recount under 3 rules and 1,000
//                     overrides
//   bulk_ms           Select Visible over the query's matches
//   toggle_ms         one row toggled through the list and the list repainted
//   scroll_frame_ms_p50/p95  the list painted into an image at 60 offsets
//                     across its length, at device pixel ratios 1 and 2
//   scroll_floor_ms   the same rows drawn by the delegate without the view
//                     (p95)
//
// Usage: review_sheet_bench [--items N] [--rounds R]
// Prints one line of key=value pairs.

#include "bench/support/Programs.h"
#include "model/DevBloatFilter.h"
#include "platform/Clock.h"
#include "search/SearchFolding.h"
#include "ui/kit/Motion.h"
#include "ui/review/ReviewList.h"
#include "ui/review/StageReviewSheet.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;

double msSince(std::chrono::steady_clock::time_point start)
{
    return bench::secondsSince(start) * 1000;
}

// Takes its values by copy, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values (four values give index 2). The list must not be empty; `timed`
// meets that because its round count is at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The value at index p × count, rounded down, with no interpolation. The 120 frame times give
// index 60 for p = 0.5 and index 114 for p = 0.95. The clamp keeps p = 1 on the last element. Like
// `median`, it needs at least one value.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Each round runs the whole body, and whatever the last round left in captured variables stays
// there; later passes in `main` depend on that for the index and the matches.
double timed(int rounds, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(msSince(start));
    }
    return median(times);
}

// Everything derives from the index, so equal --items values give equal data apart from the feed's
// id. Index 7, for example, becomes /home/user/Projects/borealis/build/pkg7/日本語ファイル7.pdf. The
// index is part of the name, which keeps each path unique; the overrides in `main` are keyed by
// path and need that.
StageReview::Item syntheticItem(int i)
{
    static const char* const projects[] = {"atlas", "borealis", "cinder", "delta-web", "ember", "fjord"};
    static const char* const kinds[] = {"node_modules", "build", ".cache", "Downloads", "target", "dist"};
    std::string name;
    // One index in twenty takes this branch, and the remainder by 3 varies the script: 27 gives
    // "Résumé 27.pdf", 47 gives "Ünïcödé-47.pdf". These indices all leave 2 when divided by 5, so
    // they replace only .bin names and .png stays at exactly one item in five.
    if (i % 20 == 7)
        name = (i % 3 == 0 ? "Résumé " : i % 3 == 1 ? "日本語ファイル" : "Ünïcödé-") + std::to_string(i) + ".pdf";
    else
        name = "file" + std::to_string(i) + (i % 5 == 0 ? ".png" : i % 5 == 1 ? ".js" : ".bin");
    // The kind changes every six items while the project changes with each one, so all 36 pairs of
    // project and kind occur.
    const std::string path = "/home/user/Projects/" + std::string(projects[i % 6]) + "/" + kinds[(i / 6) % 6] +
                             "/pkg" + std::to_string(i % 997) + "/" + name;
    DiskNode node = DiskNode::item(path, name);
    // Sizes run from 1,000 to 185,963 bytes and repeat every 5,000 items.
    node.setSize(1000 + (i % 5000) * 37).setSizeIsKnown(true).setIsDirectory(i % 9 == 0);
    node.setModifiedDate(Date(std::chrono::seconds(1'600'000'000 + static_cast<std::int64_t>(i) * 97)));
    CleanupRuleMetadata metadata;
    metadata.tier = i % 3 == 0 ? CleanupTier::a : i % 3 == 1 ? CleanupTier::b : CleanupTier::c;
    metadata.evidence = {"Found under a rebuildable folder"};
    if (metadata.tier == CleanupTier::b) metadata.risks = {"May hold work you have not saved elsewhere."};
    // The category cycles independently of the tier, so a pairing here says nothing about the tier
    // a category really has.
    const DevBloatFilter category = allDevBloatFilters()[static_cast<std::size_t>(i) % allDevBloatFilters().size()];
    return StageReview::Item(std::move(node), category, metadata, metadata.tier == CleanupTier::a);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value already set in the environment wins, which lets the bench run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Motion::setReduceMotion(true);
    int rounds = 5;
    int items = 10'000;
    for (int i = 1; i < argc; ++i) {
        // `atoi` gives 0 for text that is no number, which the lower bounds turn into 1 round or
        // 256 items, one full page. Other arguments are ignored.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--items") == 0 && i + 1 < argc) items = std::max(256, std::atoi(argv[++i]));
    }

    // The feed, filled page by page as the explorer fills it, all visible.
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    // Every page but the last holds 256 items: 10,000 items make 39 full pages and one of 16. The
    // page and slot arithmetic for the overrides below relies on this.
    for (int start = 0; start < items; start += 256) {
        StageReviewFeed::Page page;
        for (int i = start; i < std::min(items, start + 256); ++i) page.push_back(syntheticItem(i));
        // Built before the page is moved into the feed, since the moved-from page can no longer be
        // read.
        const StageReviewPageSummary summary(page);
        feed->appendPage(std::move(page), summary);
    }
    feed->finishPreparing();
    feed->requestMorePages(static_cast<std::int64_t>(feed->pages().size()));
    const ReviewPages pages = feed->pages();

    // --- the pure passes ------------------------------------------------------------
    std::shared_ptr<const ReviewSearchIndex> index;
    const double indexMs = timed(rounds, [&] { index = buildReviewSearchIndex(pages); });
    const Date now = std::chrono::system_clock::now();
    // Among 10,000 items 105 names contain this text: file12, file120 to file129 and file1200 to
    // file1299, less the six indices that carry a non-ASCII name instead.
    const FilterRequest query = makeFilterRequest(feed->id(), false, "file12", TierFilter::all, KindFilter::all,
                                                  AgeFilter::any, FormatFilter::all, now);
    const FilterRequest format = makeFilterRequest(feed->id(), false, "", TierFilter::all, KindFilter::all,
                                                   AgeFilter::any, FormatFilter::images, now);
    std::optional<FilterMatches> matches;
    // The result is optional; if there is none, the count below is 0 and the bulk pass gets an
    // empty list of visible rows.
    const double queryMs = timed(rounds, [&] { matches = computeFilterMatches(pages, query, index, {}); });
    const std::size_t queryMatches = matches ? matches->indices.size() : 0;
    const double formatMs = timed(rounds, [&] { computeFilterMatches(pages, format, index, {}); });
    std::size_t floorMatches = 0;
    const double floorMs = timed(rounds, [&] {
        // The titles are folded inside the timed body, so the floor includes that cost, but once
        // per category and not once per item.
        std::array<std::string, devBloatFilterCount> titles;
        for (DevBloatFilter f : allDevBloatFilters())
            titles[static_cast<std::size_t>(caseIndex(f))] = NameFolding::fold(title(f));
        std::vector<std::int64_t> found;
        std::int64_t g = 0;
        for (const auto& page : pages)
            for (const StageReview::Item& item : *page) {
                // `g` runs on across page borders, because the index holds one flat list of
                // records in page order. An item is added at most once, however many of its three
                // texts match.
                const auto& record = index->records[static_cast<std::size_t>(g)];
                if (record.foldedName.find(query.query) != std::string::npos ||
                    record.foldedPath.find(query.query) != std::string::npos ||
                    titles[static_cast<std::size_t>(caseIndex(item.category))].find(query.query) != std::string::npos)
                    found.push_back(g);
                ++g;
            }
        floorMatches = found.size();
    });

    SelectionRules rules;
    // The rules overlap on purpose of the data: item 21 falls under steps 3 and 7, whose flags
    // differ, and item 231 under all three. Their numbers rise from 3 to 11, below the 20 given to
    // the overrides and the 30 of the bulk selection.
    for (const int step : {3, 7, 11}) {
        auto covered = std::make_shared<std::vector<std::int64_t>>();
        for (std::int64_t g = 0; g < items; g += step) covered->push_back(g);
        rules.push_back(SelectionRule{std::move(covered), step != 7, static_cast<std::uint64_t>(step)});
    }
    SelectionOverrides overrides;
    for (int i = 0; i < 1000; ++i) {
        // Stepping by 37 spreads the overrides over the pages. For i = 300 the index is 11,100 %
        // 10,000 = 1,100, which is page 4, slot 76. With 10,000 items all 1,000 indices differ;
        // with fewer than 1,000 some repeat and the later override replaces the earlier.
        const auto& item = (*pages[static_cast<std::size_t>(i * 37 % items) / 256])[static_cast<std::size_t>(i * 37 % items) % 256];
        overrides.insert_or_assign(std::string(item.node.path()), SelectionOverride{i % 2 == 0, 20});
    }
    std::size_t collected = 0;
    const double collectMs = timed(rounds, [&] { collected = collectIncludedNodes(pages, overrides, rules, {}).nodes.size(); });

    VisibleSelectionInput bulkInput;
    bulkInput.value = true;
    bulkInput.pages = pages;
    bulkInput.visibleIndices = std::make_shared<const std::vector<std::int64_t>>(matches ? matches->indices : std::vector<std::int64_t>{});
    bulkInput.overrides = overrides;
    bulkInput.rules = rules;
    bulkInput.revision = 30;
    bulkInput.index = index;
    // The result is dropped and not fed back into the input, so each round starts from the same
    // overrides and rules.
    const double bulkMs = timed(rounds, [&] { computeVisibleSelection(bulkInput, {}); });

    // --- the sheet ------------------------------------------------------------------
    platform::ManualScheduler scheduler;
    // The scheduler and the pool are declared before the sheet that is given them, so they are
    // destroyed after it.
    QThreadPool pool;
    auto review = std::make_shared<const StageReview>(
        StageReview::placeholder(feed->id(), StageReview::ReviewBeforeStaging{}));
    StageReviewSheet sheet(review, feed, {}, scheduler, nullptr, &pool);
    sheet.show();
    // Delivers the events that showing the sheet has queued, so that they are not left to fall
    // into the timings below.
    QApplication::processEvents();
    StageReviewSheetModel& model = sheet.model();
    // 1,000 overrides through the rows' own road.
    for (int i = 0; i < 1000; ++i) {
        // Each row is set to the opposite of its current state. With fewer than 1,000 items some
        // rows come round again and are flipped back.
        const auto entry = model.entry(i * 37 % items);
        if (entry.item) model.setIncluded(*entry.item, entry.globalIndex, !model.isIncluded(*entry.item, entry.globalIndex));
    }
    // The input is local to the body, so releasing the copies is timed along with making them.
    const double snapshotMs = timed(rounds, [&] {
        VisibleSelectionInput input;
        input.pages = model.currentPages();
        input.visibleIndices = model.visibleItemIndices();
        input.overrides = model.selectionOverrides();
        input.rules = model.selectionRules();
        input.index = model.reviewSearchIndex();
        const FilterRequest request = model.filterRequest();
        (void)request;
    });

    QListView* list = sheet.list();
    ReviewListModel* listModel = sheet.listModel();
    const double toggleMs = timed(rounds, [&] {
        const QModelIndex row = listModel->index(3);
        // Read anew in each round, so every round asks for a real change and not for the state the
        // row already has.
        const bool checked = row.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        listModel->setData(row, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        // `repaint` paints at once, whereas `update` would only queue the painting and leave it
        // outside the timing.
        list->viewport()->repaint();
    });

    std::vector<double> frames;
    std::vector<double> floors;
    QScrollBar* bar = list->verticalScrollBar();
    // Unchecked cast: the list's delegate must derive from QStyledItemDelegate.
    auto* delegate = static_cast<QStyledItemDelegate*>(list->itemDelegate());
    for (const int ratio : {1, 2}) {
        // The image has ratio times the pixels in each direction, while the device pixel ratio
        // keeps painting in logical coordinates. Ratio 2 therefore shows the same rows with four
        // times the pixels.
        QImage image(list->viewport()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        for (int step = 0; step < 60; ++step) {
            // Dividing by 59 makes the 60 steps include both ends, 0 and the maximum. The product
            // is taken in 64 bits because a long list's maximum times the step could overflow an
            // int.
            const int value = static_cast<int>(static_cast<std::int64_t>(bar->maximum()) * step / 59);
            auto start = std::chrono::steady_clock::now();
            // Scrolling is inside the timing, so a frame covers the move to the new offset as well
            // as the painting.
            bar->setValue(value);
            list->viewport()->render(&image);
            frames.push_back(msSince(start));

            // The visible rows painted straight by the delegate.
            start = std::chrono::steady_clock::now();
            QPainter painter(&image);
            // Covers the frame just rendered, so the delegate paints the same offset onto a fresh
            // background.
            painter.fillRect(QRect(QPoint(0, 0), list->viewport()->size()), list->palette().base());
            const QModelIndex first = list->indexAt(QPoint(1, 1));
            // Starts at the row under the viewport's top left corner, or at row 0 if there is
            // none, and stops at the first row that begins below the viewport.
            for (int row = first.isValid() ? first.row() : 0; row < listModel->rowCount(); ++row) {
                const QModelIndex rowIndex = listModel->index(row);
                const QRect rect = list->visualRect(rowIndex);
                if (rect.top() > list->viewport()->height()) break;
                QStyleOptionViewItem option;
                // Fills in the viewport's palette, font and general state, but not what belongs to
                // a single row, such as its selection.
                option.initFrom(list->viewport());
                option.rect = rect;
                option.widget = list;
                delegate->paint(&painter, option, rowIndex);
            }
            // Ends the painting before the clock is read, so that any work the painter still has
            // to finish is counted.
            painter.end();
            floors.push_back(msSince(start));
        }
    }

    // The percentiles pool the frames of both pixel ratios. The two match counts are printed side
    // by side so that the filter pass can be checked against the bare loop.
    std::printf("items=%d snapshot_ms=%.3f index_ms=%.1f filter_query_ms=%.1f filter_format_ms=%.1f "
                "filter_floor_ms=%.1f collect_ms=%.1f bulk_ms=%.1f toggle_ms=%.3f scroll_frame_ms_p50=%.3f "
                "scroll_frame_ms_p95=%.3f scroll_floor_ms=%.3f query_matches=%zu floor_matches=%zu collected=%zu "
                "threads=%d\n",
                items, snapshotMs, indexMs, queryMs, formatMs, floorMs, collectMs, bulkMs, toggleMs,
                percentile(frames, 0.5), percentile(frames, 0.95), percentile(floors, 0.95), queryMatches,
                floorMatches, collected, QThread::idealThreadCount());
    return 0;
}
