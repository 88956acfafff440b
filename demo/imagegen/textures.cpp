/*
 * Each picture is made in one pass that computes every pixel on its own from its coordinates. The
 * ember is a plain function of the distance from the centre, while the basalt and the sky are
 * coloured from periodic noise. For those two the image spans exactly one noise period, and any
 * factor on the coordinates is matched on the period; change one without the other and a seam
 * appears where tiles meet.
 */
#include "demo/imagegen/textures.h"

#include "demo/imagegen/procedural_noise.h"

#include <algorithm>
#include <cmath>

namespace vantreel::demo {

namespace {

float smoothstep(float edge0, float edge1, float x) {
    // The two edges must differ, as their difference is the divisor.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Color mix(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Color scaled(const Color& c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}

// Light is added to the colour only, and the first operand's alpha is kept. The sums are not
// clamped here.
Color added(const Color& a, const Color& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a};
}

}  // namespace

Canvas emberSprite(int size) {
    Canvas canvas(size, size);
    const Color core{1.0f, 0.97f, 0.88f, 1.0f};
    const Color rim{1.0f, 0.45f, 0.12f, 1.0f};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Pixel centres are mapped to -1..1, so the sprite is symmetric: at size 256 the first
            // column lies at about -0.996 and the last at 0.996.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
            const float r = std::sqrt(u * u + v * v);
            // A tight core over a wide halo; both reach zero before the square's edge.
            const float coreAlpha = std::exp(-r * r * 28.0f);
            // The exponential alone is still about 0.007 at radius 1, so the fade from 0.75 to 1
            // takes the halo down to nothing there.
            const float halo = std::exp(-r * r * 5.0f) * (1.0f - smoothstep(0.75f, 1.0f, r));
            // The factor 1.4 saturates the mix, giving a small disc of pure core colour wherever
            // coreAlpha is above about 0.71.
            Color c = mix(rim, core, std::clamp(coreAlpha * 1.4f, 0.0f, 1.0f));
            c.a = std::clamp(coreAlpha + 0.55f * halo, 0.0f, 1.0f);
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas basaltTexture(int size) {
    Canvas canvas(size, size);
    constexpr int kPlates = 7;
    // Seven cells cover the width, about 146 pixels each at size 1024. Column 1024 would land on
    // 7, which wraps to 0.
    const float scale = static_cast<float>(kPlates) / static_cast<float>(size);
    const Color stoneDark{0.055f, 0.05f, 0.052f, 1.0f};
    const Color stoneLight{0.2f, 0.185f, 0.18f, 1.0f};
    const Color seamHot{1.0f, 0.62f, 0.22f, 1.0f};
    const Color seamDeep{0.75f, 0.16f, 0.03f, 1.0f};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = static_cast<float>(x) * scale;
            const float py = static_cast<float>(y) * scale;
            const VoronoiSample cell = periodicVoronoi(px, py, kPlates, 11u);
            // The low byte of the cell's hash gives one tone to the whole plate.
            const float plateTone = static_cast<float>(cell.cellId & 0xffu) / 255.0f;
            // Six times the frequency needs six times the period, 42, to keep the grain tiling.
            const float grain = periodicFbm(px * 6.0f, py * 6.0f, kPlates * 6, 5, 23u);
            Color stone = mix(stoneDark, stoneLight, 0.25f + 0.45f * plateTone * grain);
            // Plates bulge slightly, darker towards their borders.
            stone = scaled(stone, 0.55f + 0.45f * smoothstep(0.0f, 0.25f, cell.edge));

            // Seams carry the light; their heat wanders along them.
            const float heat = periodicFbm(px * 2.0f, py * 2.0f, kPlates * 2, 3, 37u);
            // Distances are in cells, so at size 1024 the seam fades out about 7 pixels from the
            // border and the wider glow about 20.
            const float seam = 1.0f - smoothstep(0.0f, 0.045f, cell.edge);
            const float glow = 1.0f - smoothstep(0.0f, 0.14f, cell.edge);
            const Color seamColor = mix(seamDeep, seamHot, smoothstep(0.35f, 0.8f, heat));
            // Seam and glow are both scaled by this, so a stretch with heat under 0.25 stays dark
            // stone.
            const float strength = smoothstep(0.25f, 0.6f, heat);
            Color c = mix(stone, seamColor, seam * strength);
            c = added(c, scaled(seamDeep, 0.35f * glow * strength));
            c.a = 1.0f;
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas nebulaSky(int size) {
    Canvas canvas(size, size);
    constexpr int kPeriod = 4;
    const Color zenith{0.01f, 0.012f, 0.035f, 1.0f};
    const Color horizon{0.09f, 0.04f, 0.11f, 1.0f};
    const Color violet{0.42f, 0.14f, 0.55f, 1.0f};
    const Color teal{0.08f, 0.35f, 0.45f, 1.0f};
    const Color ember{0.85f, 0.35f, 0.15f, 1.0f};
    const float scale = static_cast<float>(kPeriod) / static_cast<float>(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = static_cast<float>(x) * scale;
            const float py = static_cast<float>(y) * scale;
            // Domain warping gives the nebula its folded, smoky look.
            const float wx = periodicFbm(px, py, kPeriod, 4, 101u);
            // The offset and the other seed make the second warp axis differ from the first. A
            // constant offset does not disturb the tiling.
            const float wy = periodicFbm(px + 5.2f, py + 1.3f, kPeriod, 4, 103u);
            // The warp repeats with the tile as well, so the warped cloud still meets itself at
            // the edges.
            const float cloud = periodicFbm(px + 2.0f * wx, py + 2.0f * wy, kPeriod, 6, 107u);
            // Broad patches of cloud and clear sky; they tile both ways, like the cloud itself.
            const float patches = periodicFbm(px * 0.5f, py * 0.5f, kPeriod / 2, 2, 113u);
            // The product needs both factors: thick cloud in a clear patch gives no density.
            const float density =
                smoothstep(0.38f, 0.78f, cloud) * smoothstep(0.35f, 0.7f, patches);
            Color c = mix(zenith, horizon, 0.3f * patches);
            // The first warp value is reused to choose the hue, so the colours follow the folds.
            c = mix(c, mix(violet, teal, smoothstep(0.3f, 0.7f, wx)), density * 0.8f);
            // Cubing confines the ember light to the densest parts: density 0.5 adds 0.075 of it,
            // density 1 adds 0.6.
            c = added(c, scaled(ember, std::pow(density, 3.0f) * 0.6f));

            // The stars are drawn by the scene, round at any size; the texture is only the cloud.
            c.a = 1.0f;
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

}  // namespace vantreel::demo
