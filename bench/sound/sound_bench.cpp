// What the sound rows cost: decoding a package's soundtrack whole into its mono mix (against the
// ffmpeg tool decoding the same file), how much of that decoding the renderer's construction still
// waits for, and analysing one frame on one thread (against one raw 2048-point FFT). Prints
// figures and ratios measured in the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/mono_song.h"
#include "audio/song_analysis.h"
#include "package/demo_archive.h"
#include "package/demo_manifest.h"
#include "platform/audio/real_fft.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "renderer/renderer.h"

namespace {

using namespace vantreel;
using Clock = std::chrono::steady_clock;

// Number of times best() repeats a timed body; the report line prints it too.
constexpr int kRuns = 3;
// The per-frame target: the analysis must cost the main thread nothing measurable.
constexpr double kFrameTargetMicroseconds = 200.0;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Keeps the smallest time of kRuns calls, since other load on the machine can only add to a run.
// The start value of 1e30 seconds is larger than any real run, so the first one replaces it. The
// body runs in full each time, and what it leaves behind comes from the last run, not from the
// fastest.
template <typename Body>
double best(Body body) {
    double fastest = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        body();
        fastest = std::min(fastest, seconds(Clock::now() - start));
    }
    return fastest;
}

// Takes the list by value, so sorting leaves the caller's order alone. The index is cut down to a
// whole number without interpolation: 1000 values at p = 0.99 give 0.99 * 999 = 989.01, so
// values[989], with ten entries above it. The list must hold at least one value, because the index
// counts from size() - 1.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// Microseconds of one 2048-point transform, the median of many.
double rawFftMicroseconds() {
    audio_io::RealFft fft(sound::kSpectrumLength);
    // The input is filled once, outside the clock, so only the transform is timed.
    std::fill(fft.input().begin(), fft.input().end(), 0.25f);
    std::vector<double> times;
    float sink = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        const auto start = Clock::now();
        // Adding up one output bin makes each transform's result count for something, so the
        // optimiser cannot drop the work as unused.
        sink += fft.transform()[7].real();
        times.push_back(seconds(Clock::now() - start) * 1e6);
    }
    // Reading the sum here, with output depending on it, keeps the additions above alive.
    if (sink == 12345.0f) {
        std::printf(" ");
    }
    return percentile(times, 0.5);
}

// Every frame of the song at `fps`, in order, as the player draws them; microseconds each.
std::vector<double> frameMicroseconds(const sound::MonoSong& song, double fps) {
    // Built before any clock starts, so the cost of preparing the analysis does not show up in the
    // first frame.
    sound::SongAnalysis analysis(song);
    sound::SoundRows rows;
    const double length = static_cast<double>(song.samples.size()) / song.sampleRate;
    std::vector<double> times;
    // The division is done in double, and a frame falling exactly on the end is left out: 2 s at
    // 60 fps gives frames 0 to 119, as 120 / 60 is not below 2.
    for (int frame = 0; frame / fps < length; ++frame) {
        const auto start = Clock::now();
        analysis.analyse(frame / fps, rows);
        times.push_back(seconds(Clock::now() - start) * 1e6);
    }
    return times;
}

// Frames at random moments, as after seeks.
std::vector<double> seekMicroseconds(sound::SongAnalysis& analysis, double length) {
    // A fixed seed draws the same moments on each run for a song of the same length, which keeps
    // figures comparable.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> moment(0.0, length);
    std::vector<double> times;
    sound::SoundRows rows;
    for (int i = 0; i < 2000; ++i) {
        const double at = moment(random);
        const auto start = Clock::now();
        analysis.analyse(at, rows);
        times.push_back(seconds(Clock::now() - start) * 1e6);
    }
    return times;
}

