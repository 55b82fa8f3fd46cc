// Scans PATH with the scan engine into a new store and prints one line:
//   nodes=... files=... folders=... bytes=... seconds=... peak_rss_mb=... workers=...
// Without --workers the engine follows its own worker rule for a folder;
// --workers N fixes the width (for comparing widths only). --this-computer
// scans the whole computer ("/" with its other local volumes) instead.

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
    auto stream = engine.scan(wholeComputer ? ScanTarget::thisMac() : ScanTarget::folder(path));
    std::optional<ScanSummary> summary;
    while (auto event = stream->receive()) {
        if (auto* finished = event->get<ScanEvent::Finished>()) summary = finished->summary;
        if (auto* failed = event->get<ScanEvent::Failed>()) {
            std::fprintf(stderr, "scan failed: %s\n", failed->error.description.c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!summary) {
        std::fprintf(stderr, "scan ended without a summary\n");
        return 1;
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const std::int64_t nodes = summary->store->nodeCount();
    std::printf("nodes=%lld files=%lld folders=%lld bytes=%lld seconds=%.3f peak_rss_mb=%.1f workers=%d\n",
                static_cast<long long>(nodes), static_cast<long long>(summary->fileCount),
                static_cast<long long>(summary->directoryCount), static_cast<long long>(summary->totalBytes), seconds,
                usage.ru_maxrss / 1024.0, width);
    return 0;
}
