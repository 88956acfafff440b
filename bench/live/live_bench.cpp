// Edit-to-screen latency of vantreel-live on the bundled demo: 20 saves of its scene shader, each
// timed from the rename that saves it to the first frame drawn with the new pipelines having
// completed, split into the shader compiler, the driver's pipeline creation and the rest (ours:
// the watcher, the packing, the assembly and the swap). Frames are drawn at 60 Hz throughout, and
// the slowest frame while a save compiles is compared with the slowest of the frames before it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/vulkan_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "platform/main_queue.h"
#include "tests/support/temp_dir.h"
#include "tools/live/live_session.h"

namespace {

namespace fs = std::filesystem;
using namespace vantreel;
using Clock = std::chrono::steady_clock;

constexpr int kEdits = 20;
constexpr int kFramesBetweenEdits = 30;
constexpr auto kRefresh = std::chrono::nanoseconds(16'666'667);
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
// The colour the edits change, in shaders/scene.glsl of the bundled demo.
constexpr const char* kEdited = "vec3(1.0, 0.95, 0.85)";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// One refresh: the queued reloads, then the frame; returns how long the main thread took.
double refresh(live::LiveSession& session, Clock::time_point& next) {
    std::this_thread::sleep_until(next);
    next += kRefresh;
    const auto start = Clock::now();
    platform::drainableMainQueue().drain();
    session.drawFrame(Clock::now());
    return ms(Clock::now() - start);
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::TempDir folder;
    fs::copy(VANTREEL_DEMO_STAGE_DIR, folder.path(), fs::copy_options::recursive);
    const fs::path scene = folder.path() / "shaders" / "scene.glsl";
    const std::string original = readText(scene);
    const auto at = original.find(kEdited);
    if (at == std::string::npos) {
        std::fprintf(stderr, "bench-live: %s is not in %s\n", kEdited, scene.c_str());
        return 1;
    }

    auto device = platform::createSystemDefaultDevice();
    auto layer = platform::createHeadlessDrawableLayer();
    platform::setLayerDevice(*layer, device);
    platform::setLayerPixelFormat(*layer, platform::PixelFormat::BGRA8Unorm);
    platform::setLayerDrawableSize(*layer, kWidth, kHeight);
    live::LiveSession session(device.get(), layer.get(),
                              live::DemoSource::at(folder.path().string()), Clock::now());
    session.resize({kWidth, kHeight});
    // Into the main window of the timeline, where the demo draws its flight.
    session.perform({live::LiveCommand::nextBoundary, false}, Clock::now());

    std::vector<double> total, compiler, pipelines, ours, before, during, reading, queued, swap,
        rest, gpu, oursOnCpu;
    Clock::time_point next = Clock::now();
    for (int i = 0; i < 60; ++i) {
        refresh(session, next);
    }
    for (int edit = 0; edit < kEdits; ++edit) {
        std::vector<double> quiet;
        for (int i = 0; i < kFramesBetweenEdits; ++i) {
            quiet.push_back(refresh(session, next));
        }
        std::string text = original;
        text.replace(at, std::string(kEdited).size(),
                     "vec3(1.0, 0.95, 0.8" + std::to_string(edit % 10) + ")");
        const fs::path temporary = scene.string() + ".new";
        std::ofstream(temporary, std::ios::binary) << text;

        const std::uint64_t builds = session.buildsApplied();
        const auto saved = Clock::now();
        fs::rename(temporary, scene);
        std::vector<double> compiling;
        while (session.buildsApplied() == builds) {
            compiling.push_back(refresh(session, next));
            if (Clock::now() - saved > std::chrono::seconds(20)) {
                std::fprintf(stderr, "bench-live: edit %d never arrived\n", edit);
                return 1;
            }
        }
        // That refresh applied the build and drew with it; on screen once it completes, after the
        // frames queued before it.
        const auto drawn = Clock::now();
        session.renderer()->waitForFramesInFlight();
        const double latency = ms(Clock::now() - saved);
        gpu.push_back(ms(Clock::now() - drawn));
        if (!session.error().empty()) {
            std::fprintf(stderr, "bench-live: edit %d failed: %s\n", edit, session.error().c_str());
            return 1;
        }
        compiling.pop_back();  // the frame that swapped: it ran after the compile
        const live::ReloadNote& note = session.lastReload();
        total.push_back(latency);
        compiler.push_back(note.compilerSeconds * 1000.0);
        pipelines.push_back(note.pipelineSeconds * 1000.0);
        ours.push_back(latency - compiler.back() - pipelines.back());
        reading.push_back(note.readSeconds * 1000.0);
        queued.push_back(note.queuedSeconds * 1000.0);
        swap.push_back(note.swapSeconds * 1000.0);
        rest.push_back(ours.back() - reading.back() - queued.back() - swap.back() - gpu.back());
        oursOnCpu.push_back(ours.back() - gpu.back());
        before.push_back(maximum(quiet));
        during.push_back(maximum(compiling));
    }

    std::printf("edit-to-screen latency over %d saves of the bundled demo's scene shader, %ux%u\n",
                kEdits, kWidth, kHeight);
    std::printf("%-34s %10s %10s\n", "", "median", "max");
    std::printf("%-34s %8.1f ms %8.1f ms\n", "total", median(total), maximum(total));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "  shader compiler", median(compiler),
                maximum(compiler));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "  driver pipeline creation", median(pipelines),
                maximum(pipelines));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "  ours (everything else)", median(ours),
                maximum(ours));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "    reading and packing the folder", median(reading),
                maximum(reading));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "    waiting for the frame in progress", median(queued),
                maximum(queued));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "    swapping in, between frames", median(swap),
                maximum(swap));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "    watcher, next refresh, encoding", median(rest),
                maximum(rest));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "    GPU: frames ahead and the new one", median(gpu),
                maximum(gpu));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "  ours without the GPU's frames", median(oursOnCpu),
                maximum(oursOnCpu));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "slowest frame before a save", median(before),
                maximum(before));
    std::printf("%-34s %8.1f ms %8.1f ms\n", "slowest frame while compiling", median(during),
                maximum(during));
    std::printf("ratio: slowest frame while compiling / before %.2f\n",
                maximum(during) / std::max(maximum(before), 1e-9));
    std::printf("ratio: ours / total %.2f\n", median(ours) / std::max(median(total), 1e-9));
    return 0;
}
