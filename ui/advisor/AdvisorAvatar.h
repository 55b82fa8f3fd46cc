#pragma once

// The assistant's round badge at the leading edge of every reply, and the
// row shown while it thinks: the badge beside three pulsing dots, or the
// word "Thinking…" when the person asked for less motion. The dots run a
// timer only while they are shown.

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QTimer;

namespace brackwyn {

class AdvisorAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 24;
    // The gradient's far end, beside the accent blue.
    static QColor gradientEnd() { return QColor::fromRgbF(0.62, 0.40, 0.95); }

    explicit AdvisorAvatar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row every assistant reply stands in: the avatar at the top of the
// leading edge, then a column (returned) of `spacing` that takes the rest.
QVBoxLayout* avatarRow(QWidget* owner, int spacing);

class AdvisorTypingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr double lowOpacity = 0.3;
    static constexpr double highOpacity = 1.0;
    static constexpr double phaseSeconds = 0.5;
    static constexpr double delayPerDot = 0.15;

    // The opacity of dot `index` (0, 1, 2) `seconds` after the dots
    // appeared: every phase change waits 0.15 s × index, then eases in and
    // out over 0.5 s between 0.3 and 1.0, starting at 0.3.
    static double dotOpacity(int index, double seconds);

    explicit AdvisorTypingIndicator(QWidget* parent = nullptr);

    // Whether the text stands in for the dots (Reduce Motion).
    bool showsText() const { return showsText_; }
    bool isAnimating() const;
    // Follows the Reduce Motion switch again; shown indicators do so on
    // every frame, so a change takes effect at once.
    void applyMotionSetting();
    // The dots' opacities now.
    std::array<double, 3> dotOpacities() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Dots;

    QLabel* text_;
    Dots* dots_;
    QTimer* timer_;
    QElapsedTimer elapsed_;
    bool showsText_ = false;
};

}  // namespace brackwyn
