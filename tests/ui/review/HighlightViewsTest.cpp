// The highlights' pieces and the sidebar row chrome, offscreen: the tier
// words and colours, the help popover, the size bar's fill, the group
// header, the file-kind toggle, the summary strip's button states and
// fallbacks, the two sidebar rows, the first-fitting arrangement, the
// treemap sweep picture and the review list's row.

#include "model/DevBloatFilter.h"
#include "model/DragToken.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/TreemapSweepAnimation.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/CleanupTierViews.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightsEmptyState.h"
#include "ui/review/ReviewList.h"
#include "ui/review/SidebarRows.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

using namespace brackwyn;

namespace {

// Takes logical coordinates and scales them to the grabbed image's device pixels: at ratio 2, (50,
// 2) reads pixel (100, 4). The point must lie inside the widget, since pixelColor gives an invalid
// colour outside the image.
QColor at(QWidget& widget, int x, int y)
{
    const QImage image = widget.grab().toImage();
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

// Motion jumps to its end for the tests that look at end states.
struct StillMotion {
    // The setting is shared by the whole process. Tying it to a scope resets it even when an
    // ASSERT leaves the test early, so later tests don't inherit it. The destructor sets it to
    // false, so the guard expects motion to be on beforehand.
    StillMotion() { Motion::setReduceMotion(true); }
    ~StillMotion() { Motion::setReduceMotion(false); }
};

// Lists texts in the order findChildren yields the labels, so comparing whole lists also checks
// their order. isVisibleTo asks whether a label would show if the widget itself were shown, so
// labels hidden on purpose are left out even when the widget is not on screen.
QStringList visibleTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

}  // namespace

TEST(AdaptiveChoice, TheFirstThatFitsElseTheLast)
{
    EXPECT_EQ(AdaptiveChoice::choose({300, 200}, 400), 0);
    // An exact fit counts as fitting.
    EXPECT_EQ(AdaptiveChoice::choose({300, 200}, 300), 0);
    EXPECT_EQ(AdaptiveChoice::choose({300, 200}, 250), 1);
    // Nothing fits in 100, so the last index is the fallback.
    EXPECT_EQ(AdaptiveChoice::choose({300, 200}, 100), 1);
    // With no alternatives there is no valid index, and callers must expect -1.
    EXPECT_EQ(AdaptiveChoice::choose({}, 100), -1);

    AdaptiveChoice choice;
    auto* wide = new QLabel(QStringLiteral("a rather long single line of text"));
    auto* narrow = new QLabel(QStringLiteral("short"));
    // The order of adding is the order of preference, so the wide form goes in first.
    choice.addAlternative(wide);
    choice.addAlternative(narrow);
    choice.resize(wide->sizeHint().width() + 10, 30);
    choice.show();
    EXPECT_EQ(choice.currentIndex(), 0);
    EXPECT_TRUE(wide->isVisible());
    EXPECT_FALSE(narrow->isVisible());
    // One pixel under the wide label's size hint is enough to rule it out.
    choice.resize(wide->sizeHint().width() - 1, 30);
    EXPECT_EQ(choice.currentIndex(), 1);
    EXPECT_FALSE(wide->isVisible());
    EXPECT_TRUE(narrow->isVisible());
    // Decided again on every resize.
    choice.resize(1000, 30);
    EXPECT_EQ(choice.currentIndex(), 0);
}

TEST(SidebarRowChrome, FillAndStrokeByState)
{
    const QColor accent = ThemeColors::accent();
    struct Case {
        bool active, pressed, linked, hovered;
        QColor fill, stroke;
    };
    const auto white = [](double a) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(a)); };
    // The rows fix the precedence. Active decides the accent colour whatever else is set, and
    // pressed then raises its fill from 0.2 to 0.28. Without active, pressed wins over hovered
    // (0.1 against 0.07), and a linked hover looks just like a direct one. Pressing leaves the
    // stroke alone.
    const std::vector<Case> cases{
        {true, true, false, false, ThemeColors::withOpacity(accent, 0.28), ThemeColors::withOpacity(accent, 0.65)},
        {true, false, true, true, ThemeColors::withOpacity(accent, 0.2), ThemeColors::withOpacity(accent, 0.65)},
        {false, true, false, true, white(0.1), white(0.18)},
        {false, false, false, true, white(0.07), white(0.18)},
        {false, false, true, false, white(0.07), white(0.18)},
        {false, false, false, false, white(0.035), white(0.1)},
    };
    for (const Case& c : cases) {
        // The fifth member is the one that halves the opacity when false, as the check after the
        // loop shows. It stays true here because the colours are the subject.
        const SidebarRowChrome chrome{c.active, c.pressed, c.linked, 40, true, c.hovered};
        EXPECT_EQ(chrome.fillColor(), c.fill) << c.active << c.pressed << c.linked << c.hovered;
        EXPECT_EQ(chrome.strokeColor(), c.stroke) << c.active << c.pressed << c.linked << c.hovered;
    }
    EXPECT_EQ((SidebarRowChrome{false, false, false, 40, false, false}.opacity()), 0.5);
    EXPECT_EQ((SidebarRowChrome{}.opacity()), 1.0);
}

