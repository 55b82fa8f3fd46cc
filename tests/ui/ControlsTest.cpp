/*
 * Pins the numbers behind two custom controls: where a slider puts its knob and which values it
 * reports, and how a round button looks and which clicks it takes. Pure functions are checked
 * through tables, live widgets through synthetic events. The tests share no fixture, but the
 * reduce-motion switch is static, so the test that turns it on also has to turn it off.
 */
#include "ui/kit/AccentSlider.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brackwyn;

TEST(AccentSlider, GeometryForEveryValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value, lower, upper, width, knob;
        AccentSliderGeometry expected;
    };
    // The expected triple is fraction, knob travel and knob offset. Travel is width less knob, 216
    // - 16 = 200, so 25 in 0 to 50 gives 0.5 * 200 = 100. Travel is held at 1 or more: a width of
    // 10 gives 1, not -6. Equal bounds and non-finite values give fraction 0.
    const std::vector<Case> cases{
        {"middle", 25, 0, 50, 216, 16, {0.5, 200, 100}},
        {"upper bound", 50, 0, 50, 216, 16, {1, 200, 200}},
        {"below the range", -3, 0, 50, 216, 16, {0, 200, 0}},
        {"above the range", 80, 0, 50, 216, 16, {1, 200, 200}},
        {"equal bounds", 5, 5, 5, 216, 16, {0, 200, 0}},
        {"narrower than the knob", 50, 0, 50, 10, 16, {1, 1, 1}},
        {"not a number", nan, 0, 50, 216, 16, {0, 200, 0}},
        {"infinite", inf, 0, 50, 216, 16, {0, 200, 0}},
        {"minus infinity", -inf, 0, 50, 216, 16, {0, 200, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accentSliderGeometry(c.value, c.lower, c.upper, c.width, c.knob), c.expected) << c.name;
}

TEST(AccentSlider, ReportsValuesOnItsStepGridAndShowsOthersAsGiven)
{
    AccentSlider slider(0, 10, 0.5, ThemeColors::orange(), "Minimum size", 16, 4);
    slider.resize(216, 22);
    slider.show();
    // The integer range counts steps: 10 / 0.5 = 20.
    EXPECT_EQ(slider.maximum(), 20);
    EXPECT_EQ(slider.accessibleName(), "Minimum size");
    QSignalSpy edited(&slider, &AccentSlider::valueEdited);

    // A value from the caller is drawn as it is and reported to nobody.
    slider.setDoubleValue(2.3);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 2.3);
    // 2.3 / 0.5 = 4.6, so the integer position rounds to step 5 while the exact value is kept
    // beside it.
    EXPECT_EQ(slider.value(), 5);
    slider.setDoubleValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(slider.geometryNow().knobX, 0);
    EXPECT_EQ(edited.count(), 0);

    // The keyboard steps; the pointer puts the knob under it.
    slider.setDoubleValue(2.5);
    // From 2.5, which is step 5, one key press goes to step 6: 6 * 0.5 = 3.0.
    QTest::keyClick(&slider, Qt::Key_Right);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 3.0);
    // The click centres the 16-wide knob on the pointer: 208 - 8 = 200, the end of the travel. A
    // click at x = 0 would give -8, which is held at 0.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(216 - 8, 11));
    EXPECT_DOUBLE_EQ(edited.last().at(0).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(slider.geometryNow().knobX, 200);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(0, 11));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.0);

    // Assistive technology reads the view's value text.
    slider.setAccessibleValueText("Any size");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Any size");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Minimum size");
}

TEST(AccentSlider, GrowsItsKnobOnHover)
{
    // The scale is read right after each event, so the change must not be spread over an
    // animation.
    Motion::setReduceMotion(true);
    AccentSlider slider(0, 50, 1, ThemeColors::orange(), "Minimum size", 16, 4);
    slider.resize(200, 22);
    slider.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&slider, &enter);
    EXPECT_TRUE(slider.isHovered());
    EXPECT_DOUBLE_EQ(slider.knobScale(), 1.08);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&slider, &leave);
    EXPECT_DOUBLE_EQ(slider.knobScale(), 1.0);
    // Put back for tests that run later in the same process.
    Motion::setReduceMotion(false);
}

TEST(CircleIconButton, LooksByState)
{
    using Look = CircleIconButtonStyle::Look;
    struct Case {
        bool pressed, hovered, enabled;
        Look expected;
    };
    // With both pressed and hovered, press sets the first field, 0.16 over hover's 0.10, and hover
    // still sets the second to 0.28. Disabling changes the fourth alone, so the pressed and
    // hovered values remain.
    const std::vector<Case> cases{
        {false, false, true, {0.05, 0.16, 1.0, 1.0, false}},
        {false, true, true, {0.10, 0.28, 1.0, 1.0, true}},
        {true, false, true, {0.16, 0.16, 0.94, 1.0, false}},
        {true, true, true, {0.16, 0.28, 0.94, 1.0, true}},
        {false, false, false, {0.05, 0.16, 1.0, 0.45, false}},
        {true, true, false, {0.16, 0.28, 0.94, 0.45, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CircleIconButtonStyle::look(c.pressed, c.hovered, c.enabled), c.expected)
            << c.pressed << c.hovered << c.enabled;
}

TEST(CircleIconButton, TheCircleIsTheHitArea)
{
    CircleIconButton button({28, ThemeColors::textSecondary()}, "doc.on.doc");
    button.show();
    EXPECT_EQ(button.size(), QSize(28, 28));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(14, 14));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // a corner, outside the circle
    // The circle's centre is (14, 14) and its radius 14; (1, 1) lies about 18.4 away, so one click
    // of the two counts.
    EXPECT_EQ(clicked.count(), 1);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.lookNow().opacity, 0.45);
}
