#pragma once

namespace vantreel::platform {

// The main screen's backing scale factor. The window system gives a scale only for a window
// (drawable pixels over points), so a screen on its own reports 1.
double mainScreenBackingScaleFactor();

// The refresh rate of the main display in hertz, 60 where the window system reports none.
double mainDisplayRefreshRate();

}  // namespace vantreel::platform
