// Change tracking on a real tree, beside inotifywait in the same run. Prints
// one line:
//   folders=... watch_limit=... budget=... watch_setup_s=... inotifywait_setup_s=...
//   scan_s=... apply_1pct_s=... events_per_s=... overflowed=... watch_bytes_per_folder=...
//   catchup_check_s=... catchup_files_per_s=... rescan_s=...
//
// scan_s         a full scan of PATH by the scan engine (the map)
// watch_setup_s  the live monitor watching every folder of that map
// inotifywait_setup_s  `inotifywait -r -m` on PATH until "Watches established."
// apply_1pct_s   the incremental updater applying the batch the monitor
//                reported after 1 % of the folders each got a new file
// events_per_s   change notifications the monitor read and sorted into
//                folders per second, for a burst of attribute changes
// overflowed     1 when the kernel dropped notifications during the run
// watch_bytes_per_folder  what the monitor keeps per watched folder (the
//                kernel keeps its own for each watch besides)
// catchup_check_s  the launch catch-up's check of the unchanged map against
//                the disk: every folder's change time, then every file
//                measured again (one statx each, as many threads as a scan
//                of a volume)
// rescan_s       a scan of PATH with a volume's threads right after it, the
//                caches as warm: what the check saves against a rescan
//
// Usage: changes_bench PATH   (the tree of bench/scan_bench/make_tree.py)
// The new files are removed again at the end; the burst only touches times.

#include "bench/support/BenchScan.h"
#include "changes/ChangeTimeSweep.h"
#include "changes/IncrementalUpdater.h"
#include "changes/LiveChangeMonitor.h"
#include "platform/InotifyWatcher.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// Starts inotifywait on `path` and returns the seconds until it says its
// watches are in place, or -1 when it cannot.
double inotifywaitSetupSeconds(const std::string& path)
{
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::dup2(err[1], 2);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        const char* argv[] = {"inotifywait", "-r", "-m", "-e", "create", "-e", "delete", "-e", "moved_from", "-e",
                              "moved_to", "-e", "modify", "-e", "close_write", "-e", "attrib", "-e", "delete_self",
                              "-e", "move_self", path.c_str(), nullptr};
        ::execvp("inotifywait", const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(err[1]);
    std::string text;
    double seconds = -1;
    char buffer[4096];
    for (;;) {
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 600'000) <= 0) break;
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find("Watches established.") != std::string::npos) {
            seconds = bench::secondsSince(start);
            break;
        }
    }
    if (seconds < 0) std::fprintf(stderr, "inotifywait: %s\n", text.c_str());
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err[0]);
    return seconds;
}

