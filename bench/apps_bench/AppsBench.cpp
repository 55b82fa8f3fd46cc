// The Applications model over N synthetic records, and the running-apps
// read of this machine, each beside the floor it is held against:
//
// - visible_ms_p50/p95: `visibleApps` with scope removable, text "co",
//   minimum 0.5 GB, the age filter and the name order; visible_floor_ms the
//   same filters over names folded beforehand and std::stable_sort on a
//   key computed beforehand (what no model can beat without caching).
// - apply_us_p95: one `applyMeasurement` with an observer attached.
// - merge_ms: a delayed refresh of N fresh records, from the timer to the
//   merged list.
// - running_ms_p50/p95: `runningAppPaths` on this machine plus `--children`
//   idle children; proc_floor_ms reads /proc and every process's stat;
//   running_cpu_pct is the share of one core at one read a second.
//
// Usage: apps_bench [--apps N] [--rounds R] [--children C]
// Each figure is the median of R rounds (7 by default).

#include "bench/support/Programs.h"
#include "bench/support/SyntheticApps.h"
#include "bench/support/Timing.h"
#include "tests/support/ReadyAppsProvider.h"
#include "platform/UserDefaults.h"
#include "screens/apps/ApplicationsViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QPromise>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;
using namespace std::chrono_literals;
using SteadyClock = bench::SteadyClock;

using bench::msSince;
using bench::percentile;

using ReadyProvider = testing::ReadyAppsProvider;

void waitUntil(const std::function<bool()>& condition)
{
    while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The floor of the visible list: the same tests over prepared columns.
struct Floor {
    std::vector<QString> foldedNames;
    std::vector<QString> foldedIds;
    std::vector<std::string> keys;

    explicit Floor(const std::vector<InstalledApp>& apps)
    {
        for (const InstalledApp& app : apps) {
            foldedNames.push_back(QString::fromStdString(app.name).toCaseFolded());
            foldedIds.push_back(QString::fromStdString(app.bundleIdentifier.value_or("")).toCaseFolded());
            keys.push_back(app.name);
        }
    }
    std::vector<std::size_t> run(const std::vector<InstalledApp>& apps, Date now) const
    {
        const QString query = QStringLiteral("co");
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < apps.size(); ++i) {
            const InstalledApp& app = apps[i];
            if (!app.canUninstall()) continue;
            if (!app.size || static_cast<double>(*app.size) < 0.5e9) continue;
            if (app.lastOpened && now - *app.lastOpened < std::chrono::seconds(7'776'000)) continue;
            if (!foldedNames[i].contains(query) && !foldedIds[i].contains(query)) continue;
            kept.push_back(i);
        }
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return kept;
    }
};

std::vector<pid_t> startIdleChildren(int count)
{
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid > 0) children.push_back(pid);
    }
    return children;
}

void stopChildren(const std::vector<pid_t>& children)
{
    for (const pid_t pid : children) ::kill(pid, SIGKILL);
    for (const pid_t pid : children) ::waitpid(pid, nullptr, 0);
}

