// What a map left open costs the processor while its folder hardly
// changes, as a person leaves the window open all day, and while a busy
// computer changes it elsewhere. The driver scans PATH (the
// 1,000,000-file tree of bench/scan_bench/make_tree.py; the busy case is
// meant for its --files 1920000 tree of two million items) through a scan
// session with live monitoring on and an explorer showing it, waits for
// the first highlights, filter and search index and SETTLE seconds more,
// then measures the process's CPU seconds (user and system, all threads)
// over SECONDS each:
//   quiet    no change, the map's root shown;
//   trickle  a child process rewrites one small file of the tree every
//            second, as a browser's profile, a log or a mail client does;
//   busy     the explorer shows SHOW (a folder of the tree), one small file
//            inside it is rewritten every second, and beside it a writer
//            changes BUSY_RATE folders a minute outside it as a build
//            does: an object file written in pieces under a temporary
//            name and renamed, the one it made there before removed, and
//            every tenth time a scratch folder made with two files and the
//            previous one removed.
// Then the map is given 30 s to follow, files made in SHOW and outside it
// are timed until they show, and the map is compared with a fresh scan.
// One line:
//   files=... nodes=... seconds=... quiet_cpu_s=... trickle_cpu_s=...
//   rewrites=... reports=... followed=... busy_cpu_s=... busy_folders=...
//   busy_followed=... shown_s=... elsewhere_s=... matches_scan=...
//   rss_mb=... main_max_ms=...
//
// quiet_cpu_s   CPU seconds of the minute without changes
// trickle_cpu_s CPU seconds of the minute of one rewrite a second
// reports       how many highlight reports the quiet and trickle minutes
//               installed
// followed      1 when, within 30 s of the last rewrite, no highlight pass
//               was left running and the filter's results (with --search)
//               were those of the map's last version
// busy_cpu_s    CPU seconds of the busy minute; busy_folders how many
//               folders the writer changed in it, busy_followed as followed
// shown_s       seconds from a new file in SHOW to the explorer's folder
//               holding it (on screen), the longest of five made at random
//               moments
// elsewhere_s   seconds from a new file outside SHOW to the session's
//               figures counting it (the sidebar's), the longest of five
// matches_scan  1 when the map then says what a fresh scan says (every
//               item, its type, each file's bytes and date, the totals)
// main_max_ms   the longest single event the main thread handled while
//               the minutes ran
//
// Usage: live_cost_bench [PATH] [--seconds N] [--settle S] [--search TEXT]
//                        [--seed N] [--show FOLDER] [--busy-rate N]
//                        [--no-busy] [--window]
// --search keeps a search filter on over the map, so that its results are
// kept up to date too. --show names the busy case's folder relative to
// PATH (default top00/mid00). --window shows the main window (1366 x 768,
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise), so
// that what it draws is counted too. The rewritten files get new sizes of
// 100 to 3000 bytes; the tree is left changed, not removed. compare.sh
// beside this file runs two builds turn about on a tree it makes and
// removes. Where each thread's time went is written to stderr.

#include "bench/support/GatedChild.h"
#include "bench/support/LiveMap.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/SameAsScan.h"
#include "collector/CollectorViewModel.h"
#include "ui/window/MainExplorerView.h"

#include <QApplication>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
    std::string show = "top00/mid00";
    int busyRate = 100;
    bool busy = true;
    bool window = false;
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
        if (a == "--no-busy" || a == "--window") {
            (a == "--window" ? o.window : o.busy) = a == "--window";
            continue;
        }
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (!v || (a != "--seconds" && a != "--settle" && a != "--search" && a != "--seed" && a != "--show" &&
                   a != "--busy-rate")) {
            std::fprintf(stderr, "usage: live_cost_bench [PATH] [--seconds N] [--settle S] [--search TEXT] [--seed N] "
                                 "[--show FOLDER] [--busy-rate N] [--no-busy] [--window]\n");
            return std::nullopt;
        }
        if (a == "--seconds") o.seconds = std::max(1, std::atoi(v));
        if (a == "--settle") o.settleSeconds = std::max(0, std::atoi(v));
        if (a == "--search") o.search = v;
        if (a == "--seed") o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        if (a == "--show") o.show = v;
        if (a == "--busy-rate") o.busyRate = std::max(1, std::atoi(v));
    }
    return o;
}

