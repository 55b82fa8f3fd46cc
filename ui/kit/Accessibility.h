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
class QAbstractItemView;
class QTabBar;
class QWidget;

namespace brackwyn::Accessibility {

void setValue(QWidget* widget, QAccessible::Role role, const QString& value);
QString value(const QWidget* widget);

enum class CheckMeaning { checked, selected };
void setButtonRole(QAbstractButton* button, QAccessible::Role role, CheckMeaning meaning = CheckMeaning::checked);
// A button that shows or hides a part (a disclosure chevron) is heard as
// expandable, and expanded while the part shows.
void setExpanded(QAbstractButton* button, bool expanded);
// Whether a button given a role that is not checkable (a tab that is
// chosen by a click, not toggled) is heard as the selected one.
void setSelected(QAbstractButton* button, bool selected);
void setRole(QWidget* widget, QAccessible::Role role);
// Whether assistive technology hears a widget given a role or a value
// above as showing: one that keeps its place in a layout while it draws
// nothing (faded out) is not heard.
void setHeard(QWidget* widget, bool heard);

// A tab bar whose tabs are heard as Qt shows them, except that only the
// current tab of a bar that has the keyboard reports the focus: Qt's own
// tabs report it for the current tab always, in a closed window too.
void hearTabsFocusedOnlyWithTheKeyboard(QTabBar* bar);

// A widget that hands its focus on to another (a tab widget to its tab
// bar, a panel to its field) is heard as focused only while it has the
// keyboard itself: Qt hears it focused whenever the one it hands on to is,
// so that two elements report the focus at once.
void hearFocusOnlyOnItself(QWidget* widget);

// Qt hears the items of a list or table with the states their model gives
// (checked, selected) but never as disabled: an item whose flags lack
// Qt::ItemIsEnabled (a control drawn disabled in its cell) is heard
// enabled. A view given this is heard through Qt's own interface, its
// items disabled where their flags say so.
void hearDisabledItems(QAbstractItemView* view);

// Qt hears a list's current item as focused whether the list has the
// keyboard or not. A list given this keeps its current item only while it
// has the keyboard: the item is put aside when the focus leaves (or when
// it is set from elsewhere) and made current again when the focus returns.
void keepCurrentOnlyWithTheKeyboard(QAbstractItemView* view);

// A label's text as it is heard: its mnemonic marks gone, "&&" read as
// the "&" it shows ("Safety && Rules" is "Safety & Rules").
QString withoutMnemonic(const QString& text);

}  // namespace brackwyn::Accessibility
