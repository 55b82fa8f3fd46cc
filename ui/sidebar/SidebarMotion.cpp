/*
 * Values are computed from a start time whenever asked, not stepped, so late or skipped frames
 * don't alter the motion. After a value gets a new target, kick() starts the repaints, and ticks
 * re-arm themselves until the moving test fails.
 */
#include "ui/sidebar/SidebarMotion.h"

#include "ui/kit/Motion.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace brackwyn {

void SpringValue::springTo(double to, double response, double damping, Time now, double delay)
{
    if (Motion::reduceMotion()) {
        jump(to);
        return;
    }
    // Sampled before the other fields change, because value() still needs the old curve; a
    // retarget midway therefore starts from the current position.
    from_ = value(now);
    to_ = to;
    curve_ = Curve::spring;
    response_ = response;
    damping_ = damping;
    start_ = now + std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(delay));
}

void SpringValue::easeTo(double to, double seconds, Time now)
{
    from_ = value(now);
    to_ = to;
    curve_ = Curve::ease;
    seconds_ = seconds;
    start_ = now;
}

void SpringValue::jump(double to)
{
    from_ = to;
    to_ = to;
    curve_ = Curve::none;
}

double SpringValue::value(Time now) const
{
    if (curve_ == Curve::none || from_ == to_) return to_;
    const double t = Motion::secondsBetween(start_, now);
    // During a delay t is negative, so the value holds at its start.
    if (t <= 0) return from_;
    double progress = 1;
    if (curve_ == Curve::spring) {
        if (t < Motion::springSettlingTime(response_, damping_)) progress = Motion::springPosition(response_, damping_, t);
    } else if (t < seconds_) {
        const double x = t / seconds_;
        // Halfway through, x = 0.5 gives 0.75, so 0 to 10 reads 7.5.
        progress = 1 - (1 - x) * (1 - x);
    }
    return from_ + (to_ - from_) * progress;
}

bool SpringValue::isMoving(Time now) const
{
    if (curve_ == Curve::none || from_ == to_) return false;
    const double t = Motion::secondsBetween(start_, now);
    // A negative t counts as moving, which keeps ticks alive through a delay.
    return curve_ == Curve::spring ? t < Motion::springSettlingTime(response_, damping_) : t < seconds_;
}

FrameTicker::FrameTicker(platform::Scheduler* scheduler, QWidget* widget, std::function<bool()> moving,
                         std::function<void()> frame)
    : task_(scheduler, widget), widget_(widget), moving_(std::move(moving)), frame_(std::move(frame))
{
}

void FrameTicker::kick()
{
    if (frame_) frame_();
    widget_->update();
    // A pending tick is kept, so repeated kicks don't postpone it.
    if (!task_.isPending()) task_.start(std::chrono::milliseconds(16), [this] { tick(); });
}

void FrameTicker::tick()
{
    if (frame_) frame_();
    widget_->update();
    // Asked after the repaint request, so the resting value is drawn too.
    if (moving_()) task_.start(std::chrono::milliseconds(16), [this] { tick(); });
}

}  // namespace brackwyn
