#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/PaneLayout.h"
#include "ui/window/PaneResizeHandle.h"
#include "ui/kit/ScreenFit.h"
#include "ui/window/WindowPlacement.h"
#include "ui/charts/SunburstView.h"
#include "ui/collector/CollectorDrawer.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace brackwyn;

TEST(PaneLayout, SolvesTheWidths)
{
    struct Case {
        double content;
        bool sidebar, inspector;
        double wantedSidebar, wantedInspector;
        PaneLayout expected;
    };
    const std::vector<Case> cases{
        {1400, true, true, 280, 320, {280, 798, 320, 952}},
        {1000, true, true, 280, 320, {280, 420, 298, 952}},
        {960, true, true, 280, 320, {258, 420, 280, 952}},
        {900, true, true, 280, 320, {250, 368, 280, 952}},
        {1400, false, false, 280, 320, {0, 1400, 0, 420}},
        {1400, true, false, 280, 320, {280, 1119, 0, 671}},
        {1400, false, true, 280, 320, {0, 1079, 320, 701}},
        {1400, true, true, 1000, 100, {440, 678, 280, 952}},
        {1400, true, true, 100, 1000, {250, 628, 520, 952}},
        {1, true, true, 280, 320, {250, 0, 280, 952}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneLayout::solve(c.content, c.sidebar, c.inspector, c.wantedSidebar, c.wantedInspector,
                                    PaneSizing::sidebar, PaneSizing::inspector),
                  c.expected)
            << c.content << " " << c.sidebar << c.inspector << " " << c.wantedSidebar << "/" << c.wantedInspector;
    // The Collector's drawer asks the canvas for more: the side panes
    // narrow to their minimum for it, the window's minimum stays.
    const auto withDrawer = [](double content, bool sidebar, bool inspector) {
        return PaneLayout::solve(content, sidebar, inspector, 280, 320, PaneSizing::sidebar, PaneSizing::inspector,
                                 CollectorDrawerSizing::leastWidth);
    };
    EXPECT_EQ(withDrawer(1024, true, true), (PaneLayout{254, 488, 280, 952}));
    EXPECT_EQ(withDrawer(1020, true, true), (PaneLayout{250, 488, 280, 952}));
    EXPECT_EQ(withDrawer(1080, true, true), (PaneLayout{280, 488, 310, 952}));
    EXPECT_EQ(withDrawer(960, true, true), (PaneLayout{250, 428, 280, 952}));
    EXPECT_EQ(withDrawer(800, true, false), (PaneLayout{280, 519, 0, 671}));
}

TEST(PaneSizing, ADragGivesAWidthOrACollapse)
{
    using Outcome = PaneSizing::Outcome;
    EXPECT_EQ(PaneSizing::sidebar.outcome(169.9, 1000), (Outcome{250, true}));
    EXPECT_EQ(PaneSizing::sidebar.outcome(170, 1000), (Outcome{250, false}));
    EXPECT_EQ(PaneSizing::sidebar.outcome(600, 500), (Outcome{440, false}));
    EXPECT_EQ(PaneSizing::sidebar.outcome(300, 200), (Outcome{250, false}));
    EXPECT_EQ(PaneSizing::sidebar.outcome(300, 1000), (Outcome{300, false}));
    EXPECT_EQ(PaneSizing::inspector.outcome(199, 1000), (Outcome{280, true}));
    EXPECT_EQ(PaneSizing::inspector.outcome(200, 1000), (Outcome{280, false}));
    EXPECT_EQ(PaneSizing::inspector, (PaneSizing{280, 520, 320, 80}));
}

namespace {

struct Recorded {
    std::vector<double> drags;
    int ended = 0;
    int resets = 0;
    PaneResizeHandle::Actions actions()
    {
        return {[this](double t) { drags.push_back(t); }, [this] { ++ended; }, [this] { ++resets; }};
    }
};

}  // namespace

TEST(PaneResizeHandle, DragsReportTheWholeTranslation)
{
    Recorded r;
    PaneResizeHandle handle(PaneResizeHandle::PaneSide::leading, r.actions());
    handle.resize(PaneResizeHandle::hitWidth, 300);
    handle.show();
    EXPECT_EQ(handle.width(), 9);
    EXPECT_EQ(handle.accessibleName(), "Resize sidebar");
    EXPECT_EQ(handle.toolTip(), "Drag to resize, drag past the edge to collapse, double-click to reset");

    QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(4, 100));
    QTest::mouseMove(&handle, QPoint(4, 120));  // no horizontal movement: no drag yet
    EXPECT_TRUE(r.drags.empty());
    QTest::mouseMove(&handle, QPoint(9, 100));
    EXPECT_TRUE(handle.isDragging());
    EXPECT_EQ(handle.lineWidth(), 2);
    EXPECT_EQ(handle.lineColor(), ThemeColors::withOpacity(ThemeColors::accent(), 0.7));
    QTest::mouseMove(&handle, QPoint(1, 100));
    QTest::mouseRelease(&handle, Qt::LeftButton, {}, QPoint(1, 100));
    EXPECT_EQ(r.drags, (std::vector<double>{5, -3}));
    EXPECT_EQ(r.ended, 1);
    EXPECT_FALSE(handle.isDragging());
    EXPECT_EQ(handle.lineWidth(), 1);
    EXPECT_EQ(handle.lineColor(), ThemeColors::divider());
}

