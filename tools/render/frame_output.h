#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantreel::render_tool {

// `OUT` with its `%d` replaced by the frame number; `OUT` itself when it has none.
std::string framePath(const std::string& pattern, std::uint64_t frame);
bool isSequence(const std::string& pattern);

struct DrawableSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// "WxH" with both sides from 1 to 16384; nothing for anything else.
std::optional<DrawableSize> parseSize(const std::string& text);

}  // namespace vantreel::render_tool
