#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantreel::sound {

// A song decoded whole into its mono mix: sample i is the mean of the channels of the song's
// frame i, at the song's own rate.
struct MonoSong {
    std::vector<float> samples;
    double sampleRate = 0.0;
};

// Decodes an encoded song (any container the audio decoder reads) held in memory. Throws
// std::runtime_error "Failed to decode soundtrack (status N)", N the decoder's status, when it
// does not open or a read fails. Samples that are not finite (a float file can hold them) become 0.
MonoSong decodeMonoSong(std::span<const std::uint8_t> encoded);

}  // namespace vantreel::sound
