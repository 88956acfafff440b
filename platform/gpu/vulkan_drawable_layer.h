#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu/drawable_layer.h"
#include "platform/gpu/gpu_resources.h"
#include "platform/gpu/vulkan_handle.h"

struct SDL_Window;

namespace vantreel::platform {

class GpuDevice;

// One frame's drawable: an offscreen texture of the layer's drawable size that the frame renders
// into, and on a window the swapchain image it is scaled onto at present.
struct Drawable {
    std::shared_ptr<GpuImage> texture;
    std::uint32_t swapchainImage = UINT32_MAX;
    VkSemaphore acquired = VK_NULL_HANDLE;  // the frame's submission waits on it (transfer stage)
    VkSemaphore rendered = VK_NULL_HANDLE;  // the frame's submission signals it; present waits
};

// The full layer interface, for the renderer and the tools. Main thread only.
class DrawableLayer : public std::enable_shared_from_this<DrawableLayer> {
  public:
    explicit DrawableLayer(bool headless) : headless_(headless) {}
    ~DrawableLayer();
    DrawableLayer(const DrawableLayer&) = delete;
    DrawableLayer& operator=(const DrawableLayer&) = delete;

    void setDevice(std::shared_ptr<GpuDevice> device);
    void setPixelFormat(PixelFormat format) { pixelFormat_ = format; }
    void setFramebufferOnly(bool framebufferOnly) { framebufferOnly_ = framebufferOnly; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    void setDrawableSize(double width, double height);
    void attachWindow(SDL_Window* window);

    const std::shared_ptr<GpuDevice>& device() const { return device_; }
    PixelFormat pixelFormat() const { return pixelFormat_; }
    VkFormat colorFormat() const;
    std::uint32_t drawableWidth() const { return width_; }
    std::uint32_t drawableHeight() const { return height_; }
    bool headless() const { return headless_; }

    // None when there is no device, no drawable size, or (on a window) no window yet, the window
    // is minimised or the swapchain cannot be made.
    std::optional<Drawable> nextDrawable();

    // Layout hand-over around a frame: the frame starts with the texture as a colour attachment
    // whose old contents are discarded, and leaves it as a colour attachment for `encodePresent`.
    void encodeBeginFrame(VkCommandBuffer commands, const Drawable& drawable) const;
    void encodePresent(VkCommandBuffer commands, const Drawable& drawable) const;
    // After the submission that encoded `encodePresent` for this drawable.
    void present(const Drawable& drawable);

    // Headless read-back of the last presented drawable as rows of B, G, R, A bytes, top row
    // first. Waits until the GPU is idle. Nothing before the first present.
    struct Pixels {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> bgra;
    };
    std::optional<Pixels> readBack();
    // The same into `bgra` (resized to fit), through a staging buffer the layer keeps: a capture
    // reads back every frame without allocating. False when there is nothing to read.
    bool readBack(std::vector<std::uint8_t>& bgra);

    // The window form's swapchain: its extent (the window's pixels) and how many were made.
    VkExtent2D swapchainExtent() const { return swapchainExtent_; }
    std::uint64_t swapchainsMade() const { return swapchainsMade_; }

  private:
    static constexpr std::size_t kTextureCount = 3;

    bool ensureTextures();
    bool ensureSwapchain();
    void destroySwapchain();

    bool headless_;
    std::shared_ptr<GpuDevice> device_;
    PixelFormat pixelFormat_ = PixelFormat::BGRA8Unorm;
    bool framebufferOnly_ = true;
    bool opaque_ = true;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;

    std::array<std::shared_ptr<GpuImage>, kTextureCount> textures_;
    std::size_t nextTexture_ = 0;
    std::shared_ptr<GpuImage> lastPresented_;
    std::shared_ptr<GpuBuffer> readBackStaging_;  // kept between read-backs of one size

    SDL_Window* window_ = nullptr;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D swapchainExtent_{0, 0};
    bool swapchainStale_ = false;
    std::uint64_t swapchainsMade_ = 0;
    std::vector<VkImage> swapchainImages_;
    std::vector<Semaphore> acquiredSemaphores_;  // by swapchain image, swapped with the spare
    std::vector<Semaphore> renderedSemaphores_;  // by swapchain image
    Semaphore spareSemaphore_;
    std::vector<Semaphore>
        retiredSemaphores_;  // of the previous swapchain, possibly still waited on
};

}  // namespace vantreel::platform
