#pragma once

#include "demo/synth/stereo_buffer.h"

namespace vantreel::demo {

struct ReverbSettings {
    float roomSize;  // 0..1: how long the tail lasts
    float damping;   // 0..1: how quickly the highs die in the tail
    float width;     // 0..1: how different the two channels' tails are
};

// A parallel-comb, series-allpass room (eight combs, four allpasses per channel); returns only
// the wet signal, for the mix to add.
StereoBuffer reverberate(const StereoBuffer& send, const ReverbSettings& settings);

}  // namespace vantreel::demo
