#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu/cache_files.h"
#include "platform/gpu/shader_compiler.h"

namespace vantreel::platform {

// SPIR-V compiled earlier from the same text for the same stage, by the same compiler with the
// same options, kept under <cache>/shaders/ so that a package played again starts without
// compiling. Only successful compilations are kept.
class ShaderCache {
  public:
    using Definitions = std::vector<std::pair<std::string, std::string>>;

    // `root` is the cache folder (cacheDirectory()); nothing keeps no files at all.
    explicit ShaderCache(std::optional<std::filesystem::path> root = cacheDirectory(),
                         std::uintmax_t limit = kCacheLimitBytes);

    // What the SPIR-V of one compilation depends on: the compiler's versions and fixed options,
    // the stage, the macro definitions and the text.
    static Digest keyFor(std::string_view source, ShaderStage stage,
                         const Definitions& definitions);

    std::optional<std::vector<std::uint32_t>> find(const Digest& key) const;
    // False when the file could not be written; the cache is then simply without it.
    bool store(const Digest& key, const std::vector<std::uint32_t>& spirv) const;

    std::optional<std::filesystem::path> fileFor(const Digest& key) const;

  private:
    std::optional<std::filesystem::path> root_;
    std::uintmax_t limit_;
};

// compileGlsl, with the SPIR-V taken from the cache when it holds a whole file for this key.
ShaderCompilation compileGlslCached(const ShaderCache& cache, std::string_view source,
                                    ShaderStage stage, std::string_view inputName,
                                    const ShaderCache::Definitions& definitions);

}  // namespace vantreel::platform
