#pragma once

namespace vantreel {

// Whether a frame at demo time `time` ends the run; an end time of 0 or less means never.
bool demoHasEnded(float time, float endTime);

}  // namespace vantreel
