// Scans PATH with the scan engine into a new store and prints one line:
//   nodes=... files=... folders=... bytes=... seconds=... peak_rss_mb=... workers=...
// Without --workers the engine follows its own worker rule for a folder;
// --workers N fixes the width (for comparing widths only). --this-computer
// scans the whole computer ("/" with its other local volumes) instead.

#include "bench/support/BenchScan.h"
#include "platform/System.h"
#include "scan/engine/ScanEngine.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace brackwyn;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    std::optional<int> workers;
    bool wholeComputer = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--this-computer") == 0) {
            wholeComputer = true;
            path = "/";
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: scan_bench PATH [--workers N] | --this-computer\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: scan_bench PATH [--workers N]\n");
        return 2;
    }

    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    engine.overrideWorkerCount(workers);
    const auto rule = wholeComputer ? ScanTargetType::wholeVolume : ScanTargetType::singleFolder;
    const int width = workers ? *workers : WorkerPolicy::workerCount(rule);

    const auto start = std::chrono::steady_clock::now();
    const std::optional<ScanSummary> summary =
        bench::runScan(engine, wholeComputer ? ScanTarget::thisMac() : ScanTarget::folder(path));
    const double seconds = bench::secondsSince(start);
    if (!summary) return 1;
    const std::int64_t nodes = summary->store->nodeCount();
    std::printf("nodes=%lld files=%lld folders=%lld bytes=%lld seconds=%.3f peak_rss_mb=%.1f workers=%d\n",
                static_cast<long long>(nodes), static_cast<long long>(summary->fileCount),
                static_cast<long long>(summary->directoryCount), static_cast<long long>(summary->totalBytes), seconds,
                bench::peakRssMb(), width);
    return 0;
}
