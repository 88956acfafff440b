#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "platform/gpu/vulkan_handle.h"

namespace vantreel::platform {

// A shader module holding `spirv`; an empty handle when the driver refuses it, with its answer in
// `result` when asked for.
ShaderModule createShaderModule(VkDevice device, const std::vector<std::uint32_t>& spirv,
                                VkResult* result = nullptr);

}  // namespace vantreel::platform
