#include "platform/shell/bundle.h"

#include <filesystem>
#include <system_error>

namespace vantreel::platform {

std::string bundleResourceDirectory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return (executable.parent_path().parent_path() / "share" / "vantreel").string();
}

std::optional<std::string> pathForResource(std::string_view name, std::string_view type) {
    const std::string directory = bundleResourceDirectory();
    if (directory.empty()) {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!type.empty()) {
        fileName += '.';
        fileName += type;
    }
    const std::filesystem::path path = std::filesystem::path(directory) / fileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path.string();
}

}  // namespace vantreel::platform
