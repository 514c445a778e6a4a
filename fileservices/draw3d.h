#pragma once
// The three-dimensional look of the windows: a sunken one-pixel frame around
// chosen controls and an etched look for line controls. Drawn from the paint
// steps, so it is renewed at every repaint.

#include "platform/windows/controls.h"

namespace corv {

// A frame around every control of `window` whose tag contains "3D".
void Draw3DControls(Form& window);
// A frame around `control`, drawn on `container`; the tag is not examined.
void Draw3DBorder(Form& window, PictureBox& container, Control& control);
// Dark grey for the line and a white line beside it, unless tagged "NO 3D".
void Draw3DLine(Line& line);

} // namespace corv
