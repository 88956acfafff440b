#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/gpu/cache_files.h"
#include "platform/gpu/vulkan_handle.h"

namespace vantreel::platform {

using PipelineCache = DeviceHandle<VkPipelineCache, vkDestroyPipelineCache>;

// The driver's pipeline cache, kept between runs as one file per device under <cache>/pipelines/:
// named and keyed by the vendor, the device, the driver's version and the driver's cache UUID.
class PipelineCacheFile {
  public:
    PipelineCacheFile(VkDevice device, const VkPhysicalDeviceProperties& properties,
                      std::optional<std::filesystem::path> root = cacheDirectory(),
                      std::uintmax_t limit = kCacheLimitBytes);

    // A pipeline cache holding the file's data when the file is whole and its data was made by
    // this device and driver, an empty one otherwise; no cache only when the driver makes none.
    PipelineCache open();
    // Keeps the cache's data when it differs from what `open` read. False when it was not written.
    bool save(VkPipelineCache cache) const;

    std::optional<std::filesystem::path> path() const { return path_; }

  private:
    // Whether `data` starts with a pipeline cache header for this device.
    bool madeHere(const std::vector<std::uint8_t>& data) const;

    VkDevice device_;
    VkPhysicalDeviceProperties properties_;
    std::optional<std::filesystem::path> root_;
    std::uintmax_t limit_;
    std::optional<std::filesystem::path> path_;
    Digest key_{};
    std::vector<std::uint8_t> loaded_;
};

}  // namespace vantreel::platform
