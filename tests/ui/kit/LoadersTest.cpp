/*
 * Checks the loading indicators: drawing formulas, the loader widget, the elapsed-time text, the
 * rotating quips and the labels that shorten or cache text. Time comes from a ManualClock or
 * ManualScheduler that a test advances by hand, so frames, ticks and rotations happen at exact
 * moments without sleeping. The usual path is to build a widget on the fake time, show it,
 * advance, and read its text or grab its picture. Hiding must then stop the timers. The
 * reduced-motion switch is shared by the whole process, so a test that turns it on must turn it
 * off again.
 */
#include "ui/kit/Accessibility.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/LoadingStatusView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;
namespace Drawing = BrackwynLoaderDrawing;

TEST(BrackwynLoader, DrawsFromTheClock)
{
    // Angles are in degrees and not folded into 0 to 360: ring 1 stands at -196 after one second,
    // its sign opposite to that of the other two.
    EXPECT_DOUBLE_EQ(Drawing::ringAngle(0, 2, false), 280);
    EXPECT_DOUBLE_EQ(Drawing::ringAngle(1, 1, false), -196);
    EXPECT_DOUBLE_EQ(Drawing::ringAngle(2, 1, false), 266);
    // Reduced motion: three arcs spread around the circle, standing still.
    for (const double t : {0.0, 1.5, 1e6}) {
        EXPECT_DOUBLE_EQ(Drawing::ringAngle(0, t, true), 0);
        EXPECT_DOUBLE_EQ(Drawing::ringAngle(1, t, true), 120);
        EXPECT_DOUBLE_EQ(Drawing::ringAngle(2, t, true), 240);
        // The symbol's pulse stops as well: its scale stays at exactly 1 whatever the time.
        EXPECT_DOUBLE_EQ(Drawing::symbolScale(t, true), 1);
    }
    // pi / 6 is already rounded as a double, so the result is compared with a small tolerance.
    EXPECT_NEAR(Drawing::symbolScale(std::numbers::pi / 6, false), 1.05, 1e-12);
    // Progress is held between 0.001 and 1, so zero and negative values still give a sliver of arc
    // and 7 gives a full one.
    EXPECT_DOUBLE_EQ(Drawing::progressFraction(0), 0.001);
    EXPECT_DOUBLE_EQ(Drawing::progressFraction(-2), 0.001);
    EXPECT_DOUBLE_EQ(Drawing::progressFraction(0.42), 0.42);
    EXPECT_DOUBLE_EQ(Drawing::progressFraction(7), 1);
    // NaN compares false with both bounds, so a plain clamp would let it through to the painter.
    // It has to end up at the lower bound.
    EXPECT_DOUBLE_EQ(Drawing::progressFraction(std::nan("")), 0.001);
    // Seconds are counted from 978307200 s after the system clock's epoch, so a moment 5 s later
    // gives 5.
    EXPECT_DOUBLE_EQ(Drawing::referenceSeconds(std::chrono::system_clock::time_point(978307200s + 5s)), 5);
    EXPECT_EQ(Drawing::accessibleValue(std::nullopt), "In progress");
    // Digits and percent sign come from the current locale, so the expected text is built the same
    // way and the test passes under any locale.
    EXPECT_EQ(Drawing::accessibleValue(0.42), QLocale().toString(42) + QLocale().percent());
}

TEST(BrackwynLoader, RedrawsEveryFrameOnlyWhileShownAndMoving)
{
    platform::ManualClock clock;
    BrackwynLoader loader(std::nullopt, 96, "folder.fill", nullptr, clock);
    EXPECT_EQ(loader.accessibleName(), "Loading");
    EXPECT_EQ(Accessibility::value(&loader), "In progress");
    // Building the loader starts nothing. Frames begin with show() and end with hide(), so a
    // loader out of sight costs no redraws.
    EXPECT_FALSE(loader.isAnimating());
    loader.show();
    EXPECT_TRUE(loader.isAnimating());
    loader.hide();
    EXPECT_FALSE(loader.isAnimating());

    // Set before the second show(), so the loader appears under reduced motion and must not start
    // its frames.
    Motion::setReduceMotion(true);
    loader.show();
    EXPECT_FALSE(loader.isAnimating());
    // The progress arc jumps too, and the picture is still.
    loader.setProgress(0.6);
    // drawnProgress() is what the arc paints, as opposed to the target just set. Without motion
    // the two agree at once, with no time advanced.
    EXPECT_DOUBLE_EQ(loader.drawnProgress(), 0.6);
    EXPECT_EQ(Accessibility::value(&loader), Drawing::accessibleValue(0.6));
    const QImage first = loader.grab().toImage();
    // Moves the time the rings are drawn from. If any angle or scale still followed the clock, the
    // second picture would differ.
    clock.advance(1500ms);
    EXPECT_EQ(loader.grab().toImage(), first);
    // Later tests in this process read the same switch and expect moving rings. The EXPECT checks
    // above don't return on failure, so this line is still reached.
    Motion::setReduceMotion(false);
}

