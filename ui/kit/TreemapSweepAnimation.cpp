/*
 * Draws a small square of six coloured tiles with a band of light sweeping across and back. A
 * timer only asks for repaints; each paint works out the band's position from the clock, so late
 * or dropped ticks don't slow the sweep. Showing, hiding, switching the animation and painting all
 * go through updateFrames, which decides whether the timer runs.
 */
#include "ui/kit/TreemapSweepAnimation.h"

#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/Motion.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brackwyn {

namespace TreemapSweepDrawing {

// Positions and sizes are fractions of the side and together cover the unit square without overlap
// (0.56 + 0.44 across the top, 0.30 + 0.38 + 0.32 below), so resizing one tile means adjusting its
// neighbours.
const std::array<Tile, 6>& tiles()
{
    static const std::array<Tile, 6> table{{
        {0.00, 0.00, 0.56, 0.58, QColor::fromRgbF(0.302f, 0.478f, 0.941f)},
        {0.56, 0.00, 0.44, 0.34, QColor::fromRgbF(0.243f, 0.62f, 0.306f)},
        {0.56, 0.34, 0.44, 0.24, QColor::fromRgbF(0.761f, 0.478f, 0.149f)},
        {0.00, 0.58, 0.30, 0.42, QColor::fromRgbF(0.549f, 0.4f, 0.941f)},
        {0.30, 0.58, 0.38, 0.42, QColor::fromRgbF(0.851f, 0.282f, 0.247f)},
        {0.68, 0.58, 0.32, 0.42, QColor::fromRgbF(0.243f, 0.62f, 0.306f)},
    }};
    return table;
}

Geometry geometry(double side)
{
    // The lower bounds keep small squares readable: a side of 100 gives a gap of 3.5, while below
    // about 43 it stays at 1.5.
    const double gap = std::max(0.035 * side, 1.5);
    return {gap, gap / 2, 0.07 * side, std::max(0.012 * side, 0.75), 0.18 * side};
}

double bandPosition(double referenceSeconds)
{
    const double phase = std::fmod(referenceSeconds, 2.6) / 2.6;
    const double wrapped = phase < 0 ? phase + 1 : phase;
    // The cosine eases the band from -0.2 at 0 s through 0.5 at 0.65 s to 1.2 at 1.3 s, and back
    // by 2.6 s. Both turning points lie outside the square, so the reversal isn't seen.
    return -0.2 + 1.4 * (1 - std::cos(2 * std::numbers::pi * wrapped)) / 2;
}

double brightness(const Tile& tile, double p)
{
    const double centre = tile.x + tile.width / 2;
    // Falls off evenly to 0 at a distance of 0.38: the first tile, centred at 0.28, has brightness
    // 0.5 when the band is at 0.47.
    return std::max(0.0, 1 - std::abs(centre - p) / 0.38);
}

QRectF tileRect(const Tile& tile, double side)
{
    const Geometry g = geometry(side);
    // Half a gap is left on each side of a tile, making a full gap between neighbours and half of
    // one at the outer edge.
    return {g.inset + side * tile.x, g.inset + side * tile.y, side * tile.width - g.gap, side * tile.height - g.gap};
}

}  // namespace TreemapSweepDrawing

namespace Drawing = TreemapSweepDrawing;

TreemapSweepAnimation::TreemapSweepAnimation(double size, bool isAnimating, QWidget* parent,
                                             const platform::Clock& clock)
    : QWidget(parent), size_(size), isAnimating_(isAnimating), clock_(clock)
{
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] {
        ++ticks_;
        // Scrolled out of view or covered: stop until the next paint.
        if (!moves() || visibleRegion().isEmpty()) {
            // Not final: paintEvent starts the timer again once the widget is drawn.
            frames_.stop();
            return;
        }
        update();
    });
}

bool TreemapSweepAnimation::moves() const { return isAnimating_ && !Motion::reduceMotion(); }

void TreemapSweepAnimation::setAnimating(bool isAnimating)
{
    if (isAnimating_ == isAnimating) return;
    isAnimating_ = isAnimating;
    updateFrames();
    // Needed when switching off too, since no tick will come to replace the lit frame with the
    // still one.
    update();
}

QSize TreemapSweepAnimation::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void TreemapSweepAnimation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateFrames();
}

void TreemapSweepAnimation::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateFrames();
}

void TreemapSweepAnimation::updateFrames()
{
    if (isVisible() && moves()) {
        // Starting a running timer would restart its interval, and this is called on every paint.
        if (!frames_.isActive()) frames_.start();
    } else {
        frames_.stop();
    }
}

void TreemapSweepAnimation::paintEvent(QPaintEvent*)
{
    // A paint means the picture is on screen: ticks resume if they stopped.
    updateFrames();
    const bool moving = moves();
    const double p = moving ? Drawing::bandPosition(BrackwynLoaderDrawing::referenceSeconds(clock_.now())) : 0;
    const double s = std::min(width(), height());
    const Drawing::Geometry g = Drawing::geometry(s);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tiles;
    for (const Drawing::Tile& tile : Drawing::tiles()) {
        const double i = moving ? Drawing::brightness(tile, p) : 0;
        QPainterPath shape;
        shape.addRoundedRect(Drawing::tileRect(tile, s), g.cornerRadius, g.cornerRadius);
        QColor fill = tile.color;
        // Alpha runs from 0.22 at rest to 0.90 at full brightness; the outline goes from 0.35 to
        // 0.75.
        fill.setAlphaF(static_cast<float>(0.22 + 0.68 * i));
        painter.fillPath(shape, fill);
        QColor stroke = tile.color;
        stroke.setAlphaF(static_cast<float>(0.35 + 0.4 * i));
        painter.strokePath(shape, QPen(stroke, g.lineWidth));
        tiles.addPath(shape);
    }
    if (!moving) return;
    // Keeps the band's light on the tiles and out of the gaps between them.
    painter.setClipPath(tiles);
    // The offset 0.09 is half the band's width of 0.18, which centres it on `p`; change the two
    // together.
    const QRectF band(s * (p - 0.09), 0, g.bandWidth, s);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.28f));
    gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillRect(band, gradient);
}

}  // namespace brackwyn

#include "moc_TreemapSweepAnimation.cpp"
