#include <gtest/gtest.h>
#include <zlib.h>

#include <span>
#include <string>
#include <vector>

#include "platform/image/image_decoder.h"
#include "platform/image/png_writer.h"

namespace vantreel::platform {
namespace {

std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint8_t>& rgba) {
    return encodePng(width, height, rgba);
}

std::vector<std::uint8_t> stretched(const std::vector<std::uint8_t>& file, std::uint32_t size) {
    auto image = decodeImage(file);
    EXPECT_TRUE(image);
    std::vector<std::uint8_t> out(std::size_t{size} * size * 4, 0);
    EXPECT_TRUE(drawImageStretched(*image, out.data(), size));
    return out;
}

std::vector<int> at(const std::vector<std::uint8_t>& pixels, std::uint32_t size, std::uint32_t x,
                    std::uint32_t y) {
    const std::uint8_t* p = &pixels[(std::size_t{y} * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// An uncompressed 32-bit TGA, top row first: a format stb decodes, where PNG goes to libspng.
std::vector<std::uint8_t> tga(std::uint16_t width, std::uint16_t height,
                              const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const std::uint16_t value : {width, height}) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    file.push_back(32);
    file.push_back(0x28);  // 8 bits of alpha, top row first
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        file.insert(file.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    }
    return file;
}

TEST(ImageDecoder, PremultipliesColourByAlpha) {
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 255, 255, 255, 0, 10, 20, 30, 255};
    for (const auto& file : {png(3, 1, rgba), tga(3, 1, rgba)}) {
        auto image = decodeImage(file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels,
                  (std::vector<std::uint8_t>{128, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
    }
}

TEST(ImageDecoder, PremultipliesEveryColourAndAlphaToTheRoundedProduct) {
    // One pixel for each colour value and alpha, the colour in all three channels.
    std::vector<std::uint8_t> rgba;
    for (unsigned alpha = 0; alpha < 256; ++alpha) {
        for (unsigned colour = 0; colour < 256; ++colour) {
            const auto c = static_cast<std::uint8_t>(colour);
            rgba.insert(rgba.end(), {c, c, c, static_cast<std::uint8_t>(alpha)});
        }
    }
    const auto image = decodeImage(png(256, 256, rgba));
    ASSERT_TRUE(image);
    std::size_t wrong = 0;
    for (unsigned alpha = 0; alpha < 256; ++alpha) {
        for (unsigned colour = 0; colour < 256; ++colour) {
            const auto expected = static_cast<std::uint8_t>((colour * alpha + 127) / 255);
            const std::uint8_t* p = &image->pixels[(alpha * 256 + colour) * 4];
            wrong += p[0] != expected || p[1] != expected || p[2] != expected || p[3] != alpha;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A PNG of any colour type, bit depth and interlacing, from its rows as the format packs them
// (unfiltered): the PNG writer only writes 8-bit RGBA.
struct PngKind {
    const char* name;
    std::uint8_t colourType;
    std::uint8_t depth;
    std::vector<std::uint8_t> rows;  // 4 × 2 pixels, each row led by its filter byte (none)
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> transparency;
    std::vector<std::uint8_t> expected;  // RGBA, premultiplied
};

void appendChunk(std::vector<std::uint8_t>& file, const char* type,
                 const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const auto bigEndian = [&file](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            file.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    bigEndian(static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), body.begin(), body.end());
    bigEndian(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::vector<std::uint8_t> pngOfKind(const PngKind& kind, std::uint8_t interlace,
                                    const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(file, "IHDR",
                {0, 0, 0, 4, 0, 0, 0, 2, kind.depth, kind.colourType, 0, 0, interlace});
    if (!kind.palette.empty()) {
        appendChunk(file, "PLTE", kind.palette);
    }
    if (!kind.transparency.empty()) {
        appendChunk(file, "tRNS", kind.transparency);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(packedSize);
    EXPECT_EQ(compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size())),
              Z_OK);
    packed.resize(packedSize);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "IEND", {});
    return file;
}

// The same 4 × 2 pixels in Adam7's passes (each pass's rows led by a filter byte): pass 1 holds
// (0, 0), pass 2 none, pass 3 none, pass 4 (2, 0), pass 5 none, pass 6 (1, 0), (3, 0), pass 7 the
// whole second row. `pixel(x, y)` gives a pixel's packed bytes; only whole-byte pixels are used.
std::vector<std::uint8_t> interlacedRows(std::size_t pixelBytes,
                                         const std::vector<std::uint8_t>& rows) {
    const std::size_t rowBytes = 1 + 4 * pixelBytes;
    const auto pixel = [&](std::size_t x, std::size_t y) {
        const auto* start = &rows[y * rowBytes + 1 + x * pixelBytes];
        return std::vector<std::uint8_t>(start, start + pixelBytes);
    };
    std::vector<std::uint8_t> out;
    for (const std::vector<std::pair<int, int>>& pass :
         std::vector<std::vector<std::pair<int, int>>>{
             {{0, 0}}, {{2, 0}}, {{1, 0}, {3, 0}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}}) {
        out.push_back(0);
        for (const auto& [x, y] : pass) {
            const auto bytes = pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

TEST(ImageDecoder, ReadsEveryPngColourTypeDepthAndTransparencyToRgba) {
    const std::vector<PngKind> kinds = {
        {"grey, 8 bits, a transparent grey",
         0,
         8,
         {0, 0, 85, 170, 255, 0, 10, 20, 30, 40},
         {},
         {0, 170},
         {0,  0,  0,  255, 85, 85, 85, 255, 0,  0,  0,  0,   255, 255, 255, 255,
          10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40,  40,  40,  255}},
        {"grey, 1 bit", 0, 1, {0, 0b10100000, 0, 0b01010000}, {}, {}, {255, 255, 255, 255, 0,   0,
                                                                       0,   255, 255, 255, 255, 255,
                                                                       0,   0,   0,   255, 0,   0,
                                                                       0,   255, 255, 255, 255, 255,
                                                                       0,   0,   0,   255, 255, 255,
                                                                       255, 255}},
        {"grey and alpha, 16 bits: the high byte counts",
         4,
         16,
         {0,    0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x40, 0x00, 0xFF, 0xFF, 0,    0x10, 0,    0xFF, 0,    0x20, 0,
          0xFF, 0,    0x30, 0,    0xFF, 0,    0x40, 0,    0xFF, 0},
         {},
         {},
         {255, 255, 255, 255, 128, 128, 128, 128, 0,  0,  0,  0,   64, 64, 64, 255,
          16,  16,  16,  255, 32,  32,  32,  255, 48, 48, 48, 255, 64, 64, 64, 255}},
        {"RGB, 8 bits, a transparent colour",
         2,
         8,
         {0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 0, 9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6},
         {},
         {0, 0, 0, 255, 0, 0},
         {255, 0, 0, 255, 0, 0, 0, 0,   0, 0, 255, 255, 1, 2, 3, 255,
          9,   9, 9, 255, 8, 8, 8, 255, 7, 7, 7,   255, 6, 6, 6, 255}},
        {"palette, 8 bits, with alphas",
         3,
         8,
         {0, 0, 1, 2, 1, 0, 2, 2, 2, 0},
         {200, 100, 50, 0, 0, 0, 10, 20, 30},
         {128, 0},
         {100, 50, 25, 128, 0,  0,  0,  0,   10, 20, 30, 255, 0,   0,  0,  0,
          10,  20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 100, 50, 25, 128}},
        {"RGBA, 8 bits",
         6,
         8,
         {0, 255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0,   9, 9, 9, 255,
          0, 1,   1, 1, 255, 2, 2,   2, 255, 3, 3, 3,   255, 4, 4, 4, 255},
         {},
         {},
         {128, 0, 0, 128, 0, 255, 0, 255, 0, 0, 0, 0,   9, 9, 9, 255,
          1,   1, 1, 255, 2, 2,   2, 255, 3, 3, 3, 255, 4, 4, 4, 255}},
    };
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto image = decodeImage(pngOfKind(kind, 0, kind.rows));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 4u);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->pixels, kind.expected);
        if (kind.depth >= 8) {
            const std::size_t channels[] = {1, 0, 3, 1, 2, 0, 4};
            const std::size_t pixelBytes = channels[kind.colourType] * kind.depth / 8;
            const auto interlaced =
                decodeImage(pngOfKind(kind, 1, interlacedRows(pixelBytes, kind.rows)));
            ASSERT_TRUE(interlaced);
            EXPECT_EQ(interlaced->pixels, kind.expected);
        }
    }
}

TEST(ImageDecoder, StretchesOverTheSquareTopRowFirst) {
    // Top row red, green; bottom row blue, white.
    const auto pixels = stretched(
        png(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}), 64);
    auto close = [](std::vector<int> a, std::vector<int> b) {
        for (int i = 0; i < 4; ++i) {
            if (std::abs(a[i] - b[i]) > 3) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(close(at(pixels, 64, 0, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(close(at(pixels, 64, 63, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(close(at(pixels, 64, 0, 63), {0, 0, 255, 255}));
    EXPECT_TRUE(close(at(pixels, 64, 63, 63), {255, 255, 255, 255}));
}

TEST(ImageDecoder, OnePixelFillsTheWholeSquareAndKeepsPremultipliedValues) {
    const auto pixels = stretched(png(1, 1, {255, 0, 0, 128}), 16);
    for (std::uint32_t y = 0; y < 16; y += 5) {
        for (std::uint32_t x = 0; x < 16; x += 5) {
            EXPECT_EQ(at(pixels, 16, x, y), (std::vector<int>{128, 0, 0, 128}));
        }
    }
}

TEST(ImageDecoder, TellsNonImagesFromDamagedImages) {
    const std::string text = "not an image";
    const std::span<const std::uint8_t> textBytes(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(isImage(textBytes));
    EXPECT_FALSE(isImage({}));

    std::vector<std::uint8_t> damaged = png(32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 200));
    damaged.resize(damaged.size() / 2);
    EXPECT_TRUE(isImage(damaged));
    EXPECT_FALSE(decodeImage(damaged));
}

// Run-length TGA headers: a few bytes that claim any size.
std::vector<std::uint8_t> tgaHeader(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> header = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const std::uint16_t value : {width, height}) {
        header.push_back(static_cast<std::uint8_t>(value));
        header.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    header.push_back(32);
    header.push_back(8);
    for (int run = 0; run < 4; ++run) {
        header.insert(header.end(), {0xFF, 10, 20, 30, 255});
    }
    return header;
}

TEST(ImageDecoder, RefusesImagesClaimingMoreThan8192By8192Pixels) {
    EXPECT_TRUE(decodeImage(tgaHeader(64, 32)));
    const std::vector<std::uint8_t> huge = tgaHeader(14858, 13648);
    EXPECT_TRUE(isImage(huge));
    EXPECT_FALSE(decodeImage(huge));
    EXPECT_FALSE(decodeImage(tgaHeader(8193, 8192)));
}

}  // namespace
}  // namespace vantreel::platform
