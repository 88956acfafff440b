#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu_resources.h"
#include "platform/gpu/vulkan_handle.h"

namespace vantreel {

// Lines of text in a strip across the top of the picture, drawn over a finished frame: the live
// tool's error banner. The text is drawn into a coverage bitmap on the CPU and read by a small
// built-in shader of its own, so nothing of the demo's contract is involved.
class BannerOverlay {
  public:
    // Compiles the built-in shader and makes its pipeline for drawables of `colorFormat`.
    BannerOverlay(std::shared_ptr<platform::GpuDevice> device, VkFormat colorFormat);
    ~BannerOverlay();

    // Replaces the text; no frame using the previous text may still be in flight.
    void setLines(const std::vector<std::string>& lines);
    bool shown() const { return coverage_ != nullptr; }

    // Records the banner's pass over `target`, which the frame's passes left as a colour
    // attachment.
    void encode(VkCommandBuffer commands, const platform::GpuImage& target) const;

  private:
    std::shared_ptr<platform::GpuDevice> device_;
    platform::DescriptorSetLayout setLayout_;
    platform::PipelineLayout layout_;
    platform::Pipeline pipeline_;
    platform::DescriptorPool pool_;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    std::shared_ptr<platform::GpuBuffer> coverage_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace vantreel
