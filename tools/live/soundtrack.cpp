#include "tools/live/soundtrack.h"

#include <cstdlib>
#include <cstring>

#include "package/demo_archive.h"
#include "platform/shell/log.h"

namespace vantreel::live {

namespace core = tobrin::gamedev::core;

Soundtrack::Soundtrack(const DemoArchive& archive, const std::string& path, double seconds,
                       bool playing) {
    const DemoArchive::Bytes bytes = archive.open(path);
    // The song frees the block with free() on every path, so it must come from malloc.
    void* buffer = std::malloc(bytes.size());
    int status = -1;
    if (buffer != nullptr) {
        if (!bytes.empty()) {
            std::memcpy(buffer, bytes.data(), bytes.size());
        }
        status =
            core::audio_song_load_from_memory(&song_, buffer, static_cast<std::int64_t>(bytes.size()));
    }
    if (status != 0) {
        platform::log("Failed to load audio asset");
        return;
    }
    loaded_ = true;
    duration_ = core::audio_song_duration(&song_);
    player_ = core::audio_player_create(&song_);
    started_ = player_ != nullptr;
    // A player sought before its first start takes its buffers when it resumes, so it starts at
    // `seconds` without a moment of the song's beginning.
    follow(seconds, playing);
    if (!started_ || (playing && seconds < duration_ && !sounding_)) {
        platform::log("Failed to start audio playback");
    }
}

Soundtrack::~Soundtrack() {
    // The player reads from the song, so it goes first.
    core::audio_player_destroy(player_);
    if (loaded_) {
        core::audio_song_destroy(&song_);
    }
}

void Soundtrack::follow(double seconds, bool playing) {
    if (!started_) {
        return;
    }
    // Held first, so that the seek lands on a quiet player and nothing of the old position plays.
    if (sounding_) {
        core::audio_player_pause(player_);
        sounding_ = false;
    }
    core::audio_player_seek(player_, seconds);
    if (playing && seconds < duration_) {
        sounding_ = core::audio_player_resume(player_) == 0;
    }
}

double Soundtrack::position() const {
    return started_ ? core::audio_player_get_time(player_) : -1.0;
}

}  // namespace vantreel::live
