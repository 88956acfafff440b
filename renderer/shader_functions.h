#pragma once

#include <string>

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

// Compiles the text once per stage. Any complaint other than a missing entry function throws
// "Failed to compile Metal shader source: " with the compiler's messages at package file and line;
// then a missing function throws "Missing scene_… shader", vertex first, compute last.
SceneFunctions compileSceneFunctions(const platform::GpuDevice& device, const std::string& source,
                                     const SourceLineMap& lineMap);

}  // namespace vantreel
