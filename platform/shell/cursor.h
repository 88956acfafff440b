#pragma once

namespace vantreel::platform {

// The mouse cursor of the window system. Hides and unhides are not counted: one unhide undoes
// any number of hides, so callers keep their own balance.
void hideCursor();
void unhideCursor();
bool isCursorVisible();

}  // namespace vantreel::platform
