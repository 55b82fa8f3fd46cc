// Builds a tree of existing files in a temporary folder (default 100,000
// paths, 4 to 10 components deep, 1 % of them reached through a symbolic
// link), then runs the path-safety gate and realpath(3) over the same paths,
// three rounds each, interleaved, and prints the best round of each:
//   paths=... gate_ms=... realpath_ms=... ratio=... refused=...
// Usage: gate_bench [--paths N] [--dir FOLDER]   (FOLDER default /tmp)

#include "removal/PathSafetyValidator.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

constexpr int kFilesPerFolder = 100;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Folders 1 to 7 levels below the root (itself 2 deep below "/"), files in
// the deepest, every 100th path through a link to its branch.
std::vector<std::string> buildTree(const std::string& root, int pathCount)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(pathCount));
    const int branches = (pathCount + kFilesPerFolder - 1) / kFilesPerFolder;
    for (int b = 0; b < branches; ++b) {
        const std::string branch = "b" + std::to_string(b);
        std::string folder = root + "/" + branch;
        ::mkdir(folder.c_str(), 0755);
        const int depth = 1 + b % 7;
        for (int level = 1; level < depth; ++level) {
            folder += "/level" + std::to_string(level);
            ::mkdir(folder.c_str(), 0755);
        }
        const std::string link = root + "/link" + std::to_string(b);
        if (::symlink(branch.c_str(), link.c_str()) != 0) std::perror("symlink");
        for (int f = 0; f < kFilesPerFolder && static_cast<int>(paths.size()) < pathCount; ++f) {
            const std::string file = folder + "/file" + std::to_string(f) + ".dat";
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            if (paths.size() % 100 == 99) {
                paths.push_back(link + file.substr(root.size() + 1 + branch.size()));
            } else {
                paths.push_back(file);
            }
        }
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int pathCount = 100'000;
    std::string base = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paths") == 0 && i + 1 < argc) {
            pathCount = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(stderr, "usage: gate_bench [--paths N] [--dir FOLDER]\n");
            return 2;
        }
    }

    std::string templ = base + "/gate_bench.XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    char real[PATH_MAX];
    if (!::realpath(templ.c_str(), real)) return 1;
    const std::string root = real;
    const std::vector<std::string> paths = buildTree(root, pathCount);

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
