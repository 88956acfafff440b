/*
 * Runs the player as a separate process and checks what a caller sees at the terminal: the exit
 * status and the text on each output stream. The argument tests go through runProgram, which hands
 * back all three at once. The test without a display builds a bundle and starts it through
 * DemoProcess, which takes the environment and puts a limit on the wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/app/demo_fixture.h"
#include "tests/app/demo_process.h"
#include "tests/support/run_program.h"

namespace vantreel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUsage = "usage: vantreel [--help | --version]";

// Counts overlapping matches too, since the search resumes one character after each hit: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(PlayerCommandLine, HelpAndVersionAnswerOnStandardOutputAndExitZero) {
    const ProgramResult version = runProgram(VANTREEL_PLAYER, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("vantreel ") + platform::kVersion + "\n");
    EXPECT_EQ(version.err, "");

    const ProgramResult help = runProgram(VANTREEL_PLAYER, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and more help text may follow.
    EXPECT_EQ(help.out.rfind(std::string(kUsage) + "\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Escape"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST(PlayerCommandLine, AnyOtherArgumentIsAOneLineUsageErrorWithStatusTwo) {
    // Each case pairs the arguments with the one the message must name. A known option is accepted
    // only on its own: after --version, the second option is the unexpected one. An empty argument
    // still counts and is quoted as ''.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"demo.dat"}, "demo.dat"},
        {{"-h"}, "-h"},
        {{"--version", "--help"}, "--help"},
        {{"--fullscreen", "--version"}, "--fullscreen"},
        {{""}, ""},
    };
    for (const auto& [arguments, named] : cases) {
        SCOPED_TRACE(named);
        const ProgramResult result = runProgram(VANTREEL_PLAYER, arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vantreel: unexpected argument '" + named + "'; " + kUsage + "\n");
    }
}

TEST(PlayerCommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
    // The shell is there for the redirection. Writes to /dev/full fail as on a full disk, and
    // buffered output may meet that failure only when it is flushed.
    const ProgramResult result =
        runProgram("/bin/sh", {"-c", std::string(VANTREEL_PLAYER) + " --help > /dev/full"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("vantreel: cannot write to standard output"), std::string::npos)
        << result.err;
}

TEST(PlayerWithoutADisplay, FailsItsLaunchOnceWithStatusOneAndNoSound) {
    const TestBundle bundle(VANTREEL_PLAYER, DemoOptions{});
    const std::filesystem::path played = bundle.root() / "played.raw";
    // SDL's disk driver writes the sound to the named file, so the file's absence at the end shows
    // that nothing was played.
    DemoProcess process(bundle.executable(), {{"DISPLAY", ""},
                                              {"WAYLAND_DISPLAY", ""},
                                              {"SDL_VIDEODRIVER", ""},
                                              {"SDL_AUDIODRIVER", "disk"},
                                              {"SDL_DISKAUDIOFILE", played.string()}});
    const auto status = process.waitForExit(30s);
    ASSERT_TRUE(status.has_value()) << "still running without a display";
    EXPECT_EQ(*status, 1);
    const std::string log = process.standardError();
    EXPECT_EQ(log, "Launch failed: no display available\n");
    EXPECT_EQ(occurrences(log, "Launch failed"), 1u) << log;
    EXPECT_FALSE(std::filesystem::exists(played)) << "the soundtrack played";
}

}  // namespace
}  // namespace vantreel::test
