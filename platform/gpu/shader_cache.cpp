#include "platform/gpu/shader_cache.h"

#include <glslang/build_info.h>
#include <shaderc/shaderc.h>
#include <spirv-tools/libspirv.h>

#include <cstring>

namespace vantreel::platform {

namespace {

constexpr std::uint32_t kSpirvMagic = 0x07230203;

// Everything about the compiler that shapes its output: its parts' versions and the options
// compileGlsl always sets. A new compiler or a changed option gives every key anew.
const std::string& compilerIdentity() {
    static const std::string identity = [] {
        unsigned spirvVersion = 0;
        unsigned spirvRevision = 0;
        shaderc_get_spv_version(&spirvVersion, &spirvRevision);
        return std::string("shaderc " VANTREEL_SHADERC_VERSION "; glslang ") +
               std::to_string(GLSLANG_VERSION_MAJOR) + "." + std::to_string(GLSLANG_VERSION_MINOR) +
               "." + std::to_string(GLSLANG_VERSION_PATCH) + GLSLANG_VERSION_FLAVOR +
               "; spirv-tools " + spvSoftwareVersionDetailsString() + "; spirv " +
               std::to_string(spirvVersion) + "." + std::to_string(spirvRevision) + "; " +
               compileOptionsDescription();
    }();
    return identity;
}

}  // namespace

ShaderCache::ShaderCache(std::optional<std::filesystem::path> root, std::uintmax_t limit)
    : root_(std::move(root)), limit_(limit) {}

Digest ShaderCache::keyFor(std::string_view source, ShaderStage stage,
                           const Definitions& definitions) {
    std::string described = std::to_string(static_cast<int>(stage));
    for (const auto& [name, value] : definitions) {
        described += '\n' + std::to_string(name.size()) + ':' + name + '=' +
                     std::to_string(value.size()) + ':' + value;
    }
    return digestOf({bytesOf(compilerIdentity()), bytesOf(described), bytesOf(source)});
}

std::optional<std::filesystem::path> ShaderCache::fileFor(const Digest& key) const {
    if (!root_) {
        return std::nullopt;
    }
    return *root_ / "shaders" / (hexOf(key) + ".spv");
}

std::optional<std::vector<std::uint32_t>> ShaderCache::find(const Digest& key) const {
    const auto path = fileFor(key);
    if (!path) {
        return std::nullopt;
    }
    const auto payload = readCacheFile(*path, CacheKind::Spirv, key);
    if (!payload || payload->empty() || payload->size() % sizeof(std::uint32_t) != 0) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> spirv(payload->size() / sizeof(std::uint32_t));
    std::memcpy(spirv.data(), payload->data(), payload->size());
    if (spirv[0] != kSpirvMagic) {
        return std::nullopt;
    }
    return spirv;
}

bool ShaderCache::store(const Digest& key, const std::vector<std::uint32_t>& spirv) const {
    const auto path = fileFor(key);
    if (!path || spirv.empty()) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(spirv.data()),
                                              spirv.size() * sizeof(std::uint32_t));
    return writeCacheFile(*path, CacheKind::Spirv, key, bytes, *root_, limit_);
}

ShaderCompilation compileGlslCached(const ShaderCache& cache, std::string_view source,
                                    ShaderStage stage, std::string_view inputName,
                                    const ShaderCache::Definitions& definitions) {
    const Digest key = ShaderCache::keyFor(source, stage, definitions);
    if (auto spirv = cache.find(key)) {
        ShaderCompilation found;
        found.spirv = std::move(*spirv);
        return found;
    }
    ShaderCompilation compiled = compileGlsl(source, stage, inputName, definitions);
    if (!compiled.spirv.empty()) {
        cache.store(key, compiled.spirv);
    }
    return compiled;
}

}  // namespace vantreel::platform
