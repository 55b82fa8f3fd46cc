// What a map left open costs the processor while its folder hardly
// changes, as a person leaves the window open all day. The driver scans
// PATH (the 1,000,000-file tree of bench/scan_bench/make_tree.py) through a
// scan session with live monitoring on and an explorer showing it, waits
// for the first highlights, filter and search index and SETTLE seconds
// more, then measures the process's CPU seconds (user and system, all
// threads) over SECONDS with no change, and over SECONDS in which a child
// process rewrites one small file of the tree every second, as a browser's
// profile, a log or a mail client does. One line:
//   files=... nodes=... seconds=... quiet_cpu_s=... trickle_cpu_s=...
//   rewrites=... reports=... followed=... rss_mb=... main_max_ms=...
//
// quiet_cpu_s   CPU seconds of the minute without changes
// trickle_cpu_s CPU seconds of the minute of one rewrite a second
// reports       how many highlight reports the two minutes installed
// followed      1 when, within 30 s of the last rewrite, no highlight pass
//               was left running and the filter's results (with --search)
//               were those of the map's last version
// main_max_ms   the longest single event the main thread handled while
//               the two minutes ran
//
// Usage: live_cost_bench [PATH] [--seconds N] [--settle S] [--search TEXT]
//                        [--seed N]
// --search keeps a search filter on over the map, so that its results are
// kept up to date too. The rewritten files get new sizes of 100 to 3000
// bytes; the tree is not removed. compare.sh beside this file runs two
// builds turn about on a tree it makes and removes. Where each thread's
// time went is written to stderr.

#include "bench/support/GatedChild.h"
#include "bench/support/LiveMap.h"
#include "bench/support/ProcessFigures.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string path = "/tmp/bkwn-bench-tree";
    int seconds = 60;
    int settleSeconds = 20;
    std::string search;
    unsigned seed = 1;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!a.starts_with("--")) {
            o.path = a;
            continue;
        }
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (!v || (a != "--seconds" && a != "--settle" && a != "--search" && a != "--seed")) {
            std::fprintf(stderr,
                         "usage: live_cost_bench [PATH] [--seconds N] [--settle S] [--search TEXT] [--seed N]\n");
            return std::nullopt;
        }
        if (a == "--seconds") o.seconds = std::max(1, std::atoi(v));
        if (a == "--settle") o.settleSeconds = std::max(0, std::atoi(v));
        if (a == "--search") o.search = v;
        if (a == "--seed") o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    }
    return o;
}

void listFiles(const std::string& folder, std::vector<std::string>& out)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR) listFiles(folder + "/" + name, out);
        else if (e->d_type == DT_REG) out.push_back(folder + "/" + name);
    }
    ::closedir(dir);
}

// The worker's part: rewrites one of `files` a second for `seconds`, and
// answers how many it rewrote.
long trickle(const std::vector<std::string>& files, int seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    const std::string text(3000, 'r');
    const auto start = Clock::now();
    long rewrites = 0;
    for (int s = 0; s < seconds; ++s) {
        const std::string& file = files[rng() % files.size()];
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), 100 + rng() % 2901);
            ::close(fd);
            ++rewrites;
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
    }
    return rewrites;
}

// The monotonic clock's reading, as a profiler that records with
// CLOCK_MONOTONIC stamps its samples: the phases can be cut out of a
// profile of the whole run.
double monotonicSeconds()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Each thread's name and CPU time so far (nanoseconds, from the
// scheduler's own count in /proc/self/task): where a phase's time went,
// for stderr.
std::map<std::string, double> threadTimes()
{
    std::map<std::string, double> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = "/proc/self/task/" + std::string(e->d_name);
        char name[64] = {};
        if (std::FILE* f = std::fopen((task + "/comm").c_str(), "r")) {
            if (!std::fgets(name, sizeof name, f)) name[0] = 0;
            std::fclose(f);
        }
        name[std::strcspn(name, "\n")] = 0;
        double ns = 0;
        if (std::FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%lf", &ns) != 1) ns = 0;
            std::fclose(f);
        }
        out[std::string(name) + "/" + e->d_name] = ns;
    }
    ::closedir(dir);
    return out;
}

