/*
 * Checks the output callback, the equaliser and the recent-sample ring by calling the callback
 * directly on one buffer, with no device or timing involved. The fixture loads a song, builds a
 * player on it and allocates that buffer; each fill() runs the callback once and returns the bytes
 * it produced. Expected values come from a second, independent decode of the same file, passed
 * where needed through a double-precision equaliser. Songs opened from memory yield 16-bit samples
 * and songs opened from a path yield floats, so the sample type a test picks has to match how it
 * opened the fixture. The sink must be in place before the player is created.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_engine_detail.h"
#include "platform/audio/audio_decoder.h"
#include "platform/audio/audio_output_queue.h"
#include "tests/audio/audio_fixtures.h"

namespace {

using namespace tobrin::gamedev::core;
using namespace vantreel::audio_test;
namespace io = vantreel::audio_io;

// The index is the band number, and gains are given in this same order: gains[5] belongs to 1000
// Hz.
constexpr double kCentersHz[10] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// The cookbook's peaking biquads in series, evaluated in double precision, as the reference the
// engine's single-precision equaliser is held to.
class ReferenceEqualizer {
  public:
    // gainsDb must hold at least ten entries, since the loop reads them by band index. Each band
    // of each channel gets two state values, starting at zero: stereo needs 2 * 10 * 2 = 40.
    ReferenceEqualizer(const std::vector<double>& gainsDb, double rate, int channels)
        : state_(static_cast<size_t>(channels) * 10 * 2, 0.0) {
        for (int b = 0; b < 10; ++b) {
            double g = gainsDb[static_cast<size_t>(b)];
            // The comparison is strict, so a gain of 0.01 dB leaves the band out and 0.011 dB
            // brings it in. A band left out is skipped altogether, which keeps its input free of
            // rounding.
            active_[b] = std::fabs(g) > 0.01;
            double A = std::pow(10.0, g / 40.0);
            // Capping the centre at 0.45 of the rate keeps w0 below pi. At 44.1 kHz the cap is
            // 19845 Hz and moves no band; at 8 kHz it is 3600 Hz and pulls down the top three.
            double w0 = 2.0 * M_PI * std::min(kCentersHz[b], 0.45 * rate) / rate;
            double alpha = std::sin(w0) / (2.0 * 1.1);
            // Dividing by a0 up front leaves five coefficients per band and saves a division per
            // sample. At 0 dB, A is 1, so numerator and denominator agree and the band passes its
            // input unchanged.
            double a0 = 1.0 + alpha / A;
            coefficients_[b][0] = (1.0 + alpha * A) / a0;
            coefficients_[b][1] = -2.0 * std::cos(w0) / a0;
            coefficients_[b][2] = (1.0 - alpha * A) / a0;
            coefficients_[b][3] = -2.0 * std::cos(w0) / a0;
            coefficients_[b][4] = (1.0 - alpha / A) / a0;
        }
    }
    // Filters one sample of one channel. The result depends on the earlier samples of that
    // channel, so feed them in playing order, without gaps, and build a new object for each run.
    double process(int channel, double x) {
        for (int b = 0; b < 10; ++b) {
            if (!active_[b]) {
                continue;
            }
            const double* c = coefficients_[b];
            // State is laid out by channel, then band, then the pair: channel 1, band 3 uses
            // entries 26 and 27. Sharing entries between channels would mix left into right.
            double& z1 = state_[(static_cast<size_t>(channel) * 10 + b) * 2];
            double& z2 = state_[(static_cast<size_t>(channel) * 10 + b) * 2 + 1];
            // The order of these three updates matters: y needs the old z1, and the new z1 needs
            // z2 before the last line overwrites it.
            double y = c[0] * x + z1;
            z1 = c[1] * x - c[3] * y + z2;
            z2 = c[2] * x - c[4] * y;
            x = y;
        }
        // Clamping comes after the last band, so a boost past full scale in one band can still be
        // undone by a cut in a later one.
        return std::clamp(x, -1.0, 1.0);
    }

  private:
    bool active_[10] = {};
    double coefficients_[10][5] = {};
    std::vector<double> state_;
};

// A player whose queue plays into a sink, so that the test can call the output callback
// itself, buffer by buffer, and read what it hands to the queue.
class OutputCallback : public testing::Test {
  protected:
    void SetUp() override {
        io::OutputQueueSink sink{nullptr, nullptr};
        io::output_queue_use_sink(&sink);
    }
    void TearDown() override {
        // The player was created on song_, so it goes first, then the song, and the sink is
        // withdrawn once no queue is left. player_ is still null if open() never got that far.
        audio_player_destroy(player_);
        audio_song_destroy(&song_);
        io::output_queue_use_sink(nullptr);
    }
    void open(const char* fixture, bool fromMemory) {
        if (fromMemory) {
            std::vector<uint8_t> bytes = readFile(fixturePath(fixture));
            // The song reads from its block long after this scope ends and destroys `bytes`, so it
            // is given a separate copy.
            ASSERT_EQ(audio_song_load_from_memory(&song_, mallocCopy(bytes),
                                                  static_cast<int64_t>(bytes.size())),
                      0);
        } else {
            ASSERT_EQ(audio_song_load(&song_, fixturePath(fixture).c_str()), 0);
        }
        player_ = audio_player_create(&song_);
        ASSERT_NE(player_, nullptr);
        // Room for 2048 frames whatever the format: 8192 bytes for 16-bit stereo, 16384 for float
        // stereo, 81920 for ten float channels.
        ASSERT_EQ(io::output_queue_allocate_buffer(
                      player_->queue, 2048 * song_.clientFormat.mBytesPerFrame, &buffer_),
                  0);
    }
    // One call of the output callback; the bytes it enqueued.
    std::vector<uint8_t> fill() {
        // A finished callback returns without touching the buffer. Clearing the size first makes
        // that case come back as an empty vector and not as the previous call's bytes.
        buffer_->mAudioDataByteSize = 0;
        detail::AQOutputCallback(player_, player_->queue, buffer_);
        const auto* data = static_cast<const uint8_t*>(buffer_->mAudioData);
        std::vector<uint8_t> bytes(data, data + buffer_->mAudioDataByteSize);
        io::output_queue_reset(player_->queue);  // the queue never plays; keep it empty
        return bytes;
    }
    template <typename T>
    std::vector<T> fillAll() {
        // Collects whole buffers until the callback reports the end. The loop depends on `done`
        // being set by the call that finds no more frames, not by the one that delivers the last
        // partial buffer.
        std::vector<T> samples;
        while (!player_->done.load()) {
            std::vector<uint8_t> bytes = fill();
            if (bytes.empty()) {
                continue;  // the end: `done` is set now
            }
            size_t at = samples.size();
            samples.resize(at + bytes.size() / sizeof(T));
            std::memcpy(samples.data() + at, bytes.data(), bytes.size());
        }
        return samples;
    }
    // What the decoder gives without the player.
    template <typename T>
    std::vector<T> decoded(const char* fixture, bool fromMemory) {
        // A song of its own keeps this read from moving the decoder that the player under test
        // uses. T must fit the load: int16_t from memory, float from a path.
        audio_song song;
        if (fromMemory) {
            std::vector<uint8_t> bytes = readFile(fixturePath(fixture));
            EXPECT_EQ(audio_song_load_from_memory(&song, mallocCopy(bytes),
                                                  static_cast<int64_t>(bytes.size())),
                      0);
        } else {
            EXPECT_EQ(audio_song_load(&song, fixturePath(fixture).c_str()), 0);
        }
        std::vector<T> samples;
        std::vector<T> block(4096 * song.clientFormat.mChannelsPerFrame);
        for (;;) {
            // `frames` carries the request in and the delivered count out, so it is set again on
            // every pass; otherwise a short read would shrink the next request.
            uint32_t frames = 4096;
            io::AudioBuffer buffer{song.clientFormat.mChannelsPerFrame,
                                   static_cast<uint32_t>(block.size() * sizeof(T)), block.data()};
            if (io::audio_decoder_read(song.extFile, &frames, &buffer) != 0 || frames == 0) {
                break;
            }
            samples.insert(samples.end(), block.begin(),
                           block.begin() + frames * song.clientFormat.mChannelsPerFrame);
        }
        audio_song_destroy(&song);
        return samples;
    }

    audio_song song_;
    audio_player* player_ = nullptr;
    AudioQueueBufferRef buffer_ = nullptr;
};

TEST_F(OutputCallback, FloatEqualiserMatchesTheDoublePrecisionCookbook) {
    // Single-precision coefficients put the 32 and 64 Hz bands' own gain off by up to ~0.1 %
    // (their poles sit within 0.5 % of the unit circle): broadband noise through all ten bands,
    // or +12 dB on every band, strays past 1e-4 for that reason alone. Tones check all ten
    // bands together, noise the mixed settings.
    struct Case {
        const char* fixture;
        std::vector<double> gains;
    };
    const Case cases[] = {
        {"noise.wav", {6, -4, 3, -2, 5, -6, 4, -3, 2, 6}},
        {"noise.wav", {0, 0, 0, 0, -12, 0, 0, 0, 0, 0}},
        {"noise.wav", {0, 0, 0, 9, 0, 0, 12, 0, 0, -9}},
        {"tone.flac", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"tone.flac", {-12, 3, -6, 9, -3, 6, -9, 12, -12, 3}},
    };
    for (const Case& c : cases) {
        // Decoded before open(), as the unfiltered input that both the reference and the player
        // start from.
        std::vector<float> input = decoded<float>(c.fixture, false);
        open(c.fixture, false);
        std::vector<float> asFloats(c.gains.begin(), c.gains.end());
        ASSERT_EQ(audio_player_set_equalizer(player_, asFloats.data(), 10), 0);
        std::vector<float> output = fillAll<float>();
        ASSERT_EQ(output.size(), input.size());
        // A new reference per case starts with silent filter state, just as the newly created
        // player does.
        ReferenceEqualizer reference(c.gains, 44100.0, 2);
        double worst = 0.0;
        for (size_t i = 0; i < input.size(); ++i) {
            // Samples are interleaved stereo, so even indexes are channel 0 and odd ones channel
            // 1.
            double expected = reference.process(static_cast<int>(i % 2), input[i]);
            worst = std::max(worst, std::fabs(expected - output[i]));
        }
        EXPECT_LE(worst, 1e-4) << c.fixture << " gains starting " << c.gains[0];
        audio_player_destroy(player_);
        // Cleared because TearDown destroys player_ again; a null pointer and an already destroyed
        // song are both accepted there.
        player_ = nullptr;
        audio_song_destroy(&song_);
    }
}

TEST_F(OutputCallback, SixteenBitPathScalesAndTruncatesOnlyWhileABandIsOn) {
    std::vector<int16_t> input = decoded<int16_t>("loud.wav", true);
    // Makes sure the fixture really contains the extreme value; without it the later check that
    // -32768 disappears would pass on any input.
    ASSERT_NE(std::find(input.begin(), input.end(), int16_t{-32768}), input.end());

    // All bands off, and 0.01 dB counts as off: bit for bit, -32768 included.
    for (float gain : {0.0f, 0.01f, -0.01f}) {
        open("loud.wav", true);
        std::vector<float> gains(10, gain);
        ASSERT_EQ(audio_player_set_equalizer(player_, gains.data(), 10), 0);
        EXPECT_EQ(fillAll<int16_t>(), input) << gain;
        audio_player_destroy(player_);
        player_ = nullptr;
        audio_song_destroy(&song_);
    }

    // One band just on (0.011 dB): every sample goes through ÷ 32768, the filters, the clamp,
    // × 32767 and truncation toward zero.
    open("loud.wav", true);
    std::vector<float> gains(10, 0.0f);
    gains[5] = 0.011f;
    ASSERT_EQ(audio_player_set_equalizer(player_, gains.data(), 10), 0);
    std::vector<int16_t> output = fillAll<int16_t>();
    ASSERT_EQ(output.size(), input.size());
    // The two scale factors differ: -32768 / 32768 is -1.0, and -1.0 * 32767 is -32767. With the
    // clamp in between, -32768 can't come out of the filtered path.
    EXPECT_EQ(std::find(output.begin(), output.end(), int16_t{-32768}), output.end());
    std::vector<double> reference(10, 0.0);
    reference[5] = 0.011;
    ReferenceEqualizer equalizer(reference, 44100.0, 2);
    int worst = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        double y = equalizer.process(static_cast<int>(i % 2), input[i] / 32768.0);
        // Truncation goes toward zero on both sides: an unfiltered -16384 becomes -0.5, then
        // -16383.5, then -16383.
        auto expected = static_cast<int>(std::trunc(y * 32767.0));
        worst = std::max(worst, std::abs(expected - output[i]));
    }
    EXPECT_LE(worst, 1);  // a float result may fall on the other side of a truncation step
}

TEST_F(OutputCallback, FloatsPassUnclampedWhenOffAndClampedWhenOn) {
    std::vector<float> input = decoded<float>("noise.wav", false);
    open("noise.wav", false);
    EXPECT_EQ(fillAll<float>(), input);

    audio_player_destroy(player_);
    audio_song_destroy(&song_);
    open("noise.wav", false);
    std::vector<float> gains(10, 12.0f);
    ASSERT_EQ(audio_player_set_equalizer(player_, gains.data(), 10), 0);
    std::vector<float> output = fillAll<float>();
    float peak = 0.0f;
    for (float sample : output) {
        peak = std::max(peak, std::fabs(sample));
    }
    // Exact equality works because the clamp yields precisely 1.0; a lower peak would mean no
    // clipping, a higher one no clamp.
    EXPECT_EQ(peak, 1.0f);  // +12 dB everywhere drives 0.3 white noise past full scale
}

TEST_F(OutputCallback, ChannelsPastTheEighthPassUntouchedButCountInTheMono) {
    std::vector<float> input = decoded<float>("ten.wav", false);
    open("ten.wav", false);
    ASSERT_EQ(song_.clientFormat.mChannelsPerFrame, 10u);
    std::vector<float> gains(10, 6.0f);
    ASSERT_EQ(audio_player_set_equalizer(player_, gains.data(), 10), 0);
    std::vector<uint8_t> bytes = fill();
    size_t frames = bytes.size() / (10 * sizeof(float));
    ASSERT_EQ(frames, 2048u);
    std::vector<float> output(frames * 10);
    std::memcpy(output.data(), bytes.data(), bytes.size());
    // A filtered sample may happen to equal its input, so one difference anywhere in channel index
    // 7 is enough. The two channels after it must match in every frame.
    bool eighthChanged = false;
    for (size_t f = 0; f < frames; ++f) {
        EXPECT_EQ(output[f * 10 + 8], input[f * 10 + 8]);
        EXPECT_EQ(output[f * 10 + 9], input[f * 10 + 9]);
        eighthChanged = eighthChanged || output[f * 10 + 7] != input[f * 10 + 7];
    }
    EXPECT_TRUE(eighthChanged);
    float last = 0.0f;
    ASSERT_EQ(audio_player_get_recent_samples(player_, &last, 1), 1);
    // Adds the channels in index order and divides once, because float addition depends on order
    // and the comparison is exact. The sum takes the filtered output, including the two untouched
    // channels.
    float sum = 0.0f;
    for (size_t c = 0; c < 10; ++c) {
        sum += output[(frames - 1) * 10 + c];
    }
    EXPECT_EQ(last, sum / 10.0f);
}

TEST_F(OutputCallback, RingKeepsTheNewestMonoSamplesOldestFirst) {
    open("noise.wav", false);
    std::vector<float> mono;
    for (int i = 0; i < 5; ++i) {  // 10 240 frames, past the ring's 8192
        std::vector<uint8_t> bytes = fill();
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), bytes.size());
        for (size_t f = 0; f + 1 < samples.size(); f += 2) {
            mono.push_back((samples[f] + samples[f + 1]) / 2.0f);
        }
    }
    // The -7 filler marks entries that were not written. Of 10240 frames the first 2048 have been
    // overwritten, so 8192 come back and entry 8192 still holds -7.
    std::vector<float> recent(9000, -7.0f);
    ASSERT_EQ(audio_player_get_recent_samples(player_, recent.data(), 9000), 8192);
    EXPECT_TRUE(std::equal(recent.begin(), recent.begin() + 8192, mono.end() - 8192));
    EXPECT_EQ(recent[8192], -7.0f);
    // A shorter request returns the latest 100 samples, not the first 100 of the ring, still in
    // playing order.
    ASSERT_EQ(audio_player_get_recent_samples(player_, recent.data(), 100), 100);
    EXPECT_TRUE(std::equal(recent.begin(), recent.begin() + 100, mono.end() - 100));
    EXPECT_EQ(audio_player_get_recent_samples(player_, recent.data(), 0), 0);
    EXPECT_EQ(audio_player_get_recent_samples(player_, nullptr, 10), 0);
}

TEST_F(OutputCallback, LastPartialBufferThenOneEndOfSong) {
    open("short.wav", true);
    // The 4410 frames split into 2048 + 2048 + 314, at 4 bytes each for 16-bit stereo.
    EXPECT_EQ(fill().size(), 2048u * 4);
    EXPECT_EQ(fill().size(), 2048u * 4);
    EXPECT_EQ(fill().size(), (4410u - 4096u) * 4);
    // A short buffer doesn't end the song; that takes a further read that gives no frames.
    EXPECT_FALSE(player_->done.load());
    audio_set_error_logging(true);
    // Both remaining calls fall inside the capture, so a second end-of-song message would break
    // the exact comparison below.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(fill().empty());
    EXPECT_TRUE(fill().empty());  // finished: the callback does nothing more
    std::string printed = testing::internal::GetCapturedStderr();
    audio_set_error_logging(false);
    EXPECT_TRUE(player_->done.load());
    EXPECT_FALSE(player_->playing.load());
    EXPECT_EQ(printed, "\nExtAudioFileRead failed or EOF: 0\n");
}

TEST_F(OutputCallback, SetEqualizerClampsAndZeroesTheRest) {
    open("rate8k.wav", true);
    const float three[] = {20.0f, -20.0f, 3.0f};
    ASSERT_EQ(audio_player_set_equalizer(player_, three, 3), 0);
    const float expected[10] = {12.0f, -12.0f, 3.0f, 0, 0, 0, 0, 0, 0, 0};
    for (int b = 0; b < 10; ++b) {
        EXPECT_EQ(player_->eqGainDb[b], expected[b]) << b;
    }
    // Entries past the tenth are ignored rather than refused, so the call still succeeds.
    std::vector<float> fifteen(15, 2.0f);
    ASSERT_EQ(audio_player_set_equalizer(player_, fifteen.data(), 15), 0);
    for (int b = 0; b < 10; ++b) {
        EXPECT_EQ(player_->eqGainDb[b], 2.0f);
    }
    // At 8 kHz the 4, 8 and 16 kHz bands all sit at 3600 Hz.
    EXPECT_EQ(player_->eqB0[7], player_->eqB0[8]);
    EXPECT_EQ(player_->eqB0[8], player_->eqB0[9]);
    EXPECT_EQ(player_->eqA1[7], player_->eqA1[9]);
    // The 2 kHz band lies under the 3600 Hz cap, so its coefficients must differ from those of the
    // capped bands.
    EXPECT_NE(player_->eqA1[6], player_->eqA1[7]);
    // A count of zero switches the equaliser off even after earlier gains; a null array with a
    // nonzero count is an error instead.
    ASSERT_EQ(audio_player_set_equalizer(player_, fifteen.data(), 0), 0);
    for (int b = 0; b < 10; ++b) {
        EXPECT_EQ(player_->eqGainDb[b], 0.0f);
    }
    EXPECT_EQ(audio_player_set_equalizer(player_, nullptr, 3), -1);
}

}  // namespace
