#pragma once

namespace vantreel::platform {

// The main screen's backing scale factor. The window system gives a scale only for a window
// (drawable pixels over points), so a screen on its own reports 1.
double mainScreenBackingScaleFactor();

// The refresh rate of the main display in hertz, 60 where the window system reports none.
double mainDisplayRefreshRate();

// The refresh rate in hertz of the display the application's window is on, in the mode it is in
// now (a full-screen mode counts); the main display's until a window has been shown. Any thread.
double activeDisplayRefreshRate();
// Main thread: re-reads the active display's rate for the window (an SDL_Window*), as it moves
// to another display or changes mode.
void updateActiveDisplay(void* sdlWindow);
// Sets the rate directly (hertz; ignored unless positive), for the shell's own tests.
void setActiveDisplayRefreshRate(double refreshRate);

}  // namespace vantreel::platform
