/*
 * Divides a window's width between two side panes and a canvas, and picks which open panes show
 * when the canvas runs short. Everything is computed from the arguments and constant size rules,
 * with no state kept between calls. panesShown scores a candidate set of panes by its shortfall,
 * which CanvasNeeds measures through PaneRoom, and PaneRoom gets the canvas width by running
 * PaneLayout::solve. A trial set is therefore judged by the same narrowing rules that solve
 * applies to a layout.
 */
#include "ui/window/PaneLayout.h"

#include <algorithm>
#include <vector>

namespace brackwyn {

// Values follow the field order: minimum, maximum, default, overshoot. A sidebar drag collapses
// below 250 - 80 = 170, an inspector drag below 200.
const PaneSizing PaneSizing::sidebar{250, 440, 280, 80};
const PaneSizing PaneSizing::inspector{280, 520, 320, 80};

PaneSizing::Outcome PaneSizing::outcome(double proposed, double available) const
{
    const double upper = std::max(minimum, std::min(available, maximum));
    // The collapse test reads the raw proposal, so a lack of room never collapses a pane. A
    // sidebar proposal of 200 gives width 250 and no collapse; 160 gives 250 and a collapse.
    return {std::min(std::max(proposed, minimum), upper), proposed < minimum - collapseOvershoot};
}

PaneLayout PaneLayout::solve(double contentWidth, bool sidebarVisible, bool inspectorVisible, double sidebarWidth,
                             double inspectorWidth, const PaneSizing& sidebarSizing, const PaneSizing& inspectorSizing,
                             double leastCanvas)
{
    const double dividers = ((sidebarVisible ? 1 : 0) + (inspectorVisible ? 1 : 0)) * dividerWidth;
    const double available = std::max(0.0, contentWidth - dividers);
    const auto fitted = [](double wanted, const PaneSizing& sizing) {
        return std::min(std::max(wanted, sizing.minimum), sizing.maximum);
    };
    double sidebar = sidebarVisible ? fitted(sidebarWidth, sidebarSizing) : 0;
    double inspector = inspectorVisible ? fitted(inspectorWidth, inspectorSizing) : 0;
    // With 1000 of content, both panes open at 280 and 320 and a least canvas of 420, this is 280
    // + 320 + 420 - 998 = 22. The inspector drops to 298 and the canvas gets 420.
    double overflow = sidebar + inspector + std::max(leastCanvas, minimumCanvasWidth) - available;
    if (inspectorVisible && overflow > 0) {
        // The fitted width is at least the minimum, so the take can't be negative.
        const double take = std::min(inspector - inspectorSizing.minimum, overflow);
        inspector -= take;
        overflow -= take;
    }
    if (overflow > 0 && sidebarVisible) sidebar -= std::min(sidebar - sidebarSizing.minimum, overflow);
    PaneLayout layout;
    layout.sidebar = sidebar;
    layout.inspector = inspector;
    // Spare room goes to the canvas. Below the panes' minimums it stops at 0, and the widths then
    // add up to more than the content.
    layout.canvas = std::max(0.0, available - sidebar - inspector);
    layout.minimumWindowWidth = dividers + minimumCanvasWidth + (sidebarVisible ? sidebarSizing.minimum : 0) +
                                (inspectorVisible ? inspectorSizing.minimum : 0);
    return layout;
}

double PaneRoom::canvasWidth(PaneVisibility visible, double leastCanvas) const
{
    return PaneLayout::solve(contentWidth, visible.sidebar, visible.inspector, sidebarWidth, inspectorWidth,
                             PaneSizing::sidebar, PaneSizing::inspector, leastCanvas)
        .canvas;
}

double CanvasNeeds::leastCanvas(PaneVisibility visible) const
{
    return visible.collector ? std::max(drawerWidth, PaneLayout::minimumCanvasWidth) : PaneLayout::minimumCanvasWidth;
}

double CanvasNeeds::drawerShortfall(const PaneRoom& room, PaneVisibility visible) const
{
    return visible.collector ? std::max(0.0, drawerWidth - room.canvasWidth(visible, leastCanvas(visible))) : 0;
}

double CanvasNeeds::chartShortfall(const PaneRoom& room, PaneVisibility visible) const
{
    if (!chartSide) return 0;
    return std::max(0.0, *chartSide - chartWidth(room, visible)) +
           std::max(0.0, *chartSide - room.chartHeight(visible));
}

bool& pane(PaneVisibility& visible, PaneSide side)
{
    switch (side) {
    case PaneSide::sidebar: return visible.sidebar;
    case PaneSide::inspector: return visible.inspector;
    case PaneSide::collector: return visible.collector;
    }
    return visible.collector;
}

// The cast selects the reference overload, which only reads here; without it this function would
// call itself.
bool pane(const PaneVisibility& visible, PaneSide side) { return pane(const_cast<PaneVisibility&>(visible), side); }

namespace {

}  // namespace

PaneVisibility panesShown(const PaneRoom& room, const PaneRequest& request, const CanvasNeeds& needs)
{
    const auto shortfall = [&](PaneVisibility v) {
        return needs.drawerShortfall(room, v) + needs.chartShortfall(room, v);
    };
    if (request.collectorByStaging && request.open.collector) {
        // The panes as they would show without it; it joins them only
        // where it leaves them as short as they were.
        PaneRequest without = request;
        without.open.collector = false;
        without.collectorByStaging = false;
        if (without.lastOpened == PaneSide::collector) without.lastOpened.reset();
        PaneVisibility shown = panesShown(room, without, needs);
        PaneVisibility with = shown;
        with.collector = true;
        // A tie lets the collector show.
        return shortfall(with) <= shortfall(shown) ? with : shown;
    }
    PaneVisibility shown = request.open;
    if (shortfall(shown) <= 0) return shown;
    std::vector<PaneSide> closed;
    for (const PaneSide side : {PaneSide::sidebar, PaneSide::inspector, PaneSide::collector}) {
        if (side == request.lastOpened || !pane(shown, side)) continue;
        PaneVisibility without = shown;
        pane(without, side) = false;
        // The drawer gives way to the chart, never to its own width.
        const bool helps = side == PaneSide::collector
                               ? needs.chartShortfall(room, without) < needs.chartShortfall(room, shown)
                               : shortfall(without) < shortfall(shown);
        if (!helps) continue;
        shown = without;
        closed.push_back(side);
        if (shortfall(shown) <= 0) break;
    }
    if (shortfall(shown) > 0) return shown;
    // The last closed made room; an earlier one may no longer be needed.
    for (auto side = closed.rbegin(); side != closed.rend(); ++side) {
        PaneVisibility with = shown;
        pane(with, *side) = true;
        if (shortfall(with) <= 0) shown = with;
    }
    return shown;
}

}  // namespace brackwyn
