/*
 * Draws and drives a slider that keeps two values: QSlider's whole-number position, counted in
 * steps from the lower bound, and the caller's double, which is the one drawn. Keyboard, pointer
 * and assistive technology change the position; the valueChanged handler turns it into the double
 * and emits valueEdited. setDoubleValue() goes the other way with signals blocked, so a value set
 * by the program is not reported as an edit. Hovering changes only the knob's scale, through an
 * animation.
 */
#include "ui/kit/AccentSlider.h"

#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brackwyn {

// For the value 30 between 0 and 100, a width of 216 and a knob of 16, the fraction is 0.3, the
// travel 200 and the knob's left edge 60.
AccentSliderGeometry accentSliderGeometry(double value, double lower, double upper, double width, double knobSize)
{
    AccentSliderGeometry g;
    // Equal or reversed bounds give 0 here instead of a division by zero. The test below is
    // written as !(f > 0) so that it catches a NaN as well as a negative.
    double f = upper - lower > 0 ? (value - lower) / (upper - lower) : 0;
    // A value that is not a finite number sits at the left end, rather than
    // drawing nowhere.
    if (!std::isfinite(value) || !(f > 0)) f = 0;
    else if (f > 1) f = 1;
    g.fraction = f;
    // At least 1, because moveToPointer() divides by it even when the control is no wider than its
    // knob.
    g.travel = std::max(width - knobSize, 1.0);
    g.knobX = f * g.travel;
    return g;
}

namespace {

// The slider as assistive technology sees it: a slider whose value text
// is the one the view chose ("12 gigabytes", "Any size").
class AccentSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccentSliderAccessible(AccentSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    AccentSlider* slider() const { return static_cast<AccentSlider*>(widget()); }

    // The cast to the value interface must be explicit: the result is a void pointer, and the two
    // base classes lie at different addresses in the object.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const QString custom = slider()->accessibleValueText();
            return custom.isEmpty() ? QString::number(slider()->doubleValue()) : custom;
        }
        if (t == QAccessible::Name) return slider()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    // These numbers are positions on the step grid, not the caller's units: from 0 to 50 in steps
    // of 5 the maximum is 10. Setting one emits valueChanged, so it counts as an edit by the
    // person.
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }
};

// The name must match the class name with its namespace, as the meta-object gives it. Null leaves
// other objects to Qt's other factories.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("brackwyn::AccentSlider") && object && object->isWidgetType())
        return new AccentSliderAccessible(static_cast<AccentSlider*>(object));
    return nullptr;
}

}  // namespace

AccentSlider::AccentSlider(double lower, double upper, double step, QColor tint, const QString& label, double knobSize,
                           double trackHeight, QWidget* parent)
    : QSlider(Qt::Horizontal, parent),
      lower_(lower),
      upper_(upper),
      step_(step > 0 ? step : 1),
      tint_(std::move(tint)),
      knobSize_(knobSize),
      trackHeight_(trackHeight),
      value_(lower),
      hoverAnimation_(Motion::ease(0.12, QEasingCurve::OutCubic, this))
{
    // A function-local static, so the factory is installed once however many sliders are made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
    setAccessibleName(label);
    // The count of steps becomes the top position: 0 to 50 in steps of 5 gives 0 to 10. Reversed
    // bounds give the single position 0.
    setRange(0, std::max(0, static_cast<int>(std::lround((upper_ - lower_) / step_))));
    setSingleStep(1);
    // A tenth of the range, but at least 1, so that Page Up and Page Down still move a slider of
    // few steps.
    setPageStep(std::max(1, maximum() / 10));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        knobScale_ = v.toDouble();
        update();
    });
    // A change of the underlying position comes from the person (keyboard,
    // pointer, assistive technology): the programmatic ones block signals.
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        // An edit replaces a value between steps by one on the grid: with steps of 5 from 0, a
        // value of 12 sits at position 2, and one step right makes it 15. It is stored before the
        // signal, so a listener reads the new doubleValue().
        value_ = lower_ + position * step_;
        update();
        emit valueEdited(value_);
    });
}

// Clamped while still a double, since converting one outside int's range is undefined.
int AccentSlider::positionFor(double value) const
{
    if (!std::isfinite(value)) return minimum();
    const double position = std::round((value - lower_) / step_);
    return static_cast<int>(std::clamp(position, static_cast<double>(minimum()), static_cast<double>(maximum())));
}

