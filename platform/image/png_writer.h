#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantreel::platform {

// 8-bit RGBA rows (top first) as PNG bytes; empty when they cannot be encoded.
std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba);

}  // namespace vantreel::platform
