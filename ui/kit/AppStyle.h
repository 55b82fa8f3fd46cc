#pragma once

// The application's look: Fusion, with the keyboard's place shown on every
// control that takes the focus. Fusion draws it on push buttons, fields
// and boxes, but not on tool buttons and push buttons drawn without a
// frame (the close buttons of sheets, the toolbar's icon buttons, flat
// buttons): those get the kit's focus ring over their own painting.

class QStyle;

namespace brackwyn {

// A new style; the application takes ownership when it is set.
QStyle* makeAppStyle();

}  // namespace brackwyn
