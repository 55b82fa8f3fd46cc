#pragma once

// Pointer shapes for hover handlers: each entry pushes one cursor on the
// application's override stack and each exit pops one, whatever is on top,
// so the calls of one hover come in pairs.

namespace brackwyn::Cursors {

// A left-right or up-down resize pointer while over a divider.
void setResizeCursor(bool inside, bool leftRight);
// The pointing hand while over a link.
void setPointingHandCursor(bool inside);

}  // namespace brackwyn::Cursors
