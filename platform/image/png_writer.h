#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantreel::platform {

// Writes 8-bit RGBA rows (top first) as a PNG file. False when the file cannot be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgba);

}  // namespace vantreel::platform
