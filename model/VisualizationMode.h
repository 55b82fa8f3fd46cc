#pragma once

// How the map of a folder is drawn: the chart modes that the canvas
// header, the View menu and the settings switch between.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brackwyn {

enum class VisualizationMode : std::uint8_t { treemap, list, sunburst };

inline constexpr std::array<VisualizationMode, 3> allVisualizationModes{
    VisualizationMode::treemap, VisualizationMode::list, VisualizationMode::sunburst};

// Raw values are the case names; building from text is an exact match.
constexpr std::string_view rawValue(VisualizationMode mode)
{
    switch (mode) {
    case VisualizationMode::treemap: return "treemap";
    case VisualizationMode::list: return "list";
    case VisualizationMode::sunburst: return "sunburst";
    }
    return "treemap";
}

// The identity of a mode is its raw value.
constexpr std::string_view id(VisualizationMode mode) { return rawValue(mode); }

// The title the tabs, the menus and the settings show.
constexpr std::string_view title(VisualizationMode mode)
{
    switch (mode) {
    case VisualizationMode::treemap: return "Treemap";
    case VisualizationMode::list: return "List View";
    case VisualizationMode::sunburst: return "Sunburst";
    }
    return "Treemap";
}

constexpr std::optional<VisualizationMode> visualizationModeFromRaw(std::string_view raw)
{
    for (const VisualizationMode mode : allVisualizationModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

}  // namespace brackwyn
