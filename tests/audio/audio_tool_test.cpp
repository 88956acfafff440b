#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio/audio_decoder.h"
#include "tests/audio/audio_fixtures.h"

namespace {

using namespace tobrin::gamedev::core;
using namespace vantreel::audio_test;
namespace io = vantreel::audio_io;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool with `arguments` (and `environment` before it), as a user's shell would.
ToolRun runTool(const std::string& arguments, const std::string& environment = "") {
    std::string folder = temporaryFolder();
    std::string command = environment + " \"" VANTREEL_AUDIO_TOOL "\" " + arguments + " >\"" +
                          folder + "/out\" 2>\"" + folder + "/err\"";
    int raw = std::system(command.c_str());
    std::vector<uint8_t> out = readFile(folder + "/out");
    std::vector<uint8_t> err = readFile(folder + "/err");
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

std::string inQuotes(const std::string& path) {
    return "\"" + path + "\"";
}

std::string straightDecode(const std::string& path, bool fromMemory) {
    audio_song song;
    if (fromMemory) {
        std::vector<uint8_t> bytes = readFile(path);
        EXPECT_EQ(audio_song_load_from_memory(&song, mallocCopy(bytes),
                                              static_cast<int64_t>(bytes.size())),
                  0);
    } else {
        EXPECT_EQ(audio_song_load(&song, path.c_str()), 0);
    }
    std::string bytes;
    std::vector<char> block(4096 * song.clientFormat.mBytesPerFrame);
    for (;;) {
        uint32_t frames = 4096;
        io::AudioBuffer buffer{song.clientFormat.mChannelsPerFrame,
                               static_cast<uint32_t>(block.size()), block.data()};
        if (io::audio_decoder_read(song.extFile, &frames, &buffer) != 0 || frames == 0) {
            break;
        }
        bytes.append(block.data(), frames * song.clientFormat.mBytesPerFrame);
    }
    audio_song_destroy(&song);
    return bytes;
}

TEST(AudioTool, InfoShowsFormatDurationTagsAndArtworkSize) {
    ToolRun run = runTool("info " + inQuotes(fixturePath("tone.mp3")));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected = "File: " + fixturePath("tone.mp3") +
                           "\nFormat: 44100 Hz, 2 channels, 32-bit float\nDuration: 0.500000 s\n"
                           "Title: " +
                           std::string(kTitle) + "\nArtist: " + kArtist + "\nAlbum: " + kAlbum +
                           "\nYear: " + kYear + "\nGenre: " + kGenre + "\nArtwork: " +
                           std::to_string(readFile(fixturePath("cover.png")).size()) + " bytes\n";
    EXPECT_EQ(run.out, expected);
    ToolRun memory = runTool("info --from-memory " + inQuotes(fixturePath("tone.opus")));
    EXPECT_NE(memory.out.find("Format: 48000 Hz, 2 channels, 16-bit signed integer\n"),
              std::string::npos);
}

TEST(AudioTool, DecodeWritesWhatTheCallbackHandsToTheQueue) {
    std::string path = fixturePath("tone.ogg");
    ToolRun memory = runTool("decode --from-memory " + inQuotes(path));
    ASSERT_EQ(memory.status, 0) << memory.err;
    EXPECT_EQ(memory.out, straightDecode(path, true));

    std::string plain = straightDecode(path, false);
    ToolRun equalised = runTool("decode --eq 6,0,-3 " + inQuotes(path));
    ASSERT_EQ(equalised.status, 0) << equalised.err;
    EXPECT_EQ(equalised.out.size(), plain.size());
    EXPECT_NE(equalised.out, plain);
}

TEST(AudioTool, PlayDeliversTheSongToTheDevice) {
    std::string path = fixturePath("tone.flac");
    std::string device = temporaryFolder() + "/played.raw";
    ToolRun run = runTool("play --from-memory " + inQuotes(path),
                          "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + inQuotes(device));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> played = readFile(device);
    std::string expected = straightDecode(path, true);
    auto nonZero = [](auto b) { return b != 0; };
    auto at = std::find_if(played.begin(), played.end(), nonZero) - played.begin();
    auto songAt = std::find_if(expected.begin(), expected.end(), nonZero) - expected.begin();
    ASSERT_GE(at, songAt);
    ASSERT_GE(played.size(), static_cast<size_t>(at - songAt) + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           reinterpret_cast<const char*>(played.data()) + (at - songAt)));
}

TEST(AudioTool, FailuresNameTheFileAndUsageErrorsExitTwo) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"info /nonexistent/song.ogg", 1,
         "vantreel-audio: cannot read /nonexistent/song.ogg: No such file or directory\n"},
        {"decode --from-memory " + inQuotes(fixturePath("cover.png")), 1,
         "vantreel-audio: " + fixturePath("cover.png") +
             ": not an audio file that can be decoded\n"},
        {"play " + inQuotes(fixturePath("tone.wav")), 1,
         "vantreel-audio: " + fixturePath("tone.wav") +
             ": no audio output device could be opened\n"},
        {"", 2, ""},
        {"play " + inQuotes(fixturePath("tone.wav")) + " --volume 1.5", 2, ""},
        {"decode " + inQuotes(fixturePath("tone.wav")) + " --eq 1,loud", 2, ""},
        {"info", 2, ""},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.arguments, "SDL_AUDIODRIVER=no-such-driver");
        EXPECT_EQ(run.status, c.status) << c.arguments;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, c.message) << c.arguments;
        }
        EXPECT_TRUE(run.out.empty()) << c.arguments;
    }
}

}  // namespace
