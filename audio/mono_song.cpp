/*
 * Turns a song held in memory into one float per frame. The decoder pulls the encoded bytes
 * through two callbacks that reach them by a client-data pointer, and is told to deliver
 * interleaved floats at the file's own rate and channel count. Blocks are then read until one
 * comes back with no frames, each frame being averaged into one sample. Handles pass into owning
 * pointers as soon as they are opened, so an exception from a later failing status still releases
 * them.
 */
#include "audio/mono_song.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/audio/audio_decoder.h"

namespace vantreel::sound {

namespace {

namespace io = audio_io;

// Frames per read: large enough that the per-call cost vanishes, small enough to stay in cache.
constexpr std::uint32_t kReadFrames = 4096;

struct EncodedBytes {
    std::span<const std::uint8_t> bytes;
};

// A position outside the bytes yields a count of 0 with status 0, so the end of the data is not an
// error. A request that crosses the end is cut short: with 1000 bytes, 4096 asked for at 900 give
// 100.
io::AudioStatus readEncoded(void* clientData, std::int64_t position, std::uint32_t requestCount,
                            void* buffer, std::uint32_t* actualCount) {
    const std::span<const std::uint8_t> bytes = static_cast<const EncodedBytes*>(clientData)->bytes;
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (position < 0 || position >= size) {
        *actualCount = 0;
        return 0;
    }
    // The minimum is taken in 64 bits before narrowing; it cannot exceed requestCount, so the cast
    // loses nothing even with over 4 GiB left.
    const auto count =
        static_cast<std::uint32_t>(std::min<std::int64_t>(size - position, requestCount));
    std::memcpy(buffer, bytes.data() + position, count);
    *actualCount = count;
    return 0;
}

std::int64_t encodedSize(void* clientData) {
    return static_cast<std::int64_t>(static_cast<const EncodedBytes*>(clientData)->bytes.size());
}

struct FileCloser {
    void operator()(io::AudioFile* file) const { io::audio_file_close(file); }
};
struct DecoderDisposer {
    void operator()(io::AudioDecoder* decoder) const { io::audio_decoder_dispose(decoder); }
};

void check(io::AudioStatus status) {
    if (status != 0) {
        throw std::runtime_error("Failed to decode soundtrack (status " + std::to_string(status) +
                                 ")");
    }
}

// One packet is one frame of 32-bit floats, so stereo gives 8 bytes for both the frame and the
// packet.
io::AudioStreamFormat floatFormat(const io::AudioStreamFormat& fileFormat) {
    io::AudioStreamFormat format{};
    format.mSampleRate = fileFormat.mSampleRate;
    format.mFormatID = io::kAudioFormatLinearPCM;
    format.mFormatFlags = io::kAudioFormatFlagIsFloat | io::kAudioFormatFlagIsPacked;
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = fileFormat.mChannelsPerFrame;
    format.mBytesPerFrame = fileFormat.mChannelsPerFrame * sizeof(float);
    format.mFramesPerPacket = 1;
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}

}  // namespace

MonoSong decodeMonoSong(std::span<const std::uint8_t> encoded) {
    EncodedBytes source{encoded};
    io::AudioFile* rawFile = nullptr;
    check(io::audio_file_open_with_callbacks(&source, readEncoded, encodedSize, &rawFile));
    const std::unique_ptr<io::AudioFile, FileCloser> file(rawFile);
    io::AudioDecoder* rawDecoder = nullptr;
    check(io::audio_decoder_wrap_file(file.get(), &rawDecoder));
    // Declared after the file and the source, so it is destroyed first: the decoder goes before
    // the file it wraps, and the file before the bytes its callbacks read.
    const std::unique_ptr<io::AudioDecoder, DecoderDisposer> decoder(rawDecoder);

    io::AudioStreamFormat fileFormat{};
    check(io::audio_decoder_get_file_format(decoder.get(), &fileFormat));
    const io::AudioStreamFormat format = floatFormat(fileFormat);
    check(io::audio_decoder_set_client_format(decoder.get(), &format));
    const std::uint32_t channels = format.mChannelsPerFrame;
    // Written as a negation so that a NaN rate is refused too. Zero channels would leave an empty
    // block and divide by zero in the mean.
    if (channels == 0 || !(fileFormat.mSampleRate > 0.0)) {
        throw std::runtime_error("Failed to decode soundtrack (no channels or no rate)");
    }

    MonoSong song;
    song.sampleRate = fileFormat.mSampleRate;
    std::int64_t length = 0;
    // The length just sizes the reservation, so a failure here is ignored; the read loop finds the
    // real end.
    if (io::audio_decoder_get_length_frames(decoder.get(), &length) == 0 && length > 0) {
        song.samples.reserve(static_cast<std::size_t>(length));
    }
    std::vector<float> block(std::size_t{kReadFrames} * channels);
    for (;;) {
        // Goes in as the block's capacity and comes back as the frames delivered, so it is set
        // again on each pass.
        std::uint32_t frames = kReadFrames;
        io::AudioBuffer buffer{channels, static_cast<std::uint32_t>(block.size() * sizeof(float)),
                               block.data()};
        check(io::audio_decoder_read(decoder.get(), &frames, &buffer));
        if (frames == 0) {
            return song;
        }
        const float* frame = block.data();
        for (std::uint32_t i = 0; i < frames; ++i, frame += channels) {
            float sum = 0.0f;
            for (std::uint32_t c = 0; c < channels; ++c) {
                sum += frame[c];
            }
            // A float file can hold NaN or infinities; the analysis reads them as silence.
            const float mean = sum / static_cast<float>(channels);
            song.samples.push_back(std::isfinite(mean) ? mean : 0.0f);
        }
    }
}

}  // namespace vantreel::sound
