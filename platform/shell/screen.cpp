#include "platform/shell/screen.h"

#include <SDL.h>

namespace vantreel::platform {

namespace {

// What displays that report no rate (Xvfb, some drivers) are taken to run at.
constexpr double kDefaultRefreshRate = 60.0;

}  // namespace

double mainScreenBackingScaleFactor() {
    return 1.0;
}

double mainDisplayRefreshRate() {
    SDL_DisplayMode mode{};
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0 ||
        mode.refresh_rate <= 0) {
        return kDefaultRefreshRate;
    }
    return static_cast<double>(mode.refresh_rate);
}

}  // namespace vantreel::platform
