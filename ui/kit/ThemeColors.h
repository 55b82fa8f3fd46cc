#pragma once

// The application's one fixed dark palette and the chart fills. The colours
// do not follow the desktop's appearance or accent; a view that needs a
// lighter or darker variant applies an opacity to one of these at the point
// of use. Each colour is built once, on first read, and shared.

#include "model/DiskNode.h"

#include <QColor>
#include <QLinearGradient>
#include <QPalette>

#include <array>
#include <cstdint>
#include <string_view>

namespace brackwyn {

// The QColor of a plain colour value.
QColor toQColor(const Rgba& rgba);

namespace ThemeColors {
const QColor& chromeBackground();
const QColor& windowBackground();
const QColor& raisedSurface();
const QColor& cardBackground();
const QColor& panelBackground();
const QColor& hoverCardBackground();
const QColor& divider();
const QColor& cardBorder();
const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textTertiary();
const QColor& accent();
const QColor& accentMuted();
const QColor& accentLight();
const QColor& orange();
const QColor& red();
const QColor& purple();
const QColor& selectionOutline();
const QColor& success();
// Second names: each reads the colour of the constant it names.
const QColor& danger();
const QColor& warning();
// The assistant panel's names: card and field fill, their border, the
// informational blue and the caution orange.
const QColor& surface();
const QColor& hairline();
const QColor& info();
const QColor& caution();

// The colour at `opacity` times its own opacity.
QColor withOpacity(const QColor& color, double opacity);
// The colour `t` of the way from `from` to `to` (components and opacity).
QColor blend(const QColor& from, const QColor& to, double t);

// The standard gradient of a colour over `rect`: a little lighter at the
// top, the colour itself at the bottom (swatches, loader rings).
QLinearGradient standardGradient(const QRectF& rect, const QColor& color);

// The dark palette the application's widgets draw with (Qt 6.4 has no
// colour-scheme switch, so the palette itself is dark).
QPalette palette();
}  // namespace ThemeColors

namespace TreemapPalette {
const std::array<QColor, 7>& folderColors();
const QColor& packageCacheFolder();
const QColor& hiddenSpace();
const QColor& tileBorder();
const QColor& hoverOutline();

// 64-bit FNV-1a over the name's bytes, unchanged.
std::uint64_t nameHash(std::string_view name);
// The fill of a node: hidden space, a package cache, a file's kind, the
// video colour for a media file of no kind, else the folder colour of its
// name. Returns a shared constant; any thread.
const QColor& color(const DiskNode& node);
}  // namespace TreemapPalette

}  // namespace brackwyn
