#pragma once

#include "demo/imagegen/canvas.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantreel::demo {

// A TrueType font read whole from a file, for lettering cards at build time.
class Font {
  public:
    explicit Font(const std::string& path);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    // Width in pixels of a line of text at the given pixel height, with extra tracking per letter.
    float lineWidth(std::string_view text, float pixelHeight, float tracking) const;

    // Adds the coverage of one line of ASCII text, its baseline starting at (x, baseline).
    void drawLine(Plane& coverage, std::string_view text, float x, float baseline,
                  float pixelHeight, float tracking) const;

  private:
    struct Info;
    std::vector<unsigned char> bytes_;
    std::unique_ptr<Info> info_;
};

}  // namespace vantreel::demo
