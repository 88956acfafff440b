/*
 * Both cards are built the same way: each line is shrunk until it fits, drawn as coverage into one
 * square plane, and that finished plane is blurred into glow before a pixel loop turns ink and
 * glow into straight-alpha colour. The blur has to follow all the drawing, or later letters would
 * have no glow. Positions and text heights are fractions of the side, so the layout scales with
 * the size.
 */
#include "demo/imagegen/cards.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vantreel::demo {

namespace {

// The largest pixel height at which the line fits the width, capped at `preferred`.
float fittingHeight(const Font& font, std::string_view text, float preferred, float maxWidth,
                    float trackingRatio) {
    float height = preferred;
    // Tracking is a ratio of the height, so letters and gaps shrink together. The loop gives up
    // once the height is 8 pixels or less, so a very long line can still come back wider than
    // maxWidth.
    while (height > 8.0f && font.lineWidth(text, height, height * trackingRatio) > maxWidth) {
        height -= 2.0f;
    }
    return height;
}

}  // namespace

Canvas letteredCard(int size, const Font& headlineFont, const Font& bylineFont,
                    const CardText& text) {
    const float side = static_cast<float>(size);
    Plane letters(size, size);

    constexpr float kHeadlineTracking = 0.08f;
    // At size 1024 the search starts at 204.8 pixels and the line may be up to about 901 wide.
    const float headlineHeight =
        fittingHeight(headlineFont, text.headline, side * 0.2f, side * 0.88f, kHeadlineTracking);
    const float headlineTracking = headlineHeight * kHeadlineTracking;
    const float headlineWidth =
        headlineFont.lineWidth(text.headline, headlineHeight, headlineTracking);
    // The baseline sits below the middle by 0.3 of the height, so the letters themselves straddle
    // the centre: 512 + 61.4 = 573.4 for a full-size headline at 1024.
    const float headlineBaseline = side * 0.5f + headlineHeight * 0.3f;
    headlineFont.drawLine(letters, text.headline, (side - headlineWidth) * 0.5f, headlineBaseline,
                          headlineHeight, headlineTracking);

    constexpr float kBylineTracking = 0.18f;
    const float bylineHeight =
        fittingHeight(bylineFont, text.byline, side * 0.045f, side * 0.8f, kBylineTracking);
    const float bylineTracking = bylineHeight * kBylineTracking;
    const float bylineWidth = bylineFont.lineWidth(text.byline, bylineHeight, bylineTracking);
    // The gap grows with the byline's own height, so a byline that had to shrink also moves closer
    // to the headline.
    bylineFont.drawLine(letters, text.byline, (side - bylineWidth) * 0.5f,
                        headlineBaseline + bylineHeight * 2.4f, bylineHeight, bylineTracking);

    // The radii use integer division: 1024 gives 10 and 42 pixels, while a size under 96 gives a
    // near radius of 0.
    const Plane nearGlow = blurred(letters, size / 96);
    const Plane farGlow = blurred(letters, size / 24);

    Canvas canvas(size, size);
    // The gradient starts 0.75 of a height above the baseline but runs over a whole height. It
    // therefore stands at 0.75 on the baseline, and rows more than a quarter height below it keep
    // the end colour.
    const float top = headlineBaseline - headlineHeight * 0.75f;
    for (int y = 0; y < size; ++y) {
        // Letters cool from pale gold at their tops to ember orange at the baseline.
        const float t = std::clamp((static_cast<float>(y) - top) / headlineHeight, 0.0f, 1.0f);
        const Color fill{1.0f, 0.93f - 0.3f * t, 0.72f - 0.5f * t, 1.0f};
        for (int x = 0; x < size; ++x) {
            const float ink = letters.at(x, y);
            const float glow =
                std::clamp(nearGlow.at(x, y) * 0.9f + farGlow.at(x, y) * 0.8f, 0.0f, 1.0f);
            // Glow only fills the part that ink leaves open. Ink 0.5 with glow 0.4 gives 0.5 + 0.5
            // * 0.4 * 0.75 = 0.65 alpha, of which the ink's share is about 0.77. Where alpha is
            // zero the share is set to 0 rather than dividing by it.
            const float alpha = std::clamp(ink + (1.0f - ink) * glow * 0.75f, 0.0f, 1.0f);
            // The glow is a deep orange; where letters are, their fill shows through it.
            const float share = alpha > 0.0f ? ink / alpha : 0.0f;
            canvas.at(x, y) = Color{fill.r * share + 1.0f * (1.0f - share),
                                    fill.g * share + 0.38f * (1.0f - share),
                                    fill.b * share + 0.1f * (1.0f - share), alpha};
        }
    }
    return canvas;
}

