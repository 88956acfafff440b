#include "demo/imagegen/cards.h"

#include <algorithm>
#include <cmath>

namespace vantreel::demo {

namespace {

// The largest pixel height at which the line fits the width, capped at `preferred`.
float fittingHeight(const Font& font, std::string_view text, float preferred, float maxWidth,
                    float trackingRatio) {
    float height = preferred;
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
    const float headlineHeight =
        fittingHeight(headlineFont, text.headline, side * 0.2f, side * 0.88f, kHeadlineTracking);
    const float headlineTracking = headlineHeight * kHeadlineTracking;
    const float headlineWidth =
        headlineFont.lineWidth(text.headline, headlineHeight, headlineTracking);
    const float headlineBaseline = side * 0.5f + headlineHeight * 0.3f;
    headlineFont.drawLine(letters, text.headline, (side - headlineWidth) * 0.5f, headlineBaseline,
                          headlineHeight, headlineTracking);

    constexpr float kBylineTracking = 0.18f;
    const float bylineHeight =
        fittingHeight(bylineFont, text.byline, side * 0.045f, side * 0.8f, kBylineTracking);
    const float bylineTracking = bylineHeight * kBylineTracking;
    const float bylineWidth = bylineFont.lineWidth(text.byline, bylineHeight, bylineTracking);
    bylineFont.drawLine(letters, text.byline, (side - bylineWidth) * 0.5f,
                        headlineBaseline + bylineHeight * 2.4f, bylineHeight, bylineTracking);

    const Plane nearGlow = blurred(letters, size / 96);
    const Plane farGlow = blurred(letters, size / 24);

    Canvas canvas(size, size);
    const float top = headlineBaseline - headlineHeight * 0.75f;
    for (int y = 0; y < size; ++y) {
        // Letters cool from pale gold at their tops to ember orange at the baseline.
        const float t = std::clamp((static_cast<float>(y) - top) / headlineHeight, 0.0f, 1.0f);
        const Color fill{1.0f, 0.93f - 0.3f * t, 0.72f - 0.5f * t, 1.0f};
        for (int x = 0; x < size; ++x) {
            const float ink = letters.at(x, y);
            const float glow =
                std::clamp(nearGlow.at(x, y) * 0.9f + farGlow.at(x, y) * 0.8f, 0.0f, 1.0f);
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

}  // namespace vantreel::demo
