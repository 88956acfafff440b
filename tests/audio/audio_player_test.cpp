/*
 * Runs real players against SDL's dummy and disk drivers, where a queue thread consumes buffers in
 * real time while the test acts as the caller. The first group walks the transport through
 * created, running, paused and finished, checking which calls each state refuses and how position
 * is kept as a whole frame plus a time base. The disk group captures the device's byte stream and
 * compares it with a direct decode. Timing is handled by polling with a deadline, so checks use
 * lower bounds wherever the clock is moving. The driver variable has to be set before a player is
 * created, because creation opens the device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio/audio_decoder.h"
#include "tests/audio/audio_fixtures.h"

namespace {

using namespace tobrin::gamedev::core;
using namespace vantreel::audio_test;
namespace io = vantreel::audio_io;
using namespace std::chrono_literals;

// Polls until `condition` holds, for at most `limit`; the player runs in real time.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    // The steady clock isn't moved by changes to the system time. The condition is tested before
    // the deadline, so it is tried at least once, and a result that turns true late still counts.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Player : public testing::Test {
  protected:
    // The environment belongs to the process, so this also undoes a driver name left behind by an
    // earlier test.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override {
        audio_player_destroy(player_);
        audio_song_destroy(&song_);
    }
    // SDL's dummy driver opens one device at a time: a test's players take turns.
    audio_player* play(const char* fixture) {
        // Player before song, as in TearDown. A pointer returned by an earlier play() is dead
        // after this line, so a test must finish with its first player before asking for the next.
        audio_player_destroy(player_);
        player_ = nullptr;
        audio_song_destroy(&song_);
        EXPECT_EQ(audio_song_load(&song_, fixturePath(fixture).c_str()), 0);
        player_ = audio_player_create(&song_);
        EXPECT_NE(player_, nullptr);
        return player_;
    }

    audio_song song_;
    audio_player* player_ = nullptr;
};

TEST_F(Player, NullPlayersAreRefused) {
    EXPECT_EQ(audio_player_create(nullptr), nullptr);
    audio_player_destroy(nullptr);
    // A null player counts as done, so a loop that waits for the end stops instead of hanging.
    EXPECT_TRUE(audio_player_is_done(nullptr));
    EXPECT_EQ(audio_player_duration(nullptr), -1.0);
    EXPECT_EQ(audio_player_get_time(nullptr), -1.0);
    EXPECT_EQ(audio_player_start(nullptr), -1);
    EXPECT_EQ(audio_player_stop(nullptr), -1);
    EXPECT_EQ(audio_player_pause(nullptr), -1);
    EXPECT_EQ(audio_player_resume(nullptr), -1);
    EXPECT_EQ(audio_player_seek(nullptr, 0.0), -1);
    EXPECT_EQ(audio_player_set_volume(nullptr, 0.5f), -1);
    float gains[1] = {1.0f};
    EXPECT_EQ(audio_player_set_equalizer(nullptr, gains, 1), -1);
    EXPECT_EQ(audio_player_get_recent_samples(nullptr, gains, 1), 0);
}

TEST_F(Player, WithoutAnAudioDeviceCreateFailsWithTheQueueMessage) {
    // Replaces the dummy driver from SetUp. Loading still succeeds because it needs no device; the
    // failure belongs to player creation.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_EQ(audio_song_load(&song_, fixturePath("tone.wav").c_str()), 0);
    audio_set_error_logging(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio_player_create(&song_), nullptr);
    std::string printed = testing::internal::GetCapturedStderr();
    audio_set_error_logging(false);
    // The number is the four ASCII characters packed with the first one highest: 0x73646C21.
    EXPECT_EQ(printed, "AudioQueueNewOutput failed: 1935961121\n");  // 'sdl!'
}

TEST_F(Player, CreatedPlayerIsIdleWithItsConstants) {
    audio_player* p = play("tone.wav");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->playing.load());
    EXPECT_FALSE(p->done.load());
    EXPECT_FALSE(audio_player_is_done(p));
    EXPECT_EQ(p->recentCapacity, 8192u);
    EXPECT_EQ(p->buffers, nullptr);
    EXPECT_EQ(audio_player_duration(p), 0.5);
    // A valid player without a running or paused clock also answers -1, so -1 from get_time
    // doesn't by itself mean a bad argument.
    EXPECT_EQ(audio_player_get_time(p), -1.0);
    // Created: pause, resume and stop are refused.
    EXPECT_EQ(audio_player_pause(p), -1);
    EXPECT_EQ(audio_player_resume(p), -1);
    EXPECT_EQ(audio_player_stop(p), -1);
}

TEST_F(Player, StartPauseResumeStopFollowTheStateTable) {
    audio_player* p = play("tone.flac");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(audio_player_start(p), 0);
    // Creation left `buffers` null; start is what allocates the six buffers and fills them before
    // the clock runs.
    EXPECT_EQ(p->bufferCount, 6u);
    EXPECT_EQ(p->bufferFrames, 2048u);
    EXPECT_TRUE(p->playing.load());
    EXPECT_EQ(audio_player_start(p), -1);  // running: refused, nothing changes
    EXPECT_TRUE(p->playing.load());
    // Waits for the clock to move, so that the pause below saves a position other than zero.
    ASSERT_TRUE(eventually([&] { return audio_player_get_time(p) > 0.02; }));

    ASSERT_EQ(audio_player_pause(p), 0);
    EXPECT_TRUE(p->paused.load());
    EXPECT_TRUE(p->playing.load());
    // While paused, the time is the stored value and no longer the device clock, which is why
    // exact equality holds here.
    double pausedAt = audio_player_get_time(p);
    EXPECT_EQ(pausedAt, p->paused_seconds);
    // The position is cut down to a whole frame: 0.02501 s * 44100 = 1102.94 gives frame 1102.
    EXPECT_EQ(p->framePosition, static_cast<int64_t>(pausedAt * 44100.0));
    EXPECT_EQ(audio_player_pause(p), -1);
    EXPECT_EQ(audio_player_start(p), -1);

    ASSERT_EQ(audio_player_resume(p), 0);
    EXPECT_FALSE(p->paused.load());
    // Resume counts from the saved frame and not from the paused time, so it may step back by less
    // than one frame: frame 1102 is 0.02499 s, not 0.02501.
    EXPECT_DOUBLE_EQ(p->time_base_seconds, static_cast<double>(p->framePosition) / 44100.0);
    EXPECT_GE(audio_player_get_time(p), p->time_base_seconds);

    ASSERT_EQ(audio_player_stop(p), 0);
    // A stop counts as finished just like reaching the end, so is_done alone can't tell the two
    // apart.
    EXPECT_TRUE(audio_player_is_done(p));
    EXPECT_FALSE(p->playing.load());
    EXPECT_EQ(audio_player_get_time(p), -1.0);
    // Finished with `paused` clear: everything but seek is refused.
    EXPECT_EQ(audio_player_stop(p), -1);
    EXPECT_EQ(audio_player_pause(p), -1);
    EXPECT_EQ(audio_player_resume(p), -1);
    EXPECT_EQ(audio_player_start(p), -1);
}

TEST_F(Player, PlaysToTheEndAndFinishes) {
    audio_player* p = play("short.wav");
    ASSERT_NE(p, nullptr);
    audio_set_error_logging(true);
    testing::internal::CaptureStderr();
    // 4410 frames fill three buffers: priming meets the end and still succeeds.
    ASSERT_EQ(audio_player_start(p), 0);
    std::string printed = testing::internal::GetCapturedStderr();
    audio_set_error_logging(false);
    // After this start, `done` and `playing` are both true. A song shorter than the primed buffers
    // has to be recognised by `done`, since `playing` still says it runs.
    EXPECT_TRUE(audio_player_is_done(p));
    EXPECT_TRUE(p->playing.load());
    // Three buffers take the song and the fourth read meets the end. Priming stops there, so the
    // message appears once and not for each remaining buffer.
    EXPECT_EQ(printed, "\nExtAudioFileRead failed or EOF: 0\n");

    // tone.wav has 22050 frames and six buffers hold 12288, so priming can't reach the end and the
    // player is still unfinished after start.
    audio_player* q = play("tone.wav");
    ASSERT_EQ(audio_player_start(q), 0);
    EXPECT_FALSE(audio_player_is_done(q));
    ASSERT_TRUE(eventually([&] { return audio_player_is_done(q); }));
    EXPECT_EQ(audio_player_get_time(q), -1.0);
    EXPECT_FALSE(q->playing.load());
}

TEST_F(Player, SeekFromEveryStateLandsOnTheFrameAndWaitsOrPlays) {
    audio_player* p = play("tone.wav");
    ASSERT_NE(p, nullptr);
    // From created: paused at the position, without buffers; start stays refused.
    ASSERT_EQ(audio_player_seek(p, 0.25), 0);
    EXPECT_TRUE(p->paused.load());
    EXPECT_TRUE(p->playing.load());
    EXPECT_EQ(p->buffers, nullptr);
    // 0.25 * 44100 is exactly 11025, so the time read back below can be compared without
    // tolerance.
    EXPECT_EQ(p->framePosition, 11025);
    EXPECT_EQ(audio_player_get_time(p), 0.25);
    // The seek made this a paused player, and start accepts just a newly created one; resume is
    // the way on.
    EXPECT_EQ(audio_player_start(p), -1);

    struct Case {
        double seconds;
        int64_t frame;
    };
    // Targets are clamped to frames that exist. 0.5 s would be frame 22050, one past the end, so
    // it lands on 22049 as 99 s does; negative values and NaN go to 0. The last case returns to
    // 0.25 s, which the resume below relies on.
    const Case cases[] = {{-3.0, 0},
                          {0.1, 4410},
                          {0.5, 22049},
                          {99.0, 22049},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {0.25, 11025}};
    for (const Case& c : cases) {
        ASSERT_EQ(audio_player_seek(p, c.seconds), 0);
        EXPECT_EQ(p->framePosition, c.frame) << c.seconds;
    }
    // Resume gives a player sought before its first start its buffers and plays from there.
    ASSERT_EQ(audio_player_resume(p), 0);
    // start was refused, so these buffers can only have come from resume.
    EXPECT_EQ(p->bufferCount, 6u);
    EXPECT_GE(audio_player_get_time(p), 0.25);

    // Releases p and its song; the states from here on are tested on q.
    audio_player* q = play("tone.wav");
    ASSERT_EQ(audio_player_start(q), 0);
    // Running: plays on from the new position.
    ASSERT_EQ(audio_player_seek(q, 0.3), 0);
    EXPECT_FALSE(q->paused.load());
    // 0.3 s is frame 13230. The time base is taken from the frame, not from the requested seconds,
    // so a seek and a resume lead to the same arithmetic.
    EXPECT_DOUBLE_EQ(q->time_base_seconds, 13230.0 / 44100.0);
    EXPECT_GE(audio_player_get_time(q), 13230.0 / 44100.0);
    // Paused: stays paused at the new position; resume plays from it.
    ASSERT_EQ(audio_player_pause(q), 0);
    ASSERT_EQ(audio_player_seek(q, 0.1), 0);
    EXPECT_TRUE(q->paused.load());
    EXPECT_EQ(audio_player_get_time(q), 4410.0 / 44100.0);
    ASSERT_EQ(audio_player_resume(q), 0);
    EXPECT_GE(audio_player_get_time(q), 0.1);
    // Finished by stop: seek revives it paused; resume plays again.
    ASSERT_EQ(audio_player_stop(q), 0);
    // Seek is the one transport call a finished player accepts. From 0.4 s about 4410 frames
    // remain, so the revived player soon reaches its end a second time.
    ASSERT_EQ(audio_player_seek(q, 0.4), 0);
    EXPECT_FALSE(audio_player_is_done(q));
    EXPECT_TRUE(q->paused.load());
    ASSERT_EQ(audio_player_resume(q), 0);
    EXPECT_FALSE(q->paused.load());
    ASSERT_TRUE(eventually([&] { return audio_player_is_done(q); }));
}

TEST_F(Player, ResumeOnARunningPlayerJumpsBackToTheSavedFrame) {
    audio_player* p = play("tone.wav");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(audio_player_start(p), 0);
    // Playing past 0.05 s first makes the jump visible: the last check needs a time below that
    // mark.
    ASSERT_TRUE(eventually([&] { return audio_player_get_time(p) > 0.05; }));
    ASSERT_EQ(audio_player_resume(p), 0);
    // framePosition is updated by pause and seek, not during playback, so a resume without a pause
    // goes back to the frame where the start began.
    EXPECT_EQ(p->framePosition, 0);
    EXPECT_EQ(p->time_base_seconds, 0.0);
    EXPECT_LT(audio_player_get_time(p), 0.05);
}

TEST_F(Player, VolumeOutsideZeroToOneIsRefused) {
    audio_player* p = play("tone.wav");
    ASSERT_NE(p, nullptr);
    struct Case {
        float volume;
        int32_t result;
    };
    // NaN is neither below 0 nor above 1, so a check that merely looks for values outside the
    // range would let it through. Both ends of the range are accepted.
    const Case cases[] = {{1.5f, -1}, {-0.1f, -1}, {std::nanf(""), -1}, {0.0f, 0}, {1.0f, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(audio_player_set_volume(p, c.volume), c.result) << c.volume;
    }
}

TEST_F(Player, SeekEmptiesTheRecentSamples) {
    audio_player* p = play("tone.wav");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(audio_player_start(p), 0);
    std::vector<float> recent(8192);
    // Priming alone fed 6 × 2048 frames; the ring keeps the newest 8192.
    EXPECT_EQ(audio_player_get_recent_samples(p, recent.data(), 8192), 8192);
    // Paused before the seek because a running player goes on filling the ring, which could then
    // hold samples again by the time it is read.
    ASSERT_EQ(audio_player_pause(p), 0);
    ASSERT_EQ(audio_player_seek(p, 0.2), 0);
    EXPECT_EQ(audio_player_get_recent_samples(p, recent.data(), 8192), 0);
}

// While the queue's thread fills buffers, the caller changes the equaliser, reads the tap and
// drives the transport; run under ThreadSanitizer this shows what the two threads share.
TEST_F(Player, EqualiserTapAndTransportWhilePlaying) {
    audio_player* p = play("tone.ogg");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(audio_player_start(p), 0);
    std::vector<float> recent(8192);
    auto until = std::chrono::steady_clock::now() + 600ms;
    // Pausing falls on rounds ending in 3 and seeking on rounds ending in 7, so the two never
    // share a round. Seek targets jump about: rounds 7, 17 and 27 ask for 0.7, 0.4 and 0.1 s.
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        // Cycles through -3 to +3 dB. Every seventh round gives 0, so the filters also switch
        // between off and on while buffers are being filled.
        std::vector<float> gains(10, static_cast<float>(round % 7) - 3.0f);
        ASSERT_EQ(audio_player_set_equalizer(p, gains.data(), 10), 0);
        EXPECT_GT(audio_player_get_recent_samples(p, recent.data(), 8192), 0);
        EXPECT_GE(audio_player_get_time(p), 0.0);
        if (round % 10 == 3) {
            ASSERT_EQ(audio_player_pause(p), 0);
            ASSERT_EQ(audio_player_resume(p), 0);
        }
        if (round % 10 == 7) {
            ASSERT_EQ(audio_player_seek(p, 0.1 * (round % 13)), 0);
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(audio_player_is_done(p));
    ASSERT_EQ(audio_player_stop(p), 0);
}

// The disk driver writes what the device plays to a file, in real time.
class DiskPlayer : public testing::Test {
  protected:
    void SetUp() override {
        // Named after the running test, so that two tests don't write into the same capture file.
        output_ = temporaryFolder() + "/" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    }
    void TearDown() override {
        // Later tests in the process would otherwise go on writing to disk.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // Plays the song to its end and returns the bytes the device received: SDL writes silence
    // while the device waits for its start and after the queue has played out.
    std::vector<uint8_t> playToTheEnd(audio_song* song, float volume, size_t songBytes) {
        audio_player* player = audio_player_create(song);
        EXPECT_NE(player, nullptr);
        if (player == nullptr) {
            return {};
        }
        // Set before start so that the first samples to reach the device already carry the volume.
        EXPECT_EQ(audio_player_set_volume(player, volume), 0);
        EXPECT_EQ(audio_player_start(player), 0);
        // Done means the decoder has no more frames, while queued buffers are still playing. Hence
        // the second wait, on file size: the song plus 131072 bytes, so 219272 for an 88200-byte
        // song.
        EXPECT_TRUE(eventually([&] { return audio_player_is_done(player); }));
        // The last buffers trail the end by ~0.3 s; then a few more device periods of silence.
        EXPECT_TRUE(eventually(
            [&] { return std::filesystem::file_size(output_) > songBytes + 16 * 1024 * 8; }));
        // Closes the device before the file is read, so nothing is appended during the read.
        audio_player_destroy(player);
        return readFile(output_);
    }

    std::string output_;
};

// Reads from the decoder's current position to the end and leaves it there, so the song used here
// can't be the one that is played afterwards.
std::vector<uint8_t> straightDecode(audio_song* song) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> block(2048 * song->clientFormat.mBytesPerFrame);
    for (;;) {
        uint32_t frames = 2048;
        io::AudioBuffer buffer{song->clientFormat.mChannelsPerFrame,
                               static_cast<uint32_t>(block.size()), block.data()};
        if (io::audio_decoder_read(song->extFile, &frames, &buffer) != 0 || frames == 0) {
            return bytes;
        }
        // The last block is usually short, so the delivered frames set the length; copying the
        // full block would append stale bytes.
        bytes.insert(bytes.end(), block.begin(),
                     block.begin() + frames * song->clientFormat.mBytesPerFrame);
    }
}

// The played bytes hold the expected ones exactly, with nothing but silence around them.
void expectPlayedBetweenSilences(const std::vector<uint8_t>& played,
                                 const std::vector<uint8_t>& expected) {
    auto nonZero = [](uint8_t b) { return b != 0; };
    // The song may itself begin with zero bytes, which look like the device's silence. Matching
    // the first nonzero byte of both aligns them: at 6 in the song and 4102 in the capture, the
    // song starts at 4096.
    auto songStart = std::find_if(expected.begin(), expected.end(), nonZero) - expected.begin();
    auto playedStart = std::find_if(played.begin(), played.end(), nonZero) - played.begin();
    // Keeps the offset from going negative; the next assertion keeps the comparison inside the
    // capture.
    ASSERT_GE(playedStart, songStart);
    auto offset = playedStart - songStart;
    ASSERT_GE(static_cast<std::ptrdiff_t>(played.size()) - offset,
              static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + offset));
    EXPECT_TRUE(std::all_of(played.begin() + offset + static_cast<std::ptrdiff_t>(expected.size()),
                            played.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(DiskPlayer, DeviceReceivesTheDecodedSongBitForBit) {
    std::vector<uint8_t> bytes = readFile(fixturePath("tone.mp3"));
    audio_song reference;
    ASSERT_EQ(audio_song_load_from_memory(&reference, mallocCopy(bytes),
                                          static_cast<int64_t>(bytes.size())),
              0);
    std::vector<uint8_t> expected = straightDecode(&reference);
    audio_song_destroy(&reference);
    // 22050 frames of 16-bit stereo. The exact count also shows that no MP3 encoder padding is
    // left in the decoded sound.
    ASSERT_EQ(expected.size(), 22050u * 4);

    audio_song song;
    ASSERT_EQ(
        audio_song_load_from_memory(&song, mallocCopy(bytes), static_cast<int64_t>(bytes.size())),
        0);
    // At volume 1.0 scaling changes no sample, so the decoded bytes can be compared as they are.
    expectPlayedBetweenSilences(playToTheEnd(&song, 1.0f, expected.size()), expected);
    audio_song_destroy(&song);

    // From a path: 32-bit floats, and the queue's volume applied to each of them.
    ASSERT_EQ(audio_song_load(&reference, fixturePath("tone.flac").c_str()), 0);
    std::vector<uint8_t> floats = straightDecode(&reference);
    audio_song_destroy(&reference);
    // Halving a float normally changes just its exponent and so rounds nothing, which is why a
    // bitwise comparison still works. The bytes go through memcpy because the vector holds bytes,
    // not float objects.
    for (size_t i = 0; i + 4 <= floats.size(); i += 4) {
        float sample;
        std::memcpy(&sample, floats.data() + i, 4);
        sample *= 0.5f;
        std::memcpy(floats.data() + i, &sample, 4);
    }
    ASSERT_EQ(audio_song_load(&song, fixturePath("tone.flac").c_str()), 0);
    expectPlayedBetweenSilences(playToTheEnd(&song, 0.5f, floats.size()), floats);
    audio_song_destroy(&song);
}

}  // namespace
