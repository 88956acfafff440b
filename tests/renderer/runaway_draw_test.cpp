#include <filesystem>
#include <string>
#include <vector>

#include "platform/image/image_decoder.h"
#include "tests/renderer/gpu_test.h"
#include "tests/support/package_builder.h"
#include "tests/support/run_program.h"

namespace vantreel::test {
namespace {

namespace fs = std::filesystem;

// Long enough for lavapipe to start and draw a few thousand vertices many times over; a draw that
// runs to the compute pass's count never ends, and is killed at this bound.
constexpr const char* kRenderBound = "120";

// A package whose compute pass writes `arguments` as the geometry draw's arguments.
std::string runawayPackage(const TempDir& dir, const std::string& name,
                           const std::string& arguments) {
    const std::vector<TestEntry> entries = {
        stored("demo.ini", demoIni("shaders/scene.glsl")),
        stored("assets.txt", "image.0.path=images/red.png\n"),
        stored("images/red.png", solidPng(255, 0, 0, 255)),
        stored("shaders/contract.glsl", exampleFile("shaders/contract.glsl")),
        stored("shaders/runaway.glsl", testShader("runaway.glsl")),
        stored("shaders/scene.glsl", "#version 450\n#define DRAW_ARGUMENTS " + arguments +
                                         "\n#include \"runaway.glsl\"\n"),
    };
    return dir.write(name + ".dat", buildPackage(2, entries));
}

// The count of pixels of each colour the scene draws.
struct Counts {
    std::size_t green = 0;  // the last whole triangle inside the pool
    std::size_t red = 0;    // a vertex past the pool
};

Counts countColours(const fs::path& png) {
    const std::string bytes = readFile(png);
    const auto image = platform::decodeImage(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    Counts counts;
    if (!image) {
        ADD_FAILURE() << "no image at " << png;
        return counts;
    }
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
        const auto* p = &image->pixels[i];
        counts.green += p[0] < 16 && p[1] > 240 && p[2] < 16;
        counts.red += p[0] > 240 && p[1] < 16 && p[2] < 16;
    }
    return counts;
}

// However far past the 4096-slot pool the compute pass sets the draw, the geometry draw covers
// the pool's slots and no more, and the frame finishes.
TEST(RunawayDraw, TheGeometryDrawNeverPassesThePool) {
    TempDir dir;
    const struct {
        const char* name;
        const char* arguments;  // vertexCount, instanceCount, firstVertex
        bool lastTriangleDrawn;
    } cases[] = {
        {"exactly-the-pool", "4096u, 1u, 0u", true},
        {"four-billion-vertices", "4000000000u, 1u, 0u", true},
        {"four-billion-instances", "4096u, 4000000000u, 0u", true},
        {"everything-past-the-pool", "4000000000u, 4000000000u, 4000000000u", false},
        {"first-vertex-inside", "4000000000u, 1u, 3u", true},
        {"no-instances", "4000000000u, 0u, 0u", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = runawayPackage(dir, c.name, c.arguments);
        const fs::path out = dir.path() / (std::string(c.name) + ".png");
        // SIGKILL: a process waiting on a draw that never ends takes no other signal.
        const ProgramResult result = runProgram(
            "/usr/bin/timeout", {"-s", "KILL", kRenderBound, VANTREEL_RENDER_TOOL, package, "-o",
                                 out.string(), "--time", "0", "--size", "64x36"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const Counts counts = countColours(out);
        EXPECT_EQ(counts.red, 0u);
        EXPECT_EQ(counts.green, c.lastTriangleDrawn ? 64u * 36u : 0u);
    }
}

}  // namespace
}  // namespace vantreel::test
