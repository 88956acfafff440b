#include "platform/shell/screen.h"

#include <SDL.h>

#include <atomic>

namespace vantreel::platform {

namespace {

// What displays that report no rate (Xvfb, some drivers) are taken to run at.
constexpr double kDefaultRefreshRate = 60.0;

// Written on the main thread, read by the display-link thread at every refresh; 0 until a
// window has been shown.
std::atomic<double> activeRate{0.0};

double rateOf(const SDL_DisplayMode& mode) {
    return mode.refresh_rate > 0 ? static_cast<double>(mode.refresh_rate) : kDefaultRefreshRate;
}

}  // namespace

double mainScreenBackingScaleFactor() {
    return 1.0;
}

double mainDisplayRefreshRate() {
    SDL_DisplayMode mode{};
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return kDefaultRefreshRate;
    }
    return rateOf(mode);
}

double activeDisplayRefreshRate() {
    const double rate = activeRate.load(std::memory_order_relaxed);
    return rate > 0.0 ? rate : mainDisplayRefreshRate();
}

void updateActiveDisplay(void* sdlWindow) {
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        return;
    }
    setActiveDisplayRefreshRate(rateOf(mode));
}

void setActiveDisplayRefreshRate(double refreshRate) {
    if (refreshRate > 0.0) {
        activeRate.store(refreshRate, std::memory_order_relaxed);
    }
}

}  // namespace vantreel::platform
