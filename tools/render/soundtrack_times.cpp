#include "tools/render/soundtrack_times.h"

namespace vantreel::render_tool {

// Until the audio engine can load a song from memory, no soundtrack loads here.
SoundtrackTimes soundtrackTimes(const DemoArchive&, const DemoManifest&) {
    return {};
}

}  // namespace vantreel::render_tool