TEST(SidebarRows, ApplicationsAndChooseFolder)
{
    int opened = 0;
    ApplicationsRow applications(false, [&] { ++opened; });
    applications.resize(260, 40);
    applications.show();
    EXPECT_EQ(applications.objectName(), "sidebar.applications");
    EXPECT_EQ(applications.titleText(), "Applications");
    EXPECT_EQ(applications.shortcutText(), "Ctrl+Shift+A");
    EXPECT_EQ(applications.toolTip(), plainToolTip("Show installed apps (Ctrl+Shift+A)"));
    EXPECT_GE(applications.height(), 40);
    EXPECT_FALSE(applications.chrome().isActive);
    EXPECT_FALSE(applications.isChecked());

    // A click anywhere, the title included, opens once; the look follows
    // the screen, not the click.
    QLabel* title = nullptr;
    for (QLabel* label : applications.findChildren<QLabel*>())
        if (label->text() == "Applications") title = label;
    ASSERT_NE(title, nullptr);
    // The event goes to the row itself, at the title's centre. geometry() is relative to the
    // label's parent, so it serves as a row position as long as the title is a direct child of the
    // row.
    QTest::mouseClick(&applications, Qt::LeftButton, {}, title->geometry().center());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(applications.isChecked());
    // Only this call moves the selected look. The click above merely ran the callback, which
    // leaves the caller free to refuse or delay the change.
    applications.setSelected(true);
    EXPECT_TRUE(applications.chrome().isActive);
    EXPECT_TRUE(applications.isChecked());  // the selected state for assistive technology
    applications.setSelected(false);
    EXPECT_FALSE(applications.chrome().isActive);

    int chosen = 0;
    ChooseFolderRow choose([&] { ++chosen; });
    choose.resize(260, 40);
    choose.show();
    EXPECT_EQ(choose.titleText(), QString::fromUtf8("Choose Folder\u2026"));
    EXPECT_EQ(choose.shortcutText(), "Ctrl+O");
    EXPECT_EQ(choose.accessibleName(), QString::fromUtf8("Choose Folder\u2026, Ctrl+O"));
    EXPECT_EQ(choose.toolTip(), plainToolTip("Scan a folder of your choice"));
    QTest::mouseClick(&choose, Qt::LeftButton);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(choose.chrome().isActive);

    // Disabled: half opacity over the whole row.
    applications.setEnabled(false);
    // The effect exists only while the row is disabled. A widget owns its graphics effect and
    // deletes it on removal, so this pointer must not be used after the row is enabled again.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(applications.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
    applications.setEnabled(true);
    EXPECT_EQ(applications.graphicsEffect(), nullptr);
}

TEST(CleanupTierViews, WordsColoursAndBadges)
{
    EXPECT_EQ(CleanupTierText::letter(CleanupTier::a), "A");
    EXPECT_EQ(CleanupTierText::shortTitle(CleanupTier::b), "Tier B");
    EXPECT_EQ(CleanupTierText::title(CleanupTier::c), QString::fromUtf8("Tier C \u00b7 Inspect only"));
    EXPECT_EQ(tierColor(CleanupTier::a), ThemeColors::success());
    EXPECT_EQ(tierColor(CleanupTier::b), ThemeColors::warning());
    EXPECT_EQ(tierColor(CleanupTier::c), ThemeColors::textSecondary());
    // Tier C and the separate action share the secondary text colour, so colour alone cannot tell
    // them apart; the badge's words have to.
    EXPECT_EQ(tierColor(CleanupTier::never), ThemeColors::textSecondary());

    CleanupTierBadge action(CleanupTier::never);
    EXPECT_EQ(action.accessibleName(), "Separate action");
    EXPECT_EQ(action.toolTip(), plainToolTip("Separate action"));
    CleanupTierBadge a(CleanupTier::a);
    EXPECT_EQ(a.accessibleName(), "Tier A");
    EXPECT_EQ(a.toolTip(), plainToolTip(QString::fromUtf8("Tier A \u00b7 Known rebuildable data")));
    // The badge must size itself to its text: a fixed width made for one letter would cut the
    // longer word.
    EXPECT_GT(action.sizeHint().width(), a.sizeHint().width());  // "Action" is kept whole

    EXPECT_EQ(CleanupTierText::helpBody(CleanupTier::never), "Handled separately and never included in Free Up.");
    EXPECT_EQ(CleanupTierText::helpBody(CleanupTier::b),
              "May be removable, but Brackwyn cannot know whether you still need them. Review each item; none are "
              "selected automatically. Examples: old incomplete downloads ending in .part or .crdownload.");
}

TEST(CleanupTierViews, TheGuideAndItsHelpPopovers)
{
    CleanupTierGuide guide;
    guide.show();
    EXPECT_EQ(visibleTexts(guide), (QStringList{"Tier A", "Tier B", "Tier C"}));
    // The guide lists three tiers, and the fourth value has no button, so callers must be ready
    // for null.
    EXPECT_EQ(guide.helpButton(CleanupTier::never), nullptr);

    CleanupTierHelpButton* help = guide.helpButton(CleanupTier::b);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolTip(), plainToolTip("Explain Tier B"));
    EXPECT_EQ(help->accessibleName(), "Tier B information");
    EXPECT_EQ(help->accessibleDescription(), "Shows what this cleanup tier means");
    EXPECT_FALSE(help->isPopoverPresented());

    help->click();
    ASSERT_TRUE(help->isPopoverPresented());
    QFrame* popover = help->popover();
    EXPECT_EQ(visibleTexts(*popover),
              (QStringList{QString::fromUtf8("Tier B \u00b7 Review before cleanup"), CleanupTierText::helpBody(CleanupTier::b)}));
    // The 280 points are the room for content. The frame is added on both sides, so it is
    // subtracted twice before comparing.
    EXPECT_EQ(popover->width() - 2 * popover->frameWidth(), 280);
    // A second press closes it; a third opens a fresh one.
    help->click();
    EXPECT_FALSE(help->isPopoverPresented());
    help->click();
    EXPECT_TRUE(help->isPopoverPresented());
    // Closed any other way (Escape, a click outside), the state is closed too.
    help->popover()->close();
    EXPECT_FALSE(help->isPopoverPresented());
}

