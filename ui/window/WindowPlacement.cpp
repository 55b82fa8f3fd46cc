/*
 * Computes the first placement purely from the rectangles and margins passed in, without asking a
 * screen or window.
 */
#include "ui/window/WindowPlacement.h"

#include <algorithm>

namespace brackwyn::WindowPlacement {

Placement fit(const QRect& available, const QMargins& frame, QSize preferred, QSize least)
{
    // At least 1 each way, even where the frame alone fills the area.
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    const QSize minimum = least.boundedTo(room);
    // With 1024x600 free and a 30 pixel top margin, the room and size are 1024x570, the minimum
    // 960x570.
    const QSize size = preferred.boundedTo(room).expandedTo(minimum);
    // Centred: the frame's top left lands where the centred frame begins.
    const int frameWidth = size.width() + frame.left() + frame.right();
    const int frameHeight = size.height() + frame.top() + frame.bottom();
    // An oversized frame starts at the area's top left, never before it.
    const QPoint topLeft(available.left() + std::max(0, (available.width() - frameWidth) / 2) + frame.left(),
                         available.top() + std::max(0, (available.height() - frameHeight) / 2) + frame.top());
    return {QRect(topLeft, size), minimum};
}

bool fitsInside(const QRect& frameGeometry, const QRect& available) { return available.contains(frameGeometry); }

}  // namespace brackwyn::WindowPlacement
