#pragma once

#include "platform/shell/geometry.h"
#include "renderer/renderer.h"

namespace vantreel {

// In full screen the drawable is this size on every display.
inline constexpr double kFullScreenDrawableWidth = 1920.0;
inline constexpr double kFullScreenDrawableHeight = 1080.0;

struct DrawableSize {
    double width = 0.0;
    double height = 0.0;
};

// The view's drawable: 1920 x 1080 in full screen; otherwise its bounds in pixels at the
// window's scale factor, or at the main screen's when there is no window or its factor is 0.
DrawableSize drawableSizeFor(bool fullScreen, platform::Size bounds, double windowScale,
                             double screenScale);

// The renderer's surface: each side truncated toward zero.
SurfaceSize surfaceSizeFor(DrawableSize size);

}  // namespace vantreel
