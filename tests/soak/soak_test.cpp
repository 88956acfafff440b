// The bundled demo from time 0 to its end, as the player runs it but headless and on a fixed
// 30 fps clock, with its soundtrack playing through SDL's disk driver: over and over in one
// process, then once more in another, and finally the player itself through a whole run. In the
// ASan build LeakSanitizer checks each process at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/end_time.h"
#include "audio/audio_engine.h"
#include "package/demo_archive.h"
#include "package/demo_manifest.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/vulkan_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "platform/main_queue.h"
#include "renderer/renderer.h"
#include "tests/app/demo_process.h"
#include "tests/support/temp_dir.h"

namespace vantreel {
namespace {

namespace core = tobrin::gamedev::core;
using namespace std::chrono_literals;

// A ninth of 1080p: lavapipe's cost per frame hardly depends on it, and 4657 frames a run add up.
constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr double kFps = 30.0;

struct RunFigures {
    std::uint64_t frames = 0;
    std::uint64_t validationMessages = 0;
    std::uintmax_t audioBytes = 0;
    std::uint64_t audioHash = 0;
    std::uint64_t silentPeriods = 0;
    std::string samples;
    std::uint64_t residentKiB = 0;
};

std::uint64_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtoull(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// The device's own silence: what it plays before the first buffer, after the song and, when
// the queue's thread was late (a loaded machine, a sanitizer build), in an underrun: whole
// device periods of zeros, 1024 frames of 16-bit stereo each (the output queue's period). Whole
// periods are taken out of every run of zeros, so that a run with an underrun and one without
// leave the same bytes; the song's own silences lose the same periods in every run.
constexpr std::size_t kDevicePeriodBytes = 1024 * 4;

struct PlayedAudio {
    std::uintmax_t bytes = 0;         // from the first sample to the last, silent periods left out
    std::uint64_t hash = 0;           // FNV-1a of those bytes
    std::uint64_t silentPeriods = 0;  // whole periods of zeros taken out inside the song
    std::string samples;              // the bytes hashed, to say where two runs part
};

PlayedAudio playedAudio(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    PlayedAudio played;
    const std::size_t first = bytes.find_first_not_of('\0');
    if (first == std::string::npos) {
        return played;
    }
    const std::size_t end = bytes.find_last_not_of('\0') + 1;
    played.hash = 14695981039346656037ull;
    for (std::size_t i = first; i < end;) {
        if (bytes[i] == '\0') {
            const std::size_t zeros = bytes.find_first_not_of('\0', i) - i;
            played.silentPeriods += zeros / kDevicePeriodBytes;
            i += zeros / kDevicePeriodBytes * kDevicePeriodBytes;
            for (std::size_t left = zeros % kDevicePeriodBytes; left > 0; --left, ++i) {
                played.hash = (played.hash ^ 0u) * 1099511628211ull;
                ++played.bytes;
                played.samples.push_back('\0');
            }
            continue;
        }
        played.hash = (played.hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
        ++played.bytes;
        played.samples.push_back(bytes[i]);
        ++i;
    }
    return played;
}

// One run of the demo, built up and torn down as the player's view does it.
RunFigures runDemoOnce(const std::filesystem::path& audioFile) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    // At the driver's real-time cadence: run as fast as it can, it outruns the player's
    // buffers, fills the gaps with silence and writes gigabytes.
    unsetenv("SDL_DISKAUDIODELAY");
    // The engine's own diagnostics name a failing platform call, which a soak wants to see.
    core::audio_set_error_logging(true);
    const std::uint64_t messagesAtStart = platform::validationMessageCount();
    RunFigures figures;
    {
        std::shared_ptr<DemoArchive> archive = DemoArchive::load(VANTREEL_DEMO_PACKAGE);
        DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
        const std::string audioPath = manifest.audioPath;
        auto device = platform::createSystemDefaultDevice();
        auto layer = platform::createHeadlessDrawableLayer();
        platform::setLayerDevice(*layer, device);
        platform::setLayerPixelFormat(*layer, platform::PixelFormat::BGRA8Unorm);
        platform::setLayerDrawableSize(*layer, kWidth, kHeight);
        auto renderer = std::make_unique<Renderer>(device.get(), layer.get(), archive, manifest);
        renderer->resize(SurfaceSize{kWidth, kHeight});

        const DemoArchive::Bytes soundtrack = archive->open(audioPath);
        void* block = std::malloc(soundtrack.size());
        std::memcpy(block, soundtrack.data(), soundtrack.size());
        core::audio_song song;
        EXPECT_EQ(core::audio_song_load_from_memory(&song, block,
                                                    static_cast<std::int64_t>(soundtrack.size())),
                  0);
        const auto duration = static_cast<float>(core::audio_song_duration(&song));
        const float endTime = renderEndSecondsForAudio(duration);
        core::audio_player* player = core::audio_player_create(&song);
        EXPECT_NE(player, nullptr);
        EXPECT_EQ(core::audio_player_start(player), 0);
        const auto audioStarted = std::chrono::steady_clock::now();

        const float step = static_cast<float>(1.0 / kFps);
        for (std::uint64_t i = 0;; ++i) {
            FrameInfo frame;
            frame.time = static_cast<float>(static_cast<double>(i) / kFps);
            frame.deltaTime = i == 0 ? 0.0f : step;
            frame.duration = duration;
            frame.endTime = endTime;
            renderer->draw(frame);
            platform::drainableMainQueue().drain();
            ++figures.frames;
            if (frame.time >= endTime) {
                break;
            }
        }
        // The soundtrack plays in real time, 151.5 s; the frames may come faster than that.
        for (int wait = 0; wait < 2000 && !core::audio_player_is_done(player); ++wait) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(core::audio_player_is_done(player)) << "the soundtrack did not play to its end";
        // "Done" comes when the last buffer is read, with the queue's buffers still to play; the
        // player tears down at the end time, 3.75 s after the song, on the clock that started
        // with the soundtrack. So does this run, or the song's last buffers would be cut off
        // by a different amount each time.
        std::this_thread::sleep_until(audioStarted + std::chrono::duration<double>(endTime));
        // The disk driver sleeps after every write rather than to a deadline, so on a loaded
        // machine it falls behind the wall clock and the song's last samples may not have reached
        // the file yet: wait until the song's extent in the file stops growing (1 s unchanged),
        // at most 30 s more. A tail the player really lost never arrives and fails below.
        std::uintmax_t extent = playedAudio(audioFile).bytes;
        for (int poll = 0, unchanged = 0; poll < 120 && unchanged < 4; ++poll) {
            std::this_thread::sleep_for(250ms);
            const std::uintmax_t now = playedAudio(audioFile).bytes;
            unchanged = now == extent ? unchanged + 1 : 0;
            extent = now;
        }
        // The view's order: the player, then the song, then the renderer with its frames.
        core::audio_player_destroy(player);
        core::audio_song_destroy(&song);
        renderer->waitForFramesInFlight();
        platform::drainableMainQueue().drain();
        renderer.reset();
    }
    figures.validationMessages = platform::validationMessageCount() - messagesAtStart;
    figures.residentKiB = residentKiB();
    const PlayedAudio played = playedAudio(audioFile);
    figures.audioBytes = played.bytes;
    figures.audioHash = played.hash;
    figures.silentPeriods = played.silentPeriods;
    figures.samples = played.samples;
    return figures;
}

// Where two runs' samples first part, in seconds of the song, for the failure message.
std::string whereTheyPart(const std::string& a, const std::string& b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const auto offset = static_cast<double>(mismatch.first - a.begin());
    return "they part " + std::to_string(offset / 4.0 / 48000.0) + " s into the song (" +
           std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes)";
}

void print(int run, const RunFigures& figures) {
    std::printf(
        "soak run %d: %llu frames at %ux%u, %llu validation messages, audio %ju bytes "
        "fnv1a %016llx (%llu silent periods left out), resident %llu KiB\n",
        run, static_cast<unsigned long long>(figures.frames), kWidth, kHeight,
        static_cast<unsigned long long>(figures.validationMessages), figures.audioBytes,
        static_cast<unsigned long long>(figures.audioHash),
        static_cast<unsigned long long>(figures.silentPeriods),
        static_cast<unsigned long long>(figures.residentKiB));
    std::fflush(stdout);
}

const std::filesystem::path kHashFile = VANTREEL_SOAK_DIR "/audio-hash.txt";

TEST(Soak, BundledDemoThreeTimesInOneProcess) {
    const test::TempDir dir;
    std::vector<RunFigures> runs;
    for (int run = 1; run <= 3; ++run) {
        runs.push_back(runDemoOnce(dir.path() / ("played-" + std::to_string(run) + ".raw")));
        RunFigures& figures = runs.back();
        print(run, figures);
        EXPECT_EQ(figures.validationMessages, 0u);
        EXPECT_GT(figures.audioBytes, 0u);
        EXPECT_EQ(figures.audioHash, runs.front().audioHash)
            << "the audio differs run to run: "
            << whereTheyPart(runs.front().samples, figures.samples);
        EXPECT_EQ(figures.frames, runs.front().frames);
        // Only the first run's samples are kept, so that the next runs' memory is their own.
        if (run > 1) {
            std::string().swap(figures.samples);
        }
    }
    // Flat after the first run: caches, pools and the allocator's own reserves are all made by
    // then. The allowance is for the allocator's bookkeeping, far below one run's worth of frames.
    EXPECT_LE(runs[2].residentKiB, runs[1].residentKiB + 16 * 1024);
    std::filesystem::create_directories(kHashFile.parent_path());
    std::ofstream(kHashFile) << std::hex << runs.front().audioHash << "\n";
}

TEST(Soak, ASeparateRunPlaysTheSameAudio) {
    std::ifstream earlier(kHashFile);
    std::uint64_t expected = 0;
    ASSERT_TRUE(earlier >> std::hex >> expected) << "the three-run soak writes " << kHashFile;
    const test::TempDir dir;
    const RunFigures figures = runDemoOnce(dir.path() / "played.raw");
    print(4, figures);
    EXPECT_EQ(figures.validationMessages, 0u);
    EXPECT_EQ(figures.audioHash, expected);
}

// The player as shipped, in the build tree's bundle, with nobody at the keys.
TEST(Soak, ThePlayerEndsAWholeRunOfTheBundledDemoByItself) {
    const test::TempDir dir;
    test::DemoProcess player(
        VANTREEL_PLAYER,
        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (dir.path() / "played.raw").string()}});
    const auto status = player.waitForExit(300s);
    ASSERT_TRUE(status.has_value()) << "still running after 300 s";
    EXPECT_EQ(*status, 0) << player.standardError();
    // 151.5 s of soundtrack and 3.75 s after it, from the moment full screen is reached.
    EXPECT_GE(player.exitedAt() - player.started(), 155s);
}

}  // namespace
}  // namespace vantreel
