#include "package/archive_paths.h"

#include <vector>

namespace vantreel {

std::string normalizeArchivePath(std::string_view path) {
    std::vector<std::string_view> retained;
    const auto settle = [&retained](std::string_view segment) {
        if (segment == "..") {
            if (!retained.empty()) {
                retained.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            retained.push_back(segment);
        }
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            settle(path.substr(start, i - start));
            start = i + 1;
        }
    }
    settle(path.substr(start));

    std::string normal;
    normal.reserve(path.size());
    for (const auto segment : retained) {
        if (!normal.empty()) {
            normal.push_back('/');
        }
        normal.append(segment);
    }
    return normal;
}

std::string joinArchivePath(std::string_view base, std::string_view reference) {
    std::string normalBase = normalizeArchivePath(base);
    // The reference is judged on its own: one that is nothing by itself names the base file.
    std::string normalReference = normalizeArchivePath(reference);
    if (normalReference.empty()) {
        return normalBase;
    }
    const auto lastSlash = normalBase.rfind('/');
    if (lastSlash == std::string::npos) {
        return normalReference;
    }
    normalBase.resize(lastSlash + 1);
    normalBase.append(reference);
    return normalizeArchivePath(normalBase);
}

}  // namespace vantreel
