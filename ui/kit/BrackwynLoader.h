#pragma once

// The application's activity indicator: three concentric arcs that spin at
// different speeds and directions, an optional outer progress ring, and a
// pulsing symbol in the centre. Every frame is computed from the clock, so
// two loaders on screen show the same angles and a loader that reappears
// goes on from where the clock is. It redraws every display frame only
// while it is shown and motion is not reduced; with reduced motion it is a
// still picture.

#include "platform/Clock.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QVariantAnimation;

namespace brackwyn {

namespace BrackwynLoaderDrawing {
// The rings' colours (the video, developer and image colours) and speeds.
const std::array<QColor, 3>& ringColors();
inline constexpr std::array<double, 3> speedFactors{1.0, -1.4, 1.9};

// Seconds since 1 January 2001, the loader's time axis.
double referenceSeconds(platform::Clock::WallTime time);
// Ring i's rotation in degrees, clockwise: 140 × its speed × t, or 120 × i
// standing still under reduced motion.
double ringAngle(int ring, double seconds, bool reduceMotion);
// The progress arc's share of the circle: at least a sliver, at most all.
double progressFraction(double progress);
// The symbol's pulse: 1 + 0.05 × sin(3t), or 1 under reduced motion.
double symbolScale(double seconds, bool reduceMotion);
// "In progress" without a progress value, else the whole percentage.
QString accessibleValue(std::optional<double> progress);
}  // namespace BrackwynLoaderDrawing

class BrackwynLoader : public QWidget {
    Q_OBJECT
public:
    BrackwynLoader(std::optional<double> progress, double size, std::string systemImage, QWidget* parent = nullptr,
                   const platform::Clock& clock = platform::Clock::system());

    std::optional<double> progress() const { return progress_; }
    // A new value moves the arc's end with a spring.
    void setProgress(std::optional<double> progress);
    double loaderSize() const { return size_; }
    const std::string& systemImage() const { return systemImage_; }
    // The arc's end as drawn now (follows the spring).
    double drawnProgress() const { return drawnProgress_; }
    // Whether the per-frame redraw runs.
    bool isAnimating() const { return frames_.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrames();

    std::optional<double> progress_;
    double size_;
    std::string systemImage_;
    const platform::Clock& clock_;
    double drawnProgress_ = 0;
    QVariantAnimation* progressAnimation_;
    QTimer frames_;
};

}  // namespace brackwyn
