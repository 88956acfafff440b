#pragma once

#include "demo/synth/stereo_buffer.h"

#include <string>

namespace vantreel::demo {

// Writes 16-bit stereo PCM at kSampleRate with triangular dither from a fixed seed; samples
// outside -1..1 would wrap, so the caller has already brought the peak below full scale.
void writeWav(const StereoBuffer& audio, const std::string& path);

}  // namespace vantreel::demo
