#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/mono_song.h"
#include "audio/song_analysis.h"
#include "platform/audio/real_fft.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/wav_file.h"

namespace {

using namespace vantreel::sound;

constexpr double kRate = 44100.0;

MonoSong sine(double frequency, double amplitude, double seconds, double rate = kRate) {
    MonoSong song;
    song.sampleRate = rate;
    song.samples.resize(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        song.samples[i] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                    static_cast<double>(i) / rate));
    }
    return song;
}

SoundRows analyse(SongAnalysis& analysis, double seconds) {
    SoundRows rows;
    analysis.analyse(seconds, rows);
    return rows;
}

std::span<const float> row(const SoundRows& rows, std::uint32_t r) {
    return std::span<const float>(rows).subspan(r * kRowLength, kRowLength);
}

std::uint32_t peakBin(std::span<const float> bins) {
    return static_cast<std::uint32_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
}

void expectSilent(const SoundRows& rows, const std::string& what) {
    for (std::uint32_t k = 0; k < kRowLength; ++k) {
        ASSERT_EQ(rows[kSpectrumRow * kRowLength + k], 0.0f) << what << ", bin " << k;
        ASSERT_EQ(rows[kSmoothedRow * kRowLength + k], 0.0f) << what << ", bin " << k;
        ASSERT_EQ(rows[kWaveformRow * kRowLength + k], 0.5f) << what << ", texel " << k;
    }
}

// Every bin, the first and last included (under AddressSanitizer, a bin the transform leaves
// unwritten holds the sanitizer's fill).
TEST(RealFft, MatchesTheDefinitionOfTheDft) {
    for (int length : {16, 2048}) {
        vantreel::audio_io::RealFft fft(length);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> signal(static_cast<std::size_t>(length));
        for (float& x : signal) {
            x = value(random);
        }
        std::copy(signal.begin(), signal.end(), fft.input().begin());
        const auto bins = fft.transform();
        ASSERT_EQ(bins.size(), static_cast<std::size_t>(length / 2 + 1));
        for (int k = 0; k <= length / 2; ++k) {
            std::complex<double> expected;
            for (int i = 0; i < length; ++i) {
                expected += static_cast<double>(signal[static_cast<std::size_t>(i)]) *
                            std::polar(1.0, -2.0 * std::numbers::pi * k * i / length);
            }
            ASSERT_NEAR(bins[static_cast<std::size_t>(k)].real(), expected.real(), 1e-3)
                << "length " << length << ", bin " << k;
            ASSERT_NEAR(bins[static_cast<std::size_t>(k)].imag(), expected.imag(), 1e-3)
                << "length " << length << ", bin " << k;
        }
    }
    EXPECT_THROW(vantreel::audio_io::RealFft(1000), std::invalid_argument);
}

// The mapping from a bin's squared magnitude, against the library's log10: 0 dB is a full-scale
// sine centred on a bin, 512² with a 2048-point Hann window.
TEST(SongAnalysis, ALevelIsItsDecibelsMappedFromMinus90To0) {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> decibels(-100.0, 10.0);
    std::vector<double> levels = {0.0, -90.0, -45.0, -0.001, 3.0};
    for (int i = 0; i < 10000; ++i) {
        levels.push_back(decibels(random));
    }
    for (double db : levels) {
        const auto power = static_cast<float>(512.0 * 512.0 * std::pow(10.0, db / 10.0));
        const double expected =
            std::clamp(1.0 + 10.0 * std::log10(power / (512.0 * 512.0)) / 90.0, 0.0, 1.0);
        ASSERT_NEAR(spectrumLevel(power), expected, 2e-6) << db << " dB";
    }
    EXPECT_EQ(spectrumLevel(0.0f), 0.0f);
    EXPECT_EQ(spectrumLevel(std::numeric_limits<float>::denorm_min()), 0.0f);
}

