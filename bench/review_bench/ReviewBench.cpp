// Scans PATH, builds the highlight report, and times what the explorer does
// with it, each the median of --runs rounds (5 by default), in milliseconds:
//   report_ms             the highlight pass (the floor the others are held to)
//   selection_ms          the selection of every found category but one (no
//                         all-found shortcut)
//   stream_first_page_ms  the review stream's first page, of every found
//   stream_total_ms       category that is not safe to reclaim
//   freeup_ms             the complete free-up review
//   filter_ms             the developer lens end to end (path sets, tree
//                         copy, query)
//   query_ms              TreeQuery::run alone, with the same path sets
//   filter_cpu_ms         the same two as the calling thread's processor
//   query_cpu_ms          time (the lens runs at a low priority)
//   resolve_ms            the visible highlight ids over a treemap-budget
//                         projection of the root, every found category on
// and nodes= and matches= for scale.

#include "bench/support/BenchScan.h"
#include "bench/support/Programs.h"
#include "explorer/ExplorerViewModel.h"
#include "explorer/StageReviewBuilders.h"
#include "rules/HighlightIndexer.h"
#include "scan/engine/ScanEngine.h"
#include "scan/tree/TreeProjector.h"

#include <time.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

double ms(std::chrono::steady_clock::time_point start)
{
    return bench::secondsSince(start) * 1000.0;
}

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The calling thread's processor time: the explorer runs the lens at a low
// priority, so on a busy machine its wall time says more about the other
// programs than about the lens.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double medianMs(int runs, const std::function<void()>& work, double (*clock)() = wallMs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = clock();
        work();
        times.push_back(clock() - start);
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] != '-')
            path = argv[i];
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: review_bench PATH [--runs N]\n");
        return 2;
    }

    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
    if (!summary) return 1;
    const std::shared_ptr<ScanStore> store = summary->store;
    const ScanTree tree = store->tree();
    const std::string rootPath = store->rootPath();
    const HighlightRuleIndex& index = HighlightRule::loadIndex();

    HighlightReport report;
    const double reportMs = medianMs(runs, [&] { report = HighlightIndexer::buildReport(tree, rootPath, index); });
    std::int64_t matches = 0;
    for (const auto& [filter, stat] : report.stats()) matches += static_cast<std::int64_t>(stat.matches.size());

    // Every found category but the smallest, so the shortcut does not apply.
    std::set<DevBloatFilter> selection(report.found().begin(), report.found().end());
    if (!selection.empty()) selection.erase(report.found().back());
    const double selectionMs =
        medianMs(runs, [&] { (void)ExplorerViewModel::computeHighlightSelection(report, selection, {}); });

    std::set<DevBloatFilter> reviewed;
    for (const DevBloatFilter f : report.found())
        if (!cleanupMetadata(f).isSafeReclaimable()) reviewed.insert(f);
    std::vector<double> firstPage, total;
    std::int64_t streamed = 0;
    Signposter quiet(false);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<double> first;
        streamed = 0;
        StageReviewBuilders::streamStageReview(
            report, reviewed,
            [&](const StageReviewFeed::Page& page, const StageReviewPageSummary&) {
                if (!first) first = ms(start);
                // The model copies each page it takes.
                StageReviewFeed::Page taken = page;
                streamed += static_cast<std::int64_t>(taken.size());
            },
            {}, quiet);
        total.push_back(ms(start));
        firstPage.push_back(first.value_or(total.back()));
    }

    const double freeUpMs = medianMs(runs, [&] {
        (void)StageReviewBuilders::buildFreeUpReview(QUuid::createUuid(), report, {}, 0, true);
    });

    const TreeQueryOptions developer(SmartLens::developer, 0, false, false, "", 200);
    const Date now = std::chrono::system_clock::now();
    std::int64_t developerCount = 0;
    const double filterMs = medianMs(runs, [&] {
        developerCount = ExplorerViewModel::runFilterQuery(*store, rootPath, developer, &report, now, {}).totalCount;
    });
    TreeFilterQuery::PathSet developerPaths;
    for (const DevBloatFilter f : allDevBloatFilters())
        if (group(f) == HighlightGroup::developer)
            for (const DiskNode& n : report.stat(f).matches) developerPaths.emplace(n.path());
    const double queryMs = medianMs(runs, [&] {
        (void)TreeQuery::run(tree, rootPath, rootPath, developer, {}, developerPaths, now, std::stop_token{});
    });
    const double filterCpuMs = medianMs(
        runs, [&] { (void)ExplorerViewModel::runFilterQuery(*store, rootPath, developer, &report, now, {}); },
        threadCpuMs);
    const double queryCpuMs = medianMs(
        runs,
        [&] { (void)TreeQuery::run(tree, rootPath, rootPath, developer, {}, developerPaths, now, std::stop_token{}); },
        threadCpuMs);

    const std::optional<FolderSnapshot> projected =
        TreeProjector::snapshot(tree, rootPath, rootPath, ProjectionBudget::treemap(), 1, 1, std::nullopt, now);
    const std::set<DevBloatFilter> found(report.found().begin(), report.found().end());
    std::size_t visible = 0;
    const double resolveMs = medianMs(runs, [&] {
        if (projected)
            visible = ExplorerViewModel::resolveVisibleHighlightIDs(projected->root, report, found, {}, false, {}, quiet)
                          .size();
    });

    std::printf("nodes=%lld matches=%lld report_ms=%.2f selection_ms=%.2f stream_first_page_ms=%.2f "
                "stream_total_ms=%.2f freeup_ms=%.2f filter_ms=%.2f query_ms=%.2f filter_cpu_ms=%.2f query_cpu_ms=%.2f "
                "resolve_ms=%.2f streamed=%lld "
                "developer_matches=%lld visible_ids=%zu runs=%d\n",
                static_cast<long long>(tree.nodeCount()), static_cast<long long>(matches), reportMs, selectionMs,
                bench::median(firstPage), bench::median(total), freeUpMs, filterMs, queryMs, filterCpuMs, queryCpuMs, resolveMs,
                static_cast<long long>(streamed), static_cast<long long>(developerCount), visible, runs);
    return 0;
}
