#pragma once

// How the kit moves: springs given by a response and a damping fraction,
// short eases for hover feedback, and the one switch that stills them all
// when the person asked the desktop for less motion. Animated views read
// `reduceMotion()` and then fade instead of moving or draw a still picture;
// every animation made here jumps to its end value.

#include "platform/Clock.h"

#include <QEasingCurve>
#include <QStringList>
#include <QVariantAnimation>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace brackwyn::Motion {

// The switch; off until someone sets it.
bool reduceMotion();
void setReduceMotion(bool reduce);

// Runs a program given as argv and returns its standard output, nothing
// when it cannot run, fails or takes longer than a second.
using ProgramRunner = std::function<std::optional<std::string>(const QStringList& argv)>;
std::optional<std::string> runProgram(const QStringList& argv);
// The desktop's wish: its "enable-animations" setting read through
// gsettings; true when animations are off, nothing when unreadable.
std::optional<bool> desktopReducesMotion(const ProgramRunner& run = runProgram);

// The position of a spring released from 0 towards 1 after `seconds`: an
// oscillator whose undamped period is `response` seconds, with the damping
// fraction `damping` (1 does not overshoot).
double springPosition(double response, double damping, double seconds);

// Seconds from `from` to `to` on the scheduler's monotonic clock.
inline double secondsBetween(platform::Clock::Monotonic from, platform::Clock::Monotonic to)
{
    return std::chrono::duration<double>(to - from).count();
}
// How long until the spring stays within a thousandth of its target.
double springSettlingTime(double response, double damping);

// A value animation that follows the spring.
class SpringAnimation : public QVariantAnimation {
public:
    SpringAnimation(double response, double damping, QObject* parent = nullptr);
    double response() const { return response_; }
    double damping() const { return damping_; }

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    double response_;
    double damping_;
};

// Animations whose length and curve honour the switch: a spring, or an
// ease of `seconds` with `curve`. Both are made stopped, without values.
QVariantAnimation* spring(double response, double damping, QObject* parent);
QVariantAnimation* ease(double seconds, QEasingCurve::Type curve, QObject* parent);

// Runs `animation` from `from` to `to`, or jumps there when motion is
// reduced; its valueChanged listeners see `to` last either way.
void run(QVariantAnimation* animation, const QVariant& from, const QVariant& to);

// Whether a widget inside `widget` carries a graphics effect that draws
// (a fade of its own): such a widget is never drawn through another
// effect.
bool holdsAnEffect(const QWidget& widget);

// Fades `widget` in from `from` to full opacity with an ease-out of
// `seconds` (a replaced text's short cross-fade); at once under Reduce
// Motion.
void fadeIn(QWidget* widget, double seconds, double from = 0);
// The same with a spring: a view that rearranged itself settles in.
void springIn(QWidget* widget, double response, double damping, double from = 0);

}  // namespace brackwyn::Motion
