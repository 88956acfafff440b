#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/vulkan_handle.h"

namespace vantreel::platform {

// The full device interface, for the renderer and the drawable layer only.
class GpuDevice : public std::enable_shared_from_this<GpuDevice> {
  public:
    // Nothing when there is no Vulkan 1.3 device with a graphics+compute queue.
    static std::shared_ptr<GpuDevice> create();
    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    VkInstance instance() const { return instance_; }
    VkPhysicalDevice physicalDevice() const { return physicalDevice_; }
    VkDevice device() const { return device_; }
    // Submissions and presents go through this queue on the main thread only.
    VkQueue queue() const { return queue_; }
    std::uint32_t queueFamily() const { return queueFamily_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    std::string name() const { return properties_.deviceName; }
    // The stand-in for a compute pipeline's thread execution width.
    std::uint32_t subgroupSize() const { return subgroupSize_; }
    bool timestampsSupported() const { return timestampsSupported_; }
    bool swapchainSupported() const { return swapchainSupported_; }
    bool validationEnabled() const { return messenger_ != VK_NULL_HANDLE; }

    std::optional<std::uint32_t> memoryType(std::uint32_t typeBits,
                                            VkMemoryPropertyFlags required) const;

    // Records work into a fresh command buffer, submits it and waits for it: set-up and read-back
    // only, never per frame.
    VkResult submitAndWait(const std::function<void(VkCommandBuffer)>& record);

  private:
    GpuDevice() = default;

    // The steps of create(), in order; each fails by returning false.
    bool createInstance(const std::vector<std::string>& available, bool validate);
    void createDebugMessenger();
    bool pickPhysicalDevice();
    // Also fetches the device's one queue.
    bool createLogicalDevice(bool surfacesAvailable);
    bool createSetUpPool();

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t queueFamily_ = 0;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    std::uint32_t subgroupSize_ = 1;
    bool timestampsSupported_ = false;
    bool swapchainSupported_ = false;
    CommandPool setUpPool_;
};

// Validation (with synchronisation validation) is on when VANTREEL_VULKAN_VALIDATION=1 is set in
// the environment as a device is created. Every message it reports is printed on standard error
// and counted here, so that tests can fail on any.
std::uint64_t validationMessageCount();

// A Vulkan result as its enumerator's name, for messages.
const char* describeVkResult(VkResult result);

}  // namespace vantreel::platform
