#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/end_time.h"
#include "package/asset_manifest.h"
#include "package/demo_archive.h"
#include "package/demo_manifest.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/vulkan_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "platform/image/image_decoder.h"
#include "platform/main_queue.h"
#include "renderer/renderer.h"
#include "renderer/renderer_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vantreel {
namespace {

std::shared_ptr<DemoArchive> bundledDemo() {
    return DemoArchive::load(VANTREEL_DEMO_PACKAGE);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(BundledDemo, ManifestNamesFilesThePackageHoldsWithTextAsGzipEntries) {
    const auto archive = bundledDemo();
    const DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    EXPECT_EQ(manifest.name, "Emberfall");
    EXPECT_TRUE(archive->contains(manifest.shaderPath)) << manifest.shaderPath;
    EXPECT_TRUE(archive->contains(manifest.assetManifestPath)) << manifest.assetManifestPath;
    EXPECT_TRUE(archive->contains(manifest.audioPath)) << manifest.audioPath;
    for (const auto& [path, entry] : archive->entries()) {
        const bool text =
            endsWith(path, ".glsl") || endsWith(path, ".ini") || endsWith(path, ".txt");
        EXPECT_EQ((entry.flags & 1u) != 0, text) << path;
    }
}

TEST(BundledDemo, ImagesDecodeAndOneHasTransparency) {
    const auto archive = bundledDemo();
    const DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    const std::vector<std::string> images = loadImagePaths(*archive, manifest.assetManifestPath);
    ASSERT_GE(images.size(), 4u);
    bool anyTransparent = false;
    for (const std::string& path : images) {
        const auto image = platform::decodeImage(archive->open(path));
        ASSERT_TRUE(image.has_value()) << path;
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
            anyTransparent = anyTransparent || image->pixels[i] < 255;
        }
    }
    EXPECT_TRUE(anyTransparent);
}

TEST(BundledDemo, SoundtrackIsTaggedVorbisLastingPastTheClosingWindow) {
    const auto archive = bundledDemo();
    const DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    const test::TempDir dir;
    const std::string file = dir.write("soundtrack.ogg", archive->readCopy(manifest.audioPath));
    const test::ProgramResult probe = test::runProgram(
        VANTREEL_FFPROBE, {"-v", "error", "-show_entries",
                           "stream=codec_name:stream_tags=title,artist,album,date,genre:format="
                           "duration",
                           "-of", "default=noprint_wrappers=1", file});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=vorbis"), std::string::npos) << probe.out;
    for (const char* tag :
         {"TAG:title=Emberfall", "TAG:artist=", "TAG:album=", "TAG:date=", "TAG:genre="}) {
        EXPECT_NE(probe.out.find(tag), std::string::npos) << tag << " in\n" << probe.out;
    }
    const std::size_t at = probe.out.find("duration=");
    ASSERT_NE(at, std::string::npos);
    const double duration = std::stod(probe.out.substr(at + 9));
    // Long enough that the closing window (from 142 s) plays for several seconds.
    EXPECT_GT(duration, 148.0);
    EXPECT_LT(duration, 160.0);
}

// Average of the brightest channel over the frame, 0 to 255.
double meanBrightness(const platform::DrawableLayer::Pixels& pixels) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 3 < pixels.bgra.size(); i += 4) {
        sum += std::max({pixels.bgra[i], pixels.bgra[i + 1], pixels.bgra[i + 2]});
    }
    return sum / static_cast<double>(pixels.bgra.size() / 4);
}

TEST(BundledDemo, DrawsEveryWindowCleanlyGrowsThePoolAndFadesToBlack) {
    auto device = platform::createSystemDefaultDevice();
    auto layer = platform::createHeadlessDrawableLayer();
    platform::setLayerDevice(*layer, device);
    platform::setLayerPixelFormat(*layer, platform::PixelFormat::BGRA8Unorm);
    platform::setLayerFramebufferOnly(*layer, false);
    platform::setLayerDrawableSize(*layer, 320, 180);
    const auto archive = bundledDemo();
    Renderer renderer(device.get(), layer.get(), archive, loadDemoManifest(*archive, "demo.ini"));
    renderer.resize(SurfaceSize{320, 180});
    const std::uint64_t messagesBefore = platform::validationMessageCount();

    // The soundtrack's times as the player fills them in.
    const float duration = 151.5f;
    const float endTime = renderEndSecondsForAudio(duration);
    auto drawAt = [&](float time) {
        FrameInfo frame{time, 1.0f / 60.0f, duration, endTime};
        renderer.draw(frame);
        renderer.waitForFramesInFlight();
        platform::drainableMainQueue().drain();
        auto pixels = layer->readBack();
        EXPECT_TRUE(pixels.has_value());
        return pixels ? meanBrightness(*pixels) : 0.0;
    };

    for (float t = 2.0f; t < 9.25f; t += 0.5f) {
        drawAt(t);
    }
    EXPECT_GT(RendererProbe(renderer).vertexCapacity(), 4096u)
        << "the opening swirl outgrows the pool";
    EXPECT_GT(drawAt(60.0f), 10.0) << "the main part is not black";
    EXPECT_GT(drawAt(145.0f), 10.0) << "the closing window is not black";
    EXPECT_LT(drawAt(endTime - 0.25f), 1.0) << "the run ends in black";
    EXPECT_EQ(platform::validationMessageCount(), messagesBefore)
        << "the validation layer reported problems (printed above)";
}

}  // namespace
}  // namespace vantreel
