#pragma once

// How the main window shares its width between the sidebar, the canvas
// column and the inspector: the size rules of a side pane, the rule that
// turns a dragged width into a width or a collapse, the solve that lays
// the visible panes out with the canvas kept at 420 pixels (more while the
// Collector's drawer shows) where it can be, and the rule that decides
// which of the panes the person has open show. Pure functions; widths in
// logical pixels.

#include <optional>

namespace brackwyn {

struct PaneSizing {
    double minimum = 0;
    double maximum = 0;
    double defaultWidth = 0;
    // How far below `minimum` a drag must go before the pane collapses.
    double collapseOvershoot = 0;

    struct Outcome {
        double width = 0;
        bool collapses = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // The width a drag proposes, kept between the minimum and the smaller
    // of the room left and the maximum (never below the minimum); collapses
    // when the proposal is more than the overshoot below the minimum.
    Outcome outcome(double proposed, double available) const;

    static const PaneSizing sidebar;
    static const PaneSizing inspector;

    friend bool operator==(const PaneSizing&, const PaneSizing&) = default;
};

struct PaneLayout {
    static constexpr double minimumCanvasWidth = 420;
    static constexpr double dividerWidth = 1;

    double sidebar = 0;
    double canvas = 0;
    double inspector = 0;
    double minimumWindowWidth = 0;

    // The inspector gives way first, then the sidebar, each down to its
    // minimum, until the canvas has `leastCanvas`; what is still missing
    // comes off the canvas. The window's minimum counts the canvas's usual
    // least alone: a wider need is met by panes giving way instead.
    static PaneLayout solve(double contentWidth, bool sidebarVisible, bool inspectorVisible, double sidebarWidth,
                            double inspectorWidth, const PaneSizing& sidebarSizing, const PaneSizing& inspectorSizing,
                            double leastCanvas = minimumCanvasWidth);

    friend bool operator==(const PaneLayout&, const PaneLayout&) = default;
};

// Which of the panes the person has open show, where the canvas needs more
// room than they all leave it. Two needs: the Collector drawer, while it
// shows, needs the canvas column at least `drawerWidth` wide (its cards
// beside its summary, more than the canvas's usual 420; the side panes
// narrow to their minimum for it first), and a chart that needs a least
// square (the sunburst's rings at the smallest they shrink to) needs its
// area at least `chartSide` wide and tall. The side panes take width, the
// drawer takes height.
//
// The decision is made afresh from what the person has open every time
// the room changes, so a pane that gave way comes back as soon as its
// room does. The panes give way in order, the sidebar, the inspector,
// then the drawer, each only where closing it makes the shortfall smaller
// (a side pane does not close for a chart that is short of height, the
// drawer never for its own width); the pane the person opened last never
// gives way. Once the needs are met, a pane closed on the way that is no
// longer needed stays (closing the drawer may have made the side pane
// closed for the drawer's width needless). When even that leaves the
// canvas short, the panes whose closing helped stay closed.
//
// A Collector that staging showed (a menu's "Add to Collector", a drag,
// Quick Look) rather than the person closes no pane: it shows only where
// the panes shown without it leave it its room.
struct PaneVisibility {
    bool sidebar = true;
    bool inspector = true;
    bool collector = false;
    friend bool operator==(const PaneVisibility&, const PaneVisibility&) = default;
};
enum class PaneSide { sidebar, inspector, collector };
// One pane's part of a visibility.
bool& pane(PaneVisibility& visible, PaneSide side);
bool pane(const PaneVisibility& visible, PaneSide side);

// The room the panes leave the canvas.
struct PaneRoom {
    // The row of panes: sidebar, canvas column, inspector.
    double contentWidth = 0;
    double sidebarWidth = 0;
    double inspectorWidth = 0;
    // The canvas column's width less the chart's area's.
    double chartInsetWidth = 0;
    // The chart's area's height while the drawer is closed, and the least
    // height the drawer takes from it while shown.
    double chartHeightWithoutDrawer = 0;
    double drawerHeight = 0;

    // The canvas column's width with the side panes narrowed, where they
    // must, to leave it `leastCanvas`.
    double canvasWidth(PaneVisibility visible, double leastCanvas = PaneLayout::minimumCanvasWidth) const;
    double chartHeight(PaneVisibility visible) const
    {
        return chartHeightWithoutDrawer - (visible.collector ? drawerHeight : 0);
    }
};

struct CanvasNeeds {
    double drawerWidth = 0;
    std::optional<double> chartSide;
    // The least the panes leave the canvas: the drawer's width while it
    // shows, else the usual 420.
    double leastCanvas(PaneVisibility visible) const;
    double chartWidth(const PaneRoom& room, PaneVisibility visible) const
    {
        return room.canvasWidth(visible, leastCanvas(visible)) - room.chartInsetWidth;
    }
    // How far `visible` leaves the drawer and the chart short of their
    // needs, in pixels summed over what is short; 0 when they are met.
    double drawerShortfall(const PaneRoom& room, PaneVisibility visible) const;
    double chartShortfall(const PaneRoom& room, PaneVisibility visible) const;
};

// What the person asked for: the panes they have open, the one they
// opened last, and whether staging rather than the person showed the
// Collector.
struct PaneRequest {
    PaneVisibility open;
    std::optional<PaneSide> lastOpened;
    bool collectorByStaging = false;
    friend bool operator==(const PaneRequest&, const PaneRequest&) = default;
};

PaneVisibility panesShown(const PaneRoom& room, const PaneRequest& request, const CanvasNeeds& needs);

}  // namespace brackwyn
