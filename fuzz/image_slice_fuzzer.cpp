// An image entry on its way into a slice of the texture array: recognised, decoded to
// premultiplied RGBA and stretched over the slice. The first byte picks the slice's edge, so that
// both shrinking and enlarging are exercised; the rest is the image file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/image/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint32_t edge = 1u + data[0] % 128u;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (!vantreel::platform::isImage(bytes)) {
        return 0;
    }
    const std::optional<vantreel::platform::RgbaImage> image =
        vantreel::platform::decodeImage(bytes);
    if (!image) {
        return 0;
    }
    FUZZ_CHECK(image->width > 0 && image->height > 0);
    FUZZ_CHECK(image->pixels.size() == std::size_t{image->width} * image->height * 4);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        const std::uint8_t alpha = image->pixels[i + 3];
        FUZZ_CHECK(image->pixels[i] <= alpha && image->pixels[i + 1] <= alpha &&
                   image->pixels[i + 2] <= alpha);
    }
    std::vector<std::uint8_t> slice(std::size_t{edge} * edge * 4);
    FUZZ_CHECK(vantreel::platform::drawImageStretched(*image, slice.data(), edge));
    return 0;
}