// Every regular file below `folder` into `files`, and every folder that
// holds files but no folder into `leaves`.
void listTree(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>* leaves = nullptr)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    bool hasFolder = false;
    bool hasFile = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR) {
            hasFolder = true;
            listTree(folder + "/" + name, files, leaves);
        } else if (e->d_type == DT_REG) {
            hasFile = true;
            files.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
    if (leaves && hasFile && !hasFolder) leaves->push_back(folder);
}

bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Rewrites one of `files` with a new size of 100 to 3000 bytes.
bool rewrite(const std::string& file, std::mt19937& rng)
{
    static const std::string text(3000, 'r');
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    (void)!::write(fd, text.data(), 100 + rng() % 2901);
    ::close(fd);
    return true;
}

// The trickle worker's part: rewrites one of `files` a second for
// `seconds`, and answers how many it rewrote.
long trickle(const std::vector<std::string>& files, int seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto start = Clock::now();
    long rewrites = 0;
    for (int s = 0; s < seconds; ++s) {
        if (rewrite(files[rng() % files.size()], rng)) ++rewrites;
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
    }
    return rewrites;
}

// What a build does to one folder: an object file written in pieces under
// a temporary name, renamed, and the one made there before removed.
class Builder {
public:
    explicit Builder(unsigned seed) : rng_(seed) {}

    void change(const std::string& folder, long n)
    {
        static const std::string piece(4096, 'o');
        const std::string temporary = folder + "/.obj-" + std::to_string(n) + ".tmp";
        const std::string object = folder + "/obj-" + std::to_string(n) + ".o";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const int pieces = 1 + static_cast<int>(rng_() % 16);
            for (int i = 0; i < pieces; ++i) (void)!::write(fd, piece.data(), piece.size());
            ::close(fd);
            (void)::rename(temporary.c_str(), object.c_str());
        }
        std::string& before = made_[folder];
        if (!before.empty()) (void)::unlink(before.c_str());
        before = object;
        if (n % 10 != 0) return;
        // A scratch folder with two files; the last one goes.
        const std::string scratch = folder + "/scratch-" + std::to_string(n);
        if (::mkdir(scratch.c_str(), 0755) == 0)
            for (const char* name : {"/a.d", "/b.d"}) {
                const int file = ::open((scratch + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (file >= 0) {
                    (void)!::write(file, piece.data(), 200);
                    ::close(file);
                }
            }
        if (!scratch_.empty()) {
            for (const char* name : {"/a.d", "/b.d"}) (void)::unlink((scratch_ + name).c_str());
            (void)::rmdir(scratch_.c_str());
        }
        scratch_ = scratch;
    }

private:
    std::mt19937 rng_;
    std::map<std::string, std::string> made_;
    std::string scratch_;
};

// The busy worker's part: for `seconds`, one of `inside` rewritten a
// second and one of `outside` changed `rate` times a minute; answers how
// many folders it changed outside.
long busy(const std::vector<std::string>& inside, const std::vector<std::string>& outside, int seconds, int rate,
          unsigned seed)
{
    std::mt19937 rng(seed);
    Builder builder(seed + 1);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60.0 / rate));
    auto nextRewrite = start;
    auto nextChange = start;
    long changed = 0;
    while (true) {
        const auto now = Clock::now();
        if (now >= end) break;
        if (now >= nextRewrite) {
            rewrite(inside[rng() % inside.size()], rng);
            nextRewrite += std::chrono::seconds(1);
        }
        if (now >= nextChange) {
            builder.change(outside[rng() % outside.size()], changed++);
            nextChange += every;
        }
        std::this_thread::sleep_until(std::min({nextRewrite, nextChange, end}));
    }
    return changed;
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

// The process's CPU seconds over `seconds` of the event loop, with where
// they went on stderr.
double measure(const char* phase, int seconds)
{
    std::fprintf(stderr, "%s: from %.3f\n", phase, monotonicSeconds());
    const auto ticks = threadTimes();
    const double at = bench::cpuSeconds();
    bench::runFor(std::chrono::seconds(seconds));
    const double used = bench::cpuSeconds() - at;
    std::fprintf(stderr, "%s: %.2f CPU s, ended at %.3f\n", phase, used, monotonicSeconds());
    printThreadTimes(phase, ticks);
    return used;
}

