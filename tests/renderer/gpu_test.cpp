/*
 * Turns a map of file names and contents into a package on disk, loads it, builds a renderer on a
 * headless layer and reads drawn pixels back. A test calls makeLayer before makeRenderer, then
 * drawAndWait, then pixel, which reads the drawable once and answers later calls from that copy.
 * SetUp notes the count of validation messages and TearDown compares it, so a message raised in
 * between fails the test.
 */
#include "tests/renderer/gpu_test.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/image/png_writer.h"
#include "platform/main_queue.h"
#include "renderer/renderer.h"
#include "tests/support/package_builder.h"

namespace vantreel::test {

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("test file missing: " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The final 0 passed to setenv keeps a value already present in the environment.
std::shared_ptr<platform::GpuDevice> sharedDevice() {
    // Set before the device exists, also when the test program runs outside ctest.
    setenv("VANTREEL_VULKAN_VALIDATION", "1", 0);
    // Created on the first call and kept until the process ends. A null result is kept as well, so
    // SetUp then fails for each later test too.
    static std::shared_ptr<platform::GpuDevice> device = platform::createSystemDefaultDevice();
    return device;
}

}  // namespace

std::shared_ptr<DemoArchive> loadPackage(const Files& files) {
    static TempDir dir;
    static int serial = 0;
    std::vector<TestEntry> entries;
    for (const auto& [path, content] : files) {
        entries.push_back(stored(path, content));
    }
    // The serial gives each package its own file, package0.dat, package1.dat and so on, so a new
    // one does not overwrite the file an earlier archive came from.
    const std::string file =
        dir.write("package" + std::to_string(serial++) + ".dat", buildPackage(1, entries));
    return DemoArchive::load(file);
}

std::string testShader(const std::string& name) {
    return readWhole(std::string(VANTREEL_TEST_SHADER_DIR) + "/" + name);
}

std::string exampleFile(const std::string& name) {
    return readWhole(std::string(VANTREEL_EXAMPLE_DIR) + "/" + name);
}

// The packages of the renderer tests hold no none.ogg; building a renderer and drawing do not need
// the audio file.
std::string demoIni(const std::string& shader) {
    return "demo.timeline.shader=" + shader +
           "\ndemo.timeline.assets=assets.txt\ndemo.timeline.audio=none.ogg\n";
}

std::string pngBytes(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba) {
    const auto bytes = platform::encodePng(width, height, rgba);
    return std::string(bytes.begin(), bytes.end());
}

std::string solidPng(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return pngBytes(1, 1, {r, g, b, a});
}

std::ostream& operator<<(std::ostream& out, const Rgba& colour) {
    return out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ", " << colour.a
               << ")";
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
    // The channels are ints, so a difference can go below zero without wrapping. With a tolerance
    // of 2, 128 matches 130 but not 131.
    if (std::abs(actual.r - expected.r) <= tolerance &&
        std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance &&
        std::abs(actual.a - expected.a) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

void GpuTest::SetUp() {
    device_ = sharedDevice();
    ASSERT_TRUE(device_) << "no Vulkan device";
    ASSERT_TRUE(device_->validationEnabled()) << "the validation layer is not installed";
    validationMessagesAtStart_ = platform::validationMessageCount();
}

void GpuTest::TearDown() {
    // The layer goes and the queued tasks run before the count is compared, so messages they cause
    // still belong to this test. Draining also leaves the next test an empty queue.
    layer_.reset();
    platform::drainableMainQueue().drain();
    EXPECT_EQ(platform::validationMessageCount(), validationMessagesAtStart_)
        << "the validation layer reported problems (printed above)";
}

void GpuTest::makeLayer(std::uint32_t width, std::uint32_t height) {
    layer_ = platform::createHeadlessDrawableLayer();
    platform::setLayerDevice(*layer_, device_);
    platform::setLayerPixelFormat(*layer_, platform::PixelFormat::BGRA8Unorm);
    platform::setLayerDrawableSize(*layer_, width, height);
}

std::unique_ptr<Renderer> GpuTest::makeRenderer(const Files& files) {
    auto archive = loadPackage(files);
    DemoManifest manifest = loadDemoManifest(*archive, "demo.ini");
    // The renderer gets plain pointers to the device and layer, which the fixture keeps alive. A
    // renderer local to the test body is gone before TearDown releases the layer.
    return std::make_unique<Renderer>(device_.get(), layer_.get(), archive, std::move(manifest));
}

void GpuTest::drawAndWait(Renderer& renderer, const FrameInfo& frame) {
    renderer.draw(frame);
    renderer.waitForFramesInFlight();
    // A test that calls Renderer::draw itself does not pass here and would keep pixels read
    // earlier.
    pixels_.reset();
}

platform::DrawableLayer::Pixels GpuTest::readBack() {
    auto pixels = layer_->readBack();
    if (!pixels) {
        ADD_FAILURE() << "nothing to read back";
        return {};
    }
    pixels_ = pixels;
    return *pixels;
}

Rgba GpuTest::pixel(std::uint32_t x, std::uint32_t y) {
    if (!pixels_) {
        readBack();
    }
    if (!pixels_ || x >= pixels_->width || y >= pixels_->height) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " outside the drawable";
        return {};
    }
    // Rows are packed without padding: in a drawable 64 wide, pixel (3, 2) starts at byte (2 * 64
    // + 3) * 4 = 524.
    const std::uint8_t* p = &pixels_->bgra[(std::size_t{y} * pixels_->width + x) * 4];
    // The layer stores blue first, so red and blue change places.
    Rgba colour{p[2], p[1], p[0], p[3]};
    return colour;
}

}  // namespace vantreel::test
