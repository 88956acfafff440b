#include "platform/gpu/shader_module.h"

namespace vantreel::platform {

ShaderModule createShaderModule(VkDevice device, const std::vector<std::uint32_t>& spirv,
                                VkResult* result) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = spirv.size() * sizeof(std::uint32_t);
    info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult created = vkCreateShaderModule(device, &info, nullptr, &module);
    if (result != nullptr) {
        *result = created;
    }
    if (created != VK_SUCCESS) {
        return {};
    }
    return ShaderModule(device, module);
}

}  // namespace vantreel::platform
