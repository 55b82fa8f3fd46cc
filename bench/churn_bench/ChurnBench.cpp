// A map kept live for minutes while another process changes its folder, as
// a person leaves the window open on a busy folder. The driver builds a tree
// (FILES files in folders of about 100, 30 folders under each of the top
// ones), scans it through a scan session with live monitoring on and an
// explorer as the window drives it, then a child process changes the tree
// RATE times a second for MINUTES minutes, from SEED: files created,
// removed, replaced by a rename, grown in place, turned into folders and
// back; whole folders renamed and moved between parents. Resident memory is
// read every minute. After the churn the map is given SETTLE seconds to
// catch up and is compared with a fresh scan of the same folder. One line:
//   minutes=... rate=... seed=... files=... folders=... ops=... rss_mb=m0,m1,...
//   growth_mb_per_min=... settled_rss_mb=... nodes=... live=... tombstones=...
//   node_drops=... matches_scan=... main_max_ms=...
//
// rss_mb            resident memory at the start of the churn and after each
//                   minute of it
// growth_mb_per_min the least-squares slope of rss_mb from the first minute on
// nodes, live, tombstones  the map's node count, its live nodes and its
//                   removed ones, after the settle time
// node_drops        how many minutes ended with fewer nodes than the minute
//                   before (the removed nodes were let go)
// matches_scan      1 when the map's total bytes and file count equal those
//                   of a fresh scan after the settle time
// main_max_ms       the longest single event the main thread handled while
//                   the churn ran
//
// open_rss_mb and open_trimmed_mb are what the process holds once the map is
// open (--open-wait seconds after it went live, default 10) and right after
// the C library returned its free memory (malloc_trim); open_ratio is the
// first to the second. settled_trimmed_mb and settled_ratio say the same
// after the settle time.
//
// --this-computer opens the tree as This Computer's map instead, restored
// from a save into a temporary data folder, saved as the session saves it;
// --clock F runs the session's clock F times faster (a minute of churn is F
// minutes to its timers). saves=N counts the whole writes of the map during
// the churn, clock_minutes the churn's length on the session's clock.
//
// churned_rss_mb, churned_trimmed_mb and churned_ratio say the same right
// as the churn ends. --trickle makes every change one small file written
// anew (a log, a browser's profile) instead of the mix above.
//
// --overflow loses the kernel's queue of change notifications after the
// settle time: the monitor's queue is held while more files are made than
// the kernel keeps notifications for, then some files grow in place, a new
// folder is made and files are removed; overflow_catch_up_s is how long the
// catch-up took from the loss to the map updated (overflow_caught_up=1 when
// it caught up), overflow_rescans the automatic rescans started after the
// loss, and matches_scan is read after them.
//
// --file-bytes N makes the tree's files smaller than N bytes (default 16384):
// a large tree made in less time, where its bytes do not matter.
//
// Usage: churn_bench [--minutes N] [--rate N] [--seed N] [--files N]
//                    [--file-bytes N] [--settle S] [--open-wait S] [--this-computer] [--clock F]
//                    [--overflow] [--trickle] [--dir FOLDER]
// The tree is made in a new folder under FOLDER (default /tmp) and removed
// at the end.

#include "bench/support/BenchScan.h"
#include "bench/support/GatedChild.h"
#include "bench/support/NoVolumes.h"
#include "bench/support/ScaledClock.h"
#include "bench/support/TemporaryDataFolder.h"
#include "bench/support/TimedApplication.h"
#include "explorer/ExplorerViewModel.h"
#include "platform/MemoryPressure.h"
#include "platform/System.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace brackwyn;
using Clock = std::chrono::steady_clock;

namespace {

using bench::NoActivity;
using bench::TimedApplication;

struct Options {
    int minutes = 5;
    int rate = 350;
    unsigned seed = 1;
    int files = 60'000;
    int fileBytes = 16384;
    int settleSeconds = 30;
    int openWait = 10;
    bool thisComputer = false;
    double clock = 1;
    bool overflow = false;
    bool trickle = false;
    std::string base = "/tmp";
};

void writeFile(const std::string& path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const std::string block(65536, 'c');
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
        left -= n;
    }
    ::close(fd);
}

