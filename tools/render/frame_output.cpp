/*
 * Turns command-line text into checked values: output names into one path per frame, and sizes,
 * counts and numbers into values within bounds or nothing. The three pattern functions each parse
 * the name afresh through one parser, so they keep no state and agree on what a conversion is. The
 * number parsers accept text only when it is consumed to its last character.
 */
#include "tools/render/frame_output.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace vantreel::render_tool {

namespace {

// One piece of an output name: literal text, or the frame number padded to `width` digits.
struct Piece {
    std::string text;
    int width = 0;
    bool frameNumber = false;
};

constexpr int kWidestPadding = 9;

// The pieces of `pattern`, or the reason it has none.
struct Parsed {
    std::vector<Piece> pieces;
    std::optional<std::string> error;
};

// Text gathers in `literal` until a frame number ends it: "a%%b%04d.png" gives "a%b", a number of
// width 4, then ".png". On an error the pieces found so far stay in the result.
Parsed parsePattern(const std::string& pattern) {
    Parsed parsed;
    std::string literal;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            literal += pattern[i];
            continue;
        }
        const std::size_t start = i++;
        if (i < pattern.size() && pattern[i] == '%') {
            literal += '%';
            continue;
        }
        int width = 0;
        // After a zero exactly one digit from 1 to 9 is read. "%0d" sets -1 and is refused below;
        // "%012d" is refused because '2' stands where 'd' must.
        if (i < pattern.size() && pattern[i] == '0') {
            ++i;
            if (i < pattern.size() && pattern[i] >= '1' && pattern[i] <= '9') {
                width = pattern[i++] - '0';
            } else {
                width = -1;
            }
        }
        if (width < 0 || width > kWidestPadding || i >= pattern.size() || pattern[i] != 'd') {
            // Quotes up to the character that stopped the parse; the minimum covers a name that
            // ends inside a conversion, such as "%0".
            const std::size_t end = std::min(pattern.size(), i + 1);
            parsed.error = "unsupported conversion " + pattern.substr(start, end - start) +
                           " (use %d, %04d or %% for a literal percent sign)";
            return parsed;
        }
        parsed.pieces.push_back({std::move(literal), 0, false});
        // A moved-from string has no guaranteed content, so it is emptied before more text is
        // gathered.
        literal.clear();
        parsed.pieces.push_back({"", width, true});
    }
    parsed.pieces.push_back({std::move(literal), 0, false});
    return parsed;
}

std::optional<std::uint32_t> side(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > kLargestSide) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> patternError(const std::string& pattern) {
    return parsePattern(pattern).error;
}

bool isSequence(const std::string& pattern) {
    const Parsed parsed = parsePattern(pattern);
    for (const auto& piece : parsed.pieces) {
        if (piece.frameNumber) {
            return true;
        }
    }
    return false;
}

// Check the name with patternError first: for an unusable one this returns only the part before
// the bad conversion, without its last run of literal text.
std::string framePath(const std::string& pattern, std::uint64_t frame) {
    std::string path;
    for (const auto& piece : parsePattern(pattern).pieces) {
        if (!piece.frameNumber) {
            path += piece.text;
            continue;
        }
        const std::string number = std::to_string(frame);
        // Padding never shortens: at width 2, frame 7 gives "07" and frame 123 stays "123".
        if (number.size() < static_cast<std::size_t>(piece.width)) {
            path.append(static_cast<std::size_t>(piece.width) - number.size(), '0');
        }
        path += number;
    }
    return path;
}

std::optional<DrawableSize> parseSize(const std::string& text) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        return std::nullopt;
    }
    const auto width = side(std::string_view(text).substr(0, x));
    // Only the first 'x' splits, so "800x600x2" fails here on "600x2"; a missing side fails too,
    // as empty text holds no number.
    const auto height = side(std::string_view(text).substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return DrawableSize{*width, *height};
}

std::optional<std::uint64_t> parseCount(const std::string& text, std::uint64_t least,
                                        std::uint64_t most) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseNumber(const std::string& text, double least, double most) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "nan" and "inf" as numbers, and NaN compares false with both bounds, so the
    // range test alone would let it through.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vantreel::render_tool
