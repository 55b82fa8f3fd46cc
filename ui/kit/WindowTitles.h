#pragma once

// Room for a dialog's title bar. A window manager frames a dialog with a
// title bar that shows the title followed by the application's name and
// the frame's buttons; a dialog only as wide as its few words of content
// gets its title cut to a few letters ("Cle… yn"). Dialogs are made at
// least as wide as their title bar needs.

#include <QString>

class QDialog;

namespace brackwyn::WindowTitles {

// Room the frame's buttons, icon and margins take beside the title.
inline constexpr int frameAllowance = 120;
// The widest a title makes a dialog; a longer title is shortened by the
// window manager.
inline constexpr int widest = 720;

// The title as the desktop shows it: "Title — Brackwyn" (the application's
// display name, as Qt adds it), or the name alone for an empty title.
QString shownTitle(const QString& title);
// The width a dialog needs for its title bar, within `widest`.
int titleBarWidth(const QString& title);
// Makes `dialog` at least titleBarWidth(its title) wide (never wider than
// its maximum). A message box, which sets its own size when shown, gets the
// width as a spacer in its layout: call this after its last text is set.
void fitTitle(QDialog& dialog);

}  // namespace brackwyn::WindowTitles
