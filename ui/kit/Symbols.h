#pragma once

// Symbols by their semantic names ("folder.fill", "info.circle"): one table
// maps each to a freedesktop icon name, drawn from the desktop's icon theme
// with Adwaita behind it, and a few that themes lack are bundled as SVGs.
// Symbols are monochrome: they are drawn in the colour the view asks for.

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string_view>

namespace brackwyn::Symbols {

// The freedesktop icon name of a symbol; nothing for a symbol the table
// leaves to a bundled picture or does not know.
std::optional<std::string_view> themeName(std::string_view symbol);
// The bundled picture of a symbol (":/symbols/<symbol>.svg"); nothing when
// none is bundled.
std::optional<QString> bundledPath(std::string_view symbol);

// Loads the bundled pictures and makes Adwaita the theme behind a desktop
// theme that lacks an icon (and the theme itself where the desktop names
// none). Call once, after the application object exists.
void useIconThemes();

// The symbol's icon: the theme's, else the bundled one; null when neither
// has it.
QIcon icon(std::string_view symbol);
// The symbol drawn `size` logical pixels square in `color`, for a screen of
// `devicePixelRatio`; a transparent picture when the symbol is unknown.
QPixmap pixmap(std::string_view symbol, int size, const QColor& color, qreal devicePixelRatio = 1);

}  // namespace brackwyn::Symbols
