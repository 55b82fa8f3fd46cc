// Builds a tree of existing files in a temporary folder (default 100,000
// paths, 4 to 10 components deep, 1 % of them reached through a symbolic
// link), then runs the path-safety gate and realpath(3) over the same paths,
// three rounds each, interleaved, and prints the best round of each:
//   paths=... gate_ms=... realpath_ms=... ratio=... refused=...
// Usage: gate_bench [--paths N] [--dir FOLDER]   (FOLDER default /tmp)

#include "removal/PathSafetyValidator.h"
#include "bench/support/PathTree.h"

#include <QCoreApplication>


#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace brackwyn;
using bench::millisecondsSince;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::expected<bench::PathTree, int> tree =
        bench::pathTreeFromArguments(argc, argv, "gate_bench", "paths");
    if (!tree) return tree.error();
    const std::string& root = tree->root;
    const std::vector<std::string>& paths = tree->paths;
    char real[PATH_MAX];

    // The running person's places, built before the clock starts.
    const PathSafetyValidator::Places& places = PathSafetyValidator::Places::running();
    std::size_t refused = 0;
    std::size_t resolvedBytes = 0;
    double bestGate = 1e300;
    double bestRealpath = 1e300;
    for (int round = 0; round < 4; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& path : paths) {
            if (::realpath(path.c_str(), real)) resolvedBytes += std::strlen(real);
        }
        const double realpathMs = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        std::size_t refusedNow = 0;
        for (const std::string& path : paths) {
            if (!PathSafetyValidator::validate(path, places)) ++refusedNow;
        }
        const double gateMs = millisecondsSince(start);
        if (round == 0) continue;  // the first round warms the caches
        refused = refusedNow;
        bestGate = std::min(bestGate, gateMs);
        bestRealpath = std::min(bestRealpath, realpathMs);
    }

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::printf("paths=%zu gate_ms=%.1f realpath_ms=%.1f ratio=%.2f refused=%zu\n", paths.size(), bestGate, bestRealpath,
                bestGate / bestRealpath, refused);
    return resolvedBytes == 0 ? 1 : 0;
}