// root/tN/sM/fK: 100 files a folder, 30 folders under each top folder.
int makeTree(const std::string& root, int files, int fileBytes, std::mt19937& rng)
{
    int folders = 0;
    const int perFolder = 100, perTop = 30;
    const int leaves = std::max(1, files / perFolder);
    for (int leaf = 0; leaf < leaves; ++leaf) {
        const std::string top = root + "/t" + std::to_string(leaf / perTop);
        if (leaf % perTop == 0) {
            ::mkdir(top.c_str(), 0755);
            ++folders;
        }
        const std::string folder = top + "/s" + std::to_string(leaf % perTop);
        ::mkdir(folder.c_str(), 0755);
        ++folders;
        for (int k = 0; k < perFolder; ++k) writeFile(folder + "/f" + std::to_string(k), rng() % fileBytes);
    }
    return folders;
}

// --- the churner (the child process) ---------------------------------------------

struct Entries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

Entries list(const std::string& folder)
{
    Entries out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR) out.folders.push_back(name);
        else if (e->d_type == DT_REG) out.files.push_back(name);
    }
    ::closedir(dir);
    std::sort(out.files.begin(), out.files.end());
    std::sort(out.folders.begin(), out.folders.end());
    return out;
}

class Churner {
public:
    Churner(std::string root, unsigned seed, bool trickle = false)
        : root_(std::move(root)), rng_(seed), trickle_(trickle)
    {
    }

    // A folder at depth 1 (a top folder) or 2, or nothing.
    std::optional<std::string> folderAt(int depth)
    {
        std::string at = root_;
        for (int d = 0; d < depth; ++d) {
            const Entries e = list(at);
            if (e.folders.empty()) return std::nullopt;
            at += "/" + e.folders[rng_() % e.folders.size()];
        }
        return at;
    }

    // Any folder with files below the top ones, reached at random.
    std::optional<std::string> leafFolder()
    {
        auto at = folderAt(2);
        if (!at) return std::nullopt;
        // Now and then one level deeper, where files became folders.
        const Entries e = list(*at);
        if (!e.folders.empty() && rng_() % 4 == 0) return *at + "/" + e.folders[rng_() % e.folders.size()];
        return at;
    }

    std::optional<std::string> someFile(std::string* folderOut = nullptr)
    {
        const auto folder = leafFolder();
        if (!folder) return std::nullopt;
        const Entries e = list(*folder);
        if (e.files.empty()) return std::nullopt;
        if (folderOut) *folderOut = *folder;
        return *folder + "/" + e.files[rng_() % e.files.size()];
    }

    std::string freshName(const char* prefix) { return std::string(prefix) + std::to_string(++counter_); }

    void step()
    {
        if (trickle_) {  // one small file written anew, as a log or a profile is
            if (const auto file = someFile()) writeFile(*file, 1024 + rng_() % 7168);
            return;
        }
        const unsigned pick = rng_() % 100;
        // The weights keep the number of files about even: files turned
        // into folders add two each, folders turned back remove two.
        if (pick < 18) {  // a new file
            if (const auto folder = leafFolder()) writeFile(*folder + "/" + freshName("n"), rng_() % 16384);
        } else if (pick < 38) {  // a file removed
            if (const auto file = someFile()) ::unlink(file->c_str());
        } else if (pick < 50) {  // a file replaced by a rename
            std::string folder;
            if (const auto file = someFile(&folder)) {
                const std::string tmp = folder + "/" + freshName(".tmp");
                writeFile(tmp, rng_() % 16384);
                ::rename(tmp.c_str(), file->c_str());
            }
        } else if (pick < 70) {  // a file grown in place
            if (const auto file = someFile()) {
                const int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd >= 0) {
                    const std::string more(4096 + rng_() % 12288, 'g');
                    (void)!::write(fd, more.data(), more.size());
                    ::close(fd);
                }
            }
        } else if (pick < 74) {  // a file turned into a folder
            if (const auto file = someFile()) {
                ::unlink(file->c_str());
                if (::mkdir(file->c_str(), 0755) == 0)
                    for (int k = 0; k < 3; ++k) writeFile(*file + "/" + freshName("i"), rng_() % 8192);
            }
        } else if (pick < 77) {  // a folder of files only turned back into a file
            if (const auto top = folderAt(2)) {
                const Entries e = list(*top);
                if (!e.folders.empty()) {
                    const std::string inner = *top + "/" + e.folders[rng_() % e.folders.size()];
                    const Entries in = list(inner);
                    if (in.folders.empty()) {
                        for (const auto& f : in.files) ::unlink((inner + "/" + f).c_str());
                        if (::rmdir(inner.c_str()) == 0) writeFile(inner, rng_() % 8192);
                    }
                }
            }
        } else if (pick < 90) {  // a whole folder renamed; now and then a top one
            const int depth = rng_() % 10 == 0 ? 1 : 2;
            if (const auto folder = folderAt(depth)) {
                const std::string parent = folder->substr(0, folder->rfind('/'));
                ::rename(folder->c_str(), (parent + "/" + freshName(depth == 1 ? "t" : "s")).c_str());
            }
        } else {  // a whole folder moved to another top folder
            const auto folder = folderAt(2);
            const auto to = folderAt(1);
            if (folder && to) {
                const std::string name = folder->substr(folder->rfind('/') + 1);
                ::rename(folder->c_str(), (*to + "/" + name).c_str());
            }
        }
    }

    // Changes the tree `rate` times a second for `seconds`; returns the
    // number of changes made.
    long run(int rate, int seconds)
    {
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        long ops = 0;
        while (Clock::now() < end) {
            step();
            ++ops;
            std::this_thread::sleep_until(start + std::chrono::microseconds(ops * 1'000'000L / rate));
        }
        return ops;
    }

