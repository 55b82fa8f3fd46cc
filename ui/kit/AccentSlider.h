#pragma once

// The application's slider: a thin capsule track, a tinted filled part and
// a round knob. The drawing is decoration; QSlider underneath supplies the
// keyboard, the accessibility and the snapping to the step, and a press or
// drag anywhere on the control moves the knob to the pointer.

#include <QColor>
#include <QSlider>
#include <QString>

class QVariantAnimation;

namespace brackwyn {

struct AccentSliderGeometry {
    // Where the value lies between the bounds, clamped to 0...1 (0 for
    // equal bounds and for a value that is not a finite number).
    double fraction = 0;
    // How far the knob can travel: the width less the knob, at least 1.
    double travel = 1;
    // The knob's left edge, which is also the filled part's width.
    double knobX = 0;

    friend bool operator==(const AccentSliderGeometry&, const AccentSliderGeometry&) = default;
};

AccentSliderGeometry accentSliderGeometry(double value, double lower, double upper, double width, double knobSize);

class AccentSlider : public QSlider {
    Q_OBJECT
public:
    AccentSlider(double lower, double upper, double step, QColor tint, const QString& label, double knobSize,
                 double trackHeight, QWidget* parent = nullptr);

    // The caller's value as last given or chosen; drawn as it is, even
    // outside the range or between steps.
    double doubleValue() const { return value_; }
    // Shows a value without reporting it back.
    void setDoubleValue(double value);

    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double step() const { return step_; }
    double knobSize() const { return knobSize_; }
    double trackHeight() const { return trackHeight_; }
    const QColor& tint() const { return tint_; }
    AccentSliderGeometry geometryNow() const;
    bool isHovered() const { return hovered_; }
    // The knob's scale: 1.08 while hovered, eased over 0.12 s.
    double knobScale() const { return knobScale_; }

    // What assistive technology reads as the value; the plain number when
    // empty.
    QString accessibleValueText() const { return accessibleValueText_; }
    void setAccessibleValueText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The person moved the slider to a value on the step grid.
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void moveToPointer(double x);
    int positionFor(double value) const;

    double lower_;
    double upper_;
    double step_;
    QColor tint_;
    double knobSize_;
    double trackHeight_;
    double value_;
    bool hovered_ = false;
    double knobScale_ = 1;
    QVariantAnimation* hoverAnimation_;
    QString accessibleValueText_;
};

}  // namespace brackwyn
