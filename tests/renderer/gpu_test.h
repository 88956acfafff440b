#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/demo_archive.h"
#include "package/demo_manifest.h"
#include "platform/gpu/vulkan_device.h"
#include "platform/gpu/vulkan_drawable_layer.h"
#include "renderer/renderer.h"
#include "tests/support/temp_dir.h"

namespace vantreel::test {

using Files = std::map<std::string, std::string>;

// A package made of the given files, loaded as the player loads one.
std::shared_ptr<DemoArchive> loadPackage(const Files& files);

// The text of a file under tests/renderer/shaders or docs/example.
std::string testShader(const std::string& name);
std::string exampleFile(const std::string& name);

// demo.ini naming `shader` and "assets.txt".
std::string demoIni(const std::string& shader);

// One RGBA8 image as PNG bytes.
std::string pngBytes(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba);
std::string solidPng(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
};
std::ostream& operator<<(std::ostream& out, const Rgba& colour);

// Every test runs on the one shared device with the validation layer (synchronisation
// validation on); a test fails when the layer reported anything while it ran.
class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<platform::GpuDevice> device_;
    std::shared_ptr<platform::DrawableLayer> layer_;

    // A headless layer of the given drawable size on the shared device.
    void makeLayer(std::uint32_t width, std::uint32_t height);
    std::unique_ptr<Renderer> makeRenderer(const Files& files);

    // Draws one frame and waits until it has completed and its handler has run.
    void drawAndWait(Renderer& renderer, const FrameInfo& frame);
    // The last presented drawable's pixel, as R, G, B, A.
    Rgba pixel(std::uint32_t x, std::uint32_t y);
    platform::DrawableLayer::Pixels readBack();

  private:
    std::uint64_t validationMessagesAtStart_ = 0;
    std::optional<platform::DrawableLayer::Pixels> pixels_;
};

// Within `tolerance` in every channel.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2);

}  // namespace vantreel::test
