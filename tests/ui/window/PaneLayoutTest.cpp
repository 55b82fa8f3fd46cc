#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/PaneLayout.h"
#include "ui/window/PaneResizeHandle.h"
#include "ui/window/WindowPlacement.h"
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

TEST(PaneLayout, PanesGiveWayToACanvasThatNeedsMoreRoom)
{
    using Side = PaneSide;
    struct Case {
        const char* name;
        double content;
        PaneVisibility visible;
        std::optional<Side> justOpened;
        PaneVisibility expected;
    };
    // The drawer's 512: at 960 both panes leave the canvas 428. The drawer
    // never gives way to its own width.
    const std::vector<Case> cases{
        {"room enough", 1400, {true, true, true}, std::nullopt, {true, true, true}},
        {"the inspector goes first", 960, {true, true, true}, std::nullopt, {true, false, true}},
        {"the inspector just opened: the sidebar goes", 960, {true, true, true}, Side::inspector, {false, true, true}},
        {"the sidebar just opened: the inspector goes", 960, {true, true, true}, Side::sidebar, {true, false, true}},
        {"one pane that fits stays", 960, {false, true, true}, std::nullopt, {false, true, true}},
        {"a pane just opened stays even when short", 700, {false, true, true}, Side::inspector, {false, true, true}},
        {"both go when one is not enough", 760, {true, true, true}, std::nullopt, {false, false, true}},
        {"nothing to give", 450, {false, false, true}, std::nullopt, {false, false, true}},
        {"no drawer, no need", 450, {true, true, false}, std::nullopt, {true, true, false}},
    };
    for (const Case& c : cases) {
        const PaneRoom room{c.content, 280, 320, 0, 1000, 150};
        EXPECT_EQ(panesGivingWay(room, c.visible, {CollectorDrawerSizing::leastWidth, std::nullopt}, c.justOpened),
                  c.expected)
            << c.name;
    }
}

// The sunburst's rings need a square of their own: side panes give way
// where the chart is short of width, the drawer where it is short of
// height, and nothing closes that would not help.
TEST(PaneLayout, PanesGiveWayToAChartThatNeedsItsSquare)
{
    using Side = PaneSide;
    struct Case {
        const char* name;
        PaneRoom room;
        PaneVisibility visible;
        std::optional<Side> justOpened;
        PaneVisibility expected;
    };
    // The laptop windows' canvas: 74 around the chart's area in the
    // column; the area 328 tall without the drawer at 1024 x 600, 448 at
    // 1280 x 720.
    const PaneRoom laptop1024{1024, 280, 320, 74, 328, 150};
    const PaneRoom laptop1280{1240, 280, 320, 74, 448, 150};
    // A window 700 wide: with both side panes the chart's area is 94 wide.
    const PaneRoom narrow{700, 280, 320, 74, 600, 150};
    const std::vector<Case> cases{
        {"room enough", laptop1280, {true, true, true}, std::nullopt, {true, true, true}},
        {"short of height: only the drawer helps", laptop1024, {false, true, true}, std::nullopt,
         {false, true, false}},
        {"every pane: the drawer goes, the side panes stay", laptop1024, {true, true, true}, std::nullopt,
         {true, true, false}},
        {"the drawer just opened stays: the inspector makes it room, the sidebar stays", laptop1024,
         {true, true, true}, Side::collector, {true, false, true}},
        {"short of width: the inspector first", narrow, {true, true, false}, std::nullopt, {true, false, false}},
        {"short of width, the inspector just opened: the sidebar", narrow, {true, true, false}, Side::inspector,
         {false, true, false}},
        {"short of width and height", PaneRoom{700, 280, 320, 74, 328, 150}, {true, true, true}, std::nullopt,
         {true, false, false}},
        {"nothing helps: everything stays", PaneRoom{1400, 280, 320, 74, 200, 150}, {true, true, false},
         std::nullopt, {true, true, false}},
    };
    for (const Case& c : cases) {
        const PaneVisibility kept =
            panesGivingWay(c.room, c.visible, {CollectorDrawerSizing::leastWidth, 272.0}, c.justOpened);
        EXPECT_EQ(kept, c.expected) << c.name;
    }
}
