#include "platform/gpu/shader_compiler.h"

#include <shaderc/shaderc.h>

#include <memory>
#include <string>

namespace vantreel::platform {

namespace {

struct CompilerDeleter {
    void operator()(shaderc_compiler_t compiler) const { shaderc_compiler_release(compiler); }
};
struct OptionsDeleter {
    void operator()(shaderc_compile_options_t options) const {
        shaderc_compile_options_release(options);
    }
};
struct ResultDeleter {
    void operator()(shaderc_compilation_result_t result) const { shaderc_result_release(result); }
};

shaderc_shader_kind kindOf(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::Vertex:
            return shaderc_vertex_shader;
        case ShaderStage::Fragment:
            return shaderc_fragment_shader;
        case ShaderStage::Compute:
            return shaderc_compute_shader;
    }
    return shaderc_vertex_shader;
}

}  // namespace

ShaderCompilation compileGlsl(std::string_view source, ShaderStage stage,
                              std::string_view inputName,
                              const std::vector<std::pair<std::string, std::string>>& definitions) {
    ShaderCompilation out;
    std::unique_ptr<shaderc_compiler, CompilerDeleter> compiler(shaderc_compiler_initialize());
    std::unique_ptr<shaderc_compile_options, OptionsDeleter> options(
        shaderc_compile_options_initialize());
    if (!compiler || !options) {
        out.messages = "the shader compiler could not be started";
        return out;
    }
    // SPIR-V for Vulkan 1.2 runs on 1.2 and 1.3 devices alike; for 1.3 it would state
    // `local_size_x_id` as LocalSizeId, which a 1.2 device without maintenance4 cannot take.
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan,
                                           shaderc_env_version_vulkan_1_2);
    shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_glsl);
    for (const auto& [name, value] : definitions) {
        shaderc_compile_options_add_macro_definition(options.get(), name.data(), name.size(),
                                                     value.data(), value.size());
    }
    const std::string input(inputName);
    std::unique_ptr<shaderc_compilation_result, ResultDeleter> result(
        shaderc_compile_into_spv(compiler.get(), source.data(), source.size(), kindOf(stage),
                                 input.c_str(), "main", options.get()));
    if (!result) {
        out.messages = "the shader compiler gave no result";
        return out;
    }
    out.messages = shaderc_result_get_error_message(result.get());
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
        out.missingEntryPoint = shaderc_result_get_num_errors(result.get()) == 1 &&
                                out.messages.find("Missing entry point") != std::string::npos;
        return out;
    }
    const auto* words =
        reinterpret_cast<const std::uint32_t*>(shaderc_result_get_bytes(result.get()));
    out.spirv.assign(words,
                     words + shaderc_result_get_length(result.get()) / sizeof(std::uint32_t));
    return out;
}

}  // namespace vantreel::platform
