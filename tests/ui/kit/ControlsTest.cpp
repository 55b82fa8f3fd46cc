/*
 * Checks the kit's small controls and drawing helpers. Calculations such as slider geometry and
 * button looks are called directly with tables of cases, while the widgets get made-up mouse, key
 * and hover events. The panel and the text cache are compared pixel by pixel with a reference
 * drawn by plain QPainter calls. The reduced motion setting and the application's font are shared
 * by the whole process, so a test that changes the setting has to put it back.
 */
#include "ui/kit/AccentSlider.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/kit/Motion.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/TextCache.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/WindowTitles.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brackwyn;

TEST(AccentSlider, GeometryForEveryValue)
{
    // Comparisons with NaN are false, so plain clamping would let it through to the painting.
    // Values that are not finite all give the start of the track, even plus infinity, which is not
    // treated as a value above the range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value, lower, upper, width, knob;
        AccentSliderGeometry expected;
    };
    // The three expected numbers are the fraction of the range, the knob's travel and its offset.
    // For 25 in 0 to 50 the fraction is 0.5, the travel 216 - 16 = 200 and the offset 0.5 * 200 =
    // 100. Equal bounds give fraction 0 where a division would have a zero divisor. A track of 10
    // with a knob of 16 would have a travel of -6; it is held at 1.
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
    // A width of 216 less the knob's 16 leaves 200 pixels of travel, which the pointer checks
    // below count on.
    slider.resize(216, 22);
    slider.show();
    // The integer slider underneath counts steps: a range of 10 in steps of 0.5 makes 20.
    EXPECT_EQ(slider.maximum(), 20);
    EXPECT_EQ(slider.accessibleName(), "Minimum size");
    QSignalSpy edited(&slider, &AccentSlider::valueEdited);

    // A value from the caller is drawn as it is and reported to nobody.
    slider.setDoubleValue(2.3);
    // The exact value is kept beside the integer one: 2.3 / 0.5 = 4.6 steps, so value() is the
    // nearest step, 5, while doubleValue() stays 2.3.
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 2.3);
    EXPECT_EQ(slider.value(), 5);
    slider.setDoubleValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(slider.geometryNow().knobX, 0);
    EXPECT_EQ(edited.count(), 0);

    // The keyboard steps; the pointer puts the knob under it.
    slider.setDoubleValue(2.5);
    // From 2.5, which is step 5, one key press goes to step 6, and 6 * 0.5 = 3.0 is reported.
    QTest::keyClick(&slider, Qt::Key_Right);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 3.0);
    // The knob is centred under the pointer: at x = 208, less half a knob, its offset is 200, the
    // end of the travel, which is the value 10.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(216 - 8, 11));
    EXPECT_DOUBLE_EQ(edited.last().at(0).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(slider.geometryNow().knobX, 200);
    // Here the offset would be 0 - 8 = -8, so it is held at 0 and gives the lower bound.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(0, 11));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.0);

    // Assistive technology reads the view's value text.
    slider.setAccessibleValueText("Any size");
    // Qt keeps and owns the interface it returns, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Any size");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Minimum size");
}

TEST(AccentSlider, GrowsItsKnobOnHover)
{
    // With motion reduced, the knob has its final scale as soon as the event is handled, so the
    // test need not wait for an animation.
    Motion::setReduceMotion(true);
    AccentSlider slider(0, 50, 1, ThemeColors::orange(), "Minimum size", 16, 4);
    slider.resize(200, 22);
    slider.show();
    // The event is sent directly, so the result does not depend on where the real pointer is.
    // sendEvent() delivers it before returning and does not take ownership, which is why it can
    // live on the stack.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&slider, &enter);
    EXPECT_TRUE(slider.isHovered());
    EXPECT_DOUBLE_EQ(slider.knobScale(), 1.08);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&slider, &leave);
    EXPECT_DOUBLE_EQ(slider.knobScale(), 1.0);
    // The setting is static and would otherwise carry over into later tests. A failed EXPECT does
    // not leave the function, so this line still runs.
    Motion::setReduceMotion(false);
}

