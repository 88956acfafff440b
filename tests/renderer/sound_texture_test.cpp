#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>

#include "audio/mono_song.h"
#include "audio/song_analysis.h"
#include "platform/image/image_decoder.h"
#include "tests/renderer/gpu_test.h"
#include "tests/support/package_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/wav_file.h"
#include "tools/render/frame_output.h"

namespace vantreel::test {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kWidth = sound::kRowLength;
constexpr std::uint32_t kHeight = 2 * sound::kRowCount;

// Two seconds of stereo: a 1 kHz tone on the left, noise on the right, and from 1 s a 3 kHz
// tone on the left instead.
std::string soundtrack() {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    std::vector<float> interleaved;
    for (std::uint32_t i = 0; i < 2 * kRate; ++i) {
        const double frequency = i < kRate ? 1000.0 : 3000.0;
        interleaved.push_back(
            static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * frequency * i / kRate)));
        interleaved.push_back(noise(random));
    }
    return floatWav(interleaved, 2, kRate);
}

// A package whose shader shows the sound texture bit for bit, with `audio` as its soundtrack.
Files soundPackage(const std::string& audio) {
    return {{"demo.ini",
             "demo.timeline.shader=sound.glsl\ndemo.timeline.assets=assets.txt\n"
             "demo.timeline.audio=music.wav\n"},
            {"sound.glsl", testShader("sound.glsl")},
            {"contract.glsl", exampleFile("shaders/contract.glsl")},
            {"assets.txt", "image.0.path=a.png\n"},
            {"a.png", solidPng(9, 9, 9, 255)},
            {"music.wav", audio}};
}

// The texels the sound shader showed, from rows of BGRA (or RGBA) pixels: red the low byte.
template <typename PixelByte>
sound::SoundRows texels(PixelByte byte) {
    sound::SoundRows rows;
    for (std::uint32_t r = 0; r < sound::kRowCount; ++r) {
        for (std::uint32_t k = 0; k < kWidth; ++k) {
            const std::uint32_t bits = byte(k, 2 * r, 0) | byte(k, 2 * r, 1) << 8 |
                                       byte(k, 2 * r + 1, 0) << 16 | byte(k, 2 * r + 1, 1) << 24;
            std::memcpy(&rows[r * kWidth + k], &bits, sizeof bits);
        }
    }
    return rows;
}

sound::SoundRows analysed(const std::string& audio, double seconds) {
    sound::SongAnalysis analysis(sound::decodeMonoSong(
        std::span(reinterpret_cast<const std::uint8_t*>(audio.data()), audio.size())));
    sound::SoundRows rows;
    analysis.analyse(seconds, rows);
    return rows;
}

sound::SoundRows silent() {
    sound::SoundRows rows;
    sound::fillSilentRows(rows);
    return rows;
}

class SoundTextureTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        makeLayer(kWidth, kHeight);
    }

    sound::SoundRows drawn(Renderer& renderer, float time) {
        FrameInfo frame;
        frame.time = time;
        frame.deltaTime = 1.0f / 60.0f;
        drawAndWait(renderer, frame);
        const platform::DrawableLayer::Pixels pixels = readBack();
        return texels([&](std::uint32_t x, std::uint32_t y, int channel) -> std::uint32_t {
            // BGRA: red is byte 2, green byte 1.
            return pixels.bgra[(std::size_t{y} * pixels.width + x) * 4 + (channel == 0 ? 2 : 1)];
        });
    }
};

// Frames drawn in the player's order, one after another, show the analysis of the song at each
// frame's time, texel for texel, in every row and through every window of the timeline.
TEST_F(SoundTextureTest, EachFrameShowsTheSongAtItsTime) {
    const std::string audio = soundtrack();
    auto renderer = makeRenderer(soundPackage(audio));
    for (float time : {0.0f, 0.01f, 0.5f, 0.5f + 1.0f / 60.0f, 1.2f, 1.999f}) {
        const sound::SoundRows rows = drawn(*renderer, time);
        ASSERT_EQ(rows, analysed(audio, time)) << "at " << time << " s";
    }
    // The tone's peak moves from 1 kHz to 3 kHz.
    const sound::SoundRows before = drawn(*renderer, 0.5f);
    const sound::SoundRows after = drawn(*renderer, 1.5f);
    auto peak = [](const sound::SoundRows& rows) {
        return std::max_element(rows.begin(), rows.begin() + kWidth) - rows.begin();
    };
    EXPECT_TRUE(peak(before) == 46 || peak(before) == 47) << peak(before);
    EXPECT_TRUE(peak(after) == 139 || peak(after) == 140) << peak(after);
    for (float time : {-1.0f, 2.0f, 150.0f}) {
        EXPECT_EQ(drawn(*renderer, time), silent()) << "at " << time << " s";
    }
}