int run(const std::string& packagePath) {
    const auto archive = DemoArchive::load(packagePath);
    const DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    const DemoArchive::Bytes encoded = archive->open(manifest.audioPath);
    // The ffmpeg tool needs a file to read, so the encoded bytes go to the temporary directory.
    // The process id keeps two benches running at once from sharing a name, and the soundtrack's
    // own file name, with its extension, ends it.
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("vantreel-sound-bench-" + std::to_string(getpid()) + "-" +
                               std::filesystem::path(manifest.audioPath).filename().string()))
                                 .string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before ffmpeg opens the file.
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded.data()),
               static_cast<std::streamsize>(encoded.size()));

    sound::MonoSong song;
    // Decoding assigns to the outer song, which the length and the analysis figures below go on to
    // use.
    const double decode = best([&] { song = sound::decodeMonoSong(encoded); });
    // This time includes starting the shell and the process. The tool is held to one thread, and
    // its raw output goes to /dev/null so that no disk writing is counted.
    const double tool = best([&] {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i \"" + copy +
            "\" -f f32le -c:a pcm_f32le -y /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the ffmpeg tool failed\n");
            std::exit(1);
        }
    });
    std::filesystem::remove(copy);
    const double length = static_cast<double>(song.samples.size()) / song.sampleRate;
    std::printf("soundtrack %s: %.1f s at %.0f Hz, best of %d runs\n", manifest.audioPath.c_str(),
                length, song.sampleRate, kRuns);
    // A ratio below 1 means the in-process decoder was faster: 0.5 s against 1.0 s prints 0.50.
    std::printf(
        "decode whole to mono float: %.3f s   ffmpeg tool to raw f32: %.3f s   ratio %.2f\n",
        decode, tool, decode / tool);

    {
        // The renderer decodes the same soundtrack while it builds everything else.
        auto device = platform::createSystemDefaultDevice();
        auto layer = platform::createHeadlessDrawableLayer();
        platform::setLayerDevice(*layer, device);
        platform::setLayerPixelFormat(*layer, platform::PixelFormat::BGRA8Unorm);
        platform::setLayerDrawableSize(*layer, 64, 64);
        const auto start = Clock::now();
        // The manifest is loaded again inside the timed statement, so its parsing counts towards
        // construction. The renderer gets raw pointers to the device and layer, which are declared
        // before it and so are destroyed after it.
        Renderer renderer(device.get(), layer.get(), archive,
                          loadDemoManifest(*archive, "demo.ini"));
        const double construction = seconds(Clock::now() - start);
        // Stays at zero if no step is named "soundtrack".
        double wait = 0.0;
        for (const Renderer::StepTime& step : renderer.constructionSteps()) {
            if (std::string(step.step) == "soundtrack") {
                wait = step.seconds;
            }
        }
        std::printf(
            "renderer construction: %.3f s   of it waiting for the soundtrack: %.3f s (%.0f%% of "
            "its decoding)\n",
            construction, wait, 100.0 * wait / decode);
    }

    const double fft = rawFftMicroseconds();
    std::printf("one raw 2048-point FFT: median %.2f us\n", fft);
    for (double fps : {60.0, 30.0}) {
        const std::vector<double> frames = frameMicroseconds(song, fps);
        const double median = percentile(frames, 0.5);
        const double p99 = percentile(frames, 0.99);
        // The verdict rests on the 99th percentile, so a few stray slow frames show in the maximum
        // without failing the target.
        std::printf(
            "one frame at %.0f fps: median %.2f us (%.1fx one FFT)   p99 %.2f us   max %.2f us   "
            "(%zu frames; target <= %.0f us: %s)\n",
            fps, median, median / fft, p99, *std::max_element(frames.begin(), frames.end()),
            frames.size(), kFrameTargetMicroseconds,
            p99 <= kFrameTargetMicroseconds ? "met" : "NOT MET");
    }
    // The copy is made before the clock starts and then moved in, so that copying the samples is
    // not charged to the preparation.
    sound::MonoSong samples = song;
    const auto preparing = Clock::now();
    sound::SongAnalysis analysis(std::move(samples));
    std::printf("held spectra of the whole song: %.3f s\n", seconds(Clock::now() - preparing));
    // Uses the analysis prepared above, so these times leave out its construction.
    const std::vector<double> seeks = seekMicroseconds(analysis, length);
    std::printf("a frame after a seek: median %.2f us (%.1fx one FFT)   max %.2f us\n",
                percentile(seeks, 0.5), percentile(seeks, 0.5) / fft,
                *std::max_element(seeks.begin(), seeks.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The first argument names the package; without one, the path built in at compile time is
        // used.
        return run(argc > 1 ? argv[1] : VANTREEL_DEMO_PACKAGE);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-sound: %s\n", error.what());
        return 1;
    }
}
