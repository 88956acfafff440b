#include "platform/image/png_writer.h"

#include <stb_image_write.h>

#include <climits>
#include <cstdio>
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

bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgba) {
    const std::vector<std::uint8_t> encoded = encodePng(width, height, rgba);
    if (encoded.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace vantreel::platform
