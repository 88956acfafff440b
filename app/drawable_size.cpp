#include "app/drawable_size.h"

#include <cstdint>

namespace vantreel {

DrawableSize drawableSizeFor(bool fullScreen, platform::Size bounds, double windowScale,
                             double screenScale) {
    if (fullScreen) {
        return {kFullScreenDrawableWidth, kFullScreenDrawableHeight};
    }
    const double scale = windowScale != 0.0 ? windowScale : screenScale;
    return {bounds.width * scale, bounds.height * scale};
}

SurfaceSize surfaceSizeFor(DrawableSize size) {
    return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

}  // namespace vantreel
