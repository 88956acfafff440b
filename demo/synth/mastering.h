#pragma once

#include "demo/synth/stereo_buffer.h"

namespace vantreel::demo {

// Integrated loudness in LUFS: K-weighted, 400 ms blocks every 100 ms, the absolute gate at -70
// LUFS and the relative gate 10 LU below the blocks that pass it.
double integratedLoudness(const StereoBuffer& audio);

// The highest sample of either channel after 4x interpolation, so peaks between samples count.
float truePeak(const StereoBuffer& audio);

// Brings the mix to `targetLufs`, then a look-ahead limiter holds its true peak under
// `ceiling` (linear): the gain falls ahead of each peak over 1.5 ms and recovers over ~60 ms.
void master(StereoBuffer& audio, double targetLufs, float ceiling);

}  // namespace vantreel::demo
