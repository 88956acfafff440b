#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantreel::platform {

enum class ShaderStage { Vertex, Fragment, Compute };

struct ShaderCompilation {
    std::vector<std::uint32_t> spirv;  // empty when compilation failed
    std::string messages;              // the compiler's warnings and errors, `name:line: ...`
    bool missingEntryPoint = false;    // the only complaint: the stage has no entry function
};

// Compiles one GLSL text for Vulkan 1.3 as one stage, with the given macro definitions.
// `inputName` is the name the compiler's messages carry.
ShaderCompilation compileGlsl(std::string_view source, ShaderStage stage,
                              std::string_view inputName,
                              const std::vector<std::pair<std::string, std::string>>& definitions);

// The options every compileGlsl sets besides the definitions, as text (part of the shader cache's
// key, so that a changed option never meets SPIR-V made under the old one).
const char* compileOptionsDescription();

}  // namespace vantreel::platform
