#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantreel::render_tool {

// An output name is printf-like: `%d` is the frame number, `%0Nd` the frame number padded with
// zeros to N digits (N from 1 to 9), `%%` a literal percent sign. A name holding a frame number is
// a sequence: one image per frame.

// What is wrong with `pattern` ("…: unsupported conversion %s"); nothing when it is usable.
std::optional<std::string> patternError(const std::string& pattern);

// `pattern` with each conversion replaced for frame `frame`; `pattern` must be usable.
std::string framePath(const std::string& pattern, std::uint64_t frame);
bool isSequence(const std::string& pattern);

struct DrawableSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t kLargestSide = 16384;

// "WxH" with both sides from 1 to kLargestSide; nothing for anything else.
std::optional<DrawableSize> parseSize(const std::string& text);

// A whole decimal number from `least` to `most`, nothing else (no sign, no spaces).
std::optional<std::uint64_t> parseCount(const std::string& text, std::uint64_t least,
                                        std::uint64_t most);

// A finite decimal number from `least` to `most` ("1.5", "2e3"); never nan or inf.
std::optional<double> parseNumber(const std::string& text, double least, double most);

}  // namespace vantreel::render_tool
