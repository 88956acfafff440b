/*
 * A font file is read whole into memory and handed to stb_truetype, after which lines of text can
 * be measured or rasterised at any pixel height. lineWidth and drawLine step through the text with
 * the same advances, kerning and tracking, so a caller can measure first and use the result to
 * centre the drawing. Change the spacing in one and the other must follow.
 */
#include "demo/imagegen/lettering.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantreel::demo {

// Defining the struct here keeps the stb_truetype type out of the header.
struct Font::Info {
    stbtt_fontinfo font;
};

Font::Font(const std::string& path) : info_(std::make_unique<Info>()) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("Cannot open font: " + path);
    }
    // stb_truetype keeps a pointer into this data instead of copying it, so bytes_ must stay
    // unchanged for as long as info_ is used.
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The empty check comes first so that stb_truetype is not handed a buffer with nothing in it.
    // Index 0 selects the first face when the file is a collection.
    if (bytes_.empty() || stbtt_InitFont(&info_->font, bytes_.data(),
                                         stbtt_GetFontOffsetForIndex(bytes_.data(), 0)) == 0) {
        throw std::runtime_error("Not a TrueType font: " + path);
    }
}

// The destructor has to be defined where Info is complete, because unique_ptr deletes it.
Font::~Font() = default;

float Font::lineWidth(std::string_view text, float pixelHeight, float tracking) const {
    const float scale = stbtt_ScaleForPixelHeight(&info_->font, pixelHeight);
    float width = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int advance = 0;
        int bearing = 0;
        stbtt_GetCodepointHMetrics(&info_->font, text[i], &advance, &bearing);
        width += static_cast<float>(advance) * scale;
        // Kerning and tracking belong to the gaps, so the last letter adds neither: three letters
        // with tracking 5 gain 10 pixels. Empty text has width 0.
        if (i + 1 < text.size()) {
            width += static_cast<float>(
                         stbtt_GetCodepointKernAdvance(&info_->font, text[i], text[i + 1])) *
                         scale +
                     tracking;
        }
    }
    return width;
}

void Font::drawLine(Plane& coverage, std::string_view text, float x, float baseline,
                    float pixelHeight, float tracking) const {
    const float scale = stbtt_ScaleForPixelHeight(&info_->font, pixelHeight);
    // The baseline is snapped to a whole row, while the horizontal fraction is kept for each
    // glyph: x = 10.75 gives column 10 and a shift of 0.75.
    const int baselineRow = static_cast<int>(std::floor(baseline));
    std::vector<unsigned char> glyph;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int codepoint = static_cast<unsigned char>(text[i]);
        const int penColumn = static_cast<int>(std::floor(x));
        const float shiftX = x - static_cast<float>(penColumn);
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        // The box is relative to the pen with y pointing down, so rows above the baseline have
        // negative y.
        stbtt_GetCodepointBitmapBoxSubpixel(&info_->font, codepoint, scale, scale, shiftX, 0.0f,
                                            &x0, &y0, &x1, &y1);
        const int w = x1 - x0;
        const int h = y1 - y0;
        // A space has an empty box; it skips the drawing but still moves the pen below.
        if (w > 0 && h > 0) {
            glyph.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
            stbtt_MakeCodepointBitmapSubpixel(&info_->font, glyph.data(), w, h, w, scale, scale,
                                              shiftX, 0.0f, codepoint);
            for (int gy = 0; gy < h; ++gy) {
                for (int gx = 0; gx < w; ++gx) {
                    const int px = penColumn + x0 + gx;
                    const int py = baselineRow + y0 + gy;
                    // Glyph pixels beyond the plane are dropped, so text may overhang its borders.
                    if (px < 0 || py < 0 || px >= coverage.width() || py >= coverage.height()) {
                        continue;
                    }
                    const float a =
                        static_cast<float>(glyph[static_cast<std::size_t>(gy * w + gx)]) / 255.0f;
                    // Taking the larger value keeps overlapping glyphs from adding up to more than
                    // full coverage.
                    coverage.at(px, py) = std::max(coverage.at(px, py), a);
                }
            }
        }
        int advance = 0;
        int bearing = 0;
        stbtt_GetCodepointHMetrics(&info_->font, codepoint, &advance, &bearing);
        x += static_cast<float>(advance) * scale + tracking;
        if (i + 1 < text.size()) {
            x += static_cast<float>(stbtt_GetCodepointKernAdvance(
                     &info_->font, codepoint, static_cast<unsigned char>(text[i + 1]))) *
                 scale;
        }
    }
}

}  // namespace vantreel::demo
