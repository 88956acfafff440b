#include "app/end_time.h"

namespace vantreel {

float renderEndSecondsForAudio(float durationSeconds) {
    // Two single-precision additions, in this order: the stored end times depend on the rounding.
    return (durationSeconds + 3.0f) + 0.75f;
}

}  // namespace vantreel
