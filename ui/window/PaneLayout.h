#pragma once

// How the main window shares its width between the sidebar, the canvas
// column and the inspector: the size rules of a side pane, the rule that
// turns a dragged width into a width or a collapse, and the solve that
// lays the visible panes out with the canvas kept at 420 pixels where it
// can be. Pure functions; widths in logical pixels.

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
    // minimum; what is still missing comes off the canvas.
    static PaneLayout solve(double contentWidth, bool sidebarVisible, bool inspectorVisible, double sidebarWidth,
                            double inspectorWidth, const PaneSizing& sidebarSizing, const PaneSizing& inspectorSizing);

    friend bool operator==(const PaneLayout&, const PaneLayout&) = default;
};

// Which side panes stay shown when the canvas column must be at least
// `canvasLeast` wide (the Collector drawer beside its cards needs more than
// the canvas's usual 420): the panes give way, the inspector first, unless
// it is the pane the person has just opened, then the sidebar first. A
// pane just opened is never the one closed; when closing the other pane
// does not make room, it stays too.
struct PaneVisibility {
    bool sidebar = true;
    bool inspector = true;
    friend bool operator==(const PaneVisibility&, const PaneVisibility&) = default;
};
enum class PaneSide { sidebar, inspector };
PaneVisibility panesGivingWay(double contentWidth, PaneVisibility visible, double sidebarWidth, double inspectorWidth,
                              double canvasLeast, std::optional<PaneSide> justOpened);

}  // namespace brackwyn
