#pragma once

// What the window's sheets share: the frame (a fixed width, the window's
// background, the margins and spacing of their column), the block at their
// head, and the row of a symbol beside a line of text.

#include "ui/kit/Text.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <string_view>

namespace brackwyn {

// Gives `sheet` its fixed `width` and the window's palette and background,
// and returns the column its parts go in (24 pixels from its edges, 16
// between parts).
QVBoxLayout* sheetFrame(QWidget* sheet, int width);

// The block at a sheet's head: its title in the primary colour over a line
// in the secondary colour, `spacing` apart.
struct SheetHeading {
    QVBoxLayout* block = nullptr;
    QLabel* title = nullptr;
    QLabel* line = nullptr;
};
SheetHeading sheetHeading(QWidget* sheet, const QString& title, QFont::Weight titleWeight, TextStyle lineStyle,
                          int spacing);

// A row of `symbol` beside a wrapping line of text (returned in `label`),
// both in `color`, the symbol at the top of the text.
QWidget* sheetSymbolRow(std::string_view symbol, const QColor& color, TextStyle style, QLabel** label,
                        QWidget* parent);

// Sheets that hold a long list grow with the window they cover: they open
// wider and taller over a larger window, and a size the person gives one
// is kept for the next sheet of its kind in this run.
namespace SheetGrowth {

// Room kept free between a sheet and its window's edges.
inline constexpr int margin = 40;
// The share of the window's width a grown sheet takes at most.
inline constexpr double widthShare = 0.6;

// The size a sheet `designed` at that size opens at over a window of
// `window`: as wide as widthShare of the window and as tall as the window
// less the margins, never smaller than designed and never larger than the
// window less the margins (on a small window the design gives way).
QSize opening(QSize designed, QSize window);
// The least size: the design, within the window less the margins.
QSize least(QSize designed, QSize window);

// Makes `sheet` grow over `window` as above: resizable from least() up,
// opening at the size the person last gave a sheet of `kind` or else at
// opening(), and following the window's size while the person has not
// resized it. A designed height of 0 leaves the least height to the
// sheet's content. `wanted`, when given, is the most the content can use
// (a short list needs no tall sheet).
void growWith(QWidget& sheet, QWidget& window, QSize designed, const QString& kind,
              std::function<QSize()> wanted = {});

// Sizes a growing `sheet` again as it opens, now that what its content
// wants changed (its list arrived after it was shown), unless the person
// resized it since. Nothing for a sheet that does not grow.
void regrow(QWidget& sheet);

// Forgets the sizes kept (for tests).
void forgetKeptSizes();

}  // namespace SheetGrowth

}  // namespace brackwyn
