#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantreel::demo {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// A picture in straight-alpha floats (0..1 per channel), row 0 at the top.
class Canvas {
  public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    Color& at(int x, int y) { return pixels_[index(x, y)]; }
    const Color& at(int x, int y) const { return pixels_[index(x, y)]; }

  private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<Color> pixels_;
};

// A single-channel plane (coverage, masks, heights) of the same addressing as a canvas.
class Plane {
  public:
    Plane(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    float& at(int x, int y) { return values_[index(x, y)]; }
    float at(int x, int y) const { return values_[index(x, y)]; }

  private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<float> values_;
};

// Three box passes each way approximate a Gaussian of the given radius closely enough for glows.
Plane blurred(const Plane& plane, int radius);

// Writes the canvas as an 8-bit RGBA PNG; throws with the path when the file cannot be written.
void writePng(const Canvas& canvas, const std::string& path);

}  // namespace vantreel::demo
