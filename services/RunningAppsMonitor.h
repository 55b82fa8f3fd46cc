#pragma once

// Launches and terminations of applications, for the Applications screen.
// An unprivileged process on Linux is told of neither (the kernel's process
// connector needs CAP_NET_ADMIN), so the monitor reads the running set
// (RunningAppsService::runningAppPaths) once a second through the
// Scheduler while it is started, and reports what changed: the new set,
// each root that appeared (a launch) and each that went (a termination,
// always with its path). Nothing is read while it is stopped; the first
// read of a start is the set the screen begins with and reports no launch.
// Main thread only.

#include "platform/Clock.h"
#include "services/RunningAppsService.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace brackwyn {

class RunningAppsMonitor {
public:
    using PathSet = std::unordered_set<std::string>;

    struct Listener {
        // The set after a read that changed it, and the first read of a start.
        std::function<void(const PathSet&)> runningPathsChanged;
        std::function<void(const std::string&)> launched;
        std::function<void(const std::string&)> terminated;
    };

    static constexpr std::chrono::milliseconds interval{1000};

    // `scheduler` must outlive the monitor.
    RunningAppsMonitor(RunningAppsService::PathsFunction runningAppPaths, platform::Scheduler& scheduler,
                       Listener listener);
    ~RunningAppsMonitor();
    RunningAppsMonitor(const RunningAppsMonitor&) = delete;
    RunningAppsMonitor& operator=(const RunningAppsMonitor&) = delete;

    // Reads now and then every second; a second start does nothing.
    void start();
    void stop();
    bool isStarted() const { return started_; }
    // The set of the last read.
    const PathSet& runningPaths() const { return paths_; }

private:
    void read(bool first);
    void scheduleNext();

    RunningAppsService::PathsFunction runningAppPaths_;
    platform::Scheduler& scheduler_;
    Listener listener_;
    PathSet paths_;
    bool started_ = false;
    std::optional<platform::Scheduler::TaskId> next_;
    // Tells a task scheduled before a stop from one of the current start.
    std::uint64_t serial_ = 0;
};

}  // namespace brackwyn
