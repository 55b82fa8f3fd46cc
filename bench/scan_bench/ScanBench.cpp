// Scans PATH with the scan engine into a new store and prints one line:
//   nodes=... files=... folders=... bytes=... seconds=... cpu_seconds=... peak_rss_mb=... workers=...
// (seconds and cpu_seconds: the wall and the CPU time of the scan alone)
// Without --workers the engine follows its own worker rule for a folder;
// --workers N fixes the width (for comparing widths only). --this-computer
// scans the whole computer ("/" with its other local volumes) instead.
//
// --idle waits half a second after the scan and adds idle_rss_mb, the
// resident memory once the workers are parked and have given back what they
// freed, with the map still held (as the application holds it), map_mb,
// what the map's own columns take, and start_rss_mb, the resident memory
// before the scan: idle - map - start is what the parked threads and the
// allocator keep after a scan.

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
#include <thread>

using namespace brackwyn;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    std::optional<int> workers;
    bool wholeComputer = false;
    bool measureIdle = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--idle") == 0) {
            measureIdle = true;
        } else if (std::strcmp(argv[i], "--this-computer") == 0) {
            wholeComputer = true;
            path = "/";
        } else if (argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: scan_bench PATH [--workers N] [--idle] | --this-computer\n");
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

    const double startRss = bench::residentMb();
    const double startCpu = bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::optional<ScanSummary> summary =
        bench::runScan(engine, wholeComputer ? ScanTarget::thisMac() : ScanTarget::folder(path));
    const double seconds = bench::secondsSince(start);
    const double cpu = bench::cpuSeconds() - startCpu;
    if (!summary) return 1;
    const std::int64_t nodes = summary->store->nodeCount();
    const double peak = bench::peakRssMb();
    std::printf("nodes=%lld files=%lld folders=%lld bytes=%lld seconds=%.3f cpu_seconds=%.3f peak_rss_mb=%.1f workers=%d",
                static_cast<long long>(nodes), static_cast<long long>(summary->fileCount),
                static_cast<long long>(summary->directoryCount), static_cast<long long>(summary->totalBytes), seconds,
                cpu, peak, width);
    if (measureIdle) {
        // The pool gives memory back a moment after its last worker parks.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double map = static_cast<double>(summary->store->inspectTree([](const ScanTree& t) {
            return t.allocatedBytes();
        })) / (1024.0 * 1024.0);
        std::printf(" idle_rss_mb=%.1f map_mb=%.1f start_rss_mb=%.1f", bench::residentMb(), map, startRss);
    }
    std::printf("\n");
    return 0;
}
