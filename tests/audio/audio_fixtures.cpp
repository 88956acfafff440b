/*
 * Makes small audio files on demand by running the ffmpeg tool and remembers where they are.
 * fixturePath takes a lock and asks makeFixture, which finds the recipe by name, makes the files
 * that recipe reads, runs the command and records the path, so a later request costs only a
 * lookup. The files share one temporary folder, created at first use and removed when the process
 * exits. Failures to make or read a file are thrown as exceptions.
 */
#include "tests/audio/audio_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vantreel::audio_test {

namespace {

// Keeps ffmpeg from waiting for an answer: -nostdin stops it reading input and -y overwrites
// existing files. The trailing space separates these options from the arguments.
constexpr const char* kQuiet = "-hide_banner -loglevel error -nostdin -y ";

// Title, artist and album are quoted for the shell. Year and genre are not, so they must stay
// single words. The spaces at both ends let callers join this to other options.
std::string tags() {
    return std::string(" -metadata title=\"") + kTitle + "\" -metadata artist=\"" + kArtist +
           "\" -metadata album=\"" + kAlbum + "\" -metadata date=" + kYear +
           " -metadata genre=" + kGenre + " ";
}

// Merges two mono sines into one stereo stream: the first input becomes the left channel, the
// second the right.
std::string tone(double seconds) {
    std::string duration = std::to_string(seconds);
    return "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + duration +
           " -f lavfi -i sine=frequency=660:sample_rate=44100:duration=" + duration +
           " -filter_complex \"[0][1]amerge=inputs=2\" ";
}

// The function receives the fixture folder and returns the arguments for ffmpeg, with the output
// path last.
struct Recipe {
    const char* name;
    std::string (*arguments)(const std::string& folder);
};

// The quotes keep a folder with spaces in one shell word. makeFixture looks for inputs in exactly
// this form, so the two must change together.
std::string in(const std::string& folder, const char* name) {
    return "\"" + folder + "/" + name + "\"";
}

// Recipes are found by name, so their order does not matter. One may read another's output through
// -i, but such links must not form a circle, because makeFixture follows them recursively.
const Recipe kRecipes[] = {
    {"noise.wav",
     [](const std::string& f) {
         // The fixed seed makes the noise the same in each run.
         return "-f lavfi -i anoisesrc=color=white:amplitude=0.3:seed=5:sample_rate=44100:"
                "duration=0.3 -ac 2 -c:a pcm_f32le " +
                in(f, "noise.wav");
     }},
    {"source-long.wav",
     [](const std::string& f) { return tone(2.0) + "-c:a pcm_s16le " + in(f, "source-long.wav"); }},
    {"source.wav",
     [](const std::string& f) { return tone(0.5) + "-c:a pcm_s16le " + in(f, "source.wav"); }},
    {"cover.png",
     [](const std::string& f) {
         return "-f lavfi -i color=c=red:s=16x16 -frames:v 1 " + in(f, "cover.png");
     }},
    {"tone.wav",
     [](const std::string& f) { return "-i " + in(f, "source.wav") + tags() + in(f, "tone.wav"); }},
    {"tone.aiff",
     [](const std::string& f) {
         // The AIFF muxer writes an ID3v2 tag only when asked to.
         return "-i " + in(f, "source.wav") + tags() + "-write_id3v2 1 " + in(f, "tone.aiff");
     }},
    {"tone.flac",
     [](const std::string& f) {
         return "-i " + in(f, "source.wav") + tags() + in(f, "tone.flac");
     }},
    {"tone.mp3",
     [](const std::string& f) {
         // Both inputs are mapped, the sound and the picture. The picture is copied as it is and
         // marked as attached, which makes it a cover and not a video track. The text before
         // tags() needs no space at its end, since tags() begins with one.
         return "-i " + in(f, "source.wav") + " -i " + in(f, "cover.png") +
                " -map 0 -map 1 -c:v copy -disposition:v attached_pic -c:a libmp3lame -b:a 64k "
                "-id3v2_version 3" +
                tags() + in(f, "tone.mp3");
     }},
    {"tone.ogg",
     [](const std::string& f) {
         // FFmpeg decodes 128 frames fewer than the granule count of Vorbis streams
         // shorter than about 1.3 s (its own command-line tool too); 2 s decode exactly.
         return "-i " + in(f, "source-long.wav") + tags() + "-c:a libvorbis " + in(f, "tone.ogg");
     }},
    {"tone.opus",
     [](const std::string& f) {
         // Opus works at 48 kHz, so the 44.1 kHz source is resampled and half a second becomes
         // 24000 frames.
         return "-i " + in(f, "source.wav") + tags() + "-c:a libopus -b:a 48k " +
                in(f, "tone.opus");
     }},
    {"tone.m4a",
     [](const std::string& f) {
         return "-i " + in(f, "source.wav") + " -i " + in(f, "cover.png") +
                " -map 0 -map 1 -c:v copy -disposition:v attached_pic -c:a aac -b:a 64k" + tags() +
                in(f, "tone.m4a");
     }},
    {"tone-alac.m4a",
     [](const std::string& f) {
         return "-i " + in(f, "source.wav") + tags() + "-c:a alac " + in(f, "tone-alac.m4a");
     }},
    {"short.wav",
     [](const std::string& f) { return tone(0.1) + "-c:a pcm_s16le " + in(f, "short.wav"); }},
    {"ten.wav",
     [](const std::string& f) {
         // One expression per channel, separated by bars. Channel n, counted from 0, carries 200 +
         // 40n Hz, from 200 Hz up to 560 Hz, so a mixed-up channel can be told by its pitch.
         return "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+40*0)*t)|0.5*sin(2*PI*(200+40*1)*t)|"
                "0.5*sin(2*PI*(200+40*2)*t)|0.5*sin(2*PI*(200+40*3)*t)|0.5*sin(2*PI*(200+40*4)*t)|"
                "0.5*sin(2*PI*(200+40*5)*t)|0.5*sin(2*PI*(200+40*6)*t)|0.5*sin(2*PI*(200+40*7)*t)|"
                "0.5*sin(2*PI*(200+40*8)*t)|0.5*sin(2*PI*(200+40*9)*t):s=44100:d=0.2\" "
                "-c:a pcm_f32le " +
                in(f, "ten.wav");
     }},
    {"loud.wav",
     [](const std::string& f) {
         // Square waves of 100 Hz on the left and 150 Hz on the right, starting with opposite
         // signs. The commas inside the expressions are escaped because ffmpeg would otherwise
         // take them as separators between filters.
         return "-f lavfi -i \"aevalsrc=if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1)|"
                "if(lt(mod(t*150\\,1)\\,0.5)\\,-1\\,1):s=44100:d=0.2\" -c:a pcm_s16le " +
                in(f, "loud.wav");
     }},
    {"rate8k.wav",
     [](const std::string& f) {
         return "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3 -c:a pcm_s16le " +
                in(f, "rate8k.wav");
     }},
};

std::mutex fixtureLock;

}  // namespace

