#pragma once

// What a person sees of a screen's text and controls, checked the same way
// on every screen: every label and button shows its text whole, or
// shortened with "…" with the whole text in a tooltip (its own or its
// row's), every column of a table is on screen and the texts of its cells
// are whole (or in the row's tooltip), and no two controls a layout placed
// overlap. Controls placed by hand over others (hover cards, pinned
// headers, overlays) are meant to overlap and are not compared; content
// scrolled out of a scroll area is not cut, unless the area fits its
// content to its width and cannot scroll sideways.

#include <QFont>
#include <QSize>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace brackwyn::testing {

// One line per problem, naming the widget (object name or class), its text
// and what is wrong. A character that no installed font draws (it would
// show as an empty box) is a problem too.
std::vector<std::string> layoutProblems(const QWidget& root);

// The characters of `text` that neither `font` nor any font Qt falls back
// on draws, each once.
QString missingGlyphs(const QString& text, const QFont& font);

// The sizes every screen is checked at: the main window's minimum, its
// default, a large one, and the window as it first opens on laptop screens
// of 1366 × 768, 1280 × 720 and 1024 × 600 below a 32-pixel panel, framed
// by a 37-pixel title bar (on the smallest the least size gave way).
struct ScreenSize {
    const char* name;
    QSize size;
};
inline const std::vector<ScreenSize>& screenSizes()
{
    static const std::vector<ScreenSize> sizes{{"minimum", QSize(960, 620)},       {"default", QSize(1240, 820)},
                                               {"large", QSize(1920, 1200)},       {"laptop_1366x768", QSize(1240, 699)},
                                               {"laptop_1280x720", QSize(1240, 651)}, {"laptop_1024x600", QSize(1024, 531)}};
    return sizes;
}

}  // namespace brackwyn::testing
