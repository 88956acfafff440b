#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small songs made once per test process with the ffmpeg command-line tool, in a private
// temporary folder.
namespace vantreel::audio_test {

// Every fixture carries these tags (the date as "date"), 0.5 s of a 440 Hz tone on the left and
// 660 Hz on the right, at 44.1 kHz (Opus: 48 kHz; Ogg Vorbis lasts 2 s).
inline constexpr const char* kTitle = "Tone Title";
inline constexpr const char* kArtist = "Some Artist";
inline constexpr const char* kAlbum = "Test Album";
inline constexpr const char* kYear = "2021";
inline constexpr const char* kGenre = "Ambient";

struct FixtureFormat {
    const char* name;  // file name inside the fixture folder
    int sampleRate;
    int channels;
    int64_t frames;  // exact song length
    bool hasArtwork;
    bool lossless;
};

// WAV, AIFF, FLAC, MP3 (with cover), Ogg Vorbis, Opus, AAC in M4A (with cover), ALAC in M4A.
const std::vector<FixtureFormat>& fixtureFormats();

// Makes (once) and returns the path of a fixture of fixtureFormats(), or of a special one:
// "short.wav" (0.1 s), "ten.wav" (ten channels, float), "cover.png" (the cover image),
// "loud.wav" (a full-scale square wave, 16-bit, with -32768 samples), "rate8k.wav",
// "noise.wav" (0.3 s of stereo white noise at 0.3, float).
std::string fixturePath(const std::string& name);

std::vector<uint8_t> readFile(const std::string& path);
// A copy in a block from malloc, for the in-memory loader, which takes it over.
void* mallocCopy(const std::vector<uint8_t>& bytes);

// Runs the ffmpeg tool with `arguments`; false when it fails.
bool runFfmpeg(const std::string& arguments);
std::string temporaryFolder();

}  // namespace vantreel::audio_test
