#include <gtest/gtest.h>

#include "tests/renderer/gpu_test.h"
#include "tests/support/package_builder.h"
#include "tests/support/run_program.h"

namespace vantreel::test {
namespace {

TEST(PackShaderCommand, PrintsTheAssembledShaderOfTheManifest) {
    TempDir dir;
    const std::string package =
        dir.write("demo.dat",
                  buildPackage(2, {stored("demo.ini", demoIni("shaders/main.glsl")),
                                   gzipped("shaders/main.glsl", "a\r\n  #include \"lib.glsl\"\nz"),
                                   stored("shaders/lib.glsl", "lib")}));
    const ProgramResult result = runProgram(VANTREEL_PACK_TOOL, {"shader", package});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "a\nlib\n\nz\n");

    const std::string broken =
        dir.write("broken.dat", buildPackage(2, {stored("demo.ini", demoIni("main.glsl")),
                                                 stored("main.glsl", "#include \"main.glsl\"")}));
    const ProgramResult failed = runProgram(VANTREEL_PACK_TOOL, {"shader", broken});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "vantreel-pack: Recursive Metal include detected\n");
}

}  // namespace
}  // namespace vantreel::test
