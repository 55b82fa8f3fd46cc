#pragma once

// The application's one dark palette as plain colours, so that models below
// the views can name the colour a view is to draw in (a notice's tint, the
// sheet's warning red) and the views take the same values.

#include "model/Rgba.h"

namespace brackwyn::ThemeColors {

inline constexpr Rgba chromeBackground{0.118, 0.118, 0.125, 1};
inline constexpr Rgba windowBackground{0.09, 0.09, 0.098, 1};
inline constexpr Rgba raisedSurface{0.133, 0.137, 0.149, 1};
inline constexpr Rgba cardBackground{0.149, 0.149, 0.157, 1};
inline constexpr Rgba panelBackground{0.098, 0.098, 0.106, 1};
inline constexpr Rgba hoverCardBackground{0.157, 0.157, 0.165, 1};
inline constexpr Rgba divider{1, 1, 1, 0.08};
inline constexpr Rgba cardBorder{1, 1, 1, 0.12};
inline constexpr Rgba textPrimary{1, 1, 1, 0.92};
inline constexpr Rgba textSecondary{1, 1, 1, 0.6};
inline constexpr Rgba textTertiary{1, 1, 1, 0.42};
inline constexpr Rgba accent{0.24, 0.49, 0.96, 1};
inline constexpr Rgba accentMuted{0.15, 0.22, 0.36, 1};
inline constexpr Rgba accentLight{0.42, 0.64, 0.98, 1};
inline constexpr Rgba orange{0.96, 0.67, 0.33, 1};
inline constexpr Rgba red{0.93, 0.42, 0.4, 1};
inline constexpr Rgba purple{0.72, 0.5, 0.95, 1};
inline constexpr Rgba selectionOutline{1, 1, 1, 1};
inline constexpr Rgba success{0.33, 0.82, 0.5, 1};
// Second names of the two colours above: always the same values.
inline constexpr Rgba danger = red;
inline constexpr Rgba warning = orange;

}  // namespace brackwyn::ThemeColors
