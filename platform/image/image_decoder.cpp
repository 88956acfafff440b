#include "platform/image/image_decoder.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace vantreel::platform {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

bool fitsInt(std::span<const std::uint8_t> bytes) {
    return !bytes.empty() && bytes.size() <= static_cast<std::size_t>(INT_MAX);
}

// A few dozen bytes of image header can claim any size, and the pixels are allocated and
// stretched before anything else is known: a 64-byte TGA claiming 14858 x 13648 took 1.6 GB and
// over half a minute. Hence kMaxImagePixels.

bool sizeIsDecodable(std::span<const std::uint8_t> bytes) {
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                              &channels) == 0) {
        return true;  // the decoder itself will say what is wrong
    }
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
        return false;
    }
    // This stb reads a binary PNM's pixels without checking that the file holds them, and a
    // 16-bit one cut short reads past the end of the bytes: such a file is refused here.
    const bool binaryPnm =
        bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
    if (binaryPnm) {
        const int sampleBytes =
            stbi_is_16_bit_from_memory(bytes.data(), static_cast<int>(bytes.size())) ? 2 : 1;
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) *
                                         static_cast<std::uint64_t>(height) *
                                         static_cast<std::uint64_t>(channels) * sampleBytes;
        return pixelBytes <= bytes.size();
    }
    return true;
}

}  // namespace

std::optional<std::string> imageSizeAboveLimit(std::span<const std::uint8_t> bytes) {
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!fitsInt(bytes) || stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                 &width, &height, &channels) == 0) {
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxImagePixels) {
        return std::nullopt;
    }
    return "is " + std::to_string(width) + " × " + std::to_string(height) +
           " pixels; the limit is 8192 × 8192 (" + std::to_string(kMaxImagePixels) + " pixels)";
}

bool isImage(std::span<const std::uint8_t> bytes) {
    if (!fitsInt(bytes)) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    return stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                 &channels) != 0;
}

std::optional<RgbaImage> decodeImage(std::span<const std::uint8_t> bytes) {
    if (!fitsInt(bytes) || !sizeIsDecodable(bytes)) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, StbFree> decoded(stbi_load_from_memory(
        bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4));
    if (!decoded || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    const std::size_t count = std::size_t{image.width} * image.height;
    image.pixels.resize(count * 4);
    const stbi_uc* source = decoded.get();
    std::uint8_t* target = image.pixels.data();
    for (std::size_t i = 0; i < count; ++i, source += 4, target += 4) {
        const unsigned alpha = source[3];
        for (int c = 0; c < 3; ++c) {
            target[c] = static_cast<std::uint8_t>((source[c] * alpha + 127u) / 255u);
        }
        target[3] = static_cast<std::uint8_t>(alpha);
    }
    return image;
}

bool drawImageStretched(const RgbaImage& image, std::uint8_t* target, std::uint32_t size) {
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 ||
        image.height > INT_MAX || size == 0 || size > INT_MAX / 4) {
        return false;
    }
    const int sizeInt = static_cast<int>(size);
    // The pixels are premultiplied already: the flag keeps stb from premultiplying them again.
    return stbir_resize_uint8_generic(
               image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
               static_cast<int>(image.width * 4), target, sizeInt, sizeInt, sizeInt * 4, 4, 3,
               STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
               STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

}  // namespace vantreel::platform
