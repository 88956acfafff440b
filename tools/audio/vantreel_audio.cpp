// vantreel-audio: shows a song's format and tags, plays it, or writes the samples the player
// hands to its output queue.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio/audio_output_queue.h"

namespace {

using namespace tobrin::gamedev::core;
using namespace std::chrono_literals;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted.store(true);
}

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) {
    throw Failure{message};
}

// Reads the whole file into a block from malloc, which the song loader takes over.
std::pair<void*, int64_t> readWhole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        fail("cannot read " + path + ": " + std::strerror(errno));
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        fail("cannot read " + path);
    }
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (block == nullptr) {
        fail("not enough memory for " + path);
    }
    std::memcpy(block, bytes.data(), bytes.size());
    return {block, static_cast<int64_t>(bytes.size())};
}

// Opens the song as the player would: from memory (16-bit samples) or from the path (floats).
void openSong(audio_song* song, const std::string& path, bool fromMemory) {
    if (fromMemory) {
        auto [block, size] = readWhole(path);
        if (size == 0) {
            std::free(block);
            fail(path + ": the file is empty");
        }
        if (audio_song_load_from_memory(song, block, size) != 0) {
            fail(path + ": not an audio file that can be decoded");
        }
        return;
    }
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (audio_song_load(song, path.c_str()) != 0) {
        fail(path + ": not an audio file that can be decoded");
    }
}

// "G0,G1,...": up to ten band gains in dB.
std::vector<float> parseGains(const std::string& text) {
    std::vector<float> gains;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        char* end = nullptr;
        float value = std::strtof(item.c_str(), &end);
        if (item.empty() || end == item.c_str() || *end != '\0' || !std::isfinite(value)) {
            throw CLI::ValidationError("--eq", "'" + item + "' is not a gain in dB");
        }
        gains.push_back(value);
    }
    if (gains.empty() || gains.size() > 10) {
        throw CLI::ValidationError("--eq", "expects 1 to 10 comma-separated gains");
    }
    return gains;
}

const char* sampleType(const AudioStreamBasicDescription& format) {
    if ((format.mFormatFlags & 1u) != 0 && format.mBitsPerChannel == 32) {
        return "32-bit float";
    }
    if ((format.mFormatFlags & 4u) != 0 && format.mBitsPerChannel == 16) {
        return "16-bit signed integer";
    }
    return "unknown";
}

int runInfo(const std::string& path, bool fromMemory) {
    audio_song song;
    openSong(&song, path, fromMemory);
    const AudioStreamBasicDescription& format = song.clientFormat;
    std::printf("File: %s\n", path.c_str());
    std::printf("Format: %.0f Hz, %u channels, %s\n", format.mSampleRate, format.mChannelsPerFrame,
                sampleType(format));
    std::printf("Duration: %.6f s\n", audio_song_duration(&song));
    std::printf("Title: %s\n", song.title.c_str());
    std::printf("Artist: %s\n", song.artist.c_str());
    std::printf("Album: %s\n", song.album.c_str());
    std::printf("Year: %s\n", song.year.c_str());
    std::printf("Genre: %s\n", song.genre.c_str());
    std::printf("Artwork: %zu bytes\n", song.artwork.size());
    audio_song_destroy(&song);
    return 0;
}

// A player on the song, owned for the scope, destroyed before the song.
class PlayerScope {
  public:
    PlayerScope(audio_song* song, const std::string& path) : song_(song) {
        player_ = audio_player_create(song);
        if (player_ == nullptr) {
            audio_song_destroy(song_);
            fail(path + ": no audio output device could be opened");
        }
    }
    ~PlayerScope() {
        audio_player_destroy(player_);
        audio_song_destroy(song_);
    }
    PlayerScope(const PlayerScope&) = delete;
    PlayerScope& operator=(const PlayerScope&) = delete;
    audio_player* get() const { return player_; }

  private:
    audio_song* song_;
    audio_player* player_ = nullptr;
};

void startPlaying(audio_player* player, const std::string& path, std::optional<double> seek,
                  const std::vector<float>& gains) {
    if (!gains.empty() && audio_player_set_equalizer(player, gains.data(),
                                                     static_cast<uint32_t>(gains.size())) != 0) {
        fail(path + ": the equaliser could not be set");
    }
    // A seek before the first start leaves the player paused there; resume plays from it.
    bool started = seek ? audio_player_seek(player, *seek) == 0 && audio_player_resume(player) == 0
                        : audio_player_start(player) == 0;
    if (!started) {
        fail(path + ": playback could not start");
    }
}

