#pragma once

// A column that scrolls up and down when its window is too short for it:
// no frame, no horizontal bar, no keyboard stop of its own, and the
// background of whatever it sits on.

#include <QScrollArea>
#include <QString>

namespace brackwyn {

// What the column asks of its layout: Qt's scroll area asks for at most
// 24 lines of text; a sheet's or a small window's column asks for its whole
// body, and gives way only where the screen is lower.
enum class ColumnHint { capped, wholeBody };

// Takes `body` as the scrolled content; the area stretches it to its width.
QScrollArea* scrollColumn(QWidget* body, const QString& objectName, QWidget* parent,
                          ColumnHint hint = ColumnHint::capped);

}  // namespace brackwyn
