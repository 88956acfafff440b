// vantreel-render: draws frames of a demo package on the headless layer and writes them as PNG.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/demo_archive.h"
#include "package/demo_manifest.h"
#include "platform/file/output_file.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "platform/image/png_writer.h"
#include "platform/main_queue.h"
#include "platform/version.h"
#include "renderer/renderer.h"
#include "tools/render/frame_output.h"
#include "tools/render/progress_line.h"
#include "tools/render/soundtrack_times.h"
#include "tools/render/video_capture.h"
#include "tools/render/video_options.h"

namespace {

using namespace vantreel;

constexpr int kFailure = 1;
constexpr int kUsage = 2;
// A shell reports a program ended by signal N as status 128 + N.
constexpr int kSignalStatusBase = 128;

// Bounds of the numbers on the command line: well past any real use, and short of what breaks
// (a float frame time loses whole frames near 10^6 s at 1000 frames per second).
constexpr std::uint64_t kMostFrames = 1'000'000;
constexpr double kLatestTime = 1'000'000.0;
constexpr double kLeastFps = 1.0;
constexpr double kMostFps = 1000.0;

constexpr const char* kImageExtension = ".png";

// A command line that parses but cannot be done: reported with status 2, like a parse error.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// SIGINT or SIGTERM, once one came: the frame loop stops at the next frame.
std::atomic<int> interruption{0};

void onInterruption(int signal) {
    interruption.store(signal);
}

struct Interrupted {
    int signal;
};

// The command line as given; every number is checked before anything is loaded.
struct Options {
    std::string package;
    std::string out;
    std::string time = "0";
    std::string size;  // empty: the package's demo.output.width and height
    std::string frames = "1";
    std::string fps;  // empty: the package's demo.output.fps
};

// What to draw, every number within its bounds.
struct Plan {
    double time = 0.0;
    std::optional<render_tool::DrawableSize> size;
    std::uint64_t frames = 1;
    std::optional<double> fps;
};

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void checkOutputName(const std::string& out) {
    if (out == platform::kStandardOutputName) {
        return;
    }
    if (const auto error = render_tool::patternError(out)) {
        throw UsageError("Invalid output name " + out + ": " + *error);
    }
    if (lowercase(std::filesystem::path(out).extension().string()) != kImageExtension) {
        throw UsageError("Cannot write " + out + ": the output must be a " +
                         std::string(kImageExtension) + " image, or - for standard output");
    }
}

Plan checkedPlan(const Options& options) {
    checkOutputName(options.out);
    Plan plan;
    const auto time = render_tool::parseNumber(options.time, 0.0, kLatestTime);
    if (!time) {
        throw UsageError("Invalid --time (expected seconds from 0 to 1000000): " + options.time);
    }
    plan.time = *time;
    if (!options.size.empty()) {
        plan.size = render_tool::parseSize(options.size);
        if (!plan.size) {
            throw UsageError("Invalid --size (expected WxH, each from 1 to 16384): " +
                             options.size);
        }
    }
    const auto frames = render_tool::parseCount(options.frames, 1, kMostFrames);
    if (!frames) {
        throw UsageError("Invalid --frames (expected a whole number from 1 to 1000000): " +
                         options.frames);
    }
    plan.frames = *frames;
    if (!options.fps.empty()) {
        plan.fps = render_tool::parseNumber(options.fps, kLeastFps, kMostFps);
        if (!plan.fps) {
            throw UsageError("Invalid --fps (expected frames per second from 1 to 1000): " +
                             options.fps);
        }
    }
    return plan;
}

// The size and rate the package asks for, where the command line gave none.
void fillDefaults(Plan& plan, const DemoManifest& manifest) {
    if (!plan.size) {
        if (manifest.defaultWidth > render_tool::kLargestSide ||
            manifest.defaultHeight > render_tool::kLargestSide) {
            throw std::runtime_error(
                "The package's demo.output.width and demo.output.height (" +
                std::to_string(manifest.defaultWidth) + "x" +
                std::to_string(manifest.defaultHeight) +
                ") are too large to draw: each side can be 1 to 16384; give --size");
        }
        plan.size = render_tool::DrawableSize{manifest.defaultWidth, manifest.defaultHeight};
    }
    if (!plan.fps) {
        if (manifest.defaultFps > kMostFps) {
            throw std::runtime_error("The package's demo.output.fps (" +
                                     std::to_string(manifest.defaultFps) +
                                     ") is above 1000; give --fps");
        }
        plan.fps = manifest.defaultFps;
    }
}

std::string imageFailure(const std::string& what) {
    return "Failed to write image: " + what;
}

// Fails early, before any frame is drawn, when the first image could not be written where asked.
void checkOutputPlace(const std::string& path, const std::string& package) {
    if (path == platform::kStandardOutputName) {
        return;
    }
    platform::refuseOutputOverInput(path, package);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        const std::string reason =
            error ? error.message() : std::make_error_code(std::errc::not_a_directory).message();
        throw std::runtime_error(imageFailure(path + ": " + reason));
    }
}

void writeFrame(platform::DrawableLayer& layer, const std::string& path,
                const std::string& package) {
    auto pixels = layer.readBack();
    if (!pixels) {
        throw std::runtime_error("Failed to read back the drawable");
    }
    // The drawable is B, G, R, A; PNG wants R, G, B, A.
    std::vector<std::uint8_t>& bytes = pixels->bgra;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 2]);
    }
    const std::vector<std::uint8_t> png = platform::encodePng(pixels->width, pixels->height, bytes);
    if (png.empty()) {
        throw std::runtime_error(imageFailure(path + ": the pixels could not be encoded"));
    }
    platform::refuseOutputOverInput(path, package);
    try {
        platform::OutputFile file(path);
        file.write(png);
        if (interruption.load() != 0) {
            throw Interrupted{interruption.load()};
        }
        file.commit();
    } catch (const platform::OutputFileError& error) {
        throw std::runtime_error(imageFailure(error.what()));
    }
}