const std::vector<FixtureFormat>& fixtureFormats() {
    // The frame count is the sample rate times the length: 44100 × 0.5 = 22050, and 44100 × 2 =
    // 88200 for the longer Ogg file.
    static const std::vector<FixtureFormat> formats = {
        {"tone.wav", 44100, 2, 22050, false, true},
        {"tone.aiff", 44100, 2, 22050, false, true},
        {"tone.flac", 44100, 2, 22050, false, true},
        {"tone.mp3", 44100, 2, 22050, true, false},
        {"tone.ogg", 44100, 2, 88200, false, false},
        {"tone.opus", 48000, 2, 24000, false, false},
        {"tone.m4a", 44100, 2, 22050, true, false},
        {"tone-alac.m4a", 44100, 2, 22050, false, true},
    };
    return formats;
}

std::string temporaryFolder() {
    // Never destroyed, so that the removal at exit can still read it.
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr ? base : "/tmp") + "/vantreel-audio-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
        // ends in a zero byte.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("Cannot make a temporary folder");
        }
        auto* made = new std::string(buffer.data());
        std::atexit([] {
            std::error_code ignored;
            // A handler for atexit cannot capture, so it asks for the folder again, which by then
            // is only a read. The error_code form keeps a failed removal from throwing during
            // exit.
            std::filesystem::remove_all(temporaryFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

bool runFfmpeg(const std::string& arguments) {
    std::string command = std::string("ffmpeg ") + kQuiet + arguments;
    // The command passes through the shell, so a missing ffmpeg also gives a nonzero status and
    // counts as failure.
    return std::system(command.c_str()) == 0;
}

namespace {

// The caller must hold fixtureLock, which guards the map.
std::string makeFixture(const std::string& name, std::map<std::string, std::string>* made) {
    if (auto found = made->find(name); found != made->end()) {
        return found->second;
    }
    std::string folder = temporaryFolder();
    for (const Recipe& recipe : kRecipes) {
        if (name != recipe.name) {
            continue;
        }
        std::string arguments = recipe.arguments(folder);
        // A song encoded from a shared source or the cover makes that first.
        for (const Recipe& other : kRecipes) {
            // Only a quoted path right after -i counts as an input, which leaves out the recipe's
            // own output. For tone.mp3 this finds source.wav and cover.png.
            std::string input = "\"" + folder + "/" + other.name + "\"";
            if (&other != &recipe && arguments.find("-i " + input) != std::string::npos) {
                // Calls itself and not fixturePath, which would lock the mutex a second time and
                // deadlock.
                makeFixture(other.name, made);
            }
        }
        // A failure is thrown before anything is recorded, so the next request tries again.
        if (!runFfmpeg(arguments)) {
            throw std::runtime_error("ffmpeg failed making " + name);
        }
        (*made)[name] = folder + "/" + name;
        return (*made)[name];
    }
    throw std::runtime_error("No such fixture: " + name);
}

}  // namespace

std::string fixturePath(const std::string& name) {
    std::lock_guard lock(fixtureLock);
    static std::map<std::string, std::string> made;
    return makeFixture(name, &made);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("Cannot read " + path);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void* mallocCopy(const std::vector<uint8_t>& bytes) {
    // malloc may return null for a size of zero, so empty input still asks for one byte. The block
    // must be released with free.
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) {
        std::memcpy(block, bytes.data(), bytes.size());
    }
    return block;
}

}  // namespace vantreel::audio_test
