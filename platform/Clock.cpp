/*
 * Implements the real clocks, a hand-driven clock and a scheduler for each. The Qt scheduler lets
 * timers fire and decides by a shared set of pending ids whether the task still runs. The manual
 * scheduler keeps tasks ordered by due time and moves its own clock to each one as it runs it.
 */
#include "platform/Clock.h"

#include <QTimer>

#include <time.h>
#include <thread>

namespace brackwyn::platform {

BootClock::time_point BootClock::now() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

namespace {
class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    Monotonic monotonicNow() const override { return std::chrono::steady_clock::now(); }
    BootTime bootTimeNow() const override { return BootClock::now(); }
};
}  // namespace

void Clock::sleepFor(std::chrono::nanoseconds duration) const { std::this_thread::sleep_for(duration); }

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

// The monotonic and boot clocks start equal, so their difference is the total time spent in
// suspend().
ManualClock::ManualClock(WallTime start) : wall_(start), mono_(std::chrono::hours(1)), boot_(std::chrono::hours(1)) {}

Clock::WallTime ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::Monotonic ManualClock::monotonicNow() const
{
    std::lock_guard lock(mutex_);
    return mono_;
}

Clock::BootTime ManualClock::bootTimeNow() const
{
    std::lock_guard lock(mutex_);
    return boot_;
}

// After a suspend of 10 minutes on a new clock, boot time reads 1 h 10 min and monotonic time
// still 1 h.
void ManualClock::suspend(std::chrono::nanoseconds by)
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    boot_ += by;
}

// Const with mutable fields, so code holding only a `const Clock&` can still pass time.
void ManualClock::sleepFor(std::chrono::nanoseconds duration) const
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    mono_ += duration;
    boot_ += duration;
}

void ManualClock::advance(std::chrono::nanoseconds by) { sleepFor(by); }

// Only the wall clock jumps, backwards if asked; due times, which use the monotonic clock, are
// unaffected.
void ManualClock::setNow(WallTime when)
{
    std::lock_guard lock(mutex_);
    wall_ = when;
}

QtScheduler::QtScheduler(QObject* context) : context_(context) {}

Scheduler::TaskId QtScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    TaskId id;
    {
        std::lock_guard lock(*mutex_);
        id = next_++;
        pending_->insert(id);
    }
    // The timer's lambda holds its own references to the mutex and the set, so it does not depend
    // on the scheduler still existing when it fires.
    auto mutex = mutex_;
    auto pending = pending_;
    QTimer::singleShot(delay, context_, [id, mutex, pending, task = std::move(task)] {
        {
            std::lock_guard lock(*mutex);
            // Erasing the id claims the task. The lock is released before the task runs, so the
            // task may itself call schedule() or cancel().
            if (pending->erase(id) == 0) return;  // cancelled
        }
        task();
    });
    return id;
}

void QtScheduler::cancel(TaskId id)
{
    std::lock_guard lock(*mutex_);
    // The timer is not stopped; it fires later, finds its id gone and does nothing.
    pending_->erase(id);
}

Scheduler::TaskId ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    const TaskId id = next_++;
    tasks_.emplace(Key{clock_.monotonicNow() + delay, id}, std::move(task));
    return id;
}

void ManualScheduler::cancel(TaskId id)
{
    // The map is sorted by due time, not by id, hence the linear search.
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.id == id) {
            tasks_.erase(it);
            return;
        }
    }
}

void ManualScheduler::advance(std::chrono::milliseconds by)
{
    const Clock::Monotonic target = clock_.monotonicNow() + by;
    // Tasks scheduled by running tasks are honoured when they fall due
    // before the target time.
    while (!tasks_.empty() && tasks_.begin()->first.due <= target) {
        // Taken out of the map before it runs, so the task can schedule or cancel others freely.
        // With advance(100), a task due at 30 that schedules another 50 later sees that one run at
        // 80, and the clock then moves the last 20.
        auto node = tasks_.extract(tasks_.begin());
        const auto step = node.key().due - clock_.monotonicNow();
        if (step.count() > 0) clock_.advance(step);
        node.mapped()();
    }
    const auto rest = target - clock_.monotonicNow();
    // A task may have moved the clock past the target itself; it is never turned back.
    if (rest.count() > 0) clock_.advance(rest);
}

}  // namespace brackwyn::platform
