#include "renderer/draw_argument_clamp.h"

#include <stdexcept>
#include <string>

#include "platform/gpu/shader_cache.h"
#include "platform/gpu/shader_compiler.h"
#include "platform/gpu/shader_module.h"
#include "platform/gpu/vulkan_device.h"

namespace vantreel {

namespace {

// firstVertex is bounded first, so that firstVertex + vertexCount stays within the pool without
// overflowing; an instanceCount of 0 still draws nothing.
constexpr const char* kClampSource = R"(#version 450
layout(local_size_x = 1) in;
layout(push_constant) uniform SceneConstants {
    layout(offset = 24) uint vertexCapacity;
} scene;
layout(std430, set = 0, binding = 1) buffer DrawArguments {
    uint vertexCount;
    uint instanceCount;
    uint firstVertex;
    uint firstInstance;
} drawArguments;

void main() {
    uint first = min(drawArguments.firstVertex, scene.vertexCapacity);
    drawArguments.vertexCount = min(drawArguments.vertexCount, scene.vertexCapacity - first);
    drawArguments.instanceCount = min(drawArguments.instanceCount, 1u);
}
)";

std::string failure(const std::string& reason) {
    return "Failed to create draw argument clamp: " + reason;
}

}  // namespace

platform::Pipeline makeDrawArgumentClamp(const platform::GpuDevice& device, VkPipelineLayout layout,
                                         const platform::ShaderCache& shaderCache,
                                         VkPipelineCache pipelineCache) {
    const platform::ShaderCompilation compiled = platform::compileGlslCached(
        shaderCache, kClampSource, platform::ShaderStage::Compute, "draw-argument-clamp", {});
    if (compiled.spirv.empty()) {
        throw std::runtime_error(failure(compiled.messages));
    }
    VkResult result = VK_SUCCESS;
    const platform::ShaderModule module =
        platform::createShaderModule(device.device(), compiled.spirv, &result);
    if (!module) {
        throw std::runtime_error(failure(platform::describeVkResult(result)));
    }

    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                  nullptr,
                  0,
                  VK_SHADER_STAGE_COMPUTE_BIT,
                  module.get(),
                  "main",
                  nullptr};
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    result = vkCreateComputePipelines(device.device(), pipelineCache, 1, &info, nullptr, &pipeline);
    if (result != VK_SUCCESS) {
        throw std::runtime_error(failure(platform::describeVkResult(result)));
    }
    return platform::Pipeline(device.device(), pipeline);
}

}  // namespace vantreel
