#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/vulkan_handle.h"

namespace vantreel {

namespace platform {
class GpuDevice;
}
struct SourceLineMap;

// The three entry functions of the scene, each compiled from the one assembled text.
struct SceneFunctions {
    platform::ShaderModule vertex;
    platform::ShaderModule fragment;
    platform::ShaderModule compute;
};

// The three stages of the scene as SPIR-V, compiled from the one assembled text, without a GPU.
struct SceneSpirv {
    std::vector<std::uint32_t> vertex;
    std::vector<std::uint32_t> fragment;
    std::vector<std::uint32_t> compute;
};

// Compiles the text once per stage, with the failures of compileSceneFunctions.
SceneSpirv compileSceneSpirv(const std::string& source, const SourceLineMap& lineMap);

// Compiles the text once per stage. Any complaint other than a missing entry function throws
// "Failed to compile Metal shader source: " with the compiler's messages at package file and line;
// then a missing function throws "Missing scene_… shader", vertex first, compute last.
SceneFunctions compileSceneFunctions(const platform::GpuDevice& device, const std::string& source,
                                     const SourceLineMap& lineMap);

}  // namespace vantreel
