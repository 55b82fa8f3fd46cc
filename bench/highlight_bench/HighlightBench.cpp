// Scans PATH with the scan engine, then labels the finished tree with the
// highlight categories, and prints one line:
//   nodes=... scan_s=... highlight_s=... ratio=... matches=... found=...
//   unique_bytes=... candidates=... vetoed_roots=... offered_s=...
//   offered_candidates=... peak_rss_mb=... scan_peak_rss_mb=... kept_s=...
//   kept_bytes=... kept_bytes_per_node=... follow_ms=... follow_max_ms=...
//   followed=... highlight_cpu_s=...
// --repeat N runs the highlight pass N times and reports the fastest.
// highlight_cpu_s is the processor time the pass took on its thread (the
// least of the runs): the same work as highlight_s, told apart from a busy
// machine's waits.
// The pass the explorer runs also asks each candidate whether this person
// may remove it and whether it lies on the home folder's disk (offered_s,
// offered_candidates: PATH stands for the home folder).
// peak_rss_mb is the process's peak after the passes; scan_peak_rss_mb
// its peak as the scan ended, so that the passes' own part of it shows.
// kept_s is the pass the explorer runs after a scan: a kept report built
// over the map, asking of each candidate what offered_s does; beside
// offered_s it is what keeping the report up costs that pass.
// kept_bytes is what the explorer holds between passes to follow the map
// beside the report itself: the heap in use with a kept report alive, less
// the heap in use once only its report is left (after the figures above,
// so that peak_rss_mb is the passes' alone); kept_bytes_per_node is that
// over nodes.
// follow_ms is the median time a kept report takes to follow one change of
// the map as a live batch brings it, and follow_max_ms the longest, over
// five changes of make_dev_tree.py's tree made in the map alone (the disk
// is not touched): an old log made new (a match goes) and old again (it
// comes back), a package removed from a node_modules folder, a project's
// node_modules removed and a stale download removed. followed=N says how
// many of them were followed rather than passed over whole.

#include "rules/HighlightIndexer.h"
#include "rules/KeptHighlightReport.h"
#include "bench/support/BenchScan.h"
#include "explorer/StageReviewBuilders.h"
#include "scan/engine/ScanEngine.h"

#include <QCoreApplication>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// Bytes the C library has handed out and not been given back, in every
// arena and in mapped blocks.
std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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
    // The peak as the scan ends, before any pass: a peak_rss_mb above it is
    // what the passes added.
    struct rusage scanUsage {};
    ::getrusage(RUSAGE_SELF, &scanUsage);
    if (!summary) return 1;

    // The explorer runs the pass over its own copy of the tree.
    const ScanTree tree = summary->store->tree();
    const std::string rootPath = summary->store->rootPath();
    const HighlightRuleIndex& index = HighlightRule::loadIndex();

    double best = 0;
    double bestCpu = 0;
    HighlightReport report;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadCpuSeconds();
        report = HighlightIndexer::buildReport(tree, rootPath, index);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = threadCpuSeconds() - startCpu;
        best = run == 0 ? seconds : std::min(best, seconds);
        bestCpu = run == 0 ? cpu : std::min(bestCpu, cpu);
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
    const auto keptStart = std::chrono::steady_clock::now();
    std::optional<KeptHighlightReport> kept =
        KeptHighlightReport::build(shared, rootPath, {}, {}, StageReviewBuilders::offerCheck(rootPath));
    const double keptSeconds = bench::secondsSince(keptStart);
    if (!kept) return 1;
    const std::size_t withKept = heapInUse();
    const std::shared_ptr<const HighlightReport> keptReport = kept->report();
    kept.reset();
    const std::size_t keptBytes = withKept - std::min(withKept, heapInUse());

    // Changes as live batches bring them, each followed by a kept report.
    ScanStore& store = *summary->store;
    kept = KeptHighlightReport::build(store.sharedTree(), rootPath);
    if (!kept) return 1;
    const auto setAge = [&](const std::string& relative, std::uint32_t seconds) {
        return [&store, &rootPath, relative, seconds] {
            store.withTree([&](ScanTree& t) {
                if (const std::optional<NodeID> id = t.nodeID(relative, rootPath)) t.setDates(*id, seconds, seconds);
            });
        };
    };
    const auto remove = [&](const std::string& relative) {
        return [&store, &rootPath, relative] { (void)store.removeSubtreeAtPath(rootPath + "/" + relative); };
    };
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const std::function<void()> changes[] = {
        setAge("code/project003/logs/run0.log", now),
        setAge("code/project003/logs/run0.log", now - 90 * 86400),
        remove("code/project001/node_modules/pkg005"),
        remove("code/project002/node_modules"),
        remove("Downloads/file7.part"),
    };
    std::vector<double> followMs;
    int followed = 0;
    for (const auto& change : changes) {
        change();
        const auto start = std::chrono::steady_clock::now();
        const KeptHighlightReport::Followed result = kept->follow(store.sharedTree());
        followMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (result == KeptHighlightReport::Followed::passNeeded) {
            kept = KeptHighlightReport::build(store.sharedTree(), rootPath);
            if (!kept) return 1;
        } else {
            ++followed;
        }
    }
    std::sort(followMs.begin(), followMs.end());

    std::printf("nodes=%lld scan_s=%.3f highlight_s=%.3f ratio=%.3f matches=%lld found=%zu unique_bytes=%lld "
                "candidates=%zu vetoed_roots=%zu offered_s=%.3f offered_candidates=%zu peak_rss_mb=%.1f "
                "scan_peak_rss_mb=%.1f kept_s=%.3f kept_bytes=%zu kept_bytes_per_node=%.2f follow_ms=%.2f "
                "follow_max_ms=%.2f followed=%d highlight_cpu_s=%.3f\n",
                static_cast<long long>(tree.nodeCount()), scanSeconds, best, best / scanSeconds,
                static_cast<long long>(matches), report.found().size(), static_cast<long long>(report.uniqueBytes()),
                report.cleanupAnalysis().candidates.size(), report.cleanupVetoedRoots().size(), offeredBest,
                offered.cleanupAnalysis().candidates.size(), usage.ru_maxrss / 1024.0, scanUsage.ru_maxrss / 1024.0,
                keptSeconds, keptBytes,
                static_cast<double>(keptBytes) / static_cast<double>(std::max<std::int64_t>(1, tree.nodeCount())),
                followMs[followMs.size() / 2], followMs.back(), followed, bestCpu);
    return 0;
}
