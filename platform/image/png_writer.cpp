#include "platform/image/png_writer.h"

#include <stb_image_write.h>

#include <climits>
#include <vector>

namespace vantreel::platform {

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> encoded;
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX ||
        rgba.size() < std::size_t{width} * height * 4) {
        return encoded;
    }
    if (stbi_write_png_to_func(appendBytes, &encoded, static_cast<int>(width),
                               static_cast<int>(height), 4, rgba.data(),
                               static_cast<int>(width * 4)) == 0) {
        encoded.clear();
    }
    return encoded;
}

}  // namespace vantreel::platform
