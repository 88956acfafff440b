#pragma once

#include <cstdint>
#include <memory>

namespace vantreel::platform {

class GpuDevice;

enum class PixelFormat : std::uint32_t {
    Invalid = 0,
    BGRA8Unorm = 80,
};

// The view's drawable layer. It exists with its pixel format and drawable size from the view's
// construction; on a window it presents through a swapchain made once the window is attached,
// headless it renders into offscreen drawables that can be read back.
class DrawableLayer;

std::shared_ptr<DrawableLayer> createDrawableLayer();          // a layer for a window
std::shared_ptr<DrawableLayer> createHeadlessDrawableLayer();  // offscreen, read back

// The calls the demo view makes; the renderer uses the layer's full interface.
void setLayerDevice(DrawableLayer& layer, std::shared_ptr<GpuDevice> device);
void setLayerPixelFormat(DrawableLayer& layer, PixelFormat format);
void setLayerFramebufferOnly(DrawableLayer& layer, bool framebufferOnly);
void setLayerOpaque(DrawableLayer& layer, bool opaque);
void setLayerDrawableSize(DrawableLayer& layer, double width, double height);
// `nativeWindow` is the window's SDL_Window*, created with SDL_WINDOW_VULKAN; until it is given,
// the layer has no drawables. The swapchain is made at the first drawable and re-made by itself
// when the window's size changes or the driver reports it suboptimal; drawables keep the drawable
// size and are scaled onto the window when presented.
void attachLayerToWindow(DrawableLayer& layer, void* nativeWindow);

}  // namespace vantreel::platform
