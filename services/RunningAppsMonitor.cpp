/*
 * Turns repeated readings of a set of paths into change events. Starting reads once and schedules
 * a task that reads again and schedules its successor. Each read compares the new set with the
 * stored one, replaces it and then calls the listener.
 */
#include "services/RunningAppsMonitor.h"

#include <vector>

namespace brackwyn {

RunningAppsMonitor::RunningAppsMonitor(RunningAppsService::PathsFunction runningAppPaths,
                                       platform::Scheduler& scheduler, Listener listener)
    : runningAppPaths_(std::move(runningAppPaths)), scheduler_(scheduler), listener_(std::move(listener))
{
}

RunningAppsMonitor::~RunningAppsMonitor()
{
    stop();
}

void RunningAppsMonitor::start()
{
    if (started_) return;
    started_ = true;
    read(true);
    scheduleNext();
}

void RunningAppsMonitor::stop()
{
    if (!started_) return;
    started_ = false;
    // A task that still runs after the cancel holds the old number and returns at once, even if a
    // new start has set started_ again.
    ++serial_;
    if (next_) scheduler_.cancel(*next_);
    next_.reset();
}

void RunningAppsMonitor::scheduleNext()
{
    if (!started_) return;
    next_ = scheduler_.schedule(interval, [this, serial = serial_] {
        if (serial != serial_ || !started_) return;
        next_.reset();
        read(false);
        scheduleNext();
    });
}

void RunningAppsMonitor::read(bool first)
{
    PathSet now = runningAppPaths_ ? runningAppPaths_() : PathSet{};
    if (!first && now == paths_) return;
    std::vector<std::string> appeared;
    std::vector<std::string> went;
    if (!first) {
        for (const std::string& path : now)
            if (!paths_.contains(path)) appeared.push_back(path);
        for (const std::string& path : paths_)
            if (!now.contains(path)) went.push_back(path);
    }
    // Stored before the callbacks, so a listener that asks runningPaths() sees the new set.
    paths_ = std::move(now);
    // Listeners may stop the monitor; what was read is reported all the same.
    const Listener listener = listener_;
    if (listener.runningPathsChanged) listener.runningPathsChanged(paths_);
    // From {a, b} to {b, c}: first the set {b, c}, then a terminated, then c launched.
    for (const std::string& path : went)
        if (listener.terminated) listener.terminated(path);
    for (const std::string& path : appeared)
        if (listener.launched) listener.launched(path);
}

}  // namespace brackwyn
