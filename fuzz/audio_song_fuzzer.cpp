// A soundtrack entry as the player hands it to the engine: a malloc'd copy loaded from memory,
// then decoded to its end in the player's buffer size, once more from a seek into the middle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "fuzz/fuzz_check.h"
#include "platform/audio/audio_decoder.h"

namespace {

namespace core = tobrin::gamedev::core;
namespace io = vantreel::audio_io;

// Whole frames read until the decoder reports the end or fails; nothing is kept.
std::int64_t decodeToEnd(core::audio_song& song) {
    const std::uint32_t channels = song.clientFormat.mChannelsPerFrame;
    const std::uint32_t bytesPerFrame = song.clientFormat.mBytesPerFrame;
    FUZZ_CHECK(channels > 0 && bytesPerFrame == channels * sizeof(std::int16_t));
    std::vector<std::uint8_t> buffer(std::size_t{core::kAudioPlayerBufferFrames} * bytesPerFrame);
    std::int64_t total = 0;
    for (;;) {
        std::uint32_t frames = core::kAudioPlayerBufferFrames;
        io::AudioBuffer target{channels, static_cast<std::uint32_t>(buffer.size()), buffer.data()};
        if (io::audio_decoder_read(song.extFile, &frames, &target) != 0 || frames == 0) {
            return total;
        }
        FUZZ_CHECK(frames <= core::kAudioPlayerBufferFrames);
        total += frames;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    void* bytes = std::malloc(size == 0 ? 1 : size);
    if (size != 0) {
        std::memcpy(bytes, data, size);
    }
    core::audio_song song;
    if (core::audio_song_load_from_memory(&song, bytes, static_cast<std::int64_t>(size)) != 0) {
        core::audio_song_destroy(&song);
        return 0;
    }
    FUZZ_CHECK(song.extFile != nullptr);
    const double duration = core::audio_song_duration(&song);
    FUZZ_CHECK(duration >= 0.0);
    const std::int64_t frames = decodeToEnd(song);
    if (frames > 1 && io::audio_decoder_seek(song.extFile, frames / 2) == 0) {
        decodeToEnd(song);
    }
    core::audio_song_destroy(&song);
    return 0;
}
