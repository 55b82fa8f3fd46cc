#pragma once

// The keyboard's place. Controls that draw themselves draw this ring inside
// their bounds while they have the focus, as the sidebar's rows do; a
// standard control whose look does not change with focus (a default button
// already wears the accent outline) gets it drawn over its own painting.

#include <QRectF>

class QPainter;
class QWidget;

namespace brackwyn::FocusRing {

// Draws the ring inside `rect` with corners of `radius`.
void paint(QPainter& painter, const QRectF& rect, double radius);
// Draws the ring over `widget`'s own painting while it has the focus.
void drawOver(QWidget* widget, double radius);

}  // namespace brackwyn::FocusRing
