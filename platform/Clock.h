#pragma once

// One injectable source of time and of delayed work, so that debounce,
// throttle and stall rules can be tested with a manual clock instead of
// sleeping.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace brackwyn::platform {

// CLOCK_BOOTTIME: monotonic like the steady clock, but it keeps counting
// while the computer is suspended. For rules about how long ago something
// happened in the person's time ("authenticated a minute ago").
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Monotonic = std::chrono::steady_clock::time_point;
    using BootTime = BootClock::time_point;

    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual Monotonic monotonicNow() const = 0;
    // A clock that does not model suspend counts like the monotonic one.
    virtual BootTime bootTimeNow() const { return BootTime(monotonicNow().time_since_epoch()); }
    // Waits `duration` on the calling thread, for loops that retry a step
    // now and then (the data folder's lock): the real clocks sleep, a manual
    // clock moves itself forward at once.
    virtual void sleepFor(std::chrono::nanoseconds duration) const;

    // The real clocks of the machine.
    static const Clock& system();
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'700'000'000)));
    WallTime now() const override;
    Monotonic monotonicNow() const override;
    BootTime bootTimeNow() const override;
    // Time passes while a caller sleeps: all three clocks move forward by
    // `duration`, and nothing waits.
    void sleepFor(std::chrono::nanoseconds duration) const override;
    // Moves all three clocks.
    void advance(std::chrono::nanoseconds by);
    // A suspend of the computer: the wall and boot clocks move on, the
    // monotonic clock (and so every scheduled task) stands still.
    void suspend(std::chrono::nanoseconds by);
    void setNow(WallTime when);

private:
    mutable std::mutex mutex_;
    mutable WallTime wall_;
    mutable Monotonic mono_;
    mutable BootTime boot_;
};

class Scheduler {
public:
    using TaskId = std::uint64_t;
    virtual ~Scheduler() = default;
    virtual const Clock& clock() const = 0;
    // Runs `task` once after `delay` on the scheduler's thread.
    virtual TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Drops a task that has not run yet; unknown or finished ids are ignored.
    virtual void cancel(TaskId id) = 0;
};

// Runs tasks on the thread of `context` (usually the main thread) with Qt
// timers and reads the system clock.
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(QObject* context);
    const Clock& clock() const override { return Clock::system(); }
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

private:
    QObject* context_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::set<TaskId>> pending_ = std::make_shared<std::set<TaskId>>();
    TaskId next_ = 1;
};

// A scheduler for tests: nothing runs until advance() moves its clock past a
// task's due time; due tasks run in due order (ties in scheduling order).
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler() = default;
    const Clock& clock() const override { return clock_; }
    ManualClock& manualClock() { return clock_; }
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;
    void advance(std::chrono::milliseconds by);
    std::size_t pendingCount() const { return tasks_.size(); }

private:
    struct Key {
        Clock::Monotonic due;
        TaskId id;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
    };
    ManualClock clock_;
    std::map<Key, std::function<void()>> tasks_;
    TaskId next_ = 1;
};

}  // namespace brackwyn::platform
