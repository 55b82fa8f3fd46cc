/*
 * Draws a spinner from the clock's time, not from a count of frames, so late or missed ticks make
 * it less smooth but do not slow it down. The frame timer only asks for repaints; paintEvent works
 * out the angles and the pulse afresh with the free functions at the top. Progress takes a second
 * path: setProgress stores the target and starts a spring, whose steps move drawnProgress_, and
 * the arc is drawn from that. Showing and hiding both go through updateFrames, which decides
 * whether the timer runs.
 */
#include "ui/kit/BrackwynLoader.h"

#include "model/FileKind.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QLocale>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace BrackwynLoaderDrawing {

const std::array<QColor, 3>& ringColors()
{
    static const std::array<QColor, 3> colors{toQColor(color(FileKind::video)), toQColor(color(FileKind::dev)),
                                              toQColor(color(FileKind::image))};
    return colors;
}

// The result keeps the fraction of a second: in whole seconds the first ring would jump 140
// degrees at a time.
double referenceSeconds(platform::Clock::WallTime time)
{
    // 978307200: 1 January 2001 in seconds since 1970.
    return std::chrono::duration<double>(time.time_since_epoch()).count() - 978307200.0;
}

// The ring must be 0, 1 or 2, as it indexes speedFactors. At one second the rings stand at 140,
// -196 and 266 degrees; under reduced motion at 0, 120 and 240.
double ringAngle(int ring, double seconds, bool reduceMotion)
{
    if (reduceMotion) return 120.0 * ring;
    return 140.0 * speedFactors[static_cast<std::size_t>(ring)] * seconds;
}

double progressFraction(double progress)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends as the
    // sliver.
    if (!(progress >= 0.001)) return 0.001;
    return std::min(progress, 1.0);
}

double symbolScale(double seconds, bool reduceMotion) { return reduceMotion ? 1.0 : 1.0 + 0.05 * std::sin(3 * seconds); }

QString accessibleValue(std::optional<double> progress)
{
    if (!progress) return QStringLiteral("In progress");
    // NaN and infinity read as 0, since rounding them gives no number to show; 0.456 reads as 46.
    // The clamp below keeps huge values within what the integer cast can hold.
    const double percent = std::isfinite(*progress) ? std::round(*progress * 100) : 0;
    const QLocale locale;
    return locale.toString(static_cast<qlonglong>(std::clamp(percent, -1e15, 1e15))) + locale.percent();
}

}  // namespace BrackwynLoaderDrawing

namespace Drawing = BrackwynLoaderDrawing;

BrackwynLoader::BrackwynLoader(std::optional<double> progress, double size, std::string systemImage, QWidget* parent,
                               const platform::Clock& clock)
    : QWidget(parent),
      progress_(progress),
      size_(size),
      systemImage_(std::move(systemImage)),
      clock_(clock),
      drawnProgress_(progress.value_or(0)),
      progressAnimation_(Motion::spring(0.3, 1.0, this))
{
    // Rounded up, so a size of 33.5 gets 34 pixels and the drawing is not cut off.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Loading"));
    Accessibility::setValue(this, QAccessible::ProgressBar, Drawing::accessibleValue(progress_));
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] {
        // Motion may be reduced while the timer runs. This tick then stops it, and the update
        // below still paints the still picture once.
        if (Motion::reduceMotion()) frames_.stop();
        update();
    });
    connect(progressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        drawnProgress_ = v.toDouble();
        update();
    });
}

void BrackwynLoader::setProgress(std::optional<double> progress)
{
    if (progress_ == progress) return;
    progress_ = progress;
    Accessibility::setValue(this, QAccessible::ProgressBar, Drawing::accessibleValue(progress_));
    // Starts from the value drawn now, not from the last target, so a change in mid-spring does
    // not make the arc jump. Without a value the ring is simply left out of the next painting.
    if (progress_) Motion::run(progressAnimation_, drawnProgress_, *progress_);
    update();
}

QSize BrackwynLoader::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void BrackwynLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateFrames();
}

void BrackwynLoader::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateFrames();
}

void BrackwynLoader::updateFrames()
{
    if (isVisible() && !Motion::reduceMotion()) {
        // Starting a running QTimer would begin its interval again, so it is left alone.
        if (!frames_.isActive()) frames_.start();
    } else {
        frames_.stop();
    }
}

void BrackwynLoader::paintEvent(QPaintEvent*)
{
    const bool still = Motion::reduceMotion();
    // Read once per painting, so the three rings and the symbol show the same moment.
    const double t = Drawing::referenceSeconds(clock_.now());
    const double s = size_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    for (int i = 0; i < 3; ++i) {
        // At size 100 the insets are 10, 21 and 32, which gives rings 80, 58 and 36 across.
        const double inset = s * (0.1 + 0.11 * i);
        const QRectF ring(inset, inset, s - 2 * inset, s - 2 * inset);
        const QColor& base = Drawing::ringColors()[static_cast<std::size_t>(i)];
        const double width = s * 0.045;
        // The arc: 28 % of the circle from the rotation angle, clockwise.
        p.setPen(QPen(QBrush(ThemeColors::standardGradient(ring, base)), width, Qt::SolidLine, Qt::RoundCap));
        const double angle = Drawing::ringAngle(i, t, still);
        p.drawArc(ring, static_cast<int>(std::lround(-angle * 16)), static_cast<int>(std::lround(-0.28 * 360 * 16)));
        // Its faint whole circle.
        p.setPen(QPen(ThemeColors::withOpacity(base, 0.12), width, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(ring);
    }

    if (progress_) {
        const double width = s * 0.035;
        // Inset by half the pen's width, as the stroke is centred on its path and would otherwise
        // be clipped at the widget's edge.
        const QRectF ring(width / 2, width / 2, s - width, s - width);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08), width, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(ring);
        p.setPen(QPen(ThemeColors::accent(), width, Qt::SolidLine, Qt::RoundCap));
        const double share = Drawing::progressFraction(drawnProgress_);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. So 90 *
        // 16 starts at the top and a negative length runs clockwise: a share of 0.25 gives -1440.
        p.drawArc(ring, 90 * 16, static_cast<int>(std::lround(-share * 360 * 16)));
    }

    const int symbolSize = std::max(1, static_cast<int>(std::lround(s * 0.2)));
    const double scale = Drawing::symbolScale(t, still);
    // The origin moves to the centre before scaling, so the symbol pulses in place.
    p.translate(s / 2, s / 2);
    p.scale(scale, scale);
    p.drawPixmap(QPointF(-symbolSize / 2.0, -symbolSize / 2.0),
                 Symbols::pixmap(systemImage_, symbolSize, QColor::fromRgbF(1, 1, 1, 0.9), devicePixelRatioF()));
}

}  // namespace brackwyn

#include "moc_BrackwynLoader.cpp"