void printThreadTimes(const char* phase, const std::map<std::string, double>& before)
{
    for (const auto& [name, ns] : threadTimes()) {
        const auto it = before.find(name);
        const double used = (ns - (it == before.end() ? 0 : it->second)) / 1e9;
        if (used >= 0.0005) std::fprintf(stderr, "  %s %s: %.3f s\n", phase, name.c_str(), used);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options) return 2;
    std::error_code error;
    const std::string root = std::filesystem::canonical(options->path, error).string();
    if (error || !std::filesystem::is_directory(root)) {
        std::fprintf(stderr, "%s: no such folder (make it with bench/scan_bench/make_tree.py)\n",
                     options->path.c_str());
        return 1;
    }

    // The child lists the tree at once and rewrites its files once started.
    std::vector<std::string> treeFiles;
    bench::GatedChild child;
    const bool forked = child.fork(
        [&] {
            listFiles(root, treeFiles);
            return !treeFiles.empty();
        },
        [&] { return trickle(treeFiles, options->seconds, options->seed); });
    if (!forked) return 1;

    bench::TimedApplication app(argc, argv);
    bench::LiveMap live("live_cost_bench", root);
    ExplorerViewModel& model = *live.model;
    if (!live.scanUntilLive(std::chrono::seconds(900))) {
        std::fprintf(stderr, "the map never became live\n");
        child.stop();
        return 1;
    }
    if (!options->search.empty()) model.setSearchQuery(options->search);
    // Everything that derives from the map was built once and put to rest.
    const auto upToDate = [&] {
        const std::shared_ptr<ScanStore> store = live.store();
        const auto& filter = model.filterResult();
        return store && model.highlightReportRevision() > 0 && !model.isComputingHighlights() &&
               (options->search.empty() ||
                (filter && filter->key.storeVersion == store->version() && !model.isFiltering()));
    };
    if (!bench::runUntil(upToDate, std::chrono::seconds(600))) {
        std::fprintf(stderr, "the highlights never came\n");
        child.stop();
        return 1;
    }
    bench::runFor(std::chrono::seconds(options->settleSeconds));
    const std::int64_t nodes = live.store()->inspectTree([](const ScanTree& t) { return t.liveCount(); });
    const std::int64_t files = live.store()->rootFileCount();

    app.longestMs = 0;
    app.measuring = true;
    const std::uint64_t revisionBefore = model.highlightReportRevision();
    std::fprintf(stderr, "quiet: from %.3f\n", monotonicSeconds());
    auto ticks = threadTimes();
    double at = bench::cpuSeconds();
    bench::runFor(std::chrono::seconds(options->seconds));
    const double quiet = bench::cpuSeconds() - at;
    std::fprintf(stderr, "quiet: %.2f CPU s, ended at %.3f\n", quiet, monotonicSeconds());
    printThreadTimes("quiet", ticks);

    child.start();
    ticks = threadTimes();
    at = bench::cpuSeconds();
    bench::runFor(std::chrono::seconds(options->seconds));
    const double trickled = bench::cpuSeconds() - at;
    app.measuring = false;
    const std::uint64_t reports = model.highlightReportRevision() - revisionBefore;
    std::fprintf(stderr, "trickle: %.2f CPU s, ended at %.3f\n", trickled, monotonicSeconds());
    printThreadTimes("trickle", ticks);
    const long rewrites = child.finish();

    // The last rewrite reaches the map within the live monitor's latency,
    // and what derives from it within 30 s of that.
    const bool followed = bench::runUntil(upToDate, std::chrono::seconds(30));
    std::printf("files=%lld nodes=%lld seconds=%d quiet_cpu_s=%.2f trickle_cpu_s=%.2f rewrites=%ld reports=%llu "
                "followed=%d rss_mb=%.0f main_max_ms=%.1f\n",
                static_cast<long long>(files), static_cast<long long>(nodes), options->seconds, quiet, trickled,
                rewrites, static_cast<unsigned long long>(reports), followed ? 1 : 0, bench::residentMb(), app.longestMs);
    return 0;
}