// A sine's peak bin and its level: 0 dB reads 1, -45 dB reads 0.5, wherever the frequency falls
// between bins (the window's scalloping stays within the tolerance).
TEST(SongAnalysis, ASineReadsItsBinAndLevel) {
    struct Case {
        double frequency;
        double rate;
        double decibels;
        std::uint32_t lowestPeak;
        std::uint32_t highestPeak;
        float level;
    };
    const Case cases[] = {
        {1000.0, kRate, 0.0, 46, 47, 1.0f},
        {3000.0, kRate, 0.0, 139, 140, 1.0f},
        {100 * kRate / 2048, kRate, 0.0, 100, 100, 1.0f},  // centred on bin 100
        {100 * kRate / 2048, kRate, -45.0, 100, 100, 0.5f},
        {1000.0, kRate, -45.0, 46, 47, 0.5f},
        {3000.0, 48000.0, 0.0, 128, 128, 1.0f},  // 3 kHz is bin 128 at 48 kHz
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.frequency) + " Hz at " + std::to_string(c.rate) +
                                 " Hz, " + std::to_string(c.decibels) + " dB";
        SongAnalysis analysis(sine(c.frequency, std::pow(10.0, c.decibels / 20.0), 1.0, c.rate));
        const SoundRows rows = analyse(analysis, 0.5);
        const auto spectrum = row(rows, kSpectrumRow);
        const std::uint32_t peak = peakBin(spectrum);
        EXPECT_GE(peak, c.lowestPeak) << what;
        EXPECT_LE(peak, c.highestPeak) << what;
        EXPECT_NEAR(spectrum[peak], c.level, 0.02f) << what;
        // One peak: a few bins away the window's side lobes are more than 40 dB down.
        for (std::uint32_t k = 0; k < kRowLength; ++k) {
            if (k + 4 < peak || k > peak + 4) {
                ASSERT_LT(spectrum[k], c.level - 40.0f / kSpectrumFloorDb) << what << ", bin " << k;
            }
        }
    }
}

TEST(SongAnalysis, SilenceReadsZeroAndAHalf) {
    MonoSong song;
    song.sampleRate = kRate;
    song.samples.assign(44100, 0.0f);
    SongAnalysis analysis(std::move(song));
    expectSilent(analyse(analysis, 0.5), "silence");
}

TEST(SongAnalysis, TheWaveformRowIsTheNewestSamples) {
    MonoSong song;
    song.sampleRate = kRate;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);  // beyond full scale clamps
    song.samples.resize(20000);
    for (float& x : song.samples) {
        x = value(random);
    }
    const std::vector<float> samples = song.samples;
    SongAnalysis analysis(std::move(song));
    // The newest sample is n = floor(t · rate); samples before the song read as silence.
    for (std::int64_t newest : {std::int64_t{100}, std::int64_t{511}, std::int64_t{12345}}) {
        const SoundRows rows = analyse(analysis, (static_cast<double>(newest) + 0.5) / kRate);
        const auto waveform = row(rows, kWaveformRow);
        for (std::int64_t i = 0; i < kRowLength; ++i) {
            const std::int64_t index = newest - (kRowLength - 1) + i;
            const float x = index < 0 ? 0.0f : samples[static_cast<std::size_t>(index)];
            ASSERT_EQ(waveform[static_cast<std::size_t>(i)],
                      std::clamp(0.5f + 0.5f * x, 0.0f, 1.0f))
                << "newest " << newest << ", texel " << i;
        }
    }
}

// 50 ms of a full-scale 1 kHz tone at `start` seconds in an otherwise silent song.
MonoSong burst(double start = 1.0, double length = 3.0) {
    MonoSong song = sine(1000.0, 1.0, length);
    const auto first = static_cast<std::size_t>(start * kRate);
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        if (i < first || i >= first + 2205) {
            song.samples[i] = 0.0f;
        }
    }
    return song;
}

// Early in a short song, and late in a long one, whose held spectra several threads compute.
TEST(SongAnalysis, TheSmoothedRowHoldsAHitAndReleasesItOverAThirdOfASecond) {
    for (const auto& [start, length] : {std::pair{1.0, 3.0}, std::pair{50.0, 60.0}}) {
        SCOPED_TRACE("a burst at " + std::to_string(start) + " s");
        SongAnalysis analysis(burst(start, length));
        const double end = start + 0.05;
        // Nothing of the burst before it starts: the row hears only the past.
        expectSilent(analyse(analysis, start - 0.001), "before the burst");
        const SoundRows during = analyse(analysis, start + 0.04);
        EXPECT_NEAR(row(during, kSmoothedRow)[46], 1.0f, 0.02f);

        // Once the spectrum's window has left the burst, the held level falls by 1 per 0.3 s.
        const double windowSeconds = kSpectrumLength / kRate;
        const double heldSpacingSeconds = kHeldSpectrumSpacing / kRate;
        float previous = 1.0f;
        for (double after = windowSeconds; after < 0.3; after += 0.01) {
            const SoundRows rows = analyse(analysis, end + after);
            ASSERT_EQ(row(rows, kSpectrumRow)[46], 0.0f) << after;
            const float held = row(rows, kSmoothedRow)[46];
            ASSERT_LE(held, previous) << after;
            // Released from a reading of nearly full scale (the burst is 1 kHz, between bins)
            // held within one spacing before the burst's end, and from none taken after the
            // window left it.
            const double released = 1.0 - after / kReleaseSeconds;
            ASSERT_GE(held, released - 0.03 - heldSpacingSeconds / kReleaseSeconds) << after;
            ASSERT_LE(held, released + windowSeconds / kReleaseSeconds) << after;
            previous = held;
        }
        expectSilent(analyse(analysis, end + windowSeconds + kReleaseSeconds + 0.001),
                     "a release after the burst");
    }
}

