#pragma once

// Whether every line of text a screen draws shows whole from the top of
// its tallest letter to the bottom of its descenders (the tails of g, j,
// p, q, y and the underscore). A line drawn into a box shorter than the
// font's line spacing loses what hangs below its baseline: "Work_Projects"
// reads "Work Projects". The screen is painted into a device that draws
// nothing and notes every line of text with the clip it was drawn under,
// so that what a row painter or a widget does by hand is seen as well as
// what labels draw.
//
// A line is cut when the box the painting code drew it into (the painter's
// clip: a box it set, or the rectangle a text was drawn into, which Qt
// clips to when the text does not fit) or the bounds of the widget that
// draws it take pixels off its letters: the line is drawn again as the
// screen draws it, whole and cut to that box, and the two compared. A box
// lower than the font's line spacing is a fault whatever it shows. A
// scroll area's viewport cutting the rows scrolled half out of it is no
// fault, nor is a line wholly out of view.

#include <string>
#include <vector>

class QWidget;

namespace brackwyn::testing {

// One line per line of text cut: the widget, the text and by how much.
std::vector<std::string> cutTextLines(QWidget& root);

}  // namespace brackwyn::testing
