#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a player gets from a video file, read back with FFmpeg's decoders: the tests judge the
// capture by the frames and samples that come out, not by the bytes it wrote.
namespace vantreel::test {

struct Rational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

struct DecodedVideo {
    std::string videoCodec;  // FFmpeg's codec names: "h264", "vp9", "ffv1"
    std::string pixelFormat;
    std::string colourSpace;  // "bt709", "gbr"
    std::string colourRange;  // "tv", "pc"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rational timeBase;
    std::vector<std::int64_t> timestamps;           // of each frame, in timeBase
    std::vector<std::vector<std::uint8_t>> frames;  // R, G, B, A rows, top first
    std::string audioCodec;                         // empty without sound
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, as a player plays them
    double soundStart = 0.0;     // the time of the first sample, in seconds
    // Where the sound ends, in seconds: as the container states it (MP4's edit list cuts the
    // encoder's padded last frame), else where the last decoded sample ends.
    double soundEnd = 0.0;
};

DecodedVideo decodeVideo(const std::string& path);

// The audio stream's packets exactly as stored, and their timestamps in seconds.
struct StoredPacket {
    std::string data;
    double seconds = 0.0;
};
std::vector<StoredPacket> audioPackets(const std::string& path);

}  // namespace vantreel::test