TEST(BrackwynLoader, TwoLoadersShowTheSameAngles)
{
    // Both loaders read this one clock and keep no random phase of their own, so their pictures
    // must match pixel for pixel. grab() paints them without their being shown.
    platform::ManualClock clock;
    BrackwynLoader a(std::nullopt, 64, "folder.fill", nullptr, clock);
    BrackwynLoader b(std::nullopt, 64, "folder.fill", nullptr, clock);
    clock.advance(700ms);
    EXPECT_EQ(a.grab().toImage(), b.grab().toImage());
    // The rings move with the clock.
    const QImage before = a.grab().toImage();
    // Guards the comparison above, which two loaders that never moved would pass as well.
    clock.advance(300ms);
    EXPECT_NE(a.grab().toImage(), before);
}

TEST(ElapsedText, CountsWholeSecondsFromThree)
{
    // Below three seconds, negative values included, the text is empty. From 60 on it splits into
    // minutes and seconds: 125 is 2 * 60 + 5, so "2 min 5 s so far". There is no hour unit, so
    // 3600 reads as 60 minutes.
    const std::vector<std::pair<std::int64_t, const char*>> cases{
        {-5, ""}, {0, ""}, {2, ""}, {3, "3 s so far"}, {59, "59 s so far"}, {60, "1 min 0 s so far"},
        {61, "1 min 1 s so far"}, {125, "2 min 5 s so far"}, {3600, "60 min 0 s so far"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(elapsedText(seconds), text) << seconds;
}

TEST(ElapsedLabel, TicksOnceASecondWhileShown)
{
    platform::ManualScheduler scheduler;
    // The start moment is taken from the scheduler's own clock. A start from the real clock would
    // have no relation to the time advanced below.
    ElapsedLabel label(scheduler.clock().monotonicNow(), textFont(TextStyle::body), &scheduler);
    label.show();
    EXPECT_EQ(label.text(), "");
    scheduler.advance(2999ms);
    EXPECT_EQ(label.text(), "");
    // 2999 ms and 1 ms make exactly 3 s, the first value with a text. Another 58 s make 61, shown
    // as 1 min 1 s.
    scheduler.advance(1ms);
    EXPECT_EQ(label.text(), "3 s so far");
    scheduler.advance(58s);
    EXPECT_EQ(label.text(), "1 min 1 s so far");
    label.hide();
    EXPECT_FALSE(label.isTicking());
    // Hiding must also withdraw the tick already queued, or the scheduler would still call into a
    // hidden label.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

namespace {

// Fills the options by position, so the order here must follow the fields' order in the struct.
// The 2800 ms is the time between quips that the rotation test advances by.
LoadingStatusView::Options options(QStringList quips, LoadingStatusView::Style style = LoadingStatusView::Style::regular)
{
    return {"Loading \u201cDocuments\u201d\u2026", std::nullopt, std::move(quips), 96, "folder.fill", 2800ms, style};
}

}  // namespace

TEST(LoadingStatusView, StartsOnARandomQuipAndRotatesWhileShown)
{
    platform::ManualScheduler scheduler;
    // Numbers handed out in turn by the random source below. If the view drew once, the index
    // after show() would be 2; it is 0, so the second number was used.
    std::vector<int> draws{2, 0};
    LoadingStatusView::Environment environment;
    environment.scheduler = &scheduler;
    environment.random = [&draws](int bound) {
        // The bound is the number of quips in the restore list, so a draw from 0 to 5 is a valid
        // index.
        EXPECT_EQ(bound, 6);
        const int next = draws.front();
        draws.erase(draws.begin());
        return next;
    };
    LoadingStatusView view(options(LoadingQuips::restore()), nullptr, environment);
    view.show();
    EXPECT_TRUE(view.hasQuipLine());
    EXPECT_EQ(view.quipIndex(), 0);  // each appearance draws again
    EXPECT_TRUE(view.isRotating());
    scheduler.advance(2800ms);
    EXPECT_EQ(view.quipIndex(), 1);
    EXPECT_EQ(view.shownQuip(), LoadingQuips::restore()[1]);
    // Past the end the list starts over.
    scheduler.advance(2800ms * 5);
    // The index itself keeps counting and the list is read modulo its length: five more steps from
    // 1 give 6, and 6 % 6 shows quip 0.
    EXPECT_EQ(view.quipIndex(), 6);
    EXPECT_EQ(view.shownQuip(), LoadingQuips::restore()[0]);

    // A new title draws a new quip; the elapsed time keeps counting.
    draws = {4};
    // Refilled before setTitle(), because the random source reads this list by reference and needs
    // a number ready for the new draw.
    const auto since = view.elapsedLabel()->since();
    view.setTitle("Still preparing \u201cDocuments\u201d\u2026");
    EXPECT_EQ(view.quipIndex(), 4);
    EXPECT_EQ(view.elapsedLabel()->since(), since);
    EXPECT_EQ(view.titleLabel()->text(), "Still preparing \u201cDocuments\u201d\u2026");
    // With QLabel's default format, a folder name that looks like HTML would be rendered as
    // markup. Plain text shows it as it is.
    EXPECT_EQ(view.titleLabel()->textFormat(), Qt::PlainText);

    view.hide();
    EXPECT_FALSE(view.isRotating());
    // Two things run while the view is shown, the quip rotation and the elapsed label's tick.
    // Neither may stay queued after hide().
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(LoadingStatusView, QuipsAbsentOrSingleNeverRotate)
{
    platform::ManualScheduler scheduler;
    LoadingStatusView::Environment environment;
    environment.scheduler = &scheduler;
    // An empty list leaves out the quip line, and the shown quip reads as an empty string instead
    // of indexing into the list.
    LoadingStatusView none(options({}), nullptr, environment);
    none.show();
    EXPECT_FALSE(none.hasQuipLine());
    EXPECT_FALSE(none.isRotating());
    EXPECT_EQ(none.shownQuip(), "");

    LoadingStatusView one(options({"Only this."}), nullptr, environment);
    one.show();
    EXPECT_TRUE(one.hasQuipLine());
    EXPECT_FALSE(one.isRotating());
    // Ten seconds cover three 2800 ms intervals, so a rotation that had started by mistake would
    // have had time to fire.
    scheduler.advance(10s);
    EXPECT_EQ(one.shownQuip(), "Only this.");
}

TEST(LoadingStatusView, CompactStyleIsOneStepSmallerAndNarrower)
{
    LoadingStatusView regular(options({}));
    LoadingStatusView compact(options({}, LoadingStatusView::Style::compact));
    EXPECT_EQ(regular.titleLabel()->font().pixelSize(), 17);
    EXPECT_EQ(compact.titleLabel()->font().pixelSize(), 15);
    // The width limit sits on the title's parent widget, so it holds for the column as a whole and
    // not for the title alone.
    EXPECT_EQ(regular.titleLabel()->parentWidget()->maximumWidth(), 560);
    EXPECT_EQ(compact.titleLabel()->parentWidget()->maximumWidth(), 420);
}

TEST(LoadingStatusView, ALongDetailStopsAtTheSecondLine)
{
    // 480 characters, far more than two lines of 300 pixels can hold.
    const QString detail = QString("It's a big one. ").repeated(30);
    const QString shown = elidedToLines(detail, textFont(TextStyle::title3), 300, 2);
    // The kept lines are joined by newlines, so one newline means two lines. A text that fits
    // comes back unchanged, without an ellipsis.
    EXPECT_EQ(shown.count('\n'), 1);
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\u2026")));
    EXPECT_EQ(elidedToLines("Short.", textFont(TextStyle::title3), 300, 2), "Short.");
}

// The label's height is measured from the same layout that shortens it: it
// must still be the height the shown text takes when drawn wrapped, at
// least one line per kept line, or the label clips or leaves gaps.
TEST(LineLimitedLabel, HeightIsWhatTheShownTextTakes)
{
    struct Case {
        QString text;
        int maxLines;
        int width;
    };
    const QString long_ = QString("Shares 1.2 GB with Node.js and 3 more ").repeated(6);
    // A limit of 0 means no limit. The others cover a newline in the text itself, one word wider
    // than the label, and characters that may come from a fallback font with other heights.
    const std::vector<Case> cases = {
        {"Short.", 2, 300},           {long_, 2, 300}, {long_, 3, 120}, {long_, 1, 200},
        {long_, 0, 180},              {"two\nlines", 2, 300},
        {"Averyveryverylongwordwithoutanyspaceatall", 2, 60},
        {QString::fromUtf8("caf\u00e9 \u65e5\u672c\u8a9e ").repeated(10), 2, 90},
    };
    for (const Case& c : cases) {
        for (const QFont& font : {textFont(TextStyle::caption), textFont(TextStyle::title3)}) {
            LineLimitedLabel label(c.maxLines);
            label.setFont(font);
            label.setFullText(c.text);
            const int height = label.heightForWidth(c.width);
            label.resize(c.width, height);
            label.show();
            // Lets the resize and show events arrive, so that text() below is the text shortened
            // for this width.
            QCoreApplication::processEvents();
            const QFontMetrics metrics(font);
            const QString shown = label.text();
            const int lines = static_cast<int>(shown.count('\n')) + 1;
            // The rectangle is far taller than any case needs, so only the width shapes the
            // wrapping.
            const QRect drawn = metrics.boundingRect(QRect(0, 0, c.width, 100000), Qt::TextWordWrap, shown);
            // The height is the larger of the wrapped text's and one line spacing per kept line.
            // "two\nlines" with a limit of 2 needs at least two spacings; with no limit the second
            // part is 0 and the drawn height decides.
            const int expected = std::max(drawn.height(), (c.maxLines > 0 ? std::min(lines, c.maxLines) : 0) *
                                                               metrics.lineSpacing());
            EXPECT_EQ(height, expected) << c.text.toStdString() << " at " << c.width << ", " << c.maxLines
                                        << " lines, " << font.pixelSize() << " px";
            if (c.maxLines > 0) {
                // Drawn wrapped, the shortened text keeps to its lines.
                EXPECT_LE(shown.count('\n') + 1, c.maxLines);
                // Measured by the same call as the drawn text, since a line's rectangle and the
                // font's line spacing need not be equal.
                const int oneLine = metrics.boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, "X").height();
                EXPECT_LE(drawn.height(), c.maxLines * oneLine)
                    << c.text.toStdString() << " at " << c.width << ", " << font.pixelSize() << " px";
            }
        }
    }
}

// A label that keeps its laid-out text must draw exactly what a label
// draws, wherever its alignment, margin and size put the text.
TEST(StaticTextLabel, DrawsWhatALabelDraws)
{
    struct Case {
        QString text;
        Qt::Alignment alignment;
        QSize size;
        int margin;
        bool wrap = false;
        bool enabled = true;
    };
    const std::vector<Case> cases = {
        {"Size on disk", Qt::AlignLeft | Qt::AlignVCenter, {160, 22}, 0},
        {"1,234 items", Qt::AlignRight | Qt::AlignVCenter, {140, 19}, 0},
        {QString::fromUtf8("caf\u00e9 \u65e5\u672c\u8a9e \u2014 -rw-r--r--"), Qt::AlignCenter, {200, 31}, 3},
        {"Modified", Qt::AlignLeft | Qt::AlignTop, {90, 17}, 1},
        {"Clipped at the edge of a narrow label", Qt::AlignLeft | Qt::AlignVCenter, {60, 16}, 0},
        {"Bottom", Qt::AlignRight | Qt::AlignBottom, {81, 25}, 2},
        // Wrapping labels: one line that fits, and a text that breaks.
        {"Fits on one line", Qt::AlignLeft | Qt::AlignVCenter, {220, 20}, 0, true},
        {"Breaks onto a second line here", Qt::AlignLeft | Qt::AlignVCenter, {90, 40}, 0, true},
        {"Disabled", Qt::AlignLeft | Qt::AlignVCenter, {120, 20}, 0, false, false},
        // Right-to-left text aligns by its own direction.
        {QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"), Qt::AlignLeft | Qt::AlignVCenter,
         {160, 20}, 0},
    };
    const std::vector<QFont> fonts = {textFont(12), textFont(12, QFont::Bold), textFont(10.5, QFont::Bold)};
    for (const Case& c : cases) {
        // Runs through three fonts at two pixel ratios: variant 3 is font 1, the bold 12, at ratio
        // 2.
        for (std::size_t variant = 0; variant < fonts.size() * 2; ++variant) {
            const QFont& font = fonts[variant / 2];
            const int ratio = variant % 2 == 0 ? 1 : 2;
            QLabel plain;
            StaticTextLabel kept;
            // Both labels are set up through a QLabel pointer. These setters aren't virtual, so
            // the kept layout must be right even though StaticTextLabel can't override them.
            for (QLabel* label : std::initializer_list<QLabel*>{&plain, &kept}) {
                label->setTextFormat(Qt::PlainText);
                label->setFont(font);
                setTextColor(label, Qt::white);
                label->setAlignment(c.alignment);
                label->setMargin(c.margin);
                label->setText(c.text);
                label->setWordWrap(c.wrap);
                label->setEnabled(c.enabled);
                label->resize(c.size);
            }
            // Renders at the given pixel ratio: a 160 x 22 label at ratio 2 fills 320 x 44 pixels.
            // DrawChildren leaves out the window background, so the white text lands on the black
            // fill.
            const auto image = [ratio](QLabel& label) {
                QImage out(label.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                out.setDevicePixelRatio(ratio);
                out.fill(Qt::black);
                label.render(&out, {}, {}, QWidget::DrawChildren);
                return out;
            };
            // Right-to-left text is the one case here that paints as a label.
            EXPECT_EQ(kept.keepsLayout(), !c.text.isRightToLeft()) << c.text.toStdString();
            QImage blank(c.size * ratio, QImage::Format_ARGB32_Premultiplied);
            blank.setDevicePixelRatio(ratio);
            blank.fill(Qt::black);
            // Two empty pictures would be equal too, so the plain label must first be seen to draw
            // something.
            ASSERT_NE(image(plain), blank);
            // Twice: the second paint uses what the first laid out.
            EXPECT_EQ(image(kept), image(plain)) << c.text.toStdString() << " " << font.pixelSize() << " x" << ratio;
            EXPECT_EQ(image(kept), image(plain)) << c.text.toStdString() << " " << font.pixelSize() << " x" << ratio;
        }
    }
}

TEST(RotatingQuipText, StartsWithTheFirstQuip)
{
    platform::ManualScheduler scheduler;
    // Unlike LoadingStatusView, this one takes no random source: it starts at index 0 and moves on
    // by one each 2200 ms.
    RotatingQuipText text(LoadingQuips::sunburst(), 2200ms, &scheduler);
    EXPECT_EQ(text.text(), LoadingQuips::sunburst()[0]);
    text.show();
    scheduler.advance(2200ms);
    EXPECT_EQ(text.index(), 1);
    EXPECT_EQ(text.text(), LoadingQuips::sunburst()[1]);
    text.hide();
    EXPECT_FALSE(text.isRotating());
}

TEST(LoadingQuips, ListsAsShown)
{
    EXPECT_EQ(LoadingQuips::search().size(), 6);
    EXPECT_EQ(LoadingQuips::indexing().size(), 5);
    EXPECT_EQ(LoadingQuips::restore().size(), 6);
    EXPECT_EQ(LoadingQuips::layout().size(), 5);
    EXPECT_EQ(LoadingQuips::bigFolder().size(), 5);
    EXPECT_EQ(LoadingQuips::highlights().size(), 6);
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(LoadingQuips::sunburst(), (QStringList{"Scanning\u2026", "Counting rings\u2026", "Slicing the pie\u2026",
                                                     "Measuring\u2026"}));
    EXPECT_EQ(LoadingQuips::layout().last(), "Folding the small stuff into \u201csmaller items\u201d.");
}