// Leaf folders of the map (folders without sub-folders), in tree order.
std::vector<std::string> leafFolders(const ScanStore& store)
{
    const std::string root = store.rootPath();
    return store.inspectTree([&](const ScanTree& tree) {
        std::vector<std::string> out;
        for (NodeID id = 1; id < tree.nodeCount(); ++id) {
            if (tree.type(id) != ScanNodeType::folder) continue;
            bool hasFolder = false;
            for (const NodeID c : tree.childIDs(id)) hasFolder |= tree.type(c) != ScanNodeType::file;
            if (!hasFolder) out.push_back(tree.path(id, root).value_or(""));
        }
        return out;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: changes_bench PATH\n");
        return 2;
    }
    const std::string path = ScanTree::normalizePath(argv[1]);

    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto start = std::chrono::steady_clock::now();
    const auto summary = bench::runScan(engine, ScanTarget::folder(path));
    const double scanSeconds = bench::secondsSince(start);
    if (!summary) return 1;
    const std::shared_ptr<ScanStore> store = summary->store;

    // The launch catch-up's check, then a scan with as many threads.
    start = std::chrono::steady_clock::now();
    const auto checked = store->inspectTree(
        [&](const ScanTree& tree) { return ChangeTimeSweep::sweep(tree, path, summary->eventID); });
    const double checkSeconds = bench::secondsSince(start);
    if (!checked) std::fprintf(stderr, "the catch-up check failed\n");
    else if (!checked->changed.empty() || checked->filesChanged != 0)
        std::fprintf(stderr, "the catch-up check named %zu folders and %lld files\n", checked->changed.size(),
                     static_cast<long long>(checked->filesChanged));
    double rescanSeconds = -1;
    {
        ScanEngine volume(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        start = std::chrono::steady_clock::now();
        if (bench::runScan(volume, ScanTarget::folder(path))) rescanSeconds = bench::secondsSince(start);
    }

    const std::int64_t limit = platform::InotifyWatcher::maxUserWatches().value_or(-1);

    // The monitor: flushes only when told to (a wake), batches kept here.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<PathSet, PathSet>> batches;
    std::atomic<bool> overflowed{false};
    std::atomic<bool> unavailable{false};
    platform::WakeNotifier wake;
    auto queue = std::make_shared<platform::SerialQueue>(LiveChangeMonitor::queueLabel);
    LiveChangeMonitor monitor(queue, {}, LiveChangeMonitor::defaultLatency, 3600.0,
                              LiveChangeMonitor::Environment{nullptr, &wake, std::nullopt});
    LiveChangeMonitor::Handlers handlers;
    handlers.onBatch = [&](PathSet changed, PathSet recursive, std::uint64_t, std::function<void()> finished) {
        {
            std::lock_guard lock(mutex);
            batches.emplace_back(std::move(changed), std::move(recursive));
        }
        arrived.notify_all();
        finished();
    };
    handlers.onOutdated = [&](const std::string&) { overflowed = true; };
    handlers.onUnavailable = [&](const std::string& reason) {
        unavailable = true;
        std::fprintf(stderr, "monitor unavailable: %s\n", reason.c_str());
    };
    auto flushAndWait = [&](std::size_t count) {
        wake.post();
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(120), [&] { return batches.size() >= count; });
    };
    // Lets a flush, its batch and the batch's completion run to the end.
    auto settle = [&] {
        wake.post();
        queue->sync([] {});
        QThreadPool::globalInstance()->waitForDone();
        queue->sync([] {});
    };

    start = std::chrono::steady_clock::now();
    monitor.start({path}, summary->eventID, store, handlers);
    const auto status = monitor.status();
    const double setupSeconds = bench::secondsSince(start);
    const std::int64_t folders = summary->directoryCount + 1;
    const double bytesPerFolder =
        status.watchCount ? static_cast<double>(status.tableBytes) / static_cast<double>(status.watchCount) : 0;

    // 1 % of the folders get a new file; the monitor reports them, the
    // updater applies the batch.
    double applySeconds = -1;
    std::vector<std::string> created;
    if (status.isRunning) {
        // Folders changed just before the scan (within the start gap's
        // second) are reported first; they are not part of the figure.
        settle();
        const std::size_t before = batches.size();
        const auto leaves = leafFolders(*store);
        const std::size_t wanted = static_cast<std::size_t>(folders / 100);
        const std::size_t step = std::max<std::size_t>(1, leaves.size() / std::max<std::size_t>(wanted, 1));
        for (std::size_t i = 0; i < leaves.size() && created.size() < wanted; i += step) {
            const std::string file = leaves[i] + "/changes-bench-new.dat";
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            const std::string data(3000, 'n');
            [[maybe_unused]] const ssize_t n = ::write(fd, data.data(), data.size());
            ::close(fd);
            created.push_back(file);
        }
        if (flushAndWait(before + 1)) {
            const auto [changed, recursive] = batches.back();
            start = std::chrono::steady_clock::now();
            const auto result = IncrementalUpdater()
                                    .apply(changed, recursive, platform::ChangeHistory::currentEventID(), store, 0,
                                           ScanContext::background, false)
                                    .get();
            applySeconds = bench::secondsSince(start);
            if (!result) std::fprintf(stderr, "apply failed: %s\n", describe(result.error()).c_str());
            else if (result->filesAdded != static_cast<std::int64_t>(created.size()))
                std::fprintf(stderr, "apply added %lld files, %zu were made\n",
                             static_cast<long long>(result->filesAdded), created.size());
        }
    }

    // A burst of attribute changes across the tree's files.
    double eventsPerSecond = -1;
    if (status.isRunning) {
        settle();
        const std::size_t before = batches.size();
        const auto leaves = leafFolders(*store);
        const int burst = 200'000;
        start = std::chrono::steady_clock::now();
        int made = 0;
        for (int i = 0; made < burst && !leaves.empty(); ++i) {
            const std::string file = leaves[static_cast<std::size_t>(i) % leaves.size()] + "/file-" +
                                     (i / leaves.size() % 25 < 10 ? "0" : "") +
                                     std::to_string(i / leaves.size() % 25) + ".dat";
            if (::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0) ++made;
            if (i > burst * 2) break;
        }
        if (flushAndWait(before + 1)) eventsPerSecond = made / bench::secondsSince(start);
    }
    monitor.stop();

    const double inotifywaitSeconds = inotifywaitSetupSeconds(path);

    for (const auto& file : created) ::unlink(file.c_str());

    std::printf("folders=%lld watch_limit=%lld budget=%lld watch_setup_s=%.3f inotifywait_setup_s=%.3f scan_s=%.3f "
                "apply_1pct_s=%.3f events_per_s=%.0f overflowed=%d watch_bytes_per_folder=%.0f watched=%zu "
                "unavailable=%d catchup_check_s=%.3f catchup_files_per_s=%.0f rescan_s=%.3f\n",
                static_cast<long long>(folders), static_cast<long long>(limit), static_cast<long long>(limit / 2),
                setupSeconds, inotifywaitSeconds, scanSeconds, applySeconds, eventsPerSecond, overflowed ? 1 : 0,
                bytesPerFolder, status.watchCount, unavailable ? 1 : 0, checkSeconds,
                checkSeconds > 0 ? static_cast<double>(summary->fileCount) / checkSeconds : 0.0, rescanSeconds);
    return 0;
}
