// Scans PATH with the scan engine, then labels the finished tree with the
// highlight categories, and prints one line:
//   nodes=... scan_s=... highlight_s=... ratio=... matches=... found=...
//   unique_bytes=... candidates=... vetoed_roots=... offered_s=...
//   offered_candidates=... peak_rss_mb=... kept_bytes=... kept_bytes_per_node=...
// --repeat N runs the highlight pass N times and reports the fastest.
// The pass the explorer runs also asks each candidate whether this person
// may remove it and whether it lies on the home folder's disk (offered_s,
// offered_candidates: PATH stands for the home folder).
// kept_bytes is what the explorer holds between passes to follow the map
// beside the report itself: the heap in use with a kept report alive, less
// the heap in use once only its report is left (after the figures above,
// so that peak_rss_mb is the passes' alone); kept_bytes_per_node is that
// over nodes.

#include "rules/HighlightIndexer.h"
#include "rules/KeptHighlightReport.h"
#include "bench/support/BenchScan.h"
#include "explorer/StageReviewBuilders.h"
#include "scan/engine/ScanEngine.h"

#include <QCoreApplication>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace brackwyn;

namespace {

// Bytes the C library has handed out and not been given back, in every
// arena and in mapped blocks.
std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: highlight_bench PATH [--repeat N]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: highlight_bench PATH [--repeat N]\n");
        return 2;
    }

    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const auto scanStart = std::chrono::steady_clock::now();
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(path));
    const double scanSeconds = bench::secondsSince(scanStart);
    if (!summary) return 1;

    // The explorer runs the pass over its own copy of the tree.
    const ScanTree tree = summary->store->tree();
    const std::string rootPath = summary->store->rootPath();
    const HighlightRuleIndex& index = HighlightRule::loadIndex();

    double best = 0;
    HighlightReport report;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        report = HighlightIndexer::buildReport(tree, rootPath, index);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = run == 0 ? seconds : std::min(best, seconds);
    }

    double offeredBest = 0;
    HighlightReport offered;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        offered = HighlightIndexer::buildReport(tree, rootPath, index, {}, platform::Clock::system(),
                                                CleanupEligibilityEvaluator::Places::running(),
                                                StageReviewBuilders::offerCheck(rootPath));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        offeredBest = run == 0 ? seconds : std::min(offeredBest, seconds);
    }

    std::int64_t matches = 0;
    for (const auto& [filter, stat] : report.stats()) matches += static_cast<std::int64_t>(stat.matches.size());
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);

    const auto shared = std::make_shared<const ScanTree>(tree);
    std::optional<KeptHighlightReport> kept = KeptHighlightReport::build(shared, rootPath);
    if (!kept) return 1;
    const std::size_t withKept = heapInUse();
    const std::shared_ptr<const HighlightReport> keptReport = kept->report();
    kept.reset();
    const std::size_t keptBytes = withKept - std::min(withKept, heapInUse());

    std::printf("nodes=%lld scan_s=%.3f highlight_s=%.3f ratio=%.3f matches=%lld found=%zu unique_bytes=%lld "
                "candidates=%zu vetoed_roots=%zu offered_s=%.3f offered_candidates=%zu peak_rss_mb=%.1f kept_bytes=%zu "
                "kept_bytes_per_node=%.2f\n",
                static_cast<long long>(tree.nodeCount()), scanSeconds, best, best / scanSeconds,
                static_cast<long long>(matches), report.found().size(), static_cast<long long>(report.uniqueBytes()),
                report.cleanupAnalysis().candidates.size(), report.cleanupVetoedRoots().size(), offeredBest,
                offered.cleanupAnalysis().candidates.size(), usage.ru_maxrss / 1024.0, keptBytes,
                static_cast<double>(keptBytes) / static_cast<double>(std::max<std::int64_t>(1, tree.nodeCount())));
    return 0;
}
