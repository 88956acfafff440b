#pragma once

namespace vantreel {

// The demo time at which the run ends: 3.75 s after the soundtrack's duration.
float renderEndSecondsForAudio(float durationSeconds);

}  // namespace vantreel