private:
    std::string root_;
    std::mt19937 rng_;
    bool trickle_ = false;
    long counter_ = 0;
};

// --- the driver ----------------------------------------------------------------

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--this-computer") {
            o.thisComputer = true;
            continue;
        }
        if (a == "--overflow") {
            o.overflow = true;
            continue;
        }
        if (a == "--trickle") {
            o.trickle = true;
            continue;
        }
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = (a == "--minutes" || a == "--rate" || a == "--seed" || a == "--files" || a == "--settle" ||
                         a == "--dir" || a == "--open-wait" || a == "--clock" || a == "--file-bytes")
                            ? next()
                            : nullptr;
        if (!v) {
            std::fprintf(stderr,
                         "usage: churn_bench [--minutes N] [--rate N] [--seed N] [--files N] [--file-bytes N] "
                         "[--settle S] [--open-wait S] [--this-computer] [--clock F] [--overflow] [--trickle] [--dir FOLDER]\n");
            return std::nullopt;
        }
        if (a == "--clock") o.clock = std::max(1.0, std::atof(v));
        if (a == "--minutes") o.minutes = std::max(1, std::atoi(v));
        if (a == "--rate") o.rate = std::max(1, std::atoi(v));
        if (a == "--seed") o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        if (a == "--files") o.files = std::max(100, std::atoi(v));
        if (a == "--settle") o.settleSeconds = std::max(1, std::atoi(v));
        if (a == "--dir") o.base = v;
        if (a == "--open-wait") o.openWait = std::max(0, std::atoi(v));
        if (a == "--file-bytes") o.fileBytes = std::max(1, std::atoi(v));
    }
    return o;
}

// Runs the event loop until `done` holds, looking every 100 ms; false at
// the time limit.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double slope(const std::vector<double>& ys, std::size_t from)
{
    const std::size_t n = ys.size() > from ? ys.size() - from : 0;
    if (n < 2) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = from; i < ys.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += ys[i];
        sxx += x * x;
        sxy += x * ys[i];
    }
    const double d = static_cast<double>(n) * sxx - sx * sx;
    return d == 0 ? 0 : (static_cast<double>(n) * sxy - sx * sy) / d;
}

// The kernel's limit of queued notifications per instance.
std::int64_t queuedEventsLimit()
{
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    std::int64_t n = 0;
    in >> n;
    return n;
}

// The catch-ups after lost notifications the session has ended and the
// last one's figures, where the session has them (an older one, measured
// beside this one, has none).
struct CatchUps {
    int ended = 0;
    bool lastCaughtUp = false;
    double lastSeconds = 0;
};
template <class Session>
std::optional<CatchUps> overflowCatchUps(const Session& session)
{
    if constexpr (requires { session.overflowCatchUps(); }) {
        const auto& c = session.overflowCatchUps();
        return CatchUps{c.ended, c.lastCaughtUp, c.lastSeconds};
    } else {
        return std::nullopt;
    }
}

