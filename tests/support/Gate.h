#pragma once

// A gate that work on another thread passes: while it is closed, callers of
// pass() wait there. The test counts who arrived, waits for a number of
// arrivals, and opens the gate when it has seen what it wanted to see.

#include <condition_variable>
#include <mutex>

namespace brackwyn::testing {

class Gate {
public:
    explicit Gate(bool open = true) : open_(open) {}

    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts the arrival, then waits while the gate is closed.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitForArrivals(int n)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrivals_ >= n; });
    }
    int arrivals() const
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int arrivals_ = 0;
};

}  // namespace brackwyn::testing
