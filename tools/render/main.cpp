// vantreel-render: draws frames of a demo package on the headless layer and writes them as PNG.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/demo_archive.h"
#include "package/demo_manifest.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "platform/image/png_writer.h"
#include "platform/main_queue.h"
#include "renderer/renderer.h"
#include "renderer/renderer_impl.h"
#include "tools/render/frame_output.h"
#include "tools/render/progress_line.h"
#include "tools/render/soundtrack_times.h"
#include "tools/render/video_capture.h"
#include "tools/render/video_options.h"

namespace {

using namespace vantreel;

struct Options {
    std::string package;
    std::string out;
    double time = 0.0;
    std::string size = "1920x1080";
    std::uint64_t frames = 1;
    std::string fps = "60";  // a rate as render_tool::parseFrameRate reads it
};

void writeFrame(platform::DrawableLayer& layer, const std::string& path) {
    auto pixels = layer.readBack();
    if (!pixels) {
        throw std::runtime_error("Failed to read back the drawable");
    }
    // The drawable is B, G, R, A; PNG wants R, G, B, A.
    std::vector<std::uint8_t>& bytes = pixels->bgra;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 2]);
    }
    if (!platform::writePng(path, pixels->width, pixels->height, bytes)) {
        throw std::runtime_error("Failed to write image: " + path);
    }
}

void render(const Options& options) {
    const auto size = render_tool::parseSize(options.size);
    if (!size) {
        throw std::runtime_error("Invalid size (expected WxH, each from 1 to 16384): " +
                                 options.size);
    }
    const auto rate = render_tool::parseFrameRate(options.fps);
    if (!rate) {
        throw std::runtime_error("Invalid frame rate: " + options.fps);
    }
    if (options.frames == 0) {
        throw std::runtime_error("Invalid frame count: 0");
    }

    std::shared_ptr<DemoArchive> archive = DemoArchive::load(options.package);
    DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    const render_tool::SoundtrackTimes soundtrack =
        render_tool::soundtrackTimes(*archive, manifest);

    auto device = platform::createSystemDefaultDevice();
    auto layer = platform::createHeadlessDrawableLayer();
    platform::setLayerDevice(*layer, device);
    platform::setLayerPixelFormat(*layer, platform::PixelFormat::BGRA8Unorm);
    platform::setLayerFramebufferOnly(*layer, false);
    platform::setLayerDrawableSize(*layer, size->width, size->height);

    Renderer renderer(device.get(), layer.get(), archive, std::move(manifest));
    renderer.resize(SurfaceSize{size->width, size->height});

    const bool sequence = render_tool::isSequence(options.out);
    const double step = 1.0 / render_tool::framesPerSecond(*rate);
    render_tool::ProgressLine progress(sequence ? options.frames : 0,
                                       render_tool::framesPerSecond(*rate));
    for (std::uint64_t i = 0; i < options.frames; ++i) {
        FrameInfo frame;
        frame.time = static_cast<float>(options.time + static_cast<double>(i) * step);
        frame.deltaTime = static_cast<float>(step);
        frame.duration = soundtrack.duration;
        frame.endTime = soundtrack.endTime;
        renderer.draw(frame);
        // Each frame completes before the next is drawn, so that the pool growth a frame asks
        // for is in place for the next one, as it is at 60 Hz in the player: the same frames
        // every run.
        renderer.impl().waitForFramesInFlight();
        platform::drainableMainQueue().drain();
        if (sequence || i + 1 == options.frames) {
            writeFrame(*layer, render_tool::framePath(options.out, i));
        }
        if (sequence) {
            progress.update(i + 1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Draws frames of a demo package offscreen and writes them as PNG images."};
    app.add_option("PACKAGE", options.package, "the demo package (demo.dat)")->required();
    app.add_option("-o,--output", options.out,
                   "the PNG to write; with %d in it, one image per frame")
        ->required();
    app.add_option("--time", options.time, "the demo time of the first frame, in seconds");
    app.add_option("--size", options.size, "the drawable size, WxH")->capture_default_str();
    app.add_option("--frames", options.frames, "how many frames to draw")->capture_default_str();
    app.add_option("--fps", options.fps, "frames per second of demo time (60000/1001 for 59.94)")
        ->capture_default_str();

    // ---- Video capture: -o OUT.mp4 | .mkv | .webm | .mov (tools/render/video_capture.h) ----
    render_tool::VideoArguments video;
    render_tool::addVideoOptions(app, video);
    // ---- end of video capture options ----
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "vantreel-render: %s\nRun with --help for more information.\n",
                     error.what());
        return 1;
    }

    // ---- Video capture: the output's extension chooses a video instead of images ----
    if (render_tool::videoContainer(options.out)) {
        if (app.count("--time") > 0 || app.count("--frames") > 0) {
            std::fprintf(stderr, "vantreel-render: --time and --frames are for images; a video "
                                 "runs from --from to --to\n");
            return 2;
        }
        return render_tool::runVideoCapture(
            {options.package, options.out, options.size, options.fps, video});
    }
    if (render_tool::videoOptionsGiven(app)) {
        std::fprintf(stderr, "vantreel-render: --from, --to, --video-codec, --crf and "
                             "--audio-codec are for videos (.mp4, .mkv, .webm, .mov)\n");
        return 2;
    }
    // ---- end of video capture ----

    try {
        render(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantreel-render: %s\n", error.what());
        return 1;
    }
    return 0;
}
