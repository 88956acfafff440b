#pragma once

#include <cstdint>

namespace vantreel::demo {

// A fixed integer hash, so every build draws the same pictures.
std::uint32_t hashCell(int x, int y, std::uint32_t seed);
float hashUnit(int x, int y, std::uint32_t seed);

// Value noise on a lattice that repeats every `period` cells, so textures tile seamlessly.
float periodicNoise(float x, float y, int period, std::uint32_t seed);

// Octaves of periodic noise, each twice the frequency and half the weight; result in 0..1.
float periodicFbm(float x, float y, int period, int octaves, std::uint32_t seed);

struct VoronoiSample {
    float nearest = 0.0f;      // distance to the closest feature point, in cells
    float edge = 0.0f;         // distance to the border between the two closest cells
    std::uint32_t cellId = 0;  // hash of the closest cell, for per-cell variation
};

// Worley cells on a lattice repeating every `period` cells.
VoronoiSample periodicVoronoi(float x, float y, int period, std::uint32_t seed);

}  // namespace vantreel::demo
