#pragma once

// A column that scrolls up and down when its window is too short for it:
// no frame, no horizontal bar, no keyboard stop of its own, and the
// background of whatever it sits on.

#include <QScrollArea>
#include <QString>

namespace brackwyn {

// Takes `body` as the scrolled content; the area stretches it to its width.
QScrollArea* scrollColumn(QWidget* body, const QString& objectName, QWidget* parent);

}  // namespace brackwyn
