#pragma once

#include <memory>
#include <string>

#include "audio/audio_engine.h"

namespace vantreel {
class DemoArchive;
}

namespace vantreel::live {

// The demo's song and the audio engine's player of it, moved with the transport: the sound
// follows the picture's clock through the engine's own pause, seek and resume. Main thread only.
class Soundtrack {
  public:
    // Loads `path` from the package and starts it at `seconds`, paused or not. Logs "Failed to
    // load audio asset" or "Failed to start audio playback" as the player does, and is then
    // silent; `loaded` says whether the song decoded (its duration sets the end time).
    Soundtrack(const DemoArchive& archive, const std::string& path, double seconds, bool playing);
    ~Soundtrack();
    Soundtrack(const Soundtrack&) = delete;
    Soundtrack& operator=(const Soundtrack&) = delete;

    bool loaded() const { return loaded_; }
    double duration() const { return duration_; }

    // Plays from `seconds`, or holds there without a sound when `playing` is false or the song
    // is over by then.
    void follow(double seconds, bool playing);
    // The player's position, -1 when it has none.
    double position() const;
    bool sounding() const { return sounding_; }

  private:
    tobrin::gamedev::core::audio_song song_{};
    tobrin::gamedev::core::audio_player* player_ = nullptr;
    bool loaded_ = false;
    bool started_ = false;
    bool sounding_ = false;
    double duration_ = 0.0;
};

}  // namespace vantreel::live
