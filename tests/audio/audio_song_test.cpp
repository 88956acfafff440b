/*
 * Covers loading, probing, reading, seeking and destroying songs, with most checks repeated for
 * every fixture format. A load from memory gives 16-bit samples and a song that holds its data
 * block; a load from a path gives floats and no block. Either way the decoder keeps a read
 * position that each read advances, so the order of reads and seeks within a test matters. Failed
 * loads must leave no block or decoder behind, and a successful one stays the caller's to destroy,
 * even when the same record is loaded again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio/audio_decoder.h"
#include "tests/audio/audio_fixtures.h"

namespace {

using namespace tobrin::gamedev::core;
using namespace vantreel::audio_test;
namespace io = vantreel::audio_io;

// Every frame the song's decoder delivers from where it stands, as floats.
std::vector<float> readAll(audio_song* song) {
    // Sample width and channel count are taken from the song, so one helper serves both kinds of
    // load.
    const AudioStreamBasicDescription& format = song->clientFormat;
    std::vector<uint8_t> block(4096 * format.mBytesPerFrame);
    std::vector<float> samples;
    for (;;) {
        // Holds the wanted count going in and the delivered count coming out, so it needs
        // resetting before each read. The end shows as a successful read of zero frames.
        uint32_t frames = 4096;
        io::AudioBuffer buffer{format.mChannelsPerFrame, static_cast<uint32_t>(block.size()),
                               block.data()};
        EXPECT_EQ(io::audio_decoder_read(song->extFile, &frames, &buffer), 0);
        if (frames == 0) {
            return samples;
        }
        size_t count = size_t{frames} * format.mChannelsPerFrame;
        for (size_t i = 0; i < count; ++i) {
            // Dividing by 32768 puts 16-bit samples on the float scale: 16384 becomes 0.5 and
            // -32768 becomes -1.0.
            if (format.mBitsPerChannel == 16) {
                int16_t value;
                std::memcpy(&value, block.data() + 2 * i, 2);
                samples.push_back(static_cast<float>(value) / 32768.0f);
            } else {
                float value;
                std::memcpy(&value, block.data() + 4 * i, 4);
                samples.push_back(value);
            }
        }
    }
}

void expectTags(const audio_song& song, const FixtureFormat& format) {
    EXPECT_EQ(song.title, kTitle);
    EXPECT_EQ(song.artist, kArtist);
    EXPECT_EQ(song.album, kAlbum);
    EXPECT_EQ(song.year, kYear);
    EXPECT_EQ(song.genre, kGenre);
    if (format.hasArtwork) {
        // The picture must come back byte for byte as it was embedded, neither re-encoded nor
        // trimmed; formats without one give an empty vector, not an error.
        EXPECT_EQ(song.artwork, readFile(fixturePath("cover.png")));
    } else {
        EXPECT_TRUE(song.artwork.empty());
    }
}

void expectClientFormat(const audio_song& song, const FixtureFormat& format, bool floatSamples) {
    // The rate and channels must be those of the file, so loading neither resamples nor mixes. The
    // sample type depends on the kind of load alone.
    const AudioStreamBasicDescription& f = song.clientFormat;
    uint32_t channels = static_cast<uint32_t>(format.channels);
    EXPECT_EQ(f.mSampleRate, format.sampleRate);
    EXPECT_EQ(f.mFormatID, 0x6C70636Du);
    EXPECT_EQ(f.mFormatFlags, floatSamples ? 9u : 12u);
    EXPECT_EQ(f.mBitsPerChannel, floatSamples ? 32u : 16u);
    EXPECT_EQ(f.mChannelsPerFrame, channels);
    // Channels are interleaved, so a frame holds one sample of each: stereo takes 8 bytes as
    // floats and 4 as 16-bit. Uncompressed audio has one frame per packet, hence the equal packet
    // size.
    EXPECT_EQ(f.mBytesPerFrame, channels * (floatSamples ? 4 : 2));
    EXPECT_EQ(f.mFramesPerPacket, 1u);
    EXPECT_EQ(f.mBytesPerPacket, f.mBytesPerFrame);
    EXPECT_EQ(f.mReserved, 0u);
}

class EveryFormat : public testing::TestWithParam<FixtureFormat> {};

TEST_P(EveryFormat, LoadsFromMemoryAsSixteenBitWithLengthAndTags) {
    const FixtureFormat& format = GetParam();
    std::vector<uint8_t> bytes = readFile(fixturePath(format.name));
    audio_song song;
    ASSERT_EQ(
        audio_song_load_from_memory(&song, mallocCopy(bytes), static_cast<int64_t>(bytes.size())),
        0);
    // The block stays with the song after loading, because the decoder goes on reading from it
    // until destroy.
    EXPECT_NE(song.data, nullptr);
    EXPECT_EQ(song.size, static_cast<int64_t>(bytes.size()));
    expectClientFormat(song, format, false);
    EXPECT_DOUBLE_EQ(audio_song_duration(&song),
                     static_cast<double>(format.frames) / format.sampleRate);
    expectTags(song, format);
    // Counts samples, not frames: 22050 stereo frames give 44100. Padding left in by a lossy
    // decoder would show up here.
    EXPECT_EQ(readAll(&song).size(), static_cast<size_t>(format.frames * format.channels));
    audio_song_destroy(&song);
    EXPECT_EQ(song.data, nullptr);
    EXPECT_EQ(song.extFile, nullptr);
    EXPECT_TRUE(song.artwork.empty());
    EXPECT_EQ(song.title, kTitle);  // texts stay
}

TEST_P(EveryFormat, LoadsFromPathAsFloatWithLengthAndTags) {
    const FixtureFormat& format = GetParam();
    audio_song song;
    ASSERT_EQ(audio_song_load(&song, fixturePath(format.name).c_str()), 0);
    EXPECT_EQ(song.data, nullptr);
    expectClientFormat(song, format, true);
    EXPECT_DOUBLE_EQ(song.duration_seconds, static_cast<double>(format.frames) / format.sampleRate);
    expectTags(song, format);
    EXPECT_EQ(readAll(&song).size(), static_cast<size_t>(format.frames * format.channels));
    audio_song_destroy(&song);
}

TEST_P(EveryFormat, SeeksToTheSameSamplesAStraightReadGives) {
    const FixtureFormat& format = GetParam();
    audio_song song;
    ASSERT_EQ(audio_song_load(&song, fixturePath(format.name).c_str()), 0);
    // This read leaves the decoder at the end, so the first seek, to frame 0, already has to go
    // backwards.
    std::vector<float> straight = readAll(&song);
    size_t channels = static_cast<size_t>(format.channels);
    // Lossy decoders restart from a pre-roll after a seek and settle within their own rounding.
    float tolerance = format.lossless ? 0.0f : 2e-3f;
    // Covers the start, positions just after it and further inside, and a spot 300 frames before
    // the end, where fewer than 512 frames are left to compare.
    for (int64_t target : {int64_t{0}, int64_t{1}, int64_t{1000}, int64_t{9000}, int64_t{15001},
                           format.frames - 300}) {
        ASSERT_EQ(io::audio_decoder_seek(song.extFile, target), 0);
        std::vector<float> after = readAll(&song);
        // A seek that lands a frame off changes the length even where neighbouring samples look
        // alike. With 22050 stereo frames, target 1000 must leave 44100 - 2000 = 42100 samples.
        ASSERT_EQ(after.size(), straight.size() - static_cast<size_t>(target) * channels)
            << format.name << " at " << target;
        float worst = 0.0f;
        // The first 512 frames after the seek are where a bad restart would show; the minimum
        // keeps the loop inside a shorter remainder.
        for (size_t i = 0; i < std::min<size_t>(after.size(), 512 * channels); ++i) {
            worst = std::max(worst, std::fabs(after[i] - straight[target * channels + i]));
        }
        EXPECT_LE(worst, tolerance) << format.name << " at " << target;
    }
    audio_song_destroy(&song);
}

// GoogleTest accepts only letters, digits and underscores in these names, so tone-alac.m4a becomes
// tone_alac_m4a. Two fixtures must not turn into the same name.
INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFormat, testing::ValuesIn(fixtureFormats()),
                         [](const testing::TestParamInfo<FixtureFormat>& param) {
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(AudioSong, LosslessSixteenBitReadsAreTheSourceSamples) {
    std::vector<uint8_t> source = readFile(fixturePath("source.wav"));
    for (const char* name : {"tone.wav", "tone.aiff", "tone.flac", "tone-alac.m4a"}) {
        std::vector<uint8_t> bytes = readFile(fixturePath(name));
        audio_song song;
        ASSERT_EQ(audio_song_load_from_memory(&song, mallocCopy(bytes),
                                              static_cast<int64_t>(bytes.size())),
                  0);
        // One read is asked for the whole song, 22050 stereo frames or 88200 bytes, so it must not
        // stop at an inner packet or block boundary.
        std::vector<int16_t> decoded(22050 * 2);
        uint32_t frames = 22050;
        io::AudioBuffer buffer{2, static_cast<uint32_t>(decoded.size() * 2), decoded.data()};
        ASSERT_EQ(io::audio_decoder_read(song.extFile, &frames, &buffer), 0);
        ASSERT_EQ(frames, 22050u) << name;
        // source.wav is a canonical 44-byte header followed by the samples.
        EXPECT_EQ(std::memcmp(decoded.data(), source.data() + source.size() - decoded.size() * 2,
                              decoded.size() * 2),
                  0)
            << name;
        audio_song_destroy(&song);
    }
}

TEST(AudioSong, BadBytesFailWithTheBlockReleased) {
    std::vector<uint8_t> wav = readFile(fixturePath("tone.wav"));
    std::vector<uint8_t> random(4096);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (uint8_t& byte : random) {
        byte = static_cast<uint8_t>(generator());
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Twenty bytes end inside a WAV header, which takes 44 in its canonical form. The picture is a
    // well-formed file of the wrong kind; the zeros carry no signature at all.
    const Case cases[] = {
        {"truncated header", std::vector<uint8_t>(wav.begin(), wav.begin() + 20)},
        {"random bytes", random},
        {"an image", readFile(fixturePath("cover.png"))},
        {"zeros", std::vector<uint8_t>(1000, 0)},
    };
    for (const Case& c : cases) {
        audio_song song;
        EXPECT_EQ(audio_song_load_from_memory(&song, mallocCopy(c.bytes),
                                              static_cast<int64_t>(c.bytes.size())),
                  -1)
            << c.what;
        EXPECT_EQ(song.data, nullptr) << c.what;
        EXPECT_EQ(song.extFile, nullptr) << c.what;
        // The size remains although the block is gone, which shows that these inputs got past the
        // argument checks and failed in the decoder.
        EXPECT_EQ(song.size, static_cast<int64_t>(c.bytes.size())) << c.what;
    }
    audio_song song;
    // Zero and negative sizes are refused even though the bytes themselves are a good file.
    EXPECT_EQ(audio_song_load_from_memory(&song, mallocCopy(wav), 0), -1);
    EXPECT_EQ(audio_song_load_from_memory(&song, mallocCopy(wav), -5), -1);
    EXPECT_EQ(
        audio_song_load_from_memory(nullptr, mallocCopy(wav), static_cast<int64_t>(wav.size())),
        -1);
    EXPECT_EQ(audio_song_load_from_memory(&song, nullptr, 10), -1);
    EXPECT_EQ(song.size, 0);  // refused by the first checks: left as it was
    EXPECT_EQ(audio_song_load(&song, fixturePath("cover.png").c_str()), -1);
    EXPECT_EQ(audio_song_load(&song, nullptr), -1);
    EXPECT_EQ(audio_song_load(nullptr, "x"), -1);
}

TEST(AudioSong, ProbeKeepsOnlyDurationAndTags) {
    audio_song song;
    ASSERT_EQ(audio_song_probe(&song, fixturePath("tone.mp3").c_str()), 0);
    EXPECT_EQ(song.extFile, nullptr);
    EXPECT_EQ(song.data, nullptr);
    // Comparing the whole structure with a zeroed one covers all format fields at once.
    AudioStreamBasicDescription zero{};
    EXPECT_EQ(std::memcmp(&song.clientFormat, &zero, sizeof zero), 0);
    EXPECT_DOUBLE_EQ(song.duration_seconds, 0.5);
    EXPECT_EQ(song.title, kTitle);
    EXPECT_FALSE(song.artwork.empty());
    // Probing reports a file that can't be opened through its result, as loading does.
    EXPECT_EQ(audio_song_probe(&song, "/nonexistent.ogg"), -1);
}

TEST(AudioSong, TagsOfFiveHundredTwelveBytesOrMoreStayEmpty) {
    std::string folder = temporaryFolder();
    std::string source = fixturePath("source.wav");
    // The two lengths sit on either side of the limit. A text that is too long is dropped whole,
    // not shortened, and the load still succeeds.
    std::string fits(511, 'a');
    std::string tooLong(512, 'b');
    // Two-byte characters: 256 of them take 512 bytes of UTF-8.
    std::string wide;
    // Half as many characters as the limit but exactly as many bytes, which shows that bytes are
    // what is counted.
    for (int i = 0; i < 256; ++i) {
        wide += "\xC3\xA9";
    }
    ASSERT_TRUE(runFfmpeg("-i \"" + source + "\" -metadata title=" + fits + " -metadata artist=" +
                          tooLong + " -metadata album=" + wide + " \"" + folder + "/long.flac\""));
    audio_song song;
    ASSERT_EQ(audio_song_load(&song, (folder + "/long.flac").c_str()), 0);
    EXPECT_EQ(song.title, fits);
    EXPECT_EQ(song.artist, "");
    EXPECT_EQ(song.album, "");
    audio_song_destroy(&song);
}

TEST(AudioSong, LoadingAgainStartsFromAnEmptyRecord) {
    audio_song song;
    ASSERT_EQ(audio_song_load(&song, fixturePath("tone.mp3").c_str()), 0);
    // The second load overwrites extFile without releasing it, so this copy is the sole way left
    // to dispose of the first decoder.
    ExtAudioFileRef earlier = song.extFile;
    ASSERT_EQ(audio_song_load(&song, fixturePath("short.wav").c_str()), 0);
    // The first decoder is still open, so its address can't have been reused and a different
    // pointer proves a new one.
    EXPECT_NE(song.extFile, earlier);
    EXPECT_TRUE(song.artwork.empty());
    EXPECT_EQ(song.title, "");
    EXPECT_DOUBLE_EQ(song.duration_seconds, 4410.0 / 44100.0);
    io::audio_decoder_dispose(earlier);  // the earlier load was the caller's to destroy
    audio_song_destroy(&song);
}

TEST(AudioSong, DestroyAndDurationAcceptNullAndRepeats) {
    audio_song_destroy(nullptr);
    EXPECT_EQ(audio_song_duration(nullptr), -1.0);
    audio_song song;
    // An empty record has a length of 0, while a null song gives -1; callers can tell the two
    // apart.
    EXPECT_EQ(audio_song_duration(&song), 0.0);
    ASSERT_EQ(audio_song_load(&song, fixturePath("tone.wav").c_str()), 0);
    audio_song_destroy(&song);
    // The first call set the pointers to null, so the second finds nothing left to release.
    audio_song_destroy(&song);
    EXPECT_EQ(song.extFile, nullptr);
    // The length is a stored value and outlives the decoder, as the tag texts do.
    EXPECT_DOUBLE_EQ(audio_song_duration(&song), 0.5);
}

}  // namespace
