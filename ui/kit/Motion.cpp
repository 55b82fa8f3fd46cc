#include "ui/kit/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace brackwyn::Motion {

namespace {

std::atomic<bool> reduce{false};

}  // namespace

bool reduceMotion() { return reduce.load(std::memory_order_relaxed); }
void setReduceMotion(bool value) { reduce.store(value, std::memory_order_relaxed); }

std::optional<std::string> runProgram(const QStringList& argv)
{
    if (argv.isEmpty()) return std::nullopt;
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

std::optional<bool> desktopReducesMotion(const ProgramRunner& run)
{
    const std::optional<std::string> output =
        run({QStringLiteral("gsettings"), QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
             QStringLiteral("enable-animations")});
    if (!output) return std::nullopt;
    const QString value = QString::fromStdString(*output).trimmed();
    if (value == QLatin1String("false")) return true;
    if (value == QLatin1String("true")) return false;
    return std::nullopt;
}

double springPosition(double response, double damping, double seconds)
{
    if (seconds <= 0) return 0;
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    if (damping >= 1) return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    const double decay = damping * omega;
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * seconds) * (std::cos(omegaD * seconds) + decay / omegaD * std::sin(omegaD * seconds));
}

double springSettlingTime(double response, double damping)
{
    // Five thousand points of the curve: animations ask on every frame, for
    // every value that moves, so each spring's answer is kept. The views
    // use a handful of springs; the bound only keeps odd callers from
    // growing the list.
    struct Settled {
        double response;
        double damping;
        double seconds;
    };
    static std::mutex mutex;
    static std::vector<Settled> settled;
    {
        const std::lock_guard lock(mutex);
        for (const Settled& known : settled)
            if (known.response == response && known.damping == damping) return known.seconds;
    }
    // The last millisecond, within five seconds, at which the spring is
    // still more than a thousandth away from its target.
    double last = 0;
    for (int ms = 1; ms <= 5000; ++ms) {
        const double t = ms / 1000.0;
        if (std::abs(1 - springPosition(response, damping, t)) > 0.001) last = t;
    }
    const double seconds = last + 0.001;
    const std::lock_guard lock(mutex);
    if (settled.size() >= 64) settled.clear();
    settled.push_back(Settled{response, damping, seconds});
    return seconds;
}

SpringAnimation::SpringAnimation(double response, double damping, QObject* parent)
    : QVariantAnimation(parent), response_(response), damping_(damping)
{
    setEasingCurve(QEasingCurve::Linear);
    setDuration(static_cast<int>(std::ceil(springSettlingTime(response, damping) * 1000)));
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const
{
    const double position = progress >= 1 ? 1.0 : springPosition(response_, damping_, progress * duration() / 1000.0);
    return QVariantAnimation::interpolated(from, to, position);
}

QVariantAnimation* spring(double response, double damping, QObject* parent)
{
    return new SpringAnimation(response, damping, parent);
}

QVariantAnimation* ease(double seconds, QEasingCurve::Type curve, QObject* parent)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    animation->setEasingCurve(curve);
    return animation;
}

void run(QVariantAnimation* animation, const QVariant& from, const QVariant& to)
{
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    if (reduceMotion()) {
        const int end = animation->totalDuration();
        if (end < 0) {
            // Endless (a spinner): only its first value.
            animation->setCurrentTime(0);
            return;
        }
        // Jump to the end as a run that got there: the end value, then
        // `finished`, whose handlers put things in their final state (a
        // stopped animation moved to its end reports the value only, and
        // whatever waits for the end waited for ever).
        animation->start();
        animation->setCurrentTime(end);
        return;
    }
    animation->start();
}

namespace {

// Shows `widget` through an opacity effect driven by `animation`; the
// effect goes when the animation ends (an effect left behind would keep
// the widget painting through an offscreen buffer). A widget that holds
// one with an effect of its own (a fading part, a dimmed row) shows at
// once: an effect inside another paints the outer one's picture with a
// second painter.
void showThrough(QWidget* widget, QVariantAnimation* animation, double from)
{
    if (reduceMotion() || holdsAnEffect(*widget)) {
        widget->setGraphicsEffect(nullptr);
        delete animation;
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect, [effect](const QVariant& value) {
        effect->setOpacity(std::clamp(value.toDouble(), 0.0, 1.0));
    });
    QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, animation] {
        widget->setGraphicsEffect(nullptr);
        animation->deleteLater();
    });
    run(animation, from, 1.0);
}

}  // namespace

bool holdsAnEffect(const QWidget& widget)
{
    for (const QWidget* child : widget.findChildren<QWidget*>())
        if (child->graphicsEffect() && child->graphicsEffect()->isEnabled()) return true;
    return false;
}

void fadeIn(QWidget* widget, double seconds, double from)
{
    showThrough(widget, ease(seconds, QEasingCurve::OutCubic, widget), from);
}

void springIn(QWidget* widget, double response, double damping, double from)
{
    showThrough(widget, spring(response, damping, widget), from);
}

}  // namespace brackwyn::Motion
