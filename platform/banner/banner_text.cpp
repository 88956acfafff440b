#include "platform/banner/banner_text.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>

namespace vantreel::platform {

namespace {

// The easy font's line height in its own units, descenders included.
constexpr std::uint32_t kLineHeight = 12;
// Room for the quads of one long line: at most about 270 bytes per character (easy font's own
// estimate), and lines are cut well before 1000 characters.
constexpr int kVertexBufferBytes = 270 * 1000;
constexpr std::size_t kMaxCharacters = 999;

std::string printable(const std::string& line) {
    std::string text;
    for (const char c : line.substr(0, kMaxCharacters)) {
        const auto byte = static_cast<unsigned char>(c);
        text += c == '\t' ? ' ' : (byte >= 0x20 && byte < 0x7f ? c : '?');
    }
    return text;
}

struct EasyFontVertex {
    float x, y, z;
    unsigned char colour[4];
};

}  // namespace

TextBitmap drawTextLines(const std::vector<std::string>& lines, std::uint32_t scale,
                         std::uint32_t margin, std::uint32_t maxWidth) {
    scale = std::max<std::uint32_t>(scale, 1);
    std::uint32_t widest = 0;
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        texts.push_back(printable(line));
        widest = std::max(widest, static_cast<std::uint32_t>(
                                      stb_easy_font_width(texts.back().data())) * scale);
    }
    TextBitmap bitmap;
    bitmap.width = std::min(widest + 2 * margin, std::max(maxWidth, 2 * margin + 1));
    bitmap.height = static_cast<std::uint32_t>(texts.size()) * kLineHeight * scale + 2 * margin;
    bitmap.coverage.assign(std::size_t{bitmap.width} * bitmap.height, 0);

    std::vector<EasyFontVertex> quads(kVertexBufferBytes / sizeof(EasyFontVertex));
    for (std::size_t row = 0; row < texts.size(); ++row) {
        const int count = stb_easy_font_print(0.0f, 0.0f, texts[row].data(), nullptr,
                                              quads.data(), kVertexBufferBytes);
        const std::uint32_t top = margin + static_cast<std::uint32_t>(row) * kLineHeight * scale;
        for (int quad = 0; quad < count; ++quad) {
            const EasyFontVertex& first = quads[static_cast<std::size_t>(quad) * 4];
            const EasyFontVertex& opposite = quads[static_cast<std::size_t>(quad) * 4 + 2];
            const auto x0 = margin + static_cast<std::uint32_t>(std::lround(first.x)) * scale;
            const auto x1 = margin + static_cast<std::uint32_t>(std::lround(opposite.x)) * scale;
            const auto y0 = top + static_cast<std::uint32_t>(std::lround(first.y)) * scale;
            const auto y1 = top + static_cast<std::uint32_t>(std::lround(opposite.y)) * scale;
            for (std::uint32_t y = y0; y < std::min(y1, bitmap.height); ++y) {
                for (std::uint32_t x = x0; x < std::min(x1, bitmap.width - margin); ++x) {
                    bitmap.coverage[std::size_t{y} * bitmap.width + x] = 255;
                }
            }
        }
    }
    return bitmap;
}

}  // namespace vantreel::platform
