#pragma once

// The storage card's moving values measured on the scheduler's clock, so
// that a test steps the entrance, the hover springs and the fades with a
// manual clock instead of waiting for Qt's animation timer.
//
// A SpringValue moves from where it stands to a new target on a spring
// (after an optional delay), or on a short ease-out; under Reduce Motion a
// spring jumps at once while an ease (the hover fades) still runs. A
// FrameTicker asks its widget to repaint every 16 ms while any value of it
// is still moving.

#include "platform/Clock.h"
#include "ui/kit/ViewTask.h"

#include <chrono>
#include <functional>

class QWidget;

namespace brackwyn {

class SpringValue {
public:
    using Time = platform::Clock::Monotonic;

    explicit SpringValue(double value = 0) : from_(value), to_(value) {}

    // Moves to `to` on a spring of `response` seconds and `damping`,
    // starting `delay` seconds after `now`; jumps under Reduce Motion.
    void springTo(double to, double response, double damping, Time now, double delay = 0);
    // Moves to `to` on an ease-out of `seconds`, Reduce Motion or not.
    void easeTo(double to, double seconds, Time now);
    void jump(double to);

    double value(Time now) const;
    double target() const { return to_; }
    bool isMoving(Time now) const;

private:
    enum class Curve { none, spring, ease };
    double from_;
    double to_;
    Curve curve_ = Curve::none;
    double response_ = 0;
    double damping_ = 1;
    double seconds_ = 0;
    Time start_{};
};

class FrameTicker {
public:
    // `widget` repaints while `moving()` says a value still moves; `frame`,
    // when given, runs first on every tick (a layout that follows values).
    FrameTicker(platform::Scheduler* scheduler, QWidget* widget, std::function<bool()> moving,
                std::function<void()> frame = {});
    // A value started moving: ticks until it stops.
    void kick();
    SpringValue::Time now() const { return task_.clock().monotonicNow(); }
    platform::Scheduler& scheduler() const { return task_.scheduler(); }

private:
    void tick();
    ViewTask task_;
    QWidget* widget_;
    std::function<bool()> moving_;
    std::function<void()> frame_;
};

}  // namespace brackwyn
