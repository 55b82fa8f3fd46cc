#include "ui/window/PaneLayout.h"

#include <algorithm>
#include <vector>

namespace brackwyn {

const PaneSizing PaneSizing::sidebar{250, 440, 280, 80};
const PaneSizing PaneSizing::inspector{280, 520, 320, 80};

PaneSizing::Outcome PaneSizing::outcome(double proposed, double available) const
{
    const double upper = std::max(minimum, std::min(available, maximum));
    return {std::min(std::max(proposed, minimum), upper), proposed < minimum - collapseOvershoot};
}

PaneLayout PaneLayout::solve(double contentWidth, bool sidebarVisible, bool inspectorVisible, double sidebarWidth,
                             double inspectorWidth, const PaneSizing& sidebarSizing, const PaneSizing& inspectorSizing)
{
    const double dividers = ((sidebarVisible ? 1 : 0) + (inspectorVisible ? 1 : 0)) * dividerWidth;
    const double available = std::max(0.0, contentWidth - dividers);
    const auto fitted = [](double wanted, const PaneSizing& sizing) {
        return std::min(std::max(wanted, sizing.minimum), sizing.maximum);
    };
    double sidebar = sidebarVisible ? fitted(sidebarWidth, sidebarSizing) : 0;
    double inspector = inspectorVisible ? fitted(inspectorWidth, inspectorSizing) : 0;
    double overflow = sidebar + inspector + minimumCanvasWidth - available;
    if (inspectorVisible && overflow > 0) {
        const double take = std::min(inspector - inspectorSizing.minimum, overflow);
        inspector -= take;
        overflow -= take;
    }
    if (overflow > 0 && sidebarVisible) sidebar -= std::min(sidebar - sidebarSizing.minimum, overflow);
    PaneLayout layout;
    layout.sidebar = sidebar;
    layout.inspector = inspector;
    layout.canvas = std::max(0.0, available - sidebar - inspector);
    layout.minimumWindowWidth = dividers + minimumCanvasWidth + (sidebarVisible ? sidebarSizing.minimum : 0) +
                                (inspectorVisible ? inspectorSizing.minimum : 0);
    return layout;
}

double PaneRoom::canvasWidth(PaneVisibility visible) const
{
    return PaneLayout::solve(contentWidth, visible.sidebar, visible.inspector, sidebarWidth, inspectorWidth,
                             PaneSizing::sidebar, PaneSizing::inspector)
        .canvas;
}

double CanvasNeeds::drawerShortfall(const PaneRoom& room, PaneVisibility visible) const
{
    return visible.collector ? std::max(0.0, drawerWidth - room.canvasWidth(visible)) : 0;
}

double CanvasNeeds::chartShortfall(const PaneRoom& room, PaneVisibility visible) const
{
    if (!chartSide) return 0;
    return std::max(0.0, *chartSide - room.chartWidth(visible)) + std::max(0.0, *chartSide - room.chartHeight(visible));
}

namespace {

bool& pane(PaneVisibility& visible, PaneSide side)
{
    switch (side) {
    case PaneSide::sidebar: return visible.sidebar;
    case PaneSide::inspector: return visible.inspector;
    case PaneSide::collector: return visible.collector;
    }
    return visible.collector;
}

}  // namespace

PaneVisibility panesGivingWay(const PaneRoom& room, PaneVisibility visible, const CanvasNeeds& needs,
                              std::optional<PaneSide> justOpened)
{
    const auto shortfall = [&](PaneVisibility v) {
        return needs.drawerShortfall(room, v) + needs.chartShortfall(room, v);
    };
    if (shortfall(visible) <= 0) return visible;
    PaneVisibility shown = visible;
    std::vector<PaneSide> closed;
    for (const PaneSide side : {PaneSide::inspector, PaneSide::sidebar, PaneSide::collector}) {
        if (side == justOpened || !pane(shown, side)) continue;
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
