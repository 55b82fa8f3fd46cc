#pragma once

// Hand-driven stand-ins for what a scan waits on, so that tests decide when a
// worker may open its next folder and when the engine's periodic tasks take
// their next look, instead of racing real time. Every wait of the test side
// has a deadline: a scan that never gets there fails the test, it does not
// hang it.

#include "scan/engine/ScanEngine.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace brackwyn::testing {

inline constexpr std::chrono::seconds kDeadline{20};

// Holds each folder open at the door until the test lets it through.
class OpenGate : public std::enable_shared_from_this<OpenGate> {
public:
    static std::shared_ptr<OpenGate> make() { return std::shared_ptr<OpenGate>(new OpenGate()); }

    // The hook to install; it keeps the gate alive as long as it is held.
    TraversalScanner::BeforeOpen hook()
    {
        return [self = shared_from_this()](const WorkItem& item) { self->pass(item); };
    }
    // Runs `action` (with the item) for each folder as it passes the gate.
    void onPass(std::function<void(const WorkItem&)> action)
    {
        std::lock_guard lock(mutex_);
        action_ = std::move(action);
    }

    void allow(int count)
    {
        {
            std::lock_guard lock(mutex_);
            allowed_ += count;
        }
        changed_.notify_all();
    }
    void openAll()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Until `count` folders wait at the gate at once; false at the deadline.
    bool waitForWaiting(int count = 1)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return waiting_ >= count; });
    }
    // Until `count` folders have passed in all; false at the deadline.
    bool waitForPassed(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return passed_.size() >= count; });
    }
    std::vector<std::string> passed() const
    {
        std::lock_guard lock(mutex_);
        return passed_;
    }
    int waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    OpenGate() = default;
    void pass(const WorkItem& item)
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || allowed_ > 0; });
        if (!open_) --allowed_;
        --waiting_;
        passed_.push_back(item.path);
        auto action = action_;
        changed_.notify_all();
        lock.unlock();
        if (action) action(item);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0;
    bool open_ = false;
    int waiting_ = 0;
    std::vector<std::string> passed_;
    std::function<void(const WorkItem&)> action_;
};

// Opens the gate when the test leaves, whatever happened before.
struct GateRelease {
    std::shared_ptr<OpenGate> gate;
    ~GateRelease() { gate->openAll(); }
};

// A periodic wait that returns only when the test ticks it (or the task is
// stopped), and remembers the intervals it was asked to wait.
class ManualTicks : public std::enable_shared_from_this<ManualTicks> {
public:
    static std::shared_ptr<ManualTicks> make() { return std::shared_ptr<ManualTicks>(new ManualTicks()); }

    ScanEngine::PeriodicWait wait()
    {
        return [self = shared_from_this()](std::chrono::milliseconds interval, std::stop_token stop) {
            return self->enter(interval, stop);
        };
    }
    // Lets the waiting task through once, then waits until it waits again
    // (so whatever it sends for this look has been sent) or has stopped.
    // False when no task waited or it did not come back by the deadline.
    bool tick()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kDeadline, [&] { return waiting_ || stopped_; }) || stopped_) return false;
        const int before = entries_;
        ++released_;
        changed_.notify_all();
        return changed_.wait_for(lock, kDeadline, [&] { return entries_ > before || stopped_; }) && !stopped_;
    }
    std::vector<std::chrono::milliseconds> intervals() const
    {
        std::lock_guard lock(mutex_);
        return intervals_;
    }

private:
    ManualTicks() = default;
    bool enter(std::chrono::milliseconds interval, std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        intervals_.push_back(interval);
        ++entries_;
        waiting_ = true;
        changed_.notify_all();
        const bool ticked = changed_.wait(lock, stop, [&] { return released_ > consumed_; });
        waiting_ = false;
        if (!ticked) {
            stopped_ = true;
            changed_.notify_all();
            return false;
        }
        ++consumed_;
        return true;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::chrono::milliseconds> intervals_;
    int entries_ = 0;
    int released_ = 0;
    int consumed_ = 0;
    bool waiting_ = false;
    bool stopped_ = false;
};

// In `dir`: "plain" (a file), "fifo", "real" (a folder) and "alias" (a link
// to it): every kind of path that is no folder to scan. False when one
// could not be made.
inline bool makeNonFolders(const TempDir& dir)
{
    dir.write("plain", "x");
    dir.mkdir("real");
    return ::mkfifo(dir.file("fifo").c_str(), 0600) == 0 && ::symlink("real", dir.file("alias").c_str()) == 0;
}

// A periodic wait that never ends before its task is stopped: the task
// sends nothing while the scan runs.
inline ScanEngine::PeriodicWait never()
{
    return [](std::chrono::milliseconds, std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        cv.wait(lock, stop, [] { return false; });
        return false;
    };
}

}  // namespace brackwyn::testing
