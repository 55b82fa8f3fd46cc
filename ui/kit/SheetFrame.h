#pragma once

// What the window's sheets share: the frame (a fixed width, the window's
// background, the margins and spacing of their column), the block at their
// head, and the row of a symbol beside a line of text.

#include "ui/kit/Text.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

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

}  // namespace brackwyn
