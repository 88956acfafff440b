/*
 * Holds images as float RGBA pixels and single-channel float grids, both stored as one flat array
 * of width times height. A grid can be softened by repeated box averages over rows and columns,
 * and an image can be written out as an 8-bit PNG. Values stay in float until that last step,
 * where they are clamped and rounded.
 */
#include "demo/imagegen/canvas.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace vantreel::demo {

namespace {

// Clamping comes first, because a value outside 0 to 1 would not fit the byte. Rounding is to
// nearest: 0.5 becomes 127.5 and then 128.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// One box pass along a row or a column, clamping at the borders so edges do not darken.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int count, int radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (int k = -radius; k <= radius; ++k) {
            // With radius 1, the first element averages in[0], in[0] and in[1], so the weights
            // still add up to one at the border.
            sum += in[static_cast<std::size_t>(std::clamp(i + k, 0, count - 1))];
        }
        out[static_cast<std::size_t>(i)] = sum * scale;
    }
}

}  // namespace

// Starts out fully transparent black.
Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
              Color{0.0f, 0.0f, 0.0f, 0.0f}) {}

Plane::Plane(int width, int height)
    : width_(width),
      height_(height),
      values_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f) {}

// Three box passes in a row come close to a Gaussian. Each uses half the radius, so 8 gives boxes
// 9 wide; radii below 2 still blur with a box radius of 1.
Plane blurred(const Plane& plane, int radius) {
    Plane result = plane;
    const int boxRadius = std::max(1, radius / 2);
    std::vector<float> line;
    std::vector<float> out;
    for (int pass = 0; pass < 3; ++pass) {
        line.resize(static_cast<std::size_t>(result.width()));
        out.resize(line.size());
        for (int y = 0; y < result.height(); ++y) {
            for (int x = 0; x < result.width(); ++x) {
                line[static_cast<std::size_t>(x)] = result.at(x, y);
            }
            // The output goes to a second buffer, because later elements still need their
            // neighbours' unblurred values.
            boxPass(line, out, result.width(), boxRadius);
            for (int x = 0; x < result.width(); ++x) {
                result.at(x, y) = out[static_cast<std::size_t>(x)];
            }
        }
        // Columns differ in length from rows, so both buffers are resized. This half reads the
        // rows already blurred, which together makes a square box.
        line.resize(static_cast<std::size_t>(result.height()));
        out.resize(line.size());
        for (int x = 0; x < result.width(); ++x) {
            for (int y = 0; y < result.height(); ++y) {
                line[static_cast<std::size_t>(y)] = result.at(x, y);
            }
            boxPass(line, out, result.height(), boxRadius);
            for (int y = 0; y < result.height(); ++y) {
                result.at(x, y) = out[static_cast<std::size_t>(y)];
            }
        }
    }
    return result;
}

void writePng(const Canvas& canvas, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(canvas.width()) *
                  static_cast<std::size_t>(canvas.height()) * 4);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Color& c = canvas.at(x, y);
            bytes.push_back(toByte(c.r));
            bytes.push_back(toByte(c.g));
            bytes.push_back(toByte(c.b));
            bytes.push_back(toByte(c.a));
        }
    }
    // Rows are packed without padding, hence a stride of width * 4 bytes. The writer returns 0 on
    // failure.
    if (stbi_write_png(path.c_str(), canvas.width(), canvas.height(), 4, bytes.data(),
                       canvas.width() * 4) == 0) {
        throw std::runtime_error("Cannot write image: " + path);
    }
}

}  // namespace vantreel::demo
