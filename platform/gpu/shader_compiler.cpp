#include "platform/gpu/shader_compiler.h"

#include <shaderc/shaderc.h>

#include <memory>
#include <string>
#include <string_view>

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

// compileOptionsDescription says these; a change here changes it too.
constexpr shaderc_env_version kVulkanVersion = shaderc_env_version_vulkan_1_3;
constexpr const char* kEntryPoint = "main";

using Result = std::unique_ptr<shaderc_compilation_result, ResultDeleter>;

// The compiler's first complaint about a compute stage below the version it needs, as it words it.
constexpr std::string_view kComputeVersion =
    ": error: #version: compute shaders require es profile with version 310 or above, or non-es "
    "profile with version 420 or above\n";

// Whether `preprocessed`, which opens with the `#version` line the preprocessor settled on, is
// below what a compute stage needs.
bool belowComputeVersion(std::string_view preprocessed) {
    const std::size_t at = preprocessed.find("#version ");
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view line = preprocessed.substr(at + 9);
    line = line.substr(0, line.find('\n'));
    unsigned version = 0;
    std::size_t digits = 0;
    while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9') {
        version = version * 10 + static_cast<unsigned>(line[digits++] - '0');
    }
    const bool es = line.substr(digits) == " es";
    return es ? version < 310 : version < 420;
}

// The compiler prints its whole built-in declarations on standard output, thousands of lines,
// when they fail to parse for the text's version and stage: a text without a usable `#version`,
// or a compute stage at a version compute does not have. The preprocessor reports the first
// without parsing them, and the second is refused here with the compiler's own words; the
// messages returned then are the text's errors alone. Empty when the text may be compiled.
std::string versionRefusal(shaderc_compiler_t compiler, shaderc_compile_options_t options,
                           std::string_view source, ShaderStage stage, const std::string& input) {
    const Result preprocessed(
        shaderc_compile_into_preprocessed_text(compiler, source.data(), source.size(),
                                               kindOf(stage), input.c_str(), kEntryPoint, options));
    if (!preprocessed) {
        return "the shader compiler gave no result";
    }
    if (shaderc_result_get_compilation_status(preprocessed.get()) !=
        shaderc_compilation_status_success) {
        return shaderc_result_get_error_message(preprocessed.get());
    }
    const std::string_view text(shaderc_result_get_bytes(preprocessed.get()),
                                shaderc_result_get_length(preprocessed.get()));
    if (stage == ShaderStage::Compute && belowComputeVersion(text)) {
        return input + std::string(kComputeVersion);
    }
    return {};
}

// One compiler for the process. Making one sets up the GLSL front end's built-in tables afresh,
// which takes about 90 ms on this machine against well under a millisecond for a small shader on
// a compiler kept; compilations on one compiler may run on several threads at once.
//
// The compiler's preprocessor fills a function-local table of its own at its first use without a
// guard (ThreadSanitizer saw two stages of one scene do it at once): one preprocessing here, inside
// this guarded initialisation, fills it before any thread can compile.
shaderc_compiler_t processCompiler() {
    static const std::unique_ptr<shaderc_compiler, CompilerDeleter> compiler = [] {
        std::unique_ptr<shaderc_compiler, CompilerDeleter> made(shaderc_compiler_initialize());
        if (made) {
            constexpr std::string_view kText = "#version 450\nvoid main() {}\n";
            const Result warmUp(shaderc_compile_into_preprocessed_text(
                made.get(), kText.data(), kText.size(), shaderc_vertex_shader, "warm-up",
                kEntryPoint, nullptr));
        }
        return made;
    }();
    return compiler.get();
}

}  // namespace

const char* compileOptionsDescription() {
    return "target vulkan 1.3, source glsl, entry point main, no optimisation";
}

ShaderCompilation compileGlsl(std::string_view source, ShaderStage stage,
                              std::string_view inputName,
                              const std::vector<std::pair<std::string, std::string>>& definitions) {
    ShaderCompilation out;
    shaderc_compiler_t compiler = processCompiler();
    std::unique_ptr<shaderc_compile_options, OptionsDeleter> options(
        shaderc_compile_options_initialize());
    if (!compiler || !options) {
        out.messages = "the shader compiler could not be started";
        return out;
    }
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan,
                                           kVulkanVersion);
    shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_glsl);
    for (const auto& [name, value] : definitions) {
        shaderc_compile_options_add_macro_definition(options.get(), name.data(), name.size(),
                                                     value.data(), value.size());
    }
    const std::string input(inputName);
    out.messages = versionRefusal(compiler, options.get(), source, stage, input);
    if (!out.messages.empty()) {
        return out;
    }
    const Result result(shaderc_compile_into_spv(compiler, source.data(), source.size(),
                                                 kindOf(stage), input.c_str(), kEntryPoint,
                                                 options.get()));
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
