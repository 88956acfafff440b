#pragma once

namespace vantreel {
class DemoArchive;
struct DemoManifest;
}  // namespace vantreel

namespace vantreel::render_tool {

// The soundtrack's duration and the run's end time, as the player fills them into each frame;
// both 0 when the package's soundtrack does not load.
struct SoundtrackTimes {
    float duration = 0.0f;
    float endTime = 0.0f;
};

SoundtrackTimes soundtrackTimes(const DemoArchive& archive, const DemoManifest& manifest);

}  // namespace vantreel::render_tool
