#pragma once

// The keyboard's place. Controls that draw themselves draw this ring inside
// their bounds while they have the focus, as the sidebar's rows do; a
// standard control whose look does not change with focus (a default button
// already wears the accent outline) gets it drawn over its own painting.

#include <QRectF>

#include <QString>

class QKeyEvent;
class QPainter;
class QWidget;

namespace brackwyn::FocusRing {

// Draws the ring inside `rect` with corners of `radius`: two pixels of the
// light accent, plain on the window's dark surfaces.
void paint(QPainter& painter, const QRectF& rect, double radius);
// The ring on a control's own fill, whatever its colour (the accent of a
// prominent button included): white.
void paintOnFill(QPainter& painter, const QRectF& rect, double radius);
// Draws the ring over `widget`'s own painting while it has the focus.
void drawOver(QWidget* widget, double radius);
// Draws the ring over `frame` while `field` inside it has the focus: a
// field drawn without a frame of its own (a search field in its bar, a
// text box in its rounded panel) shows the focus on what frames it.
void drawAround(QWidget* frame, QWidget* field, double radius);
// What shows `widget`'s focus: the frame given to drawAround, else itself.
QWidget* frameOf(QWidget* widget);

}  // namespace brackwyn::FocusRing

// Controls of one kind side by side (the sidebar's rows, the chart tabs)
// are one stop for the Tab key: Tab enters the group at its first member
// and leaves it at once, the arrow keys move between its members.
namespace brackwyn::FocusGroup {

// Makes `widget` a member of the group `name` (a later call moves it to
// another group); its arrow keys then move along the group.
void join(QWidget* widget, const QString& name);
// The group `widget` belongs to; empty when none.
QString of(const QWidget* widget);
// Whether `widget` is its group's chosen member (heard as selected, or a
// choice heard as a checked radio button): Tab enters the group there
// rather than at its first member.
bool isChosen(const QWidget* widget);
// Moves the focus to the previous (-1) or next (+1) member of `widget`'s
// group that can take it, in reading order (top to bottom, left to right)
// within its window; false when there is none that way.
bool move(QWidget* widget, int step);
// Handles the arrow keys for a member: Up and Left go back, Down and Right
// forward. True when the key moved the focus.
bool handleArrow(QWidget* widget, const QKeyEvent& event);

}  // namespace brackwyn::FocusGroup
