// Measures one tree with each of the allocated-size measurers and, in the
// same run, times the tools they are held against: du, and the minimal
// getdents64+statx walk (scan_walk, beside this program) on one thread and
// on the measurer's worker count. find's unique (device, inode) blocks give
// the byte total every measurer must reach.
//
// Usage: measure_bench PATH [--workers W] [--rounds N]
// The tree is warmed with one du before anything is timed. Prints one line of key=value pairs; with several rounds, each figure is
// the median of the rounds. The parallel measurer and the one-by-one bulk
// measurement take every second-level folder of PATH as a root.

#include "bench/support/ProcessFigures.h"
#include "platform/ChildOutput.h"
#include "services/AllocatedSizeCalculator.h"

#include <QCoreApplication>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<std::string> subfolders(const std::string& folder)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// A tool run to its end: its output and its wall time.
struct ToolRun {
    std::string output;
    double seconds = 0;
    bool ok = false;
};

ToolRun runTool(const std::vector<std::string>& argv)
{
    ToolRun run;
    platform::ChildOutput::Result result;
    run.seconds = secondsOf([&] { result = platform::ChildOutput::run(argv, std::chrono::minutes(30)); });
    run.ok = result.launched && result.exitStatus == 0;
    run.output = std::move(result.output);
    return run;
}

std::optional<std::string> programPath(const std::string& name)
{
    for (const std::string folder : {"/usr/bin", "/bin"}) {
        const std::string path = folder + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// A key's value in a key=value line.
double valueOf(const std::string& line, const std::string& key)
{
    const auto at = line.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size() + 1);
}

// The blocks of every distinct (device, inode) below the path, as
// `find PATH -xdev ! -type d -printf '%D %i %b\n' | sort -u` counts them,
// in bytes.
std::int64_t findBytes(const std::string& path)
{
    const auto find = programPath("find");
    if (!find) return -1;
    const ToolRun run = runTool({*find, path, "-xdev", "!", "-type", "d", "-printf", "%D %i %b\n"});
    if (!run.ok) return -1;
    std::unordered_set<std::string> seen;
    std::int64_t bytes = 0;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!seen.insert(line).second) continue;
        bytes += std::atoll(line.c_str() + line.rfind(' ') + 1) * 512;
    }
    return bytes;
}

std::string selfFolder()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string root;
    int workers = 4;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) workers = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else root = argv[i];
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: measure_bench PATH [--workers W] [--rounds N]\n");
        return 2;
    }
    std::vector<std::string> roots;
    for (const auto& top : subfolders(root)) {
        for (auto& second : subfolders(top)) roots.push_back(std::move(second));
    }
    const std::string scanWalk = selfFolder() + "/scan_walk";
    const auto du = programPath("du");
    const std::string loadBefore = [] {
        double load[3] = {0, 0, 0};
        return ::getloadavg(load, 3) == 3 ? std::to_string(load[0]) : std::string("?");
    }();

    // Warm runs: the tree's folders and inodes in the cache before timing.
    if (du) (void)runTool({*du, "-s", root});

    std::map<std::string, std::vector<double>> times;
    Measurement bulk, walk, parallel, sequential;
    bool parallelComplete = true;
    for (int round = 0; round < rounds; ++round) {
        times["bulk_s"].push_back(secondsOf([&] {
            const auto measured = AllocatedSizeCalculator::measureBulk(root);
            bulk = measured && *measured ? **measured : Measurement{-1, -1};
        }));
        times["walk_s"].push_back(secondsOf([&] {
            const auto measured = AllocatedSizeCalculator::measure(root);
            walk = measured ? *measured : Measurement{-1, -1};
        }));
        times["parallel_s"].push_back(secondsOf([&] {
            std::mutex mutex;
            parallel = {};
            auto measurer = ParallelBundleMeasurer::start(
                roots, workers,
                [&](std::size_t, std::optional<Measurement> measurement) {
                    std::lock_guard lock(mutex);
                    if (!measurement) parallelComplete = false;
                    else {
                        parallel.bytes += measurement->bytes;
                        parallel.files += measurement->files;
                    }
                },
                {});
            measurer->waitUntilFinished();
        }));
        times["seq_roots_s"].push_back(secondsOf([&] {
            sequential = {};
            for (const auto& one : roots) {
                const auto measured = AllocatedSizeCalculator::measureBulk(one);
                if (measured && *measured) {
                    sequential.bytes += (*measured)->bytes;
                    sequential.files += (*measured)->files;
                }
            }
        }));
        if (du) times["du_s"].push_back(runTool({*du, "-s", "-B1", root}).seconds);
        // The walk's own seconds, without starting the process.
        const ToolRun one = runTool({scanWalk, root, "--threads", "1"});
        times["scan_walk1_s"].push_back(one.ok ? valueOf(one.output, "seconds") : -1);
        const ToolRun many = runTool({scanWalk, root, "--threads", std::to_string(workers)});
        times["scan_walkW_s"].push_back(many.ok ? valueOf(many.output, "seconds") : -1);
    }
    const std::int64_t found = findBytes(root);

    std::map<std::string, double> m;
    for (const auto& [key, values] : times) m[key] = median(values);
    const auto ratio = [&](const char* a, const char* b) { return m[b] > 0 ? m[a] / m[b] : -1; };
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("bytes=%lld files=%lld walk_bytes=%lld walk_files=%lld parallel_bytes=%lld parallel_files=%lld "
                "parallel_complete=%d seq_roots_bytes=%lld find_bytes=%lld roots=%zu workers=%d rounds=%d "
                "bulk_s=%.3f walk_s=%.3f parallel_s=%.3f seq_roots_s=%.3f du_s=%.3f scan_walk1_s=%.3f "
                "scan_walkW_s=%.3f bulk_per_walk1=%.2f walk_per_walk1=%.2f parallel_per_walkW=%.2f bulk_per_du=%.2f "
                "peak_rss_mb=%.1f load_before=%s load_after=%.2f\n",
                static_cast<long long>(bulk.bytes), static_cast<long long>(bulk.files),
                static_cast<long long>(walk.bytes), static_cast<long long>(walk.files),
                static_cast<long long>(parallel.bytes), static_cast<long long>(parallel.files),
                parallelComplete ? 1 : 0, static_cast<long long>(sequential.bytes), static_cast<long long>(found),
                roots.size(), workers, rounds, m["bulk_s"], m["walk_s"], m["parallel_s"], m["seq_roots_s"], m["du_s"],
                m["scan_walk1_s"], m["scan_walkW_s"], ratio("bulk_s", "scan_walk1_s"),
                ratio("walk_s", "scan_walk1_s"), ratio("parallel_s", "scan_walkW_s"), ratio("bulk_s", "du_s"),
                bench::peakRssMb(), loadBefore.c_str(), load[0]);
    return 0;
}
