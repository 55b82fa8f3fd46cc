#pragma once

// A small picture of a treemap: six rounded tiles in five colours, across
// which a soft white band sweeps left and right, brightening each tile as
// it passes. Decoration for empty states. The band's place comes from the
// clock (seconds since 1 January 2001), so every instance sweeps in step
// and a picture that reappears goes on where the clock is. Frames are
// drawn only while it moves, is on screen and motion is not reduced;
// otherwise it is a still picture and nothing ticks.

#include "platform/Clock.h"

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <array>

namespace brackwyn {

namespace TreemapSweepDrawing {
struct Tile {
    double x, y, width, height;
    QColor color;
};
const std::array<Tile, 6>& tiles();

struct Geometry {
    double gap, inset, cornerRadius, lineWidth, bandWidth;
};
Geometry geometry(double side);
// The band's centre in unit coordinates: −0.2 at phase 0, 1.2 at phase
// 0.5, in a cycle of 2.6 seconds.
double bandPosition(double referenceSeconds);
// A tile's brightness with the band at `p`: 1 when centred over it, 0 once
// 0.38 or more away.
double brightness(const Tile& tile, double p);
// The tile's rectangle in a picture of side `side`.
QRectF tileRect(const Tile& tile, double side);
}  // namespace TreemapSweepDrawing

class TreemapSweepAnimation : public QWidget {
    Q_OBJECT
public:
    TreemapSweepAnimation(double size, bool isAnimating, QWidget* parent = nullptr,
                          const platform::Clock& clock = platform::Clock::system());

    void setAnimating(bool isAnimating);
    bool isAnimating() const { return isAnimating_; }
    // Whether the per-frame redraw runs now.
    bool isTicking() const { return frames_.isActive(); }
    // Frames ticked so far.
    long ticks() const { return ticks_; }
    // Whether the picture moves: asked to, and motion is not reduced.
    bool moves() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrames();

    double size_;
    bool isAnimating_;
    const platform::Clock& clock_;
    QTimer frames_;
    long ticks_ = 0;
};

}  // namespace brackwyn
