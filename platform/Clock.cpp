#include "platform/Clock.h"

#include <QTimer>

#include <algorithm>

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

void ManualClock::suspend(std::chrono::nanoseconds by)
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    boot_ += by;
}

void ManualClock::sleepFor(std::chrono::nanoseconds duration) const
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    mono_ += duration;
    boot_ += duration;
}

void ManualClock::advance(std::chrono::nanoseconds by) { sleepFor(by); }

void ManualClock::setNow(WallTime when)
{
    std::lock_guard lock(mutex_);
    wall_ = when;
}

QtScheduler::QtScheduler(QObject* context, const Clock& clock, std::chrono::milliseconds longestTimer)
    : shared_(std::make_shared<Shared>(context, clock, std::max(longestTimer, std::chrono::milliseconds(1))))
{
}

Scheduler::TaskId QtScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    TaskId id;
    {
        std::lock_guard lock(shared_->mutex);
        id = next_++;
        shared_->pending.insert(id);
    }
    const Clock::BootTime due = shared_->clock.bootTimeNow() + std::max(delay, std::chrono::milliseconds(0));
    arm(shared_, id, due, std::make_shared<std::function<void()>>(std::move(task)));
    return id;
}

void QtScheduler::arm(const std::shared_ptr<Shared>& shared, TaskId id, Clock::BootTime due,
                      std::shared_ptr<std::function<void()>> task)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - shared->clock.bootTimeNow());
    const auto interval = std::clamp(left, std::chrono::milliseconds(0), shared->longestTimer);
    QTimer::singleShot(interval, shared->context, [shared, id, due, task = std::move(task)]() mutable {
        bool early = false;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->pending.contains(id)) return;  // cancelled
            // Early: one chunk of a long wait, or a coarse timer.
            early = shared->clock.bootTimeNow() < due;
            if (!early) shared->pending.erase(id);
        }
        if (early) {
            arm(shared, id, due, std::move(task));
            return;
        }
        (*task)();
    });
}

void QtScheduler::cancel(TaskId id)
{
    std::lock_guard lock(shared_->mutex);
    shared_->pending.erase(id);
}

Scheduler::TaskId ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    const TaskId id = next_++;
    tasks_.emplace(Key{clock_.monotonicNow() + delay, id}, std::move(task));
    return id;
}

void ManualScheduler::cancel(TaskId id)
{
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
        auto node = tasks_.extract(tasks_.begin());
        const auto step = node.key().due - clock_.monotonicNow();
        if (step.count() > 0) clock_.advance(step);
        node.mapped()();
    }
    const auto rest = target - clock_.monotonicNow();
    if (rest.count() > 0) clock_.advance(rest);
}

}  // namespace brackwyn::platform
