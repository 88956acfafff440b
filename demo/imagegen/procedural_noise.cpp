/*
 * Every value here grows out of hashCell, a pure function of cell and seed, so equal arguments
 * give equal results with no stored state. Value noise blends hashes at lattice corners, fbm
 * stacks that noise, and the Voronoi search uses hashes to place a point in each cell. Tiling
 * comes from wrapping cell coordinates before they are hashed while distances and fractions keep
 * the unwrapped ones.
 */
#include "demo/imagegen/procedural_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantreel::demo {

namespace {

int wrap(int v, int period) {
    // The remainder takes the sign of v, so -1 with period 7 gives -1 and is lifted to 6. The
    // period must be positive.
    const int m = v % period;
    return m < 0 ? m + period : m;
}

float smooth(float t) {
    // The slope is zero at 0 and 1, which avoids visible creases along the lattice lines.
    return t * t * (3.0f - 2.0f * t);
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

std::uint32_t hashCell(int x, int y, std::uint32_t seed) {
    // The casts make the products wrap as unsigned arithmetic, so negative coordinates are fine.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

float hashUnit(int x, int y, std::uint32_t seed) {
    // Keeping 24 bits lets the float hold the value exactly, so the result stays below 1.
    return static_cast<float>(hashCell(x, y, seed) >> 8) / 16777216.0f;
}

float periodicNoise(float x, float y, int period, std::uint32_t seed) {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = smooth(x - fx);
    const float ty = smooth(y - fy);
    // With period 7, x = 6.5 blends corners 6 and 0, which joins the right edge to the left.
    const int x0 = wrap(ix, period);
    const int x1 = wrap(ix + 1, period);
    const int y0 = wrap(iy, period);
    const int y1 = wrap(iy + 1, period);
    const float top = lerp(hashUnit(x0, y0, seed), hashUnit(x1, y0, seed), tx);
    const float bottom = lerp(hashUnit(x0, y1, seed), hashUnit(x1, y1, seed), tx);
    return lerp(top, bottom, ty);
}

float periodicFbm(float x, float y, int period, int octaves, std::uint32_t seed) {
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        // Each octave has its own seed, and its period doubles with the coordinates so that the
        // sum still tiles. Dividing by the total weight, 0.875 for three octaves, restores the
        // range; at least one octave is needed.
        sum += weight * periodicNoise(x, y, period, seed + static_cast<std::uint32_t>(octave));
        total += weight;
        x *= 2.0f;
        y *= 2.0f;
        period *= 2;
        weight *= 0.5f;
    }
    return sum / total;
}

VoronoiSample periodicVoronoi(float x, float y, int period, std::uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    auto featurePoint = [&](int dx, int dy, float& px, float& py) {
        const int cx = wrap(ix + dx, period);
        const int cy = wrap(iy + dy, period);
        // The point stays within 0.15 to 0.85 of its cell. It is placed by the unwrapped cell, so
        // distances stay right across the tile's edge.
        px = static_cast<float>(ix + dx) + 0.15f + 0.7f * hashUnit(cx, cy, seed);
        py = static_cast<float>(iy + dy) + 0.15f + 0.7f * hashUnit(cx, cy, seed + 77u);
        return hashCell(cx, cy, seed + 991u);
    };
    VoronoiSample sample;
    sample.nearest = std::numeric_limits<float>::max();
    float bestX = 0.0f;
    float bestY = 0.0f;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            float px = 0.0f;
            float py = 0.0f;
            const std::uint32_t id = featurePoint(dx, dy, px, py);
            const float d = std::hypot(px - x, py - y);
            if (d < sample.nearest) {
                sample.nearest = d;
                sample.cellId = id;
                bestX = px;
                bestY = py;
            }
        }
    }
    // The border distance is the nearest bisector to any other point, not second - nearest.
    sample.edge = std::numeric_limits<float>::max();
    // The search is wider than the first because the nearest point may itself lie in a
    // neighbouring cell.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            float px = 0.0f;
            float py = 0.0f;
            featurePoint(dx, dy, px, py);
            const float nx = px - bestX;
            const float ny = py - bestY;
            const float length = std::hypot(nx, ny);
            // This skips the nearest point itself, which has no bisector and would divide by zero.
            if (length < 1e-5f) {
                continue;
            }
            // The midpoint, seen from the sample, is projected on the line between the two points.
            // With the nearest at -0.2 and another at 0.8 on one axis, the border is 0.3 away,
            // whereas the difference of the distances would be 0.6.
            const float mx = 0.5f * (bestX + px) - x;
            const float my = 0.5f * (bestY + py) - y;
            sample.edge = std::min(sample.edge, (mx * nx + my * ny) / length);
        }
    }
    return sample;
}

}  // namespace vantreel::demo
