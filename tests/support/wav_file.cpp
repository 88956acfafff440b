/*
 * Builds the 44-byte header and the samples in one string, copying numbers as they lie in memory,
 * so the host has to be little-endian as WAV is.
 */
#include "tests/support/wav_file.h"

#include <cstring>

namespace vantreel::test {

std::string floatWav(const std::vector<float>& interleaved, std::uint16_t channels,
                     std::uint32_t rate) {
    std::string bytes;
    auto put = [&bytes](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    };
    auto u32 = [&put](std::uint32_t v) { put(&v, 4); };
    auto u16 = [&put](std::uint16_t v) { put(&v, 2); };
    const auto dataSize = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    put("RIFF", 4);
    // Counts what follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's header, then the samples.
    u32(36 + dataSize);
    put("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(channels);
    u32(rate);
    // Bytes per second: two channels at 48000 give 384000.
    u32(rate * channels * 4);
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    put("data", 4);
    u32(dataSize);
    put(interleaved.data(), dataSize);
    return bytes;
}

}  // namespace vantreel::test