// The value is kept unrounded and only the position is snapped. The update is asked for explicitly
// because two values can share a position: 11 and 12 in steps of 5 are both position 2.
void AccentSlider::setDoubleValue(double value)
{
    value_ = value;
    const QSignalBlocker blocker(this);
    setValue(positionFor(value));
    update();
}

AccentSliderGeometry AccentSlider::geometryNow() const
{
    return accentSliderGeometry(value_, lower_, upper_, width(), knobSize_);
}

void AccentSlider::setAccessibleValueText(const QString& text)
{
    if (accessibleValueText_ == text) return;
    accessibleValueText_ = text;
    QAccessibleValueChangeEvent event(this, text);
    QAccessible::updateAccessibility(&event);
}

QSize AccentSlider::sizeHint() const { return {160, 22}; }
QSize AccentSlider::minimumSizeHint() const { return {static_cast<int>(std::ceil(knobSize_)) + 1, 22}; }

void AccentSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AccentSliderGeometry g = geometryNow();
    const double h = height();
    const double half = knobSize_ / 2;
    const double trackY = (h - trackHeight_) / 2;

    // Track, inset by half a knob at both ends.
    const QRectF track(half, trackY, std::max(0.0, width() - knobSize_), trackHeight_);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.14));
    p.drawRoundedRect(track, trackHeight_ / 2, trackHeight_ / 2);
    // Filled part, from the track's left end to the knob's centre.
    if (g.knobX > 0) {
        p.setBrush(tint_);
        p.drawRoundedRect(QRectF(half, trackY, g.knobX, trackHeight_), trackHeight_ / 2, trackHeight_ / 2);
    }

    // Knob, with its shadow, border and focus ring, scaled about its centre.
    const QPointF centre(g.knobX + half, h / 2);
    // From here on, coordinates are relative to the knob's centre, so the scale grows it evenly on
    // all sides.
    p.translate(centre);
    p.scale(knobScale_, knobScale_);
    const QRectF knob(-half, -half, knobSize_, knobSize_);
    // Two circles, the wider one fainter, stand in for a blurred shadow.
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.35 / 2));
    p.drawEllipse(knob.translated(0, 1).adjusted(-1, -1, 1, 1));
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.35));
    p.drawEllipse(knob.translated(0, 1));
    p.setBrush(tint_);
    p.drawEllipse(knob);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1.5));
    // A pen is centred on its path, so an inset of half its 1.5 width keeps the border inside the
    // knob.
    p.drawEllipse(knob.adjusted(0.75, 0.75, -0.75, -0.75));
    if (hasFocus()) {
        p.setPen(QPen(ThemeColors::accent(), 2));
        // The path lies 2 outside the knob and the pen is 2 wide, so the ring covers 1 to 3
        // outside it and leaves a gap of 1.
        p.drawEllipse(knob.adjusted(-3 + 1, -3 + 1, 3 - 1, 3 - 1));
    }
}

// Only the travel is wanted, so any value would do for the first argument. At a width of 216 with
// a knob of 16, x = 108 gives (108 - 8) / 200 = 0.5, which is position 5 of 10. setValue() emits
// only when the position changes, so small movements within a step report nothing.
void AccentSlider::moveToPointer(double x)
{
    const AccentSliderGeometry g = accentSliderGeometry(lower_, lower_, upper_, width(), knobSize_);
    const double fraction = std::clamp((x - knobSize_ / 2) / g.travel, 0.0, 1.0);
    setValue(static_cast<int>(std::lround(fraction * maximum())));
}

void AccentSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QSlider::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Marks the drag as begun; the move and release handlers act only while it is set. A left
    // press does not reach QSlider's own handling.
    setSliderDown(true);
    moveToPointer(event->position().x());
    event->accept();
}

void AccentSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSliderDown()) return QSlider::mouseMoveEvent(event);
    moveToPointer(event->position().x());
    event->accept();
}

void AccentSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isSliderDown()) return QSlider::mouseReleaseEvent(event);
    setSliderDown(false);
    event->accept();
}

void AccentSlider::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QSlider::enterEvent(event);
}

void AccentSlider::leaveEvent(QEvent* event)
{
    setHovered(false);
    QSlider::leaveEvent(event);
}

// The animation is given the present scale as its start, so a pointer that leaves halfway through
// does not make the knob jump.
void AccentSlider::setHovered(bool hovered)
{
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    Motion::run(hoverAnimation_, knobScale_, hovered ? 1.08 : 1.0);
}

}  // namespace brackwyn

#include "moc_AccentSlider.cpp"
