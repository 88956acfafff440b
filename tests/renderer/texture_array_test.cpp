#include "renderer/renderer_probe.h"
#include "tests/renderer/gpu_test.h"

namespace vantreel::test {
namespace {

// The probe shader shows, in column k: row 2 the top-left texel of slice k, row 3 its alpha,
// row 4 the bottom-right texel, rows 5 and 6 the texels at (256, 512) and (768, 512).
class Slices : public GpuTest {
  protected:
    std::unique_ptr<Renderer> withImages(const std::vector<std::string>& images) {
        makeLayer(static_cast<std::uint32_t>(images.size()), 7);
        Files files{{"demo.ini", demoIni("probe.glsl")},
                    {"probe.glsl", testShader("probe.glsl")},
                    {"contract.glsl", exampleFile("shaders/contract.glsl")}};
        std::string assets;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::string name = "img/" + std::to_string(i) + ".png";
            // Listed out of key order on purpose: slices follow the index, not the line.
            assets = "image." + std::to_string(i) + ".path=" + name + "\n" + assets;
            files[name] = images[i];
        }
        files["assets.txt"] = assets;
        auto renderer = makeRenderer(files);
        drawAndWait(*renderer, FrameInfo{60.0f, 0.0f, 0.0f, 0.0f});
        return renderer;
    }
    Rgba topLeft(std::uint32_t slice) { return pixel(slice, 2); }
    int topLeftAlpha(std::uint32_t slice) { return pixel(slice, 3).r; }
    Rgba bottomRight(std::uint32_t slice) { return pixel(slice, 4); }
};

TEST_F(Slices, FollowTheListAndArePremultiplied) {
    auto renderer = withImages({solidPng(255, 0, 0, 255), solidPng(0, 255, 0, 255),
                                solidPng(255, 0, 0, 128), solidPng(255, 255, 255, 0)});
    EXPECT_EQ(RendererProbe(*renderer).imageCount(), 4u);
    EXPECT_EQ(RendererProbe(*renderer).imageTextureArray()->description().layers, 4u);
    EXPECT_TRUE(near(topLeft(0), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(topLeft(1), {0, 255, 0, 255}, 0));
    // Pure red at alpha 128 is stored as 128, 0, 0, 128; transparent white as zeros.
    EXPECT_TRUE(near(topLeft(2), {128, 0, 0, 255}, 0));
    EXPECT_EQ(topLeftAlpha(2), 128);
    EXPECT_TRUE(near(topLeft(3), {0, 0, 0, 255}, 0));
    EXPECT_EQ(topLeftAlpha(3), 0);
    // A 1 × 1 image covers the whole slice.
    EXPECT_TRUE(near(bottomRight(0), {255, 0, 0, 255}, 0));
}

TEST_F(Slices, KeepTheImageUprightAndStretchAnyShape) {
    // 2 × 2: red, green over blue, white. 2048 × 512: left half red, right half blue.
    std::vector<std::uint8_t> wide(2048 * 512 * 4);
    for (std::size_t y = 0; y < 512; ++y) {
        for (std::size_t x = 0; x < 2048; ++x) {
            std::uint8_t* p = &wide[(y * 2048 + x) * 4];
            p[0] = x < 1024 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 1024 ? 0 : 255;
            p[3] = 255;
        }
    }
    auto renderer = withImages(
        {pngBytes(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}),
         pngBytes(2048, 512, wide)});
    EXPECT_TRUE(near(topLeft(0), {255, 0, 0, 255}, 3));
    EXPECT_TRUE(near(bottomRight(0), {255, 255, 255, 255}, 3));
    EXPECT_TRUE(near(topLeft(1), {255, 0, 0, 255}, 3));
    EXPECT_TRUE(near(pixel(1, 5), {255, 0, 0, 255}, 3));  // (256, 512)
    EXPECT_TRUE(near(pixel(1, 6), {0, 0, 255, 255}, 3));  // (768, 512)
    EXPECT_TRUE(near(bottomRight(1), {0, 0, 255, 255}, 3));
}

}  // namespace
}  // namespace vantreel::test
