#include "platform/gpu/pipeline_cache.h"

#include <cstring>
#include <string>

namespace vantreel::platform {

namespace {

// The header every pipeline cache's data starts with, in the layout the Vulkan API defines for it.
struct VulkanCacheHeader {
    std::uint32_t headerSize;
    std::uint32_t headerVersion;
    std::uint32_t vendorID;
    std::uint32_t deviceID;
    std::uint8_t pipelineCacheUUID[VK_UUID_SIZE];
};
static_assert(sizeof(VulkanCacheHeader) == 32);

}  // namespace

PipelineCacheFile::PipelineCacheFile(VkDevice device, const VkPhysicalDeviceProperties& properties,
                                     std::optional<std::filesystem::path> root,
                                     std::uintmax_t limit)
    : device_(device), properties_(properties), root_(std::move(root)), limit_(limit) {
    const auto word = [](const std::uint32_t& value) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&value),
                                             sizeof(value));
    };
    key_ = digestOf({word(properties_.vendorID), word(properties_.deviceID),
                     word(properties_.driverVersion),
                     std::span<const std::uint8_t>(properties_.pipelineCacheUUID, VK_UUID_SIZE)});
    if (root_) {
        char name[64];
        std::snprintf(name, sizeof(name), "%04x-%04x-%08x-", properties_.vendorID,
                      properties_.deviceID, properties_.driverVersion);
        path_ = *root_ / "pipelines" /
                (name + hexOf({properties_.pipelineCacheUUID, VK_UUID_SIZE}) + ".bin");
    }
}

bool PipelineCacheFile::madeHere(const std::vector<std::uint8_t>& data) const {
    VulkanCacheHeader header{};
    if (data.size() < sizeof(header)) {
        return false;
    }
    std::memcpy(&header, data.data(), sizeof(header));
    return header.headerSize >= sizeof(header) && header.headerSize <= data.size() &&
           header.headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
           header.vendorID == properties_.vendorID && header.deviceID == properties_.deviceID &&
           std::memcmp(header.pipelineCacheUUID, properties_.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

PipelineCache PipelineCacheFile::open() {
    loaded_.clear();
    if (path_) {
        if (auto data = readCacheFile(*path_, CacheKind::PipelineCache, key_);
            data && madeHere(*data)) {
            loaded_ = std::move(*data);
        }
    }
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = loaded_.size();
    info.pInitialData = loaded_.empty() ? nullptr : loaded_.data();
    VkPipelineCache cache = VK_NULL_HANDLE;
    if (vkCreatePipelineCache(device_, &info, nullptr, &cache) != VK_SUCCESS) {
        // The driver refused the data after all: start empty rather than without a cache.
        loaded_.clear();
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(device_, &info, nullptr, &cache) != VK_SUCCESS) {
            return {};
        }
    }
    return PipelineCache(device_, cache);
}

bool PipelineCacheFile::save(VkPipelineCache cache) const {
    if (!path_ || cache == VK_NULL_HANDLE) {
        return false;
    }
    std::size_t size = 0;
    if (vkGetPipelineCacheData(device_, cache, &size, nullptr) != VK_SUCCESS || size == 0) {
        return false;
    }
    std::vector<std::uint8_t> data(size);
    if (vkGetPipelineCacheData(device_, cache, &size, data.data()) != VK_SUCCESS) {
        return false;
    }
    data.resize(size);
    if (data == loaded_ || !madeHere(data)) {
        return false;
    }
    return writeCacheFile(*path_, CacheKind::PipelineCache, key_, data, *root_, limit_);
}

}  // namespace vantreel::platform
