#pragma once

// Keeps a current map live: watches the map's folders for changes, gathers
// the folders that changed, and hands them over in batches every flush
// interval for the incremental updater to apply. When the kernel's queue of
// notifications overflows, the monitor stops watching and hands over what it
// had gathered with the moment from which changes may have been lost, for a
// catch-up that reads the folders changed since (and re-watches the map
// afterwards: folders made meanwhile have no watch); a map the system
// cannot watch whole is reported as unavailable, once, since a rescan
// cannot cure that.
//
// On Linux the watches are inotify's, one per live folder of the map,
// listed from a copy of its tree (none at or under an exclusion path), so
// a change made while the scan ran is caught as each watch is added: a
// folder changed since the map's event is marked changed at once. Watches
// are a per-user resource shared with every program; the monitor uses at
// most half of the limit, and a map with more folders is not watched at all,
// since half a map watched would look live and drift.
//
// All state lives on the monitor's serial queue
// ("com.brackwyn.liveMonitorQueue"), which also reads the notifications and
// runs the flush timer. Batches are applied outside it, one at a time.
//
// What a change costs the monitor does not grow with the map: a
// notification of a folder already gathered for the next batch costs one
// lookup of its watch, and after a busy read the queue leaves the kernel's
// queue for `readPause` (the kernel folds repeated notifications of one
// file meanwhile), unless the read was a burst the kernel's queue might not
// hold that long; the flush reads whatever is waiting first. A quiet map's
// few notifications are read as they come: a pause would wake the queue
// more often than they do.

#include "changes/PathSet.h"
#include "platform/ChangeHistory.h"
#include "platform/SerialQueue.h"
#include "platform/WakeNotifier.h"
#include "scan/tree/ScanStore.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

// What the monitor reaches outside itself; empty members take the real ones
// (timers on the monitor's queue, the login manager's wake, the system's
// watch limit).
struct LiveChangeMonitorEnvironment {
    platform::Scheduler* timers = nullptr;
    platform::WakeNotifier* wake = nullptr;
    std::optional<std::int64_t> watchLimit;
};

class LiveChangeMonitor {
public:
    static constexpr const char* queueLabel = "com.brackwyn.liveMonitorQueue";
    static constexpr double defaultLatency = 1.0;
    static constexpr double defaultFlushInterval = 2.0;
    // Flushes in a row that find nothing before the flush timer rests until
    // the next notification.
    static constexpr int idleFlushesBeforeRest = 5;
    // Set-up looks for a stop (or a newer start) this often, in folders.
    static constexpr std::int64_t setupCheckInterval = 1024;
    // After a read of at least `busyRead` notifications, how long the next
    // ones wait in the kernel's queue; after a read of `burstNotifications`
    // or more, they are read on at once.
    static constexpr std::uint64_t busyRead = 64;
    static constexpr std::chrono::milliseconds readPause{250};
    static constexpr std::uint64_t burstNotifications = 4096;

    // Receives a batch on a worker thread; calls `finished` (from any
    // thread, once) when it has been applied. The monitor sends no further
    // batch until then.
    using OnBatch = std::function<void(PathSet changed, PathSet recursive, std::uint64_t eventID,
                                       std::function<void()> finished)>;
    // Notifications were lost: changes from `since` on (an event
    // identifier) may be missing. `changed` and `recursive` are what the
    // monitor had gathered and not handed over yet. The monitor has stopped
    // watching; a new start watches the map again.
    struct Overflow {
        std::uint64_t since = 0;
        PathSet changed;
        PathSet recursive;
    };
    // These run on the monitor's queue and should only hand work elsewhere.
    using OnOutdated = std::function<void(const std::string& reason)>;
    using OnUnavailable = std::function<void(const std::string& reason)>;
    using OnOverflow = std::function<void(Overflow lost)>;

    struct Handlers {
        OnBatch onBatch;
        OnOutdated onOutdated;
        OnUnavailable onUnavailable;
        OnOverflow onOverflow;
    };

    // Why a map cannot be kept live.
    enum class Unavailability { tooManyFolders, watchLimitReached, instanceLimitReached };
    static std::string message(Unavailability reason);

    using Environment = LiveChangeMonitorEnvironment;

    // `latency` is kept for the record: inotify reports as changes happen,
    // and the flush interval alone coalesces them.
    LiveChangeMonitor(std::shared_ptr<platform::SerialQueue> queue, std::vector<std::string> exclusionPaths,
                      double latency = defaultLatency, double flushInterval = defaultFlushInterval,
                      Environment environment = {});
    // Stops, then waits for the queue.
    ~LiveChangeMonitor();
    LiveChangeMonitor(const LiveChangeMonitor&) = delete;
    LiveChangeMonitor& operator=(const LiveChangeMonitor&) = delete;

    platform::SerialQueue& queue() const { return *queue_; }

    // Watches `roots` (normally the map's root alone) from `sinceEventID`,
    // replacing whatever was watched. `map` lists the folders to watch.
    // Returns at once; the work runs on the queue.
    void start(std::vector<std::string> roots, std::uint64_t sinceEventID, std::shared_ptr<const ScanStore> map,
               Handlers handlers);
    // Stops watching (freeing the watches) and ignores changes until the
    // next start. Returns at once.
    void pause();
    // Ends everything. Runs inline on the queue; from elsewhere it waits,
    // and a set-up in progress gives up within a few folders.
    void stop();

    // A change no watch reports (a folder left out of the watch on
    // purpose): `folder`, and with `wholeSubtree` everything below it, goes
    // with the next batch. Nothing while the monitor is not watching.
    // Returns at once.
    void noteChanged(std::string folder, bool wholeSubtree);

    // The notifications' delivery, on the queue: folders that changed,
    // folders to read whole, lost notifications (changes from the last time
    // the kernel's queue was read empty on may be missing).
    void handleEvents(const std::vector<platform::ChangeHistory::Event>& events);

    struct Status {
        bool isRunning = false;
        bool isPaused = false;
        bool isApplyingBatch = false;
        std::size_t watchCount = 0;
        std::size_t tableBytes = 0;
        std::uint64_t lastEventID = 0;
        std::int64_t watchBudget = 0;
        // Since the watches were made: the reads of the kernel's queue, the
        // notifications they delivered and the changes named for them.
        std::uint64_t reads = 0;
        std::uint64_t notifications = 0;
        std::uint64_t namedChanges = 0;
    };
    // A snapshot taken on the queue (waits for it).
    Status status() const;

private:
    struct State;

    std::shared_ptr<platform::SerialQueue> queue_;
    std::shared_ptr<State> state_;
};

}  // namespace brackwyn