TEST(CircleIconButton, LooksByState)
{
    using Look = CircleIconButtonStyle::Look;
    struct Case {
        bool pressed, hovered, enabled;
        Look expected;
    };
    // In the first number a press wins over hover: 0.16 either way, against 0.10 for hover alone.
    // The second number and the last flag follow hover only, the third follows the press only, and
    // the fourth, the opacity, drops to 0.45 when disabled. Being disabled does not cancel the
    // other effects.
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
    // The centre is (14, 14) and the radius 14; this point is about 18.4 pixels away, though still
    // inside the square widget.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // a corner, outside the circle
    EXPECT_EQ(clicked.count(), 1);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.lookNow().opacity, 0.45);
}

// The panel fills its inside plainly and draws only its edges as the
// shape; the picture must be the shape's, whole or repainted in pieces.
TEST(RoundedPanel, PaintsItsShapeWholeAndInPieces)
{
    // An opaque colour behind the panel gives the translucent fill something to blend with, so a
    // pixel left out or blended twice differs from the reference.
    const QColor backdrop(30, 60, 90);
    struct Look {
        double radius;
        QColor fill;
    };
    // The nearly transparent white is the strict case: where the inside and the edges overlapped,
    // it would be blended twice and come out lighter, which an opaque fill would hide. The radius
    // of 7.5 makes the corners end between whole pixels.
    for (const Look look : {Look{6, ThemeColors::surface()}, Look{6, ThemeColors::withOpacity(Qt::white, 0.06)},
                            Look{7.5, ThemeColors::surface()}}) {
        RoundedPanel panel(look.fill, ThemeColors::hairline(), look.radius);
        panel.resize(300, 200);
        QImage expected(panel.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(backdrop);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing, true);
            QPainterPath shape;
            // The inset of half a pixel centres the one-pixel pen on the outermost pixels: the
            // left line at 0.5 covers 0 to 1, the right one at 299.5 covers 299 to 300. Without it
            // the outline would be smeared over two columns and half cut off.
            shape.addRoundedRect(QRectF(panel.rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
            painter.fillPath(shape, look.fill);
            painter.setPen(QPen(ThemeColors::hairline(), 1));
            painter.drawPath(shape);
        }
        // Whole; then a list inside it and its scroll bar repainted together.
        for (const QRegion& region :
             {QRegion(panel.rect()), QRegion(QRect(1, 1, 280, 198)) + QRegion(QRect(284, 1, 15, 198))}) {
            QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(backdrop);
            // render() puts the region's corner at the offset given.
            panel.render(&image, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
            int differing = 0;
            // Only pixels inside the region's rectangles count. The second region leaves columns
            // 281 to 283 out, and these keep the backdrop. QRect's right() and bottom() are the
            // last pixels inside, hence the <= in the loops.
            for (const QRect& rect : region)
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    for (int x = rect.left(); x <= rect.right(); ++x)
                        differing += image.pixel(x, y) != expected.pixel(x, y);
            EXPECT_EQ(differing, 0) << look.radius << " " << look.fill.name(QColor::HexArgb).toStdString() << " "
                                    << region.rectCount();
        }
    }
}

// Kept texts are drawn where and as drawText draws them, the first time
// (plainly) and every later time (from the kept layout).
TEST(TextCache, DrawsAsDrawTextDoes)
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    struct Case {
        QString text;
        int flags;
        QRectF rect;
        Qt::TextElideMode elide;
    };
    const int wrapTop = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const int rightCentre = Qt::AlignRight | Qt::AlignVCenter;
    const int leftCentre = Qt::AlignLeft | Qt::AlignVCenter;
    // Several rectangles start at fractions of a pixel, such as 10.4 and 30.75, so a kept layout
    // drawn at a rounded position would show up as a difference.
    const std::vector<Case> cases{
        {QStringLiteral("Paint Studio"), wrapTop, QRectF(10.4, 20, 116, 34), Qt::ElideNone},
        {QStringLiteral("Terminal\nTools for every day"), wrapTop, QRectF(30.75, 12, 116, 34), Qt::ElideNone},
        {QStringLiteral("1.5 GB"), Qt::AlignHCenter | Qt::AlignVCenter, QRectF(12.3, 40, 116, 14), Qt::ElideNone},
        {QStringLiteral("42 MB"), rightCentre, QRectF(6, 0, 90, 42), Qt::ElideNone},
        {QStringLiteral("/home/someone/Applications/A Long Name.AppImage"), leftCentre, QRectF(50, 20, 120, 16),
         Qt::ElideMiddle},
        {QStringLiteral("Never"), leftCentre, QRectF(6, 0, 60, 42), Qt::ElideRight},
        // Wider than its rectangle: centred over it and cut to it.
        {QStringLiteral("Supercalifragilistic"), Qt::AlignHCenter | Qt::AlignVCenter, QRectF(20, 10, 50, 20),
         Qt::ElideNone},
    };
    TextCache cache;
    const auto image = [] {
        QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        return image;
    };
    for (const Case& c : cases) {
        QImage expected = image();
        {
            QPainter painter(&expected);
            painter.setFont(font);
            painter.setPen(Qt::white);
            // drawText does not shorten text, so the reference is shortened beforehand. The cache
            // gets the full text with the mode and must arrive at the same result.
            const QString shown = c.elide == Qt::ElideNone
                                      ? c.text
                                      : painter.fontMetrics().elidedText(c.text, c.elide, int(c.rect.width()));
            painter.drawText(c.rect, c.flags, shown);
        }
        // The third time shows that drawing from the kept layout leaves it unchanged. Each time
        // has a fresh image, so an earlier drawing cannot cover for a missing one.
        for (int time = 1; time <= 3; ++time) {
            QImage drawn = image();
            QPainter painter(&drawn);
            painter.setFont(font);
            painter.setPen(Qt::white);
            cache.draw(painter, c.rect, c.flags, c.text, c.elide);
            // The painter outlives the comparison below, so it has to be ended here before its
            // image is read.
            painter.end();
            EXPECT_TRUE(drawn == expected) << c.text.toStdString() << " time " << time;
        }
    }
    // One entry for each distinct case: the second and third drawings must reuse the first one's
    // entry.
    EXPECT_EQ(cache.size(), static_cast<int>(cases.size()));
}

TEST(WindowTitles, ADialogIsWideEnoughForTheTitleBarADesktopDrawsForIt)
{
    // The title bar shows the title, the program's name and the frame's
    // buttons: a box of a few words is widened for it, up to a limit.
    const QString title = QStringLiteral("Nothing Was Moved to the Trash");
    EXPECT_EQ(WindowTitles::shownTitle(title), title + QString::fromUtf8(" \u2014 ") + QGuiApplication::applicationDisplayName());
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(QStringLiteral("Done"));
    box.setInformativeText(QStringLiteral("OK."));
    box.addButton(QMessageBox::Ok);
    WindowTitles::fitTitle(box);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_GE(box.width(), WindowTitles::titleBarWidth(title));

    struct Case {
        QString title;
        int maximum;
        int expected;
    };
    // The minimum width is the title bar's width, but at most WindowTitles::widest, as for the
    // title repeated eight times, and at most the dialog's own maximum, here 300.
    for (const Case& c : {Case{title, QWIDGETSIZE_MAX, WindowTitles::titleBarWidth(title)},
                          Case{title.repeated(8), QWIDGETSIZE_MAX, WindowTitles::widest},
                          Case{title, 300, 300}}) {
        // The title and the maximum are set first, because fitTitle() is handed only the dialog
        // and has to take both from it.
        QDialog dialog;
        dialog.setWindowTitle(c.title);
        dialog.setMaximumWidth(c.maximum);
        WindowTitles::fitTitle(dialog);
        EXPECT_EQ(dialog.minimumWidth(), c.expected);
    }
}

TEST(WidgetTestFont, IsTheFilesFontWithItsOwnHintingWhateverTheMachineHas)
{
    // The views' tests measure text: the font and how it is drawn come
    // from the test itself, not from the machine's fonts and settings.
    const QFont font = QApplication::font();
    // QFontInfo tells which font is really used; QFont's own family would only repeat what was
    // asked for.
    EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans");
    EXPECT_EQ(font.hintingPreference(), QFont::PreferVerticalHinting);
    // Without this flag Qt may take characters the font lacks from other fonts, which would change
    // the measured widths.
    EXPECT_TRUE(font.styleStrategy() & QFont::NoFontMerging);
    // The font database knows the loaded files and the generic names Qt
    // maps onto them, nothing of the machine's.
    const QStringList generic{"Monospace", "Sans Serif", "Serif"};
    for (const QString& family : QFontDatabase::families())
        EXPECT_TRUE(family.startsWith("DejaVu") || generic.contains(family)) << family.toStdString();
}
