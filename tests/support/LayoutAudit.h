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

#include <QSize>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace brackwyn::testing {

// One line per problem, naming the widget (object name or class), its text
// and what is wrong.
std::vector<std::string> layoutProblems(const QWidget& root);

// The sizes every screen is checked at: the main window's minimum, its
// default and a large one.
struct ScreenSize {
    const char* name;
    QSize size;
};
inline const std::vector<ScreenSize>& screenSizes()
{
    static const std::vector<ScreenSize> sizes{
        {"minimum", QSize(960, 620)}, {"default", QSize(1240, 820)}, {"large", QSize(1920, 1200)}};
    return sizes;
}

}  // namespace brackwyn::testing