int runPlay(const std::string& path, bool fromMemory, std::optional<double> seek, float volume,
            const std::vector<float>& gains) {
    audio_song song;
    openSong(&song, path, fromMemory);
    double rate = song.clientFormat.mSampleRate;
    PlayerScope player(&song, path);
    if (audio_player_set_volume(player.get(), volume) != 0) {
        fail(path + ": the volume could not be set");
    }
    startPlaying(player.get(), path, seek, gains);
    bool progress = isatty(STDOUT_FILENO) != 0;
    double duration = audio_player_duration(player.get());
    while (!audio_player_is_done(player.get()) && !interrupted.load()) {
        if (progress) {
            double position = audio_player_get_time(player.get());
            std::printf("\r%8.1f / %.1f s", position < 0 ? 0.0 : position, duration);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(100ms);
    }
    // The end is reached when the last buffers are handed to the queue: let them play out
    // (six buffers of 2048 frames, and one more for the device's own period).
    auto tail = std::chrono::duration<double>(7.0 * 2048.0 / rate);
    auto until = std::chrono::steady_clock::now() + tail;
    while (!interrupted.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    if (progress) {
        std::printf("\r%8.1f / %.1f s\n",
                    interrupted.load() ? audio_player_get_time(player.get()) : duration, duration);
    }
    return interrupted.load() ? kExitInterrupted : 0;
}

void writeToStandardOutput(void*, const void* bytes, uint32_t size) {
    std::fwrite(bytes, 1, size, stdout);
}

int runDecode(const std::string& path, bool fromMemory, const std::vector<float>& gains) {
    // The queue's device is a sink that passes every enqueued buffer to standard output in order.
    vantreel::audio_io::OutputQueueSink sink{writeToStandardOutput, nullptr};
    vantreel::audio_io::output_queue_use_sink(&sink);
    audio_song song;
    openSong(&song, path, fromMemory);
    PlayerScope player(&song, path);
    startPlaying(player.get(), path, std::nullopt, gains);
    while (!interrupted.load() &&
           !(audio_player_is_done(player.get()) &&
             vantreel::audio_io::output_queue_sink_idle(player.get()->queue))) {
        std::this_thread::sleep_for(1ms);
    }
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        fail("cannot write the samples to standard output");
    }
    return interrupted.load() ? kExitInterrupted : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Shows, plays or decodes a song with Vantreel's audio engine.", "vantreel-audio"};
    app.require_subcommand(1);

    std::string path;
    bool fromMemory = false;
    std::string eq;
    std::optional<double> seek;
    float volume = 1.0f;

    CLI::App* info = app.add_subcommand("info", "Format, duration, tags and artwork size");
    info->add_option("FILE", path, "The song")->required();
    info->add_flag("--from-memory", fromMemory, "Load the file's bytes from memory (16-bit)");

    CLI::App* play = app.add_subcommand("play", "Play to the end on the default output device");
    play->add_option("FILE", path, "The song")->required();
    play->add_option("--seek", seek, "Start at this position, in seconds");
    play->add_option("--volume", volume, "Output volume, 0 to 1")->check(CLI::Range(0.0f, 1.0f));
    play->add_option("--eq", eq, "Band gains in dB, 32 Hz first: G0,G1,...");
    play->add_flag("--from-memory", fromMemory, "Load the file's bytes from memory (16-bit)");

    CLI::App* decode = app.add_subcommand(
        "decode", "Write the samples the player hands to its output queue, raw, to stdout");
    decode->add_option("FILE", path, "The song")->required();
    decode->add_option("--eq", eq, "Band gains in dB, 32 Hz first: G0,G1,...");
    decode->add_flag("--from-memory", fromMemory, "Load the file's bytes from memory (16-bit)");

    std::vector<float> gains;
    try {
        app.parse(argc, argv);
        if (!eq.empty()) {
            gains = parseGains(eq);
        }
    } catch (const CLI::ParseError& error) {
        int code = app.exit(error);
        return code == 0 ? 0 : kExitUsage;
    }

    std::signal(SIGINT, onInterrupt);
    try {
        if (info->parsed()) {
            return runInfo(path, fromMemory);
        }
        if (play->parsed()) {
            return runPlay(path, fromMemory, seek, volume, gains);
        }
        return runDecode(path, fromMemory, gains);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "vantreel-audio: %s\n", failure.message.c_str());
        return kExitFailure;
    }
}
