#include "tools/render/frame_output.h"

#include <charconv>

namespace vantreel::render_tool {

namespace {

constexpr std::uint32_t kLargestSide = 16384;

std::optional<std::uint32_t> side(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > kLargestSide) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool isSequence(const std::string& pattern) {
    return pattern.find("%d") != std::string::npos;
}

std::string framePath(const std::string& pattern, std::uint64_t frame) {
    const std::size_t at = pattern.find("%d");
    if (at == std::string::npos) {
        return pattern;
    }
    std::string path = pattern;
    path.replace(at, 2, std::to_string(frame));
    return path;
}

std::optional<DrawableSize> parseSize(const std::string& text) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        return std::nullopt;
    }
    const auto width = side(std::string_view(text).substr(0, x));
    const auto height = side(std::string_view(text).substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return DrawableSize{*width, *height};
}

}  // namespace vantreel::render_tool
