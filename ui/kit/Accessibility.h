#pragma once

// A value for assistive technology on widgets that draw themselves (the
// loader's "In progress" or percentage): the widget keeps its name as the
// label, and this text is what QAccessible reports as its value.

#include <QAccessible>
#include <QString>

class QWidget;

namespace brackwyn::Accessibility {

void setValue(QWidget* widget, QAccessible::Role role, const QString& value);
QString value(const QWidget* widget);

}  // namespace brackwyn::Accessibility
