// Scans PATH with the scan engine (after one warm-up scan, so the file
// system's caches are warm), saves the finished tree as a tree file, reads
// it back with full validation and prints one line:
//   nodes=... scan_s=... save_s=... load_s=... file_mb=... load_per_scan=... save_per_scan=...
// The tree file goes to a fresh folder under $TMPDIR (or /tmp), removed at
// the end; --keep leaves it there.
//
// Targets on a tree of 1,000,000 files: load_s at most a fifth of scan_s and
// save_s at most a third of it.
//
// A tree for it: bench/scan_bench/make_tree.py /tmp/bkwn-bench-tree

#include "persistence/TreeFileReader.h"
#include "persistence/TreeFileWriter.h"
#include "bench/support/BenchScan.h"
#include "scan/engine/ScanEngine.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

using namespace brackwyn;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<ScanSummary> scan(const std::string& path)
{
    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    return bench::runScan(engine, ScanTarget::folder(path));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string path;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (argv[i][0] != '-' && path.empty()) path = argv[i];
        else {
            std::fprintf(stderr, "usage: tree_file_bench PATH [--keep]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: tree_file_bench PATH [--keep]\n");
        return 2;
    }

    if (!scan(path)) return 1;  // warms the caches

    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/tree-file-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    double scanSeconds = 0;
    double saveSeconds = 0;
    std::int64_t liveNodes = 0;
    std::int64_t rootTotal = 0;
    {
        auto start = std::chrono::steady_clock::now();
        const auto summary = scan(path);
        scanSeconds = secondsSince(start);
        if (!summary || !summary->store) {
            std::fprintf(stderr, "scan ended without a summary\n");
            return 1;
        }
        const ScanTree tree = summary->store->tree();
        liveNodes = tree.liveCount();
        rootTotal = tree.total(rootID);

        const TreeFileWriter writer;
        start = std::chrono::steady_clock::now();
        const auto saved = writer.write(tree, true, summary->store->rootPath(), folder, 1, QUuid::createUuid(),
                                        QUuid(), summary->eventID, static_cast<std::uint32_t>(scanSeconds * 1000),
                                        "bench", {});
        saveSeconds = secondsSince(start);
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().description().c_str());
            return 1;
        }
        // The scanned tree goes away before loading, as at a launch, where
        // the load starts without a tree in memory.
    }

    const std::string file = folder + "/" + TreeFileWriter::fileName;
    const auto start = std::chrono::steady_clock::now();
    const auto loaded = TreeFileReader().read(file);
    const double loadSeconds = secondsSince(start);
    if (!loaded) {
        std::fprintf(stderr, "load failed: %s\n", loaded.error().description().c_str());
        return 1;
    }
    if (loaded->tree.nodeCount() != liveNodes || loaded->tree.total(rootID) != rootTotal) {
        std::fprintf(stderr, "loaded tree differs from the scanned one\n");
        return 1;
    }

    struct stat st {};
    ::stat(file.c_str(), &st);
    std::printf("nodes=%lld scan_s=%.3f save_s=%.3f load_s=%.3f file_mb=%.1f load_per_scan=%.3f save_per_scan=%.3f\n",
                static_cast<long long>(loaded->tree.nodeCount()), scanSeconds, saveSeconds, loadSeconds,
                static_cast<double>(st.st_size) / 1e6, loadSeconds / scanSeconds, saveSeconds / scanSeconds);
    if (keep) {
        std::fprintf(stderr, "kept %s\n", file.c_str());
    } else {
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }
    return 0;
}