// Holds the monitor's queue while more files are made in `folder` than the
// kernel keeps notifications for, then changes the tree where no
// notification is left to tell: files grown in place, a new folder, files
// removed.
void loseNotifications(platform::SerialQueue& monitorQueue, const std::string& root, std::int64_t limit)
{
    std::mutex gate;
    std::unique_lock hold(gate);
    std::promise<void> holding;
    monitorQueue.async([&] {
        holding.set_value();
        std::lock_guard wait(gate);
    });
    holding.get_future().wait();
    const std::string flood = root + "/t0";
    for (std::int64_t i = 0; i <= limit; ++i) writeFile(flood + "/flood" + std::to_string(i), 0);
    Churner churner(root, 7);
    for (int i = 0; i < 20; ++i) {
        if (const auto file = churner.someFile()) {
            const int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0) continue;
            const std::string more(65536, 'o');
            (void)!::write(fd, more.data(), more.size());
            ::close(fd);
        }
        if (const auto file = churner.someFile()) ::unlink(file->c_str());
    }
    const std::string made = root + "/t0/made-while-lost";
    ::mkdir(made.c_str(), 0755);
    for (int i = 0; i < 50; ++i) writeFile(made + "/m" + std::to_string(i), 3000);
    hold.unlock();
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options) return 2;
    std::string pattern = options->base + "/churn_bench.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = std::filesystem::canonical(pattern).string();
    std::mt19937 treeRng(options->seed);
    const int folders = makeTree(root, options->files, options->fileBytes, treeRng);

    // The churner is forked before any thread exists and waits for a byte.
    bench::GatedChild child;
    const bool forked = child.fork([] { return true; }, [&] {
        Churner churner(root, options->seed, options->trickle);
        return churner.run(options->rate, options->minutes * 60);
    });
    if (!forked) return 1;

    TimedApplication app(argc, argv);
    int status = 1;
    {
        // This Computer's map is saved into a data folder of its own.
        bench::TemporaryDataFolder dataFolder("churn_bench");
        std::optional<PersistenceCoordinator> persistence;
        if (options->thisComputer) {
            persistence.emplace(std::make_shared<DataDirectory>(dataFolder.path() + "/data"));
            // The launch restore prepares the data folder and takes its lock.
            (void)persistence->restoreAtLaunch().get();
        }
        bench::ScaledScheduler scaled(&app, options->clock);
        ScanSessionEnvironment environment;
        if (options->clock != 1) environment.scheduler = &scaled;
        environment.activity = std::make_shared<NoActivity>();
        environment.telemetry.recordEvent = [](const CrashReportEvent&) {};
        environment.telemetry.recordError = [](CrashReportFailure, const ReportedError&) {};
        environment.telemetry.track = [](BrackwynAnalyticsEvent, ScanTelemetry::Parameters) {};
        environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
        auto engine = std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        const bool remembers = options->thisComputer;
        auto session = std::make_unique<ScanSession>(
            engine, persistence ? &*persistence : nullptr,
            std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>(LiveChangeMonitor::queueLabel),
                                                std::vector<std::string>{dataFolder.path()}),
            nullptr, AppConfig::shared().livePreviewBytes, 3, 30, true, std::chrono::seconds(30), nullptr,
            [remembers] { return remembers; }, environment);
        platform::UserDefaults defaults(QStringLiteral("/nonexistent/churn_bench/defaults.json"));
        ExplorerEnvironment explorerEnvironment;
        explorerEnvironment.fullDiskAccessStatus = [](const PermissionsService&) { return PermissionStatus::granted; };
        ExplorerViewModel model(std::make_shared<bench::NoVolumes>(), engine, session.get(), nullptr, nullptr,
                                PermissionsService{}, defaults, explorerEnvironment);

        const ScanTarget target = options->thisComputer ? ScanTarget::thisMac() : ScanTarget::folder(root);
        if (options->thisComputer) {
            // As the launch opens a saved map: scanned and saved earlier.
            ScanEngine scanner(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
            const auto scanned = bench::runScan(scanner, ScanTarget::folder(root));
            if (!scanned || !scanned->store) {
                std::fprintf(stderr, "the scan failed\n");
                return 1;
            }
            TreeFileHeader header;
            header.generation = 1;
            header.rootPath = root;
            header.lastFSEventID = scanned->eventID;
            header.fullScanDurationMs = static_cast<std::uint32_t>(scanned->elapsedSeconds * 1000);
            header.totalAllocatedBytes = static_cast<std::uint64_t>(scanned->totalBytes);
            header.fileCount = static_cast<std::uint64_t>(scanned->fileCount);
            header.directoryCount = static_cast<std::uint64_t>(scanned->directoryCount);
            header.createdAt = header.lastUpdatedAt =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            session->installRestoredMap(scanned->store, header, false);
            session->startMonitoring(target);
        } else {
            model.scanFolder(root);
        }
        auto store = [&]() -> std::shared_ptr<ScanStore> {
            const TargetState* state = session->states().find(target);
            return state ? state->completeStore : nullptr;
        };
        const bool ready = runUntil(
            [&] {
                return store() && session->runningTargets().empty() && session->searchIndex() &&
                       session->liveMonitor().status().isRunning;
            },
            std::chrono::seconds(600));
        if (!ready) {
            std::fprintf(stderr, "the map never became live\n");
            child.stop();
            std::filesystem::remove_all(root);
            return 1;
        }
        // The map is open: what the process holds once the work that opened
        // it (the index, the highlights) has ended, beside what it holds once
        // the C library returned its free memory.
        runUntil([&] { return false; }, std::chrono::seconds(options->openWait));
        const double openRss = bench::residentMb();
        platform::releaseFreeMemory();
        const double openTrimmed = bench::residentMb();
        std::fprintf(stderr, "open: rss_mb=%.1f trimmed_mb=%.1f\n", openRss, openTrimmed);

        auto treeCounts = [&] {
            return store()->inspectTree([](const ScanTree& t) {
                return std::tuple<std::int64_t, std::int64_t, std::int64_t>(t.nodeCount(), t.liveCount(),
                                                                            t.tombstoneCount());
            });
        };

        std::vector<double> rss{bench::residentMb()};
        std::int64_t lastNodes = std::get<0>(treeCounts());
        int nodeDrops = 0;
        std::fprintf(stderr, "minute 0: rss_mb=%.1f nodes=%lld\n", rss.back(), static_cast<long long>(lastNodes));
        app.longestMs = 0;
        app.measuring = true;
        const std::uint64_t savedBefore = session->persistedGeneration();
        child.start();
        const auto churnStart = Clock::now();
        for (int minute = 1; minute <= options->minutes; ++minute) {
            const auto at = churnStart + std::chrono::minutes(minute);
            runUntil([&] { return Clock::now() >= at; }, std::chrono::minutes(2));
            rss.push_back(bench::residentMb());
            const auto [nodes, live, tombstones] = treeCounts();
            if (nodes < lastNodes) ++nodeDrops;
            lastNodes = nodes;
            std::fprintf(stderr, "minute %d: rss_mb=%.1f nodes=%lld live=%lld tombstones=%lld\n", minute, rss.back(),
                         static_cast<long long>(nodes), static_cast<long long>(live),
                         static_cast<long long>(tombstones));
        }
        const long ops = child.finish();
        app.measuring = false;
        const std::uint64_t saves = session->persistedGeneration() - savedBefore;
        const double churned = bench::residentMb();
        platform::releaseFreeMemory();
        const double churnedTrimmed = bench::residentMb();
        std::fprintf(stderr, "churned: rss_mb=%.1f trimmed_mb=%.1f\n", churned, churnedTrimmed);

        const auto settleEnd = Clock::now() + std::chrono::seconds(options->settleSeconds);
        runUntil([&] { return Clock::now() >= settleEnd; }, std::chrono::seconds(options->settleSeconds + 60));
        const double settled = bench::residentMb();
        platform::releaseFreeMemory();
        const double settledTrimmed = bench::residentMb();

        std::string overflowFigures;
        if (options->overflow) {
            const std::int64_t limit = queuedEventsLimit();
            const int endedBefore = [&] {
                const auto catchUps = overflowCatchUps(*session);
                return catchUps ? catchUps->ended : 0;
            }();
            const int rescansBefore = session->autoScanPolicy().automaticScansStarted;
            loseNotifications(session->liveMonitor().queue(), root, limit);
            // A session without the catch-up is given the settle time.
            const bool ended = runUntil(
                [&] {
                    const auto catchUps = overflowCatchUps(*session);
                    return catchUps && catchUps->ended > endedBefore;
                },
                std::chrono::seconds(overflowCatchUps(*session) ? options->settleSeconds + 600
                                                                : options->settleSeconds));
            const auto catchUps = overflowCatchUps(*session);
            // Whatever else follows (a rescan) has its time.
            const auto after = Clock::now() + std::chrono::seconds(options->settleSeconds);
            runUntil([&] { return Clock::now() >= after && session->runningTargets().empty(); },
                     std::chrono::seconds(options->settleSeconds + 600));
            char buffer[160];
            std::snprintf(buffer, sizeof buffer, " overflow_catch_up_s=%.3f overflow_caught_up=%d overflow_rescans=%d",
                          ended && catchUps ? catchUps->lastSeconds : -1.0,
                          ended && catchUps && catchUps->lastCaughtUp ? 1 : 0,
                          session->autoScanPolicy().automaticScansStarted - rescansBefore);
            overflowFigures = buffer;
        }
        const auto [nodes, live, tombstones] = treeCounts();
        const std::int64_t mapBytes = store()->rootTotalBytes();
        const std::int64_t mapFiles = store()->rootFileCount();

        ScanEngine fresh(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        const auto scanned = bench::runScan(fresh, ScanTarget::folder(root));
        const bool matches = scanned && scanned->totalBytes == mapBytes && scanned->fileCount == mapFiles;
        if (scanned && !matches) {
            std::fprintf(stderr, "map %lld bytes %lld files, scan %lld bytes %lld files\n",
                         static_cast<long long>(mapBytes), static_cast<long long>(mapFiles),
                         static_cast<long long>(scanned->totalBytes), static_cast<long long>(scanned->fileCount));
            // The first files that differ, for whoever looks into it: their
            // bytes and modification times in the fresh scan and in the map.
            struct Seen {
                std::int64_t bytes;
                std::uint32_t modified;
            };
            const auto files = [](const ScanStore& s) {
                return s.inspectTree([&](const ScanTree& t) {
                    std::map<std::string, Seen> out;
                    for (NodeID id = 1; id < t.nodeCount(); ++id)
                        if (t.isLive(id) && t.type(id) == ScanNodeType::file)
                            out[t.path(id, "").value_or("?")] = {t.total(id), t.modified(id)};
                    return out;
                });
            };
            const auto inMap = files(*store());
            const auto inScan = files(*scanned->store);
            int shown = 0;
            for (const auto& [path, seen] : inScan) {
                const auto it = inMap.find(path);
                if (it != inMap.end() && it->second.bytes == seen.bytes) continue;
                if (++shown > 10) break;
                std::fprintf(stderr, "  %s: scan %lld bytes modified %u, map %lld bytes modified %u\n", path.c_str(),
                             static_cast<long long>(seen.bytes), seen.modified,
                             it == inMap.end() ? -1LL : static_cast<long long>(it->second.bytes),
                             it == inMap.end() ? 0u : it->second.modified);
            }
        }

        std::string rssList;
        for (std::size_t i = 0; i < rss.size(); ++i) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%s%.0f", i ? "," : "", rss[i]);
            rssList += buffer;
        }
        std::printf("minutes=%d rate=%d seed=%u files=%d folders=%d ops=%ld rss_mb=%s growth_mb_per_min=%.1f "
                    "settled_rss_mb=%.0f nodes=%lld live=%lld tombstones=%lld node_drops=%d matches_scan=%d "
                    "main_max_ms=%.1f open_rss_mb=%.0f open_trimmed_mb=%.0f open_ratio=%.2f settled_trimmed_mb=%.0f "
                    "settled_ratio=%.2f churned_rss_mb=%.0f churned_trimmed_mb=%.0f churned_ratio=%.2f trickle=%d "
                    "saves=%llu clock=%.0f clock_minutes=%.0f%s\n",
                    options->minutes, options->rate, options->seed, options->files, folders, ops, rssList.c_str(),
                    slope(rss, 1), settled, static_cast<long long>(nodes), static_cast<long long>(live),
                    static_cast<long long>(tombstones), nodeDrops, matches ? 1 : 0, app.longestMs, openRss, openTrimmed,
                    openRss / std::max(openTrimmed, 1.0), settledTrimmed, settled / std::max(settledTrimmed, 1.0),
                    churned, churnedTrimmed, churned / std::max(churnedTrimmed, 1.0), options->trickle ? 1 : 0,
                    static_cast<unsigned long long>(saves), options->clock, options->minutes * options->clock,
                    overflowFigures.c_str());
        status = 0;
    }
    std::filesystem::remove_all(root);
    return status;
}