// Seconds until `done` holds after `change` ran, looking every 10 ms; -1
// after `limit`.
// How many files the latency probes make in and beside the shown folder.
constexpr int probesPerPlace = 5;

double secondsUntil(const std::function<void()>& change, const std::function<bool()>& done,
                    std::chrono::seconds limit)
{
    const auto start = Clock::now();
    change();
    while (!done()) {
        if (Clock::now() - start > limit) return -1;
        bench::runFor(std::chrono::milliseconds(10));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A folder below `root` that neither holds `shown` nor lies in it: the
// first met going down the folders that hold it.
std::optional<std::string> folderBeside(const std::string& root, const std::string& shown)
{
    std::string at = root;
    while (at != shown) {
        std::optional<std::string> down;
        for (const auto& entry : std::filesystem::directory_iterator(at)) {
            if (!entry.is_directory() || entry.is_symlink()) continue;
            const std::string path = entry.path().string();
            if (!isAtOrBelow(shown, path)) return path;
            down = path;
        }
        if (!down) return std::nullopt;
        at = *down;
    }
    return std::nullopt;
}

void writeFile(const std::string& path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text(bytes, 'p');
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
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
    const std::string shown = root + "/" + options->show;
    if (options->busy && !std::filesystem::is_directory(shown)) {
        std::fprintf(stderr, "%s: no such folder for the busy case (--show, or --no-busy)\n", shown.c_str());
        return 1;
    }

    // The children list the tree at once (before the driver starts any
    // thread) and work once started.
    std::vector<std::string> treeFiles;
    bench::GatedChild trickler;
    const bool forked = trickler.fork(
        [&] {
            listTree(root, treeFiles);
            return !treeFiles.empty();
        },
        [&] { return trickle(treeFiles, options->seconds, options->seed); });
    if (!forked) return 1;
    std::vector<std::string> inside, outside;
    bench::GatedChild busyWriter;
    if (options->busy &&
        !busyWriter.fork(
            [&] {
                std::vector<std::string> files, leaves;
                listTree(root, files, &leaves);
                for (std::string& file : files)
                    if (isAtOrBelow(file, shown)) inside.push_back(std::move(file));
                for (std::string& leaf : leaves)
                    if (!isAtOrBelow(leaf, shown)) outside.push_back(std::move(leaf));
                return !inside.empty() && !outside.empty();
            },
            [&] { return busy(inside, outside, options->seconds, options->busyRate, options->seed + 7); })) {
        trickler.stop();
        return 1;
    }

    // Drawn (with --window) on the offscreen platform unless told otherwise.
    if (!::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::TimedEvents<QApplication> app(argc, argv);
    bench::LiveMap live("live_cost_bench", root);
    ExplorerViewModel& model = *live.model;
    std::unique_ptr<CollectorViewModel> collector;
    std::unique_ptr<MainExplorerView> window;
    if (options->window) {
        collector = std::make_unique<CollectorViewModel>();
        window = std::make_unique<MainExplorerView>(model, *collector, nullptr);
        window->resize(1366, 768);
        window->show();
    }
    const auto stopChildren = [&] {
        trickler.stop();
        busyWriter.stop();
    };
    if (!live.scanUntilLive(std::chrono::seconds(900))) {
        std::fprintf(stderr, "the map never became live\n");
        stopChildren();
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
        stopChildren();
        return 1;
    }
    bench::runFor(std::chrono::seconds(options->settleSeconds));
    const std::int64_t nodes = live.store()->inspectTree([](const ScanTree& t) { return t.liveCount(); });
    const std::int64_t files = live.store()->rootFileCount();

    app.longestMs = 0;
    app.measuring = true;
    const std::uint64_t revisionBefore = model.highlightReportRevision();
    const double quiet = measure("quiet", options->seconds);
    trickler.start();
    const double trickled = measure("trickle", options->seconds);
    app.measuring = false;
    const std::uint64_t reports = model.highlightReportRevision() - revisionBefore;
    const long rewrites = trickler.finish();
    // The last rewrite reaches the map within the live monitor's latency,
    // and what derives from it within 30 s of that.
    const bool followed = bench::runUntil(upToDate, std::chrono::seconds(30));

    std::string busyFigures;
    if (options->busy) {
        model.navigate(shown);
        const bool opened = bench::runUntil(
            [&] { return model.currentPath() == shown && model.loadState() == FolderLoadState::ready; },
            std::chrono::seconds(60));
        bench::runFor(std::chrono::seconds(std::min(options->settleSeconds, 10)));
        app.measuring = true;
        busyWriter.start();
        const double busyCpu = measure("busy", options->seconds);
        app.measuring = false;
        const long folders = busyWriter.finish();
        const bool busyFollowed = bench::runUntil(upToDate, std::chrono::seconds(30));

        // Files made in the shown folder, each timed until the folder on
        // screen holds it; files made beside it, until the session's figures
        // count them. Each is made a while after the one before, so that
        // they land anywhere between two batches; the longest counts.
        std::mt19937 rng(options->seed + 11);
        const auto pauseAWhile = [&] { bench::runFor(std::chrono::milliseconds(rng() % 2500)); };
        const auto shows = [&](const std::string& name) {
            const DiskNode::Children* children = model.diskRoot().children();
            if (!children) return false;
            for (const DiskNode& child : *children)
                if (child.name() == name) return true;
            return false;
        };
        const auto counted = [&] { return live.session->summary() ? live.session->summary()->fileCount : 0; };
        const std::optional<std::string> beside = folderBeside(root, shown);
        std::vector<std::string> probes;
        double shownSeconds = 0;
        double elsewhereSeconds = beside ? 0 : -1;
        for (int probe = 0; probe < probesPerPlace; ++probe) {
            const std::string name = "live-cost-probe-" + std::to_string(probe) + ".bin";
            pauseAWhile();
            probes.push_back(shown + "/" + name);
            const double near = secondsUntil([&] { writeFile(probes.back(), 1 << 20); }, [&] { return shows(name); },
                                             std::chrono::seconds(60));
            shownSeconds = near < 0 || shownSeconds < 0 ? -1 : std::max(shownSeconds, near);
            if (!beside) continue;
            pauseAWhile();
            probes.push_back(*beside + "/" + name);
            const std::int64_t before = counted();
            const double far = secondsUntil([&] { writeFile(probes.back(), 4096); },
                                            [&] { return counted() == before + 1; }, std::chrono::seconds(60));
            elsewhereSeconds = far < 0 || elsewhereSeconds < 0 ? -1 : std::max(elsewhereSeconds, far);
        }
        // The probes go again, and the map follows.
        const std::int64_t withProbes = counted();
        for (const std::string& probe : probes) ::unlink(probe.c_str());
        bench::runUntil([&] { return counted() == withProbes - static_cast<std::int64_t>(probes.size()); },
                        std::chrono::seconds(30));
        bench::runUntil(upToDate, std::chrono::seconds(30));
        const bool matches = bench::sameAsFreshScan(*live.store());
        char text[320];
        std::snprintf(text, sizeof text,
                      " busy_cpu_s=%.2f busy_folders=%ld busy_followed=%d shown_s=%.2f elsewhere_s=%.2f "
                      "matches_scan=%d",
                      busyCpu, folders, busyFollowed && opened ? 1 : 0, shownSeconds, elsewhereSeconds,
                      matches ? 1 : 0);
        busyFigures = text;
    }
    std::printf("files=%lld nodes=%lld seconds=%d quiet_cpu_s=%.2f trickle_cpu_s=%.2f rewrites=%ld reports=%llu "
                "followed=%d%s rss_mb=%.0f main_max_ms=%.1f window=%d\n",
                static_cast<long long>(files), static_cast<long long>(nodes), options->seconds, quiet, trickled,
                rewrites, static_cast<unsigned long long>(reports), followed ? 1 : 0, busyFigures.c_str(),
                bench::residentMb(), app.longestMs, options->window ? 1 : 0);
    window.reset();
    return 0;
}
