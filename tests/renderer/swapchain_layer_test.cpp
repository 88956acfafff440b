#include <SDL.h>

#include <cstdlib>

#include "renderer/renderer_probe.h"
#include "tests/renderer/gpu_test.h"

namespace vantreel::test {
namespace {

// The layer's window form on a real X window (Xvfb under ctest): drawables of the layer's size,
// scaled onto a swapchain of the window's size, re-made when the window changes.
class SwapchainLayer : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ =
            SDL_CreateWindow("swapchain test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320,
                             240, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        pump();
    }
    void TearDown() override {
        renderer_.reset();
        GpuTest::TearDown();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    static void pump() {
        for (int i = 0; i < 20; ++i) {
            SDL_PumpEvents();
            SDL_Delay(5);
        }
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
};

TEST_F(SwapchainLayer, PresentsOnTheWindowAndFollowsItsSize) {
    layer_ = platform::createDrawableLayer();
    platform::setLayerDevice(*layer_, device_);
    platform::setLayerPixelFormat(*layer_, platform::PixelFormat::BGRA8Unorm);
    platform::setLayerDrawableSize(*layer_, 64, 48);
    renderer_ = makeRenderer({{"demo.ini", demoIni("passes.glsl")},
                              {"passes.glsl", testShader("passes.glsl")},
                              {"contract.glsl", exampleFile("shaders/contract.glsl")},
                              {"assets.txt", "image.0.path=a.png\n"},
                              {"a.png", solidPng(255, 255, 255, 255)}});

    // Before the window is attached there are no drawables.
    EXPECT_FALSE(layer_->nextDrawable());
    renderer_->draw(FrameInfo{150.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(RendererProbe(*renderer_).frameIndex(), 0u);

    platform::attachLayerToWindow(*layer_, window_);
    for (int i = 0; i < 6; ++i) {
        renderer_->draw(FrameInfo{150.0f, 0.0f, 0.0f, 0.0f});
    }
    renderer_->waitForFramesInFlight();
    EXPECT_EQ(RendererProbe(*renderer_).frameIndex(), 0u);  // six frames drawn
    // The drawable is the layer's size, whatever the window's.
    EXPECT_EQ(readBack().width, 64u);
    EXPECT_TRUE(near(pixel(48, 24), {0, 255, 0, 255}));
    EXPECT_EQ(layer_->swapchainsMade(), 1u);
    EXPECT_EQ(layer_->swapchainExtent().width, 320u);
    EXPECT_EQ(layer_->swapchainExtent().height, 240u);

    SDL_SetWindowSize(window_, 200, 150);
    pump();
    for (int i = 0; i < 6; ++i) {
        renderer_->draw(FrameInfo{1.0f, 0.0f, 0.0f, 0.0f});
    }
    renderer_->waitForFramesInFlight();
    EXPECT_EQ(RendererProbe(*renderer_).frameIndex(), 0u);  // none skipped after the re-make
    EXPECT_EQ(layer_->swapchainExtent().width, 200u);
    EXPECT_EQ(layer_->swapchainExtent().height, 150u);
    EXPECT_GE(layer_->swapchainsMade(), 2u);
}

}  // namespace
}  // namespace vantreel::test
