#include "demo/synth/wav_file.h"

#include "demo/synth/dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vantreel::demo {

namespace {

void put(std::vector<char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
    }
}

void putTag(std::vector<char>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

std::int16_t quantize(float sample, Noise& dither) {
    const float scaled = sample * 32767.0f + 0.5f * (dither.next() + dither.next());
    return static_cast<std::int16_t>(std::clamp(std::lround(scaled), -32768L, 32767L));
}

}  // namespace

void writeWav(const StereoBuffer& audio, const std::string& path) {
    constexpr std::uint32_t kChannels = 2;
    constexpr std::uint32_t kBytesPerSample = 2;
    const auto dataBytes = static_cast<std::uint32_t>(audio.frames() * kChannels * kBytesPerSample);
    std::vector<char> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    put(out, 36 + dataBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);  // PCM
    put(out, kChannels, 2);
    put(out, kSampleRate, 4);
    put(out, kSampleRate * kChannels * kBytesPerSample, 4);
    put(out, kChannels * kBytesPerSample, 2);
    put(out, 8 * kBytesPerSample, 2);
    putTag(out, "data");
    put(out, dataBytes, 4);
    Noise dither(0xd17eu);
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        put(out, static_cast<std::uint16_t>(quantize(audio.left[i], dither)), 2);
        put(out, static_cast<std::uint16_t>(quantize(audio.right[i], dither)), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) {
        throw std::runtime_error("Cannot write soundtrack: " + path);
    }
}

}  // namespace vantreel::demo