// Every process's stat read once: what any /proc-based answer must cost.
std::size_t readProcFloor()
{
    std::size_t bytes = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    char buffer[1024];
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) bytes += static_cast<std::size_t>(n);
        ::close(fd);
    }
    ::closedir(proc);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::size_t count = 5000;
    int rounds = 7;
    int childCount = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--apps") == 0) count = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--children") == 0) childCount = std::max(0, std::atoi(argv[i + 1]));
    }

    QTemporaryDir temporary;
    platform::UserDefaults defaults(QDir(temporary.path()).filePath("defaults.json"));
    platform::ManualScheduler scheduler;
    const Date now = scheduler.clock().now();
    auto provider = std::make_shared<ReadyProvider>();
    provider->next = synthetic(count, now, false);
    const ApplicationsEnvironment environment = syntheticEnvironment(provider, scheduler);
    ApplicationsViewModel model(defaults, environment);
    model.appear();
    waitUntil([&] { return model.phase() == ApplicationsPhase::loaded; });

    // The visible list.
    model.setScope(ApplicationsScope::removable);
    model.setFilterText("co");
    model.setMinimumSizeGB(0.5);
    model.setNotOpenedRecentlyOnly(true);
    model.setSortOrder({{AppSortComparator::Key::name, true}});
    const Floor floor(model.apps());
    std::vector<double> visibleP50, visibleP95, floorMs, applyP95, mergeMs;
    std::size_t visibleCount = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> calls;
        for (int i = 0; i < 30; ++i) {
            const auto start = SteadyClock::now();
            visibleCount = model.visibleApps().size();
            calls.push_back(msSince(start));
        }
        visibleP50.push_back(percentile(calls, 0.5));
        visibleP95.push_back(percentile(calls, 0.95));
        std::vector<double> floorCalls;
        std::size_t floorCount = 0;
        for (int i = 0; i < 30; ++i) {
            const auto start = SteadyClock::now();
            floorCount = floor.run(model.apps(), now).size();
            floorCalls.push_back(msSince(start));
        }
        floorMs.push_back(percentile(floorCalls, 0.5));
        if (floorCount != visibleCount) std::fprintf(stderr, "floor and model disagree: %zu vs %zu\n", floorCount, visibleCount);
    }

    // One measurement with an observer attached.
    std::size_t observed = 0;
    QObject::connect(&model, &ApplicationsViewModel::appsChanged, [&] { observed += model.apps().size() > 0; });
    std::mt19937_64 random(7);
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> calls;
        for (int i = 0; i < 200; ++i) {
            const std::string path = model.apps()[random() % model.apps().size()].path;
            const Measurement measurement{static_cast<std::int64_t>(random() % 1'000'000'000), 10 + round};
            const auto start = SteadyClock::now();
            model.applyMeasurement(path, measurement);
            calls.push_back(msSince(start) * 1000);
        }
        applyP95.push_back(percentile(calls, 0.95));
    }

    // The delayed refresh: N fresh records merged.
    for (int round = 0; round < rounds; ++round) {
        provider->next = synthetic(count, now, false);
        const std::string launched = "/opt/Launched " + std::to_string(round);
        InstalledApp fresh;
        fresh.path = launched;
        fresh.name = "Launched";
        provider->next.push_back(fresh);
        model.noteLaunchedApp(launched);
        const auto start = SteadyClock::now();
        scheduler.advance(350ms);
        waitUntil([&] { return model.app(launched).has_value(); });
        mergeMs.push_back(msSince(start));
    }

    // The running set of this machine, with idle children beside it.
    const std::vector<pid_t> children = startIdleChildren(childCount);
    ::usleep(200'000);  // let them become "sleep"
    const RunningAppsService live = RunningAppsService::live();
    std::vector<double> runningP50, runningP95, procFloor;
    std::size_t runningCount = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> calls, floors;
        for (int i = 0; i < 10; ++i) {
            auto start = SteadyClock::now();
            runningCount = live.runningAppPaths().size();
            calls.push_back(msSince(start));
            start = SteadyClock::now();
            (void)readProcFloor();
            floors.push_back(msSince(start));
        }
        runningP50.push_back(percentile(calls, 0.5));
        runningP95.push_back(percentile(calls, 0.95));
        procFloor.push_back(percentile(floors, 0.5));
    }
    stopChildren(children);

    const double running50 = bench::median(runningP50);
    std::printf("apps=%zu rounds=%d visible=%zu visible_ms_p50=%.3f visible_ms_p95=%.3f visible_floor_ms=%.3f "
                "visible_ratio=%.2f apply_us_p95=%.2f merge_ms=%.3f children=%d running_apps=%zu "
                "running_ms_p50=%.3f running_ms_p95=%.3f proc_floor_ms=%.3f running_ratio=%.2f "
                "running_cpu_pct=%.3f observed=%zu\n",
                count, rounds, visibleCount, bench::median(visibleP50), bench::median(visibleP95),
                bench::median(floorMs), bench::median(visibleP50) / std::max(1e-9, bench::median(floorMs)),
                bench::median(applyP95), bench::median(mergeMs), childCount, runningCount, running50,
                bench::median(runningP95), bench::median(procFloor),
                running50 / std::max(1e-9, bench::median(procFloor)), running50 / 1000.0 * 100.0, observed);
    return 0;
}
