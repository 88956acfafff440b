#include <gtest/gtest.h>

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

TEST(ImageDecoder, PremultipliesColourByAlpha) {
    auto image = decodeImage(png(3, 1, {255, 0, 0, 128, 255, 255, 255, 0, 10, 20, 30, 255}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels,
              (std::vector<std::uint8_t>{128, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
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
