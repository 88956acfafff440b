#include "tools/render/soundtrack_times.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/end_time.h"
#include "audio/audio_engine.h"
#include "package/demo_archive.h"
#include "package/demo_manifest.h"

namespace vantreel::render_tool {

namespace core = tobrin::gamedev::core;

// As the player reads it when rendering starts, except that a missing soundtrack is not an
// error here: offline frames of a package without one simply have no end.
SoundtrackTimes soundtrackTimes(const DemoArchive& archive, const DemoManifest& manifest) {
    if (manifest.audioPath.empty() || !archive.contains(manifest.audioPath)) {
        return {};
    }
    const DemoArchive::Bytes bytes = archive.open(manifest.audioPath);
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (copy == nullptr) {
        return {};
    }
    if (!bytes.empty()) {
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    core::audio_song song;
    // The song owns the copy from here on, whatever the outcome.
    if (core::audio_song_load_from_memory(&song, copy, static_cast<std::int64_t>(bytes.size())) !=
        0) {
        return {};
    }
    SoundtrackTimes times;
    times.duration = static_cast<float>(core::audio_song_duration(&song));
    times.endTime = renderEndSecondsForAudio(times.duration);
    core::audio_song_destroy(&song);
    return times;
}

}  // namespace vantreel::render_tool
