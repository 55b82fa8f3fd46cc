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

PaneVisibility panesGivingWay(double contentWidth, PaneVisibility visible, double sidebarWidth, double inspectorWidth,
                              double canvasLeast, std::optional<PaneSide> justOpened)
{
    const auto canvas = [&](PaneVisibility v) {
        return PaneLayout::solve(contentWidth, v.sidebar, v.inspector, sidebarWidth, inspectorWidth,
                                 PaneSizing::sidebar, PaneSizing::inspector)
            .canvas;
    };
    if (canvas(visible) >= canvasLeast) return visible;
    // The order the panes give way in; the one just opened does not.
    std::vector<PaneSide> order = justOpened == PaneSide::inspector
                                      ? std::vector<PaneSide>{PaneSide::sidebar}
                                  : justOpened == PaneSide::sidebar
                                      ? std::vector<PaneSide>{PaneSide::inspector}
                                      : std::vector<PaneSide>{PaneSide::inspector, PaneSide::sidebar};
    PaneVisibility shown = visible;
    for (const PaneSide side : order) {
        bool& pane = side == PaneSide::sidebar ? shown.sidebar : shown.inspector;
        if (!pane) continue;
        pane = false;
        if (canvas(shown) >= canvasLeast) return shown;
    }
    return shown;
}

}  // namespace brackwyn