TEST_F(SoundTextureTest, APackageWithoutASoundtrackDrawsTheSilentRows) {
    const struct {
        const char* what;
        Files files;
    } cases[] = {
        {"no soundtrack entry",
         [] {
             Files files = soundPackage("");
             files.erase("music.wav");
             return files;
         }()},
        {"a soundtrack that is not audio", soundPackage("not audio at all")},
        {"an empty soundtrack", soundPackage("")},
    };
    for (const auto& c : cases) {
        auto renderer = makeRenderer(c.files);
        EXPECT_EQ(drawn(*renderer, 0.5f), silent()) << c.what;
    }
}

// The live tool's reload of a saved soundtrack: later frames describe the new song, or silence.
TEST_F(SoundTextureTest, AReplacedSoundtrackIsWhatLaterFramesShow) {
    const std::string first = soundtrack();
    auto renderer = makeRenderer(soundPackage(first));
    ASSERT_EQ(drawn(*renderer, 1.5f), analysed(first, 1.5f));

    std::vector<float> interleaved(2 * kRate);
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        interleaved[i] = static_cast<float>(
            0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i / 2) / kRate));
    }
    const std::string second = floatWav(interleaved, 2, kRate);
    const auto archive = loadPackage(soundPackage(second));
    renderer->replaceSoundtrack(*archive, loadDemoManifest(*archive, "demo.ini"));
    EXPECT_EQ(drawn(*renderer, 0.5f), analysed(second, 0.5f));

    const auto none = loadPackage(soundPackage("not audio"));
    renderer->replaceSoundtrack(*none, loadDemoManifest(*none, "demo.ini"));
    EXPECT_EQ(drawn(*renderer, 0.5f), silent());
}

// vantreel-render draws the same texture as the player's frames at the same time, whatever the
// frames before it.
TEST_F(SoundTextureTest, TheRenderToolShowsTheSameTextureAsThePlayer) {
    const std::string audio = soundtrack();
    TempDir dir;
    std::vector<TestEntry> entries;
    for (const auto& [path, content] : soundPackage(audio)) {
        entries.push_back(stored(path, content));
    }
    const std::string package = dir.write("sound.dat", buildPackage(1, entries));
    auto renderer = makeRenderer(soundPackage(audio));
    // The player's frames up to 1.25 s at 60 fps; the tool renders 1.25 s alone, and as the
    // second frame of a 4 fps sequence from 1 s.
    sound::SoundRows player;
    for (int frame = 0; frame <= 75; ++frame) {
        player = drawn(*renderer, static_cast<float>(frame) / 60.0f);
    }
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string alone = (dir.path() / "alone.png").string();
    const std::string sequence = (dir.path() / "frame-%d.png").string();
    const float time = 75.0f / 60.0f;
    ProgramResult result = runProgram(VANTREEL_RENDER_TOOL, {package, "-o", alone, "--time",
                                                             std::to_string(time), "--size", size});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = runProgram(VANTREEL_RENDER_TOOL, {package, "-o", sequence, "--time", "1", "--fps", "4",
                                               "--frames", "2", "--size", size});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& png : {alone, render_tool::framePath(sequence, 1)}) {
        const std::string bytes = readFile(png);
        const auto image = platform::decodeImage(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(image);
        const sound::SoundRows rows =
            texels([&](std::uint32_t x, std::uint32_t y, int channel) -> std::uint32_t {
                return image->pixels[(std::size_t{y} * image->width + x) * 4 + channel];
            });
        EXPECT_EQ(rows, player) << png;
    }
}

}  // namespace
}  // namespace vantreel::test