TEST(HighlightSizeBar, FillWidthAndDrawing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fraction, expected;
    };
    // With a width of 200 and a minimum of 4, 0.5 gives 100. 0.01 gives 2, which is raised to 4 so
    // that a tiny share stays visible. 1.5 is held at the full 200. Negative and not-a-number
    // fractions end at the minimum too, so no bad value reaches the painter.
    for (const Case& c : std::vector<Case>{{0, 4}, {0.5, 100}, {1, 200}, {1.5, 200}, {-1, 4}, {nan, 4}, {0.01, 4}})
        EXPECT_DOUBLE_EQ(HighlightSizeBar::fillWidth(c.fraction, 200, 4), c.expected) << c.fraction;

    HighlightSizeBar bar(0.5, QColor(255, 0, 0));
    bar.resize(200, 4);
    // Half of 200 fills up to x = 100, so 50 lies in the fill and 150 beyond it.
    EXPECT_EQ(at(bar, 50, 2), QColor(255, 0, 0));
    EXPECT_NE(at(bar, 150, 2), QColor(255, 0, 0));  // the track
    bar.setValues(-1, QColor(255, 0, 0));
    // Samples the middle of the 4-point fill and checks only the red channel, while x = 10 in the
    // next check is already past the dot.
    EXPECT_EQ(at(bar, 2, 2).red(), 255);  // the 4-point dot
    EXPECT_NE(at(bar, 10, 2), QColor(255, 0, 0));
}

TEST(HighlightGroupHeader, UpperCaseTitleAndCount)
{
    HighlightGroupHeader header(QStringLiteral("Developer"), 15);
    header.resize(260, header.sizeHint().height());
    EXPECT_EQ(header.shownTitle(), "DEVELOPER");
    EXPECT_EQ(header.shownCount(), "15");
    EXPECT_EQ(header.accessibleName(), "DEVELOPER 15");
    // Opaque: the panel's background, a hairline along the bottom.
    EXPECT_EQ(at(header, 2, 2).rgb(), ThemeColors::panelBackground().rgb());
    // Upper case does not follow the person's language ("i" is "I").
    EXPECT_EQ(HighlightGroupHeader(QStringLiteral("Media files"), 1).shownTitle(), "MEDIA FILES");
}

