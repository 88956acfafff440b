#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantreel::platform {

// Lines of text drawn into a bitmap: one byte per pixel, 255 where a letter covers it and 0
// elsewhere. The font is stb's easy font, built into the program (no font file is read): letters
// of about 6 × 12 pixels, here scaled up by `scale`.
struct TextBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> coverage;  // row by row, top first
};

// The lines drawn from the top-left corner with `margin` pixels around them; characters outside
// printable ASCII show as '?', tabs as spaces, and a line wider than `maxWidth` pixels is cut.
TextBitmap drawTextLines(const std::vector<std::string>& lines, std::uint32_t scale,
                         std::uint32_t margin, std::uint32_t maxWidth);

}  // namespace vantreel::platform
