#pragma once

// A value for assistive technology on widgets that draw themselves (the
// loader's "In progress" or percentage): the widget keeps its name as the
// label, and this text is what QAccessible reports as its value.
//
// The role of a button that is not the plain button or check box Qt hears
// in every checkable button: one of a switcher's choices (a radio button,
// checked when chosen), a row of a list (a list item, selected when it is
// the chosen row, or checked when its check switches something on). And
// the role of a plain widget that holds such buttons (a list, a group).

#include <QAccessible>
#include <QString>

class QAbstractButton;
class QWidget;

namespace brackwyn::Accessibility {

void setValue(QWidget* widget, QAccessible::Role role, const QString& value);
QString value(const QWidget* widget);

enum class CheckMeaning { checked, selected };
void setButtonRole(QAbstractButton* button, QAccessible::Role role, CheckMeaning meaning = CheckMeaning::checked);
void setRole(QWidget* widget, QAccessible::Role role);

}  // namespace brackwyn::Accessibility
