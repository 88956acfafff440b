#pragma once

#include "demo/synth/stereo_buffer.h"

#include <vector>

namespace vantreel::demo {

// The groups the mix treats differently: the harmony ducks under the kick, and everything
// shares one reverb send and one echo send.
struct Buses {
    explicit Buses(std::size_t frames)
        : drums(frames),
          bass(frames),
          harmony(frames),
          lead(frames),
          reverbSend(frames),
          echoSend(frames) {}
    StereoBuffer drums;
    StereoBuffer bass;
    StereoBuffer harmony;
    StereoBuffer lead;
    StereoBuffer reverbSend;
    StereoBuffer echoSend;  // a ping-pong echo, a dotted eighth apart
    std::vector<double> kickTimes;
};

// Writes the whole arrangement (intro, main part, finale) into the buses.
void performScore(Buses& buses);

}  // namespace vantreel::demo
