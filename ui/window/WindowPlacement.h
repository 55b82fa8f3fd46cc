#pragma once

// Where the main window first opens: at its preferred size, but never
// larger than the screen's free area (less the panels a desktop keeps and
// the frame its window manager reports), centred in that area. On a screen
// smaller than the window's least size the least size gives way as well,
// so that the whole window, frame included, is on screen.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace brackwyn::WindowPlacement {

// The window's preferred first size and the least size it can be made.
inline constexpr QSize preferredSize{1240, 820};
inline constexpr QSize leastSize{960, 620};

struct Placement {
    // The window's own rectangle (inside its frame).
    QRect geometry;
    QSize minimum;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The placement inside `available` (the screen's area free of panels) for
// a window framed by `frame`.
Placement fit(const QRect& available, const QMargins& frame, QSize preferred = preferredSize,
              QSize least = leastSize);

// Whether a window whose frame covers `frameGeometry` is wholly inside
// `available`.
bool fitsInside(const QRect& frameGeometry, const QRect& available);

}  // namespace brackwyn::WindowPlacement
