#pragma once

#include "demo/synth/stereo_buffer.h"

namespace vantreel::demo {

// A ping-pong echo: each repeat crosses to the other side, darker than the last; returns only
// the echoes, for the mix to add.
StereoBuffer pingPongEcho(const StereoBuffer& send, double delaySeconds, float feedback);

}  // namespace vantreel::demo