void render(const Options& options) {
    Plan plan = checkedPlan(options);
    checkOutputPlace(render_tool::framePath(options.out, 0), options.package);

    std::shared_ptr<DemoArchive> archive;
    try {
        archive = DemoArchive::load(options.package);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(platform::withReadReason(error.what(), options.package));
    }
    DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    fillDefaults(plan, manifest);
    const render_tool::DrawableSize size = *plan.size;
    const render_tool::SoundtrackTimes soundtrack =
        render_tool::soundtrackTimes(*archive, manifest);

    auto device = platform::createSystemDefaultDevice();
    auto layer = platform::createHeadlessDrawableLayer();
    platform::setLayerDevice(*layer, device);
    platform::setLayerPixelFormat(*layer, platform::PixelFormat::BGRA8Unorm);
    platform::setLayerFramebufferOnly(*layer, false);
    platform::setLayerDrawableSize(*layer, size.width, size.height);

    Renderer renderer(device.get(), layer.get(), archive, std::move(manifest));
    renderer.resize(SurfaceSize{size.width, size.height});

    const bool sequence = render_tool::isSequence(options.out);
    const double step = 1.0 / *plan.fps;
    render_tool::ProgressLine progress(sequence ? plan.frames : 0, *plan.fps);
    for (std::uint64_t i = 0; i < plan.frames; ++i) {
        if (interruption.load() != 0) {
            throw Interrupted{interruption.load()};
        }
        FrameInfo frame;
        frame.time = static_cast<float>(plan.time + static_cast<double>(i) * step);
        frame.deltaTime = static_cast<float>(step);
        frame.duration = soundtrack.duration;
        frame.endTime = soundtrack.endTime;
        renderer.draw(frame);
        // Each frame completes before the next is drawn, so that the pool growth a frame asks
        // for is in place for the next one, as it is at 60 Hz in the player: the same frames
        // every run.
        renderer.waitForFramesInFlight();
        platform::drainableMainQueue().drain();
        if (sequence || i + 1 == plan.frames) {
            writeFrame(*layer, render_tool::framePath(options.out, i), options.package);
        }
        if (sequence) {
            progress.update(i + 1);
        }
    }
}

void addOptions(CLI::App& app, Options& options) {
    app.add_option("PACKAGE", options.package, "the demo package (demo.dat)")->required();
    app.add_option("-o,--output", options.out,
                   "the PNG to write, or - for standard output; with %d (or %04d, zero-padded) "
                   "in it, one image per frame; %% is a literal %. A .mp4, .mov, .mkv or .webm "
                   "is a video")
        ->required();
    app.add_option("--time", options.time,
                   "the demo time of the first frame, in seconds (0 to 1000000)")
        ->capture_default_str();
    app.add_option("--size", options.size,
                   "the drawable size, WxH (default: the package's demo.output.width and height)");
    app.add_option("--frames", options.frames, "how many frames to draw (1 to 1000000)")
        ->capture_default_str();
    app.add_option("--fps", options.fps,
                   "frames per second of demo time, 1 to 1000 (default: the package's "
                   "demo.output.fps)");
    app.set_version_flag("--version", std::string("vantreel-render ") + platform::kVersion);
}

int report(const char* message, int status) {
    std::fprintf(stderr, "vantreel-render: %s\n", message);
    return status;
}

// Help and version text that did not reach standard output is a failure.
int finishPrinting() {
    try {
        platform::finishStandardOutput();
    } catch (const platform::OutputFileError& error) {
        return report(("Failed to write " + std::string(error.what())).c_str(), kFailure);
    }
    return 0;
}

int usageError(const char* message) {
    std::fprintf(stderr, "vantreel-render: %s\nRun with --help for more information.\n", message);
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Draws frames of a demo package offscreen and writes them as PNG images.",
                 "vantreel-render"};
    addOptions(app, options);

    // ---- Video capture: -o OUT.mp4 | .mov | .mkv | .webm (tools/render/video_capture.h) ----
    render_tool::VideoArguments video;
    render_tool::addVideoOptions(app, video);
    // ---- end of video capture options ----

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        app.exit(help);
        return finishPrinting();
    } catch (const CLI::CallForVersion& version) {
        app.exit(version);
        return finishPrinting();
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }

    // ---- Video capture: the output's extension chooses a video instead of images; the capture
    // handles its own signals, messages and status ----
    if (render_tool::videoContainer(options.out)) {
        if (app.count("--time") > 0 || app.count("--frames") > 0) {
            return usageError(
                "--time and --frames are for images; a video runs from --from to --to");
        }
        return render_tool::runVideoCapture(
            {options.package, options.out, options.size, options.fps, video});
    }
    if (render_tool::videoOptionsGiven(app)) {
        return usageError(
            "--from, --to, --video-codec, --crf and --audio-codec are for videos (.mp4, .mov, "
            ".mkv, .webm)");
    }
    // ---- end of video capture ----

    std::signal(SIGINT, onInterruption);
    std::signal(SIGTERM, onInterruption);
    try {
        render(options);
    } catch (const UsageError& error) {
        return usageError(error.what());
    } catch (const Interrupted& interrupted) {
        return kSignalStatusBase + interrupted.signal;
    } catch (const std::exception& error) {
        return report(error.what(), kFailure);
    }
    return 0;
}