TEST(PaneResizeHandle, ADoubleClickResetsWithoutADrag)
{
    Recorded r;
    PaneResizeHandle handle(PaneResizeHandle::PaneSide::trailing, r.actions());
    handle.show();
    EXPECT_EQ(handle.accessibleName(), "Resize inspector");
    QTest::mouseDClick(&handle, Qt::LeftButton, {}, QPoint(4, 50));
    EXPECT_EQ(r.resets, 1);
    EXPECT_TRUE(r.drags.empty());
    EXPECT_EQ(r.ended, 0);
}

TEST(PaneResizeHandle, HoverShowsTheAccentAndTheResizePointer)
{
    Motion::setReduceMotion(true);
    Recorded r;
    {
        PaneResizeHandle handle(PaneResizeHandle::PaneSide::leading, r.actions());
        handle.show();
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(&handle, &enter);
        EXPECT_TRUE(handle.isHovered());
        EXPECT_EQ(handle.lineWidth(), 2);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&handle, &leave);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        QApplication::sendEvent(&handle, &enter);
    }
    // Removed with its pane while hovered: the pointer goes back.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Motion::setReduceMotion(false);
}

TEST(WindowPlacement, TheFirstWindowFitsTheScreensFreeArea)
{
    // Screens less a 32-pixel top panel; frames of a 37-pixel title bar.
    const QMargins titleBar(0, 37, 0, 0);
    struct Case {
        const char* screen;
        QRect available;
        QMargins frame;
        QRect geometry;
        QSize minimum;
    };
    const std::vector<Case> cases{
        // Room to spare: the preferred size, centred below the title bar.
        {"1920x1200", QRect(0, 32, 1920, 1168), titleBar, QRect(340, 32 + 155 + 37, 1240, 820), QSize(960, 620)},
        // A laptop: the height gives way, the width stays.
        {"1366x768", QRect(0, 32, 1366, 736), titleBar, QRect(63, 32 + 37, 1240, 699), QSize(960, 620)},
        {"1280x720", QRect(0, 32, 1280, 688), titleBar, QRect(20, 32 + 37, 1240, 651), QSize(960, 620)},
        // Smaller than the least size: the least size gives way too.
        {"1024x600", QRect(0, 32, 1024, 568), titleBar, QRect(0, 32 + 37, 1024, 531), QSize(960, 531)},
        {"800x600", QRect(0, 0, 800, 600), QMargins(), QRect(0, 0, 800, 600), QSize(800, 600)},
        // A second screen to the right, a panel on its left.
        {"right screen", QRect(1920 + 48, 0, 1366 - 48, 768), QMargins(2, 30, 2, 2),
         QRect(1920 + 48 + 37 + 2, 30, 1240, 768 - 32), QSize(960, 620)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const WindowPlacement::Placement placement = WindowPlacement::fit(c.available, c.frame);
        EXPECT_EQ(placement.geometry, c.geometry);
        EXPECT_EQ(placement.minimum, c.minimum);
        const QRect frame = placement.geometry.marginsAdded(c.frame);
        EXPECT_TRUE(WindowPlacement::fitsInside(frame, c.available));
    }
}

TEST(ScreenFit, AWindowIsMadeSmallerAndMovedTheLeastIntoTheScreen)
{
    // A laptop's screen below a 32-pixel panel; a frame of a thin border
    // and a 24-pixel title bar.
    const QRect available(0, 32, 1366, 736);
    const QMargins frame(1, 24, 1, 4);
    struct Case {
        const char* name;
        QRect geometry;
        QRect fitted;
    };
    const std::vector<Case> cases{
        {"inside already: left where it is", QRect(100, 200, 460, 400), QRect(100, 200, 460, 400)},
        {"too tall: as tall as the room, below the panel", QRect(453, 150, 460, 900), QRect(453, 56, 460, 708)},
        {"off the bottom: moved up", QRect(453, 500, 460, 400), QRect(453, 364, 460, 400)},
        {"off the right and the top: moved in", QRect(1200, 0, 460, 400), QRect(905, 56, 460, 400)},
        {"wider and taller than the screen", QRect(-50, -50, 3000, 2000), QRect(1, 56, 1364, 708)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = ScreenFit::inside(c.geometry, frame, available);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_TRUE(available.contains(fitted.marginsAdded(frame)));
    }
    EXPECT_EQ(ScreenFit::room(available, frame), QSize(1364, 708));
}

// The panes shown for the panes the person has open, where the drawer
// needs its width: it gets it beside both side panes from a window 1024
// wide; below that the sidebar gives way first, so that the inspector and
// the Collector never shut each other, and the pane opened last never.
TEST(PaneLayout, PanesGiveWayToTheDrawersWidth)
{
    using Side = PaneSide;
    struct Case {
        const char* name;
        double content;
        PaneVisibility open;
        std::optional<Side> lastOpened;
        bool byStaging;
        PaneVisibility expected;
    };
    const PaneVisibility every{true, true, true};
    const std::vector<Case> cases{
        {"room enough", 1400, every, std::nullopt, false, every},
        {"1024 wide: every pane, the side panes at their minimum", 1024, every, std::nullopt, false, every},
        {"the sidebar goes first", 960, every, std::nullopt, false, {false, true, true}},
        {"the Collector opened last: the sidebar goes", 960, every, Side::collector, false, {false, true, true}},
        {"the inspector opened last: the sidebar goes", 960, every, Side::inspector, false, {false, true, true}},
        {"the sidebar opened last: the inspector goes", 960, every, Side::sidebar, false, {true, false, true}},
        {"one pane that fits stays", 960, {false, true, true}, std::nullopt, false, {false, true, true}},
        {"the pane opened last stays even when short", 700, {false, true, true}, Side::inspector, false,
         {false, true, true}},
        // Both had to close; the sidebar alone, narrowed, then leaves the
        // drawer its width.
        {"the one not needed comes back", 760, every, std::nullopt, false, {true, false, true}},
        {"nothing to give", 450, {false, false, true}, std::nullopt, false, {false, false, true}},
        {"no drawer, no need", 450, {true, true, false}, std::nullopt, false, {true, true, false}},
        // Staging shows the drawer only beside the panes already shown.
        {"staged: the drawer waits for its room", 960, every, Side::inspector, true, {true, true, false}},
        {"staged: the drawer shows where it fits", 1024, every, Side::inspector, true, every},
        {"staged beside one pane", 960, {false, true, true}, std::nullopt, true, {false, true, true}},
    };
    for (const Case& c : cases) {
        const PaneRoom room{c.content, 280, 320, 0, 1000, 150};
        EXPECT_EQ(panesShown(room, {c.open, c.lastOpened, c.byStaging}, {CollectorDrawerSizing::leastWidth, std::nullopt}),
                  c.expected)
            << c.name;
    }
}

// The sunburst's rings need a square of their own, at least the floor
// they shrink to: side panes give way where the chart is short of width,
// the drawer where it is short of height, nothing that would not help,
// and nothing while the rings can still shrink.
TEST(PaneLayout, PanesGiveWayToAChartOnlyBelowTheRingsFloor)
{
    using Side = PaneSide;
    struct Case {
        const char* name;
        PaneRoom room;
        PaneVisibility open;
        std::optional<Side> lastOpened;
        bool byStaging;
        PaneVisibility expected;
    };
    // The canvas: 74 around the chart's area in the column. The area's
    // height without the drawer and the drawer's least height follow.
    const PaneRoom roomy{1240, 280, 320, 74, 448, 150};
    // With the drawer the area is 250 tall: short of 272, above the floor.
    const PaneRoom low{1024, 280, 320, 74, 400, 150};
    // With the drawer 210: below the floor.
    const PaneRoom lower{1024, 280, 320, 74, 360, 150};
    // The sidebar alone leaves the area 250 wide.
    const PaneRoom slim{575, 280, 320, 74, 600, 150};
    // A window 700 wide: with both side panes the chart's area is 94 wide.
    const PaneRoom narrow{700, 280, 320, 74, 600, 150};
    const PaneVisibility every{true, true, true};
    const std::vector<Case> cases{
        {"room enough", roomy, every, std::nullopt, false, every},
        {"short of the least height: the rings shrink, the drawer stays", low, every, std::nullopt, false, every},
        {"short of the least width: the rings shrink, the sidebar stays", slim, {true, false, false}, std::nullopt,
         false, {true, false, false}},
        {"below the floor in height: only the drawer helps", lower, every, std::nullopt, false, {true, true, false}},
        {"the drawer opened last stays: no side pane closes for height", lower, every, Side::collector, false, every},
        {"below the floor in width: the sidebar first", narrow, {true, true, false}, std::nullopt, false,
         {false, true, false}},
        {"below the floor in width, the sidebar opened last: the inspector", narrow, {true, true, false}, Side::sidebar,
         false, {true, false, false}},
        {"short of width and height", PaneRoom{700, 280, 320, 74, 328, 150}, every, std::nullopt, false,
         {false, true, false}},
        {"nothing helps: everything stays", PaneRoom{1400, 280, 320, 74, 200, 150}, {true, true, false}, std::nullopt,
         false, {true, true, false}},
        {"staged where the rings would go below the floor: the drawer waits", lower, every, std::nullopt, true,
         {true, true, false}},
        {"staged where the rings shrink: the drawer shows", low, every, std::nullopt, true, every},
    };
    for (const Case& c : cases) {
        const PaneVisibility shown = panesShown(c.room, {c.open, c.lastOpened, c.byStaging},
                                                {CollectorDrawerSizing::leastWidth, double(SunburstView::floorChartSide)});
        EXPECT_EQ(shown, c.expected) << c.name;
    }
}