TEST(FileKindToggle, TextsStatesAndNarrowLayout)
{
    // Declared before the toggle, so it is destroyed after it and motion stays reduced for the
    // toggle's whole life. That is why the swatch size can be read right after setValues, with no
    // waiting.
    StillMotion still;
    int toggles = 0;
    std::vector<bool> hovers;
    // The values are the kind, the bytes, the share of the total, whether it is highlighted, and
    // whether it is hovered elsewhere. A share of 0.372 is shown as 37%, and 12'400'000'000 bytes
    // as 12.4 GB, in decimal units.
    FileKindToggle toggle({FileKind::image, 12'400'000'000, 0.372, false, false},
                          [&](bool on) { hovers.push_back(on); }, [&] { ++toggles; });
    toggle.resize(280, 30);
    toggle.show();
    EXPECT_TRUE(toggle.showsPercentage());
    EXPECT_TRUE(visibleTexts(toggle).contains("12.4 GB"));
    EXPECT_TRUE(visibleTexts(toggle).contains("37%"));
    EXPECT_EQ(toggle.accessibleName(), "Image");
    EXPECT_EQ(Accessibility::value(&toggle), "12.4 GB, 37%");
    EXPECT_EQ(toggle.toolTip(), plainToolTip("Highlight Image files in the map"));
    EXPECT_FALSE(toggle.isChecked());

    // A click asks; the state follows only the value handed back.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    // The toggle must not check itself on a click. If it did, it would disagree with its owner
    // whenever the owner turned the request down.
    EXPECT_FALSE(toggle.isChecked());
    toggle.setValues({FileKind::image, 12'400'000'000, 0.372, true, false});
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(toggle.chrome().isActive);
    EXPECT_EQ(toggle.toolTip(), plainToolTip("Stop highlighting Image"));

    // Hovered elsewhere: the swatch grows to 12 points.
    EXPECT_DOUBLE_EQ(toggle.swatchSide(), 10);
    toggle.setValues({FileKind::image, 12'400'000'000, 0.372, true, true});
    EXPECT_DOUBLE_EQ(toggle.swatchSide(), 12);
    EXPECT_TRUE(toggle.chrome().isLinkedHover);

    // Narrow: the percentage goes first; title and size stay.
    toggle.resize(toggle.sizeHint().width() - 20, 30);
    EXPECT_FALSE(toggle.showsPercentage());
    EXPECT_TRUE(visibleTexts(toggle).contains("Image"));
    EXPECT_TRUE(visibleTexts(toggle).contains("12.4 GB"));
    EXPECT_FALSE(visibleTexts(toggle).contains("37%"));

    // Hovering reports in and out.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&toggle, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&toggle, &leave);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

TEST(FileKindToggle, NothingOfAKind)
{
    // The callbacks can be left empty because the test neither clicks nor hovers.
    FileKindToggle toggle({FileKind::archive, 0, 0, false, false}, {}, {});
    toggle.resize(400, 30);
    toggle.show();
    // At 400 wide there is room for the percentage, so it is missing because the kind has no
    // bytes, not because the row is narrow.
    EXPECT_FALSE(toggle.showsPercentage());
    EXPECT_TRUE(visibleTexts(toggle).contains(QString::fromUtf8("\u2014")));
    // The spoken value still gives both figures, where the visible text shows just a dash.
    EXPECT_EQ(Accessibility::value(&toggle), "0 bytes, 0%");
    // A share that is not a number, such as 0 divided by 0, reads as zero instead of reaching the
    // screen.
    EXPECT_EQ(FileKindToggle::percentText(std::numeric_limits<double>::quiet_NaN()), "0%");
}

TEST(SmartHighlightsSummary, StageTitleAndButtonStates)
{
    EXPECT_EQ(SmartHighlightsSummary::stageTitle(1'200'000'000, false), "Stage 1.2 GB");
    EXPECT_EQ(SmartHighlightsSummary::stageTitle(2'500'000, true), QString::fromUtf8("Stage Selected \u00b7 2.5 MB"));
    // At zero bytes the size and its separator are dropped together, so no dangling dot or "0
    // bytes" is left.
    EXPECT_EQ(SmartHighlightsSummary::stageTitle(0, true), "Stage Selected");
    EXPECT_EQ(SmartHighlightsSummary::stageTitle(0, false), "Stage");

    using Look = SmartHighlightsSummary::StageButtonLook;
    using Values = SmartHighlightsSummary::Values;
    const QString help = QStringLiteral("Stage the safe items");
    // Starts each case from default values plus the help text and lets the lambda change only what
    // the case is about, so a new field in Values needs no edits here.
    const auto values = [&](auto&& edit) {
        Values v;
        v.stageHelp = help;
        edit(v);
        return v;
    };
    struct Case {
        const char* name;
        Values values;
        Look look;
    };
    // The first rows show the precedence: staging wins over a ready review, keeps the button
    // disabled and shows no symbol. A review that is being prepared or is ready enables the
    // button, even with no bytes to stage. With neither, the button needs bytes or a selection,
    // and a selection counts even when it adds up to zero.
    const std::vector<Case> cases{
        {"staging while a review is ready", values([](Values& v) { v.isStaging = v.isStageReviewReady = true; }),
         {{}, QString::fromUtf8("Adding\u2026"), "Adding to the Collector", "Show the current review list", false}},
        {"staging", values([](Values& v) { v.isStaging = true; v.stageBytes = 5; }),
         {{}, QString::fromUtf8("Adding\u2026"), "Adding to the Collector", help, false}},
        {"preparing, nothing to stage", values([](Values& v) { v.isStageReviewPreparing = true; }),
         {"list.bullet.rectangle", "Show Review", "Show review in progress", "Show the current review list", true}},
        {"ready", values([](Values& v) { v.isStageReviewReady = true; v.stageBytes = 10; }),
         {"checkmark.circle", "Review Ready", "Review ready. Open review", "Show the current review list", true}},
        {"selection of nothing", values([](Values& v) { v.stagesSelection = true; }),
         {"archivebox", "Stage Selected", "Stage Selected", help, true}},
        {"nothing", values([](Values&) {}), {"archivebox", "Stage", "Stage", help, false}},
        {"safe items", values([](Values& v) { v.stageBytes = 1'200'000'000; }),
         {"archivebox", "Stage 1.2 GB", "Stage 1.2 GB", help, true}},
    };
    for (const Case& c : cases) {
        const Look look = SmartHighlightsSummary::stageButtonLook(c.values);
        // Prints the text and tooltip actually produced, since the comparison covers the whole
        // look and would not say which part differs.
        EXPECT_EQ(look, c.look) << c.name << ": " << look.text.toStdString() << " / " << look.tooltip.toStdString();
    }
}

TEST(SmartHighlightsSummary, FiguresButtonsAndFallbacks)
{
    int toggled = 0, staged = 0;
    SmartHighlightsSummary::Values values;
    values.reclaimableBytes = 0;
    values.reviewBytes = 0;
    values.stageHelp = QStringLiteral("help");
    SmartHighlightsSummary strip(values, [&] { ++toggled; }, [&] { ++staged; });
    strip.resize(600, strip.sizeHint().height());
    strip.show();
    EXPECT_EQ(strip.safeFigureText(), "0 bytes");
    // Zero bytes to review leave this figure empty, while the safe figure still says "0 bytes".
    EXPECT_EQ(strip.reviewFigureText(), "");
    EXPECT_EQ(strip.toggleButton()->text(), "Highlight All");
    EXPECT_FALSE(strip.stageButton()->isEnabled());

    values.reviewBytes = 3'000'000;
    values.isUpdatingEstimate = true;
    values.allOn = true;
    values.stageBytes = 1'200'000'000;
    // All the changes arrive in one call. The estimate being updated replaces the safe figure,
    // allOn turns the toggle's text to "Clear All", and the stage bytes enable the button.
    strip.setValues(values);
    EXPECT_EQ(strip.safeFigureText(), QString::fromUtf8("Updating\u2026"));
    EXPECT_EQ(strip.reviewFigureText(), "3 MB");  // the review figure never says "Updating…"
    EXPECT_EQ(strip.toggleButton()->text(), "Clear All");
    EXPECT_EQ(strip.toggleButton()->accessibleName(), "Clear All");
    EXPECT_EQ(strip.stageButton()->text(), "Stage 1.2 GB");
    EXPECT_TRUE(strip.stageButton()->isEnabled());
    strip.toggleButton()->click();
    strip.stageButton()->click();
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(staged, 1);

    // Wide: both rows side by side. Narrow: each falls back on its own.
    EXPECT_FALSE(strip.figuresStacked());
    EXPECT_FALSE(strip.buttonsStacked());
    // 120 is too narrow for either pair side by side, so both stack.
    strip.resize(120, 300);
    EXPECT_TRUE(strip.figuresStacked());
    EXPECT_TRUE(strip.buttonsStacked());
    EXPECT_EQ(strip.stageButton()->text(), "Stage 1.2 GB");  // the shown form carries the state
    // Fetches the button again after the resize. The count going from 1 to 2 shows that the
    // stacked form reaches the same callback, and reaches it once.
    strip.stageButton()->click();
    EXPECT_EQ(staged, 2);
}

TEST(TreemapSweepAnimation, GeometryBandAndBrightness)
{
    namespace D = TreemapSweepDrawing;
    const D::Geometry at64 = D::geometry(64);
    EXPECT_NEAR(at64.gap, 2.24, 1e-9);
    EXPECT_NEAR(at64.inset, 1.12, 1e-9);
    EXPECT_NEAR(at64.cornerRadius, 4.48, 1e-9);
    EXPECT_NEAR(at64.lineWidth, 0.768, 1e-9);
    EXPECT_NEAR(at64.bandWidth, 11.52, 1e-9);
    const D::Geometry at20 = D::geometry(20);
    // The same shares at 20 would give a gap of 0.7 and a line of 0.24. Lower limits of 1.5 and
    // 0.75 take over, so a small picture keeps visible gaps and lines.
    EXPECT_DOUBLE_EQ(at20.gap, 1.5);
    EXPECT_DOUBLE_EQ(at20.lineWidth, 0.75);

    // One cycle lasts 2.6 s, and the band moves evenly through its first half: -0.2 + 2.8 × phase.
    // Phase 0.25 gives 0.5 and phase 0.5 gives 1.2, so the band starts and ends outside the unit
    // square.
    EXPECT_NEAR(D::bandPosition(0), -0.2, 1e-9);
    EXPECT_NEAR(D::bandPosition(0.65), 0.5, 1e-9);  // phase 0.25
    EXPECT_NEAR(D::bandPosition(1.3), 1.2, 1e-9);   // phase 0.5
    // A thousand whole cycles later the position must be the same. The tolerance is wider because
    // reducing a large time to its phase costs some digits.
    EXPECT_NEAR(D::bandPosition(2.6 * 1000 + 0.65), 0.5, 1e-6);
    // Brightness falls in a straight line with distance from the band and reaches zero at 0.38.
    // This tile is 0.01 away, giving about 0.974; the next is 0.22 away, giving about 0.421.
    EXPECT_NEAR(D::brightness(D::tiles()[4], 0.5), 1 - 0.01 / 0.38, 1e-9);
    EXPECT_NEAR(D::brightness(D::tiles()[0], 0.5), 1 - 0.22 / 0.38, 1e-9);
    // With the band at 1.2 this tile is farther than 0.38 away, so the formula would go negative
    // and has to stop at zero.
    EXPECT_DOUBLE_EQ(D::brightness(D::tiles()[0], 1.2), 0);
}

TEST(TreemapSweepAnimation, PixelsStillAndMoving)
{
    // Phase 0.25 of the cycle: 0.65 s after a multiple of 2.6 s since 2001.
    const double since2001 = 2.6 * 300'000'000;
    // The clock is set by hand and stands still, so the moving picture always shows the same phase
    // and its pixels can be compared with computed values.
    platform::ManualClock clock(platform::Clock::WallTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(978307200.0 + since2001 + 0.65))));
    // Paints onto a transparent 64 × 64 image and returns the alpha at a point given as fractions,
    // so (0.10, 0.30) reads pixel (6, 19). DrawChildren alone leaves out the window background,
    // which would otherwise fill the image and hide the tiles' own alpha.
    const auto alphaAt = [](QWidget& widget, double ux, double uy) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(static_cast<int>(ux * 64), static_cast<int>(uy * 64)).alphaF();
    };
    TreemapSweepAnimation moving(64, true, nullptr, clock);
    moving.show();
    // Outside the band (which covers 0.41…0.59): the tiles' own fills.
    EXPECT_NEAR(alphaAt(moving, 0.10, 0.30), 0.22 + 0.68 * (1 - 0.22 / 0.38), 0.01);  // tile 1
    EXPECT_NEAR(alphaAt(moving, 0.34, 0.80), 0.22 + 0.68 * (1 - 0.01 / 0.38), 0.01);  // tile 5
    EXPECT_TRUE(moving.isTicking());
    moving.hide();
    // A hidden picture must stop its timer, or it would keep waking the process for nothing.
    EXPECT_FALSE(moving.isTicking());

    TreemapSweepAnimation still(64, false, nullptr, clock);
    still.show();
    // Both tiles show the resting alpha although the clock reads the same phase as before, so a
    // still picture ignores the time.
    EXPECT_NEAR(alphaAt(still, 0.10, 0.30), 0.22, 0.01);
    EXPECT_NEAR(alphaAt(still, 0.34, 0.80), 0.22, 0.01);
    EXPECT_FALSE(still.isTicking());
    still.setAnimating(true);
    EXPECT_TRUE(still.isTicking());
    {
        StillMotion reduced;
        // The picture is already animating from the check above, so it is stopped first. The new
        // request then has to be made while motion is reduced.
        still.setAnimating(false);
        still.setAnimating(true);  // asked to move, but motion is reduced
        EXPECT_FALSE(still.isTicking());
        EXPECT_NEAR(alphaAt(still, 0.34, 0.80), 0.22, 0.01);
    }
}

TEST(HighlightsEmptyState, PhasesTextsAndPictures)
{
    using Phase = HighlightsEmptyState::Phase;
    struct Case {
        bool restoring, scanningDisplayed, complete;
        Phase phase;
    };
    // The flags are tested in order: restoring beats scanning, scanning beats a complete scan, and
    // with none set there is no scan. The second row has both scanning and complete set to show
    // that the running scan wins.
    for (const Case& c : std::vector<Case>{{true, true, false, Phase::openingSavedScan},
                                           {false, true, true, Phase::scanning},
                                           {false, false, true, Phase::nothingFound},  // another target's scan
                                           {false, false, false, Phase::noScan}})
        EXPECT_EQ(HighlightsEmptyState::phaseFor(c.restoring, c.scanningDisplayed, c.complete), c.phase);

    HighlightsEmptyState empty(Phase::noScan);
    empty.resize(220, 300);
    empty.show();
    EXPECT_EQ(empty.objectName(), "highlights.empty.noScan");
    EXPECT_EQ(visibleTexts(empty), (QStringList{"No scan to look through yet",
                                                "Scan This Computer or a folder, and Brackwyn points out what takes "
                                                "up space and what is safe to clear."}));
    auto* sweep = empty.findChild<TreemapSweepAnimation*>();
    ASSERT_NE(sweep, nullptr);
    // Without a scan the same picture is there but holds still; movement is kept for a scan that
    // is running.
    EXPECT_FALSE(sweep->isAnimating());

    empty.setPhase(Phase::scanning);
    EXPECT_EQ(empty.objectName(), "highlights.empty.scanning");
    EXPECT_EQ(visibleTexts(empty).front(), "Highlights are on their way");
    // Looks the picture up again, since a phase change may replace it and leave the earlier
    // pointer dangling.
    sweep = empty.findChild<TreemapSweepAnimation*>();
    ASSERT_NE(sweep, nullptr);
    EXPECT_TRUE(sweep->isAnimating());
    // The long message wraps in a narrow sidebar instead of being cut.
    QLabel* message = nullptr;
    for (QLabel* label : empty.findChildren<QLabel*>())
        if (label->text().startsWith("As soon")) message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->wordWrap());
    // Taller than two font heights at a width of 180 means the text needs more than two lines
    // there.
    EXPECT_GT(message->heightForWidth(180), 2 * message->fontMetrics().height());

    empty.setPhase(Phase::nothingFound);
    EXPECT_EQ(empty.objectName(), "highlights.empty.nothingFound");
    // findChild also returns children still waiting for deleteLater, so the old picture has to be
    // detached or deleted at once for this to hold.
    EXPECT_EQ(empty.findChild<TreemapSweepAnimation*>(), nullptr);
    // A screen reader gets the title and message as a single text, joined by a full stop.
    EXPECT_EQ(empty.accessibleName(),
              "Nothing stood out. No caches, build leftovers or large old files worth mentioning in this scan. Your "
              "disk is keeping itself tidy.");
}

namespace {

// Passes the length along with the pointer, because a string_view need not end in a null.
QString titleOf(DevBloatFilter filter)
{
    const std::string_view t = title(filter);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// The name is whatever follows the last slash. Without a slash, rfind gives npos, and adding 1
// wraps to 0, so the whole path becomes the name.
DiskNode file(const std::string& path, std::int64_t size)
{
    DiskNode node = DiskNode::item(path, path.substr(path.rfind('/') + 1));
    node.setSize(size).setSizeIsKnown(true);
    return node;
}

// A row over recording callbacks.
struct RowFixture {
    // Stands in for the panel's own state. The rows read and write it through their binding, so a
    // test can check it directly or compare it with what a row shows.
    std::set<DevBloatFilter> on;
    std::vector<DevBloatFilter> highlightedOnly, addedAll;
    std::vector<std::string> opened, revealed;
    std::vector<std::vector<DiskNode>> staged;
    NodeActions actions = NodeActions::inert();
    int preparedDrags = 0;

    // The lambdas capture this, so the fixture must stay where it is and outlive each row made
    // from it.
    RowFixture()
    {
        actions.prepareDrag = [this] { ++preparedDrags; };
        actions.open = [this](const DiskNode& n) { opened.emplace_back(n.path()); };
        actions.reveal = [this](const DiskNode& n) { revealed.emplace_back(n.path()); };
        // Runs the provider straight away and keeps its result, so a test sees the nodes and not
        // just that the call was made.
        actions.stageMany = [this](NodeActions::NodeProvider provider) { staged.push_back(provider()); };
    }

    std::unique_ptr<HighlightRow> row(DevBloatFilter filter, HighlightStat stat, bool withAddAll = true)
    {
        // The row holds no switch state of its own here: the first function reads the set and the
        // second changes it. Both capture the filter by value, so rows for different categories
        // can share one fixture.
        HighlightRow::Binding binding{[this, filter] { return on.contains(filter); },
                                      [this, filter](bool value) {
                                          if (value) on.insert(filter);
                                          else on.erase(filter);
                                      }};
        // Stays empty when the panel offers no add of its own, and the row then falls back to
        // stageMany.
        std::function<void(DevBloatFilter)> addAll;
        if (withAddAll) addAll = [this](DevBloatFilter f) { addedAll.push_back(f); };
        return std::make_unique<HighlightRow>(filter, std::move(stat), 0.5, binding,
                                              [this](DevBloatFilter f) { highlightedOnly.push_back(f); }, addAll,
                                              actions);
    }
};

// Writes dividers as "---", so comparing the list also checks how the entries are grouped.
QStringList menuTitles(const HighlightRow& row)
{
    QStringList titles;
    for (const HighlightRow::MenuEntry& entry : row.menuEntries())
        titles << (entry.kind == HighlightRow::MenuEntry::Kind::divider ? QStringLiteral("---") : entry.title);
    return titles;
}

}  // namespace

TEST(HighlightRow, OverlapsHelpAndAccessibility)
{
    RowFixture f;
    HighlightStat stat;
    stat.matches = {file("/p/a", 10)};
    stat.bytes = 2'100'000'000;
    auto alone = f.row(DevBloatFilter::nodeJS, stat);
    EXPECT_EQ(alone->overlapSummary(), "");
    // Each overlap adds a line to the help, so without any there must be no line break.
    EXPECT_FALSE(alone->helpText().contains('\n'));
    EXPECT_EQ(alone->accessibilityValue(),
              "2.1 GB, 1 file" + QString::fromUtf8(" \u00b7 ") + QString::fromUtf8(subtitle(DevBloatFilter::nodeJS).data()));

    stat.overlaps = {{DevBloatFilter::downloads, 5'000'000}};
    auto one = f.row(DevBloatFilter::nodeJS, stat);
    EXPECT_EQ(one->overlapSummary(), "Shares 5 MB with " + titleOf(DevBloatFilter::downloads));

    // Three overlaps, two of equal size: by title, in summary, help and menu alike.
    stat.overlaps = {{DevBloatFilter::mail, 7'000'000}, {DevBloatFilter::downloads, 7'000'000}, {DevBloatFilter::logs, 1'000}};
    auto three = f.row(DevBloatFilter::nodeJS, stat);
    // Works out the expected order from the titles themselves, so rewording a category does not
    // break the test.
    const QString first = titleOf(DevBloatFilter::downloads) < titleOf(DevBloatFilter::mail) ? titleOf(DevBloatFilter::downloads)
                                                                                           : titleOf(DevBloatFilter::mail);
    const QString second = first == titleOf(DevBloatFilter::downloads) ? titleOf(DevBloatFilter::mail) : titleOf(DevBloatFilter::downloads);
    // The summary names the first overlap and counts the rest: 3 - 1 = 2.
    EXPECT_EQ(three->overlapSummary(), "Shares 7 MB with " + first + " and 2 more");
    const QStringList help = three->helpText().split('\n');
    // One line of description plus three overlaps. The count is asserted because the lines are
    // indexed below.
    ASSERT_EQ(help.size(), 4);
    EXPECT_EQ(help[1], "Also in " + first + ": 7 MB");
    EXPECT_EQ(help[2], "Also in " + second + ": 7 MB");
    EXPECT_EQ(help[3], "Also in " + titleOf(DevBloatFilter::logs) + ": 1 KB");
    const QStringList titles = menuTitles(*three);
    // Skips the "Highlight Only" entry and takes the heading with its three overlaps.
    EXPECT_EQ(titles.mid(1, 4), (QStringList{"Also Counted In", first + QString::fromUtf8(" \u2014 7 MB"),
                                             second + QString::fromUtf8(" \u2014 7 MB"),
                                             titleOf(DevBloatFilter::logs) + QString::fromUtf8(" \u2014 1 KB")}));
}

TEST(HighlightRow, EveryCategorySymbolIsDrawn)
{
    // Each category's symbol must come either from the icon theme or from the bundled set; a new
    // category with an unknown symbol fails here and prints its name.
    for (const DevBloatFilter filter : allDevBloatFilters()) {
        const std::string_view symbol = systemImage(filter);
        EXPECT_TRUE(Symbols::themeName(symbol) || Symbols::bundledPath(symbol)) << symbol;
    }
}

TEST(HighlightRow, MenuActionsAndTheSwitch)
{
    RowFixture f;
    HighlightStat stat;
    // Two largest of equal size: the earlier one is the one opened.
    stat.matches = {file("/d/small", 1), file("/d/first big", 50), file("/d/second big", 50)};
    stat.bytes = 101;
    stat.overlaps = {{DevBloatFilter::mail, 10}};
    auto row = f.row(DevBloatFilter::downloads, stat);
    EXPECT_EQ(menuTitles(*row),
              (QStringList{"Highlight Only " + titleOf(DevBloatFilter::downloads), "Also Counted In",
                           titleOf(DevBloatFilter::mail) + QString::fromUtf8(" \u2014 10 bytes"), "---",
                           "Open Largest: first big", "Show Largest in Files", "---",
                           QString::fromUtf8("Review & Add All to Collector\u2026")}));
    // Fires every entry that has an action, in menu order, so the recorded lists below show both
    // how often each callback ran and in what sequence. Entries without a trigger are skipped, as
    // calling an empty function would throw.
    for (const HighlightRow::MenuEntry& entry : row->menuEntries())
        if (entry.trigger) entry.trigger();
    // "Also Counted In" lights the other category alone, not the row's own.
    EXPECT_EQ(f.highlightedOnly, (std::vector<DevBloatFilter>{DevBloatFilter::downloads, DevBloatFilter::mail}));
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/d/first big"}));
    EXPECT_EQ(f.revealed, (std::vector<std::string>{"/d/first big"}));
    EXPECT_EQ(f.addedAll, (std::vector<DevBloatFilter>{DevBloatFilter::downloads}));
    // With the panel's own add in place, the direct route to stageMany must stay unused.
    EXPECT_TRUE(f.staged.empty());

    // No matches: no largest items and no divider before them; the add stays.
    auto empty = f.row(DevBloatFilter::nodeJS, HighlightStat{});
    EXPECT_EQ(menuTitles(*empty), (QStringList{"Highlight Only " + titleOf(DevBloatFilter::nodeJS), "---",
                                               "Add Safe Items to Collector"}));

    // Without the panel's add: every match goes to stageMany.
    auto plain = f.row(DevBloatFilter::downloads, stat, false);
    // The add is the last entry of the menu, so back() reaches it whatever comes before.
    plain->menuEntries().back().trigger();
    ASSERT_EQ(f.staged.size(), 1u);
    EXPECT_EQ(f.staged[0].size(), 3u);

    // A click flips the panel's switch and shows what the panel holds.
    row->resize(280, 70);
    row->show();
    EXPECT_FALSE(row->isChecked());
    // The click goes through the binding into the fixture's set, and the row then reads its look
    // back from there. The space key below takes the same path and turns it off again.
    QTest::mouseClick(row.get(), Qt::LeftButton);
    EXPECT_TRUE(f.on.contains(DevBloatFilter::downloads));
    EXPECT_TRUE(row->isChecked());
    EXPECT_TRUE(row->chrome().isActive);
    QTest::keyClick(row.get(), Qt::Key_Space);
    EXPECT_FALSE(f.on.contains(DevBloatFilter::downloads));
    EXPECT_FALSE(row->isChecked());
    EXPECT_EQ(row->objectName(), "highlight.downloads");
}

TEST(HighlightRow, APullDragsTheWholeCategoryAndLeavesTheSwitch)
{
    RowFixture f;
    HighlightStat stat;
    stat.matches = {file("/d/a", 2'000'000)};
    stat.bytes = 2'000'000;
    auto row = f.row(DevBloatFilter::downloads, stat);
    row->resize(280, 70);
    row->show();
    std::vector<QByteArray> tokens;
    QPixmap picture;
    // Replaces the blocking drag loop. The payload belongs to this call, so its formats are
    // checked and its token copied here, before it is released.
    row->drag()->setExec([&](std::unique_ptr<QMimeData> data, const QPixmap& pixmap, QPoint) {
        EXPECT_FALSE(data->hasUrls());  // a category is no file
        EXPECT_FALSE(data->hasText());
        tokens.push_back(data->data(QStringLiteral("application/x-brackwyn-drag-token")));
        picture = pixmap;
        return Qt::CopyAction;
    });

    // Under 3 px it stays a click of the switch.
    QTest::mousePress(row.get(), Qt::LeftButton, {}, QPoint(40, 30));
    // From (40, 30) to (42, 31) is about 2.2 px, under the threshold, so the release still turns
    // the switch on. The pull below starts from that state.
    QTest::mouseMove(row.get(), QPoint(42, 31));
    QTest::mouseRelease(row.get(), Qt::LeftButton, {}, QPoint(42, 31));
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(f.on.contains(DevBloatFilter::downloads));

    // A pull carries the category's token; the release after it flips nothing.
    QTest::mousePress(row.get(), Qt::LeftButton, {}, QPoint(40, 30));
    // Built by hand so that the move surely reports the left button as held. It covers 10 px, well
    // past the threshold.
    QMouseEvent pull(QEvent::MouseMove, QPointF(50, 30), row->mapToGlobal(QPointF(50, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.get(), &pull);
    QTest::mouseRelease(row.get(), Qt::LeftButton, {}, QPoint(50, 30));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], "brackwyn-highlight:downloads");
    // Reads the token back through the parser, so what the row writes and what a drop target would
    // read are checked against each other.
    EXPECT_EQ(DragToken::fromPayload(tokens[0].toStdString())->highlightFilter(), DevBloatFilter::downloads);
    // One call for two gestures: the short press prepared nothing.
    EXPECT_EQ(f.preparedDrags, 1);
    // The switch was on from the first click, so a second flip at the release would have removed
    // the category from the set.
    EXPECT_TRUE(f.on.contains(DevBloatFilter::downloads));
    EXPECT_FALSE(picture.isNull());

    // The chip: "All " and the title, then the size.
    HighlightDragPreview chip(DevBloatFilter::downloads, stat.bytes);
    EXPECT_EQ(chip.titleLabel()->text(), "All " + titleOf(DevBloatFilter::downloads));
    EXPECT_EQ(chip.sizeLabel()->text(), "2 MB");
    EXPECT_EQ(chip.titleLabel()->textFormat(), Qt::PlainText);
    // Compares in logical pixels, so it holds at any screen ratio and ties the dragged picture to
    // the chip's own size.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), chip.size());
}

namespace {

// Builds an item from the real rules for downloads and swaps only the risks, so the other lines of
// the row keep realistic text while a test controls how far the risks wrap.
StageReview::Item reviewItem(std::string name, std::vector<std::string> risks)
{
    DiskNode node = DiskNode::item("/home/ann/Downloads/" + name, name);
    node.setSize(612'345'678);
    CleanupRuleMetadata metadata = cleanupMetadata(DevBloatFilter::downloads);
    metadata.risks = std::move(risks);
    return StageReview::Item(std::move(node), DevBloatFilter::downloads, metadata, false);
}

}  // namespace

TEST(ReviewRow, EveryLineInsideTheRowAndTheRisksOnUpToTwoLines)
{
    const std::string sentence = "Confirm it is no longer downloading and that you do not need the partial data.";
    // lines is the number of risk lines expected, and cut says whether the last one ends in an
    // ellipsis.
    struct Case {
        const char* what;
        std::vector<std::string> risks;
        int lines;
        bool cut;
    };
    const std::vector<Case> cases{
        {"no risks", {}, 0, false},
        {"one short risk", {"May hold personal files."}, 1, false},
        {"two risks that wrap once", {sentence, "Keep what you still need."}, 2, false},
        {"risks longer than two lines", {sentence, sentence, sentence, sentence}, 2, true},
    };
    const int height = ReviewRowDelegate::rowHeight();
    const QFont& caption = sharedTextFont(TextStyle::caption);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sheet's list is about 640 wide.
        const QRect row(0, 3 * height, 640, height);
        const StageReview::Item item = reviewItem(std::string(180, 'n') + ".part", c.risks);
        const ReviewRowDelegate::Layout parts = ReviewRowDelegate::layout(row, item);
        // The texts and their rectangles are parallel lists walked with one index below, so both
        // counts must match before the loop runs.
        ASSERT_EQ(parts.riskLines.size(), c.lines);
        ASSERT_EQ(parts.risks.size(), static_cast<std::size_t>(c.lines));
        for (const QRect& part : {parts.checkbox, parts.icon, parts.name, parts.location, parts.evidence, parts.size,
                                  parts.tier})
            EXPECT_TRUE(row.contains(part));
        QString shown;
        for (qsizetype i = 0; i < parts.riskLines.size(); ++i) {
            const QRect& line = parts.risks[static_cast<std::size_t>(i)];
            EXPECT_TRUE(row.contains(line));
            // Each line starts strictly below the one before it, and the first one below the
            // evidence. QRect::bottom is the last pixel row inside, so lines that touch pass and
            // lines that overlap fail.
            EXPECT_GT(line.top(), i == 0 ? parts.evidence.bottom() : parts.risks[static_cast<std::size_t>(i - 1)].bottom());
            // Measured with the caption font, so the text has to fit its rectangle and not be
            // clipped when painted.
            EXPECT_LE(QFontMetrics(caption).horizontalAdvance(parts.riskLines[i]), line.width());
            // Puts the lines back together with the single space that wrapping took out, ready to
            // compare with the unwrapped text.
            shown += (i ? QStringLiteral(" ") : QString()) + parts.riskLines[i];
        }
        QStringList risks;
        for (const std::string& risk : c.risks) risks << QString::fromStdString(risk);
        const QString whole = risks.join(QLatin1Char(' '));
        // Nothing is left out but what the second line cannot hold.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut);
        // When cut, the ellipsis and any space before it are removed, and what is left must be an
        // unbroken start of the full text. Otherwise the lines must give back the whole text.
        if (c.cut)
            EXPECT_TRUE(whole.startsWith(shown.chopped(1).trimmed()));
        else
            EXPECT_EQ(shown, whole);
        // The long name loses its middle and keeps both ends.
        EXPECT_TRUE(parts.nameText.startsWith(QStringLiteral("nnn")));
        // The name is 180 letters and ".part", so the ending that tells what the file is must
        // survive the shortening.
        EXPECT_TRUE(parts.nameText.endsWith(QStringLiteral(".part")));
        // 612'345'678 bytes are 612.345678 MB, rounded to two decimals.
        EXPECT_EQ(parts.sizeText, "612.35 MB");
    }
}