Canvas platedCard(int size, const Font& font, const CardText& text) {
    const float side = static_cast<float>(size);
    Plane letters(size, size);
    constexpr float kTracking = 0.04f;
    // Both lines are held to 0.78 of the side while the plate spans 0.88, which leaves 0.05 of the
    // side free at each end when the line fits.
    const float headlineHeight =
        fittingHeight(font, text.headline, side * 0.19f, side * 0.78f, kTracking);
    const float bylineHeight =
        fittingHeight(font, text.byline, side * 0.12f, side * 0.78f, kTracking);
    const float headlineBaseline = side * 0.5f - headlineHeight * 0.05f;
    const float bylineBaseline = headlineBaseline + bylineHeight * 1.35f;
    for (const auto& [line, height, baseline] :
         {std::tuple{text.headline, headlineHeight, headlineBaseline},
          std::tuple{text.byline, bylineHeight, bylineBaseline}}) {
        const float width = font.lineWidth(line, height, height * kTracking);
        font.drawLine(letters, line, (side - width) * 0.5f, baseline, height, height * kTracking);
    }
    const Plane glow = blurred(letters, size / 128);

    // The plate: a rounded rectangle around both lines, with a soft edge a few pixels wide.
    const float top = headlineBaseline - headlineHeight * 1.05f;
    // The plate's top and bottom follow the fitted heights, so shorter text gets a shallower
    // plate.
    const float bottom = bylineBaseline + bylineHeight * 0.55f;
    const float halfWidth = side * 0.44f;
    const float halfHeight = 0.5f * (bottom - top);
    const float middle = 0.5f * (top + bottom);
    const float radius = side * 0.05f;
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance is measured from an inner rectangle shrunk by the corner radius. Inside it
            // both parts are 0 and `outside` is -radius; beyond a corner both count, which rounds
            // it.
            const float dx = std::max(
                std::fabs(static_cast<float>(x) + 0.5f - side * 0.5f) - (halfWidth - radius), 0.0f);
            const float dy = std::max(
                std::fabs(static_cast<float>(y) + 0.5f - middle) - (halfHeight - radius), 0.0f);
            const float outside = std::sqrt(dx * dx + dy * dy) - radius;  // < 0 on the plate
            // The edge fades from 1 at 1.5 pixels inside to 0 at 1.5 pixels outside. This width
            // and the rim's are in pixels and do not scale with the size.
            const float plate = std::clamp(0.5f - outside / 3.0f, 0.0f, 1.0f);
            // The rim is brightest 3 pixels inside the edge and gone 2.5 pixels to either side of
            // that.
            const float rim = std::clamp(1.0f - std::fabs(outside + 3.0f) / 2.5f, 0.0f, 1.0f);
            const float ink = std::clamp(letters.at(x, y), 0.0f, 1.0f);
            const float halo = std::clamp(glow.at(x, y) * 1.2f, 0.0f, 1.0f) * (1.0f - ink);
            // Near-black plate, warm white letters with a faint orange halo, an ember rim.
            Color c{0.025f, 0.02f, 0.03f, plate * 0.86f};
            c = Color{c.r + (1.0f - c.r) * rim * 0.8f, c.g + (0.45f - c.g) * rim * 0.8f,
                      c.b + (0.12f - c.b) * rim * 0.8f, std::max(c.a, rim * 0.9f)};
            // The halo tints colour but leaves alpha alone, so unlike the glow of the lettered
            // card it cannot spread past the plate.
            c = Color{c.r + (0.9f - c.r) * halo * 0.35f, c.g + (0.4f - c.g) * halo * 0.35f,
                      c.b + (0.1f - c.b) * halo * 0.35f, c.a};
            const Color fill{1.0f, 0.94f, 0.84f, 1.0f};
            // Ink goes on last and pulls alpha towards 1, so letters are opaque although the plate
            // is not.
            canvas.at(x, y) = Color{c.r + (fill.r - c.r) * ink, c.g + (fill.g - c.g) * ink,
                                    c.b + (fill.b - c.b) * ink, c.a + (1.0f - c.a) * ink};
        }
    }
    return canvas;
}

}  // namespace vantreel::demo
