#pragma once

// Every window of the application lies inside the area of its screen that
// the desktop's panels leave free, its frame included: a sheet taller than
// a laptop's screen is made as tall as the screen allows and its content
// scrolls, instead of running its buttons off the bottom.
//
// The frame is the one the window manager reports, never a guess: until a
// window has been framed, the frame last reported around another window of
// this run stands for it (window managers frame their windows alike), and
// nothing before any was reported. When the real frame arrives the window
// is fitted again.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace brackwyn::ScreenFit {

// What the window manager's frame adds around `window` (a top-level):
// nothing before it was framed or where nothing frames it.
QMargins reportedFrame(const QWidget& window);

// The frame last reported around a window of this run; nothing before the
// first report.
QMargins knownFrame();
// Notes a reported frame (done by the windows kept inside below); for the
// main window's first placement and for tests.
void noteFrame(const QMargins& frame);

// Calls `framed` once, with the frame, when the window manager first
// reports a frame around the shown `window`. Nothing tells a window that
// it was framed where the frame grows around it and the window stays in
// place, so the frame is looked at on each show, move and resize and
// then, for a few seconds after it was shown, every few milliseconds.
// Never called where nothing frames the window.
void whenFramed(QWidget& window, std::function<void(QMargins)> framed);

// The most a window's own rectangle may be so that its frame fits in
// `available`.
QSize room(const QRect& available, const QMargins& frame);

// `geometry` (a window's own rectangle) made no larger than the room and
// moved the least distance that puts its frame inside `available`.
QRect inside(const QRect& geometry, const QMargins& frame, const QRect& available);

// The room for `window` on its screen, with its frame as reported (or as
// last known). Unbounded where the window has no screen.
QSize roomFor(const QWidget& window);

// The screen's area free of panels for `window`: that of the window it
// belongs to (a sheet lies over its window), else its own screen's, else
// the primary screen's.
QRect availableFor(const QWidget& window);

// Keeps the top-level `window` inside its screen's free area: its least
// size gives way to the room there, and it is made smaller and moved
// inside whenever it is shown, grows, is framed by the window manager or
// goes to another screen. Where the person moves it afterwards is theirs.
// A window that sizes itself to its content within the room (below) gives
// `refit`, run first when the room may have changed: shown, framed, on
// another screen. The first call for a window decides.
void keepInside(QWidget& window, std::function<void()> refit = {});

// Gives `sheet`, a window of fixed width, the height its layout needs at
// that width within the room on its screen: where the room is lower,
// `scrolling` (its part that scrolls) gives way from `wanted` pixels down
// to `least`. Returns the height given to `scrolling`.
int fitHeight(QWidget& sheet, QWidget& scrolling, int wanted, int least);

// Places the top-level `window` (a window of its own: Settings, About) the
// first time it opens: at the size it asks for within the room there,
// centred in the free area of the screen `over` is on (else the primary
// screen), and kept inside from then on.
void placeOver(QWidget& window, const QWidget* over);

}  // namespace brackwyn::ScreenFit
