#pragma once

// Time that runs faster than the machine's, for a driver that shows a rule of
// minutes or hours (how often a map is saved) in a run of seconds: the
// clocks count `factor` seconds for every real one from the moment they are
// made, and the scheduler waits a `factor`th of each delay.

#include "platform/Clock.h"

#include <chrono>

namespace brackwyn::bench {

class ScaledClock final : public platform::Clock {
public:
    explicit ScaledClock(double factor) : factor_(factor) {}
    WallTime now() const override { return wallStart_ + scaled(std::chrono::steady_clock::now() - monoStart_); }
    Monotonic monotonicNow() const override
    {
        return monoStart_ + scaled(std::chrono::steady_clock::now() - monoStart_);
    }
    BootTime bootTimeNow() const override
    {
        return bootStart_ + scaled(std::chrono::steady_clock::now() - monoStart_);
    }
    double factor() const { return factor_; }

private:
    std::chrono::nanoseconds scaled(std::chrono::steady_clock::duration real) const
    {
        return std::chrono::nanoseconds(
            static_cast<std::int64_t>(static_cast<double>(std::chrono::nanoseconds(real).count()) * factor_));
    }

    double factor_;
    Monotonic monoStart_ = std::chrono::steady_clock::now();
    WallTime wallStart_ = std::chrono::system_clock::now();
    BootTime bootStart_ = platform::BootClock::now();
};

// Qt timers on `context`'s thread, each a `factor`th of the delay asked for.
class ScaledScheduler final : public platform::Scheduler {
public:
    ScaledScheduler(QObject* context, double factor) : clock_(factor), timers_(context) {}
    const platform::Clock& clock() const override { return clock_; }
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        const auto real = std::chrono::milliseconds(
            static_cast<std::int64_t>(static_cast<double>(delay.count()) / clock_.factor()));
        return timers_.schedule(real, std::move(task));
    }
    void cancel(TaskId id) override { timers_.cancel(id); }

private:
    ScaledClock clock_;
    platform::QtScheduler timers_;
};

}  // namespace brackwyn::bench