// What a moment reads does not depend on the moments analysed before it: any frame rate, any
// order of seeks.
TEST(SongAnalysis, AMomentReadsTheSameWhateverWasAnalysedBefore) {
    MonoSong song = burst();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    for (float& x : song.samples) {
        x += noise(random);
    }
    SongAnalysis sixtyFps(song);
    SongAnalysis seeking(song);
    std::vector<double> times;
    for (int frame = 0; frame < 180; ++frame) {
        times.push_back(frame / 60.0);
    }
    std::vector<double> shuffled = times;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<SoundRows> sequential;
    for (double t : times) {
        sequential.push_back(analyse(sixtyFps, t));
    }
    for (double t : shuffled) {
        const auto frame = static_cast<std::size_t>(std::lround(t * 60.0));
        ASSERT_EQ(analyse(seeking, t), sequential[frame]) << t;
        if (frame % 20 == 0) {
            SongAnalysis fresh(song);
            ASSERT_EQ(analyse(fresh, t), sequential[frame]) << t;
        }
    }
}

TEST(SongAnalysis, SilentBeforeAndAfterTheSongAndWithoutOne) {
    MonoSong song = sine(1000.0, 1.0, 0.5);
    const double end = static_cast<double>(song.samples.size()) / kRate;
    SongAnalysis analysis(std::move(song));
    struct Case {
        const char* what;
        double seconds;
    };
    const Case cases[] = {
        {"before the song", -0.001},
        {"at the song's length", end},
        {"after the song", end + 1.0},
        {"a time that is not a number", std::numeric_limits<double>::quiet_NaN()},
        {"an infinite time", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        expectSilent(analyse(analysis, c.seconds), c.what);
    }
    // The last sample still sounds.
    EXPECT_GT(row(analyse(analysis, end - 0.5 / kRate), kSpectrumRow)[46], 0.9f);

    SongAnalysis none(MonoSong{});
    EXPECT_FALSE(none.hasSong());
    expectSilent(analyse(none, 0.25), "no song");
}

TEST(MonoSong, IsTheMeanOfTheChannelsAtTheSongsRate) {
    std::vector<float> interleaved;
    for (int i = 0; i < 3000; ++i) {
        interleaved.push_back(static_cast<float>(i % 200) / 200.0f);
        interleaved.push_back(-0.25f);
    }
    interleaved[2 * 1234] = std::numeric_limits<float>::quiet_NaN();
    const std::string wav = vantreel::test::floatWav(interleaved, 2, 22050);
    const MonoSong song =
        decodeMonoSong(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
    EXPECT_EQ(song.sampleRate, 22050.0);
    ASSERT_EQ(song.samples.size(), 3000u);
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const float expected = i == 1234 ? 0.0f : (interleaved[2 * i] + interleaved[2 * i + 1]) / 2;
        ASSERT_EQ(song.samples[i], expected) << i;
    }
}

// Through a lossy codec: the fixture's 440 Hz left and 660 Hz right both show, at bins 20 and 31.
TEST(MonoSong, AnOggSongShowsBothChannelsTones) {
    const std::vector<std::uint8_t> bytes =
        vantreel::audio_test::readFile(vantreel::audio_test::fixturePath("tone.ogg"));
    SongAnalysis analysis(decodeMonoSong(bytes));
    EXPECT_EQ(analysis.sampleRate(), 44100.0);
    EXPECT_EQ(analysis.sampleCount(), 88200);
    const SoundRows rows = analyse(analysis, 1.0);
    const auto spectrum = row(rows, kSpectrumRow);
    EXPECT_EQ(peakBin(spectrum.first(26)), 20u);
    EXPECT_EQ(peakBin(spectrum.subspan(26, 20)) + 26, 31u);
    EXPECT_NEAR(spectrum[20], spectrum[31], 0.03f);
}

TEST(MonoSong, BytesThatAreNoSongFailWithTheDecodersStatus) {
    const std::string text = "not a song at all, just text";
    try {
        decodeMonoSong(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        FAIL() << "decoded text";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Failed to decode soundtrack (status ", 0), 0u)
            << error.what();
    }
}

}  // namespace
