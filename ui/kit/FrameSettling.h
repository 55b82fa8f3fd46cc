#pragma once

// A window paints its frame when Qt gets round to it, which can fall
// between a change and the work that change left for later: a button's new
// title before the layout pass that gives it its room ("Scan Now" drawn in
// the place of a percentage, cut to "Scar"), a label made and shown before
// it is placed, a folder's name in the header before the chart was laid
// out for the folder. A window that settles before it paints first does
// the work its views asked to have done before the next frame, then the
// layout passes waiting, so that no frame shows a view half made.

#include <functional>

class QWidget;

namespace brackwyn::FrameSettling {

// Makes `window` (a top-level widget) settle before each frame it paints;
// once is enough.
void settleBeforePainting(QWidget* window);
// Whether `widget`'s window settles before it paints.
bool settles(const QWidget* widget);
// Runs `work` once: before the next frame of `widget`'s window where that
// window settles, and otherwise (or if the event loop turns first) on the
// next turn of the event loop. Nothing runs once `widget` is gone.
void beforeNextFrame(QWidget* widget, std::function<void()> work);
// Settles `widget`'s window now, as before a frame.
void settle(QWidget* widget);

}  // namespace brackwyn::FrameSettling
