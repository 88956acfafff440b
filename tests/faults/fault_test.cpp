// What the player does when something it depends on is missing or damaged: each fault is made
// for real (no driver, damaged package entries, a signal, a GPU frame that fails) and the built
// player is run as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "package/demo_archive.h"
#include "tests/app/demo_fixture.h"
#include "tests/app/demo_process.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace vantreel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Entries = std::map<std::string, std::string>;
using Environment = std::map<std::string, std::string>;

constexpr const char* kTitle = "Vantreel Metal";
constexpr const char* kImage = "images/test.png";

// The test demo's entries by path, as the player would read them.
Entries testDemoEntries(const DemoOptions& options = {}) {
    const TempDir dir;
    const std::string path = dir.write("demo.dat", buildTestDemo(options));
    const auto archive = DemoArchive::load(path);
    Entries entries;
    for (const auto& [name, entry] : archive->entries()) {
        entries[name] = archive->readText(name);
    }
    return entries;
}

std::string packageOf(const Entries& entries, std::vector<TestEntry> extra = {}) {
    std::vector<TestEntry> all;
    for (const auto& [path, content] : entries) {
        all.push_back(stored(path, content));
    }
    all.insert(all.end(), extra.begin(), extra.end());
    const auto bytes = buildPackage(2, all);
    return std::string(bytes.begin(), bytes.end());
}

// A bundle of the built player around `package`, started with the test's audio on disk.
class PlayerRun {
  public:
    PlayerRun(const std::string& package, Environment environment = {})
        : bundle_(VANTREEL_PLAYER, std::nullopt) {
        packagePath_ = bundle_.root() / "share" / "vantreel" / "demo.dat";
        std::filesystem::create_directories(packagePath_.parent_path());
        std::ofstream(packagePath_, std::ios::binary) << package;
        environment.try_emplace("SDL_AUDIODRIVER", "disk");
        environment.try_emplace("SDL_DISKAUDIOFILE", (bundle_.root() / "played.raw").string());
        process_.emplace(bundle_.executable(), environment);
    }

    DemoProcess& process() { return *process_; }
    const std::filesystem::path& packagePath() const { return packagePath_; }
    std::filesystem::path root() const { return bundle_.root(); }

    std::string waitUntilFullScreen() {
        const auto window = x11::waitForWindow(process_->pid(), kTitle, 30s);
        if (!window) {
            ADD_FAILURE() << "no window\n" << process_->standardError();
            return {};
        }
        EXPECT_TRUE(x11::waitForFullScreen(*window, true, 10s)) << "never went full screen";
        return *window;
    }

  private:
    TestBundle bundle_;
    std::filesystem::path packagePath_;
    std::optional<DemoProcess> process_;
};

bool hasLine(const std::string& log, const std::string& line) {
    return ("\n" + log).find("\n" + line + "\n") != std::string::npos;
}

struct LaunchFault {
    const char* name;
    std::function<std::string()> package;
    // The message after "Launch failed: ", or its beginning when `prefixOnly`.
    std::string message;
    Environment environment = {};
    bool prefixOnly = false;
};

std::string withEntry(const std::string& path, const std::string& content) {
    Entries entries = testDemoEntries();
    entries[path] = content;
    return packageOf(entries);
}

std::vector<LaunchFault> launchFaults() {
    return {
        {"no Vulkan driver at all",
         [] { return packageOf(testDemoEntries()); },
         "Metal device is not available",
         {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"},
          {"VK_DRIVER_FILES", "/nonexistent/icd.json"}}},
        {"image cut short",
         [] {
             const std::string png = testDemoEntries()[kImage];
             return withEntry(kImage, png.substr(0, png.size() / 2));
         },
         std::string("Failed to decode image: ") + kImage},
        {"image that is no image", [] { return withEntry(kImage, "GIF8? not a picture"); },
         std::string("Failed to load image: ") + kImage},
        {"image header claiming 14858 x 13648 pixels",
         [] {
             return withEntry(kImage,
                              std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0\x0a\x3a\x50\x35\x20\x08"
                                          "\xff\x10\x20\x30\x40",
                                          23));
         },
         std::string(kImage) +
             " is 14858 × 13648 pixels; the limit is 8192 × 8192 (67108864 pixels)"},
        {"shader with a compile error in an included file",
         [] {
             return withEntry("shaders/common.glsl",
                              testDemoEntries()["shaders/common.glsl"] + "float broken(;\n");
         },
         "Failed to compile Metal shader source: ",
         {},
         true},
        {"shader that is not UTF-8",
         [] { return withEntry("shaders/common.glsl", "struct \xC3\x28 {};\n"); },
         "Failed to decode Metal shader source: shaders/common.glsl"},
        {"gzip entry whose checksum does not match",
         [] {
             Entries entries = testDemoEntries();
             const std::string text = entries["shaders/scene.glsl"];
             entries.erase("shaders/scene.glsl");
             std::string gzip = gzipBytes(text);
             gzip[gzip.size() - 6] = static_cast<char>(gzip[gzip.size() - 6] ^ 0x55);  // CRC-32
             return packageOf(
                 entries, {stored("shaders/scene.glsl", gzip).withFlags(1).lyingSize(text.size())});
         },
         "Failed to decompress demo archive entry"},
    };
}

// Every launch fault ends the same way: the system's message on standard error and in the log,
// status 1, and no window ever shown.
TEST(LaunchFaults, ReportTheSystemsMessageExitWithStatus1AndShowNoWindow) {
    for (const auto& fault : launchFaults()) {
        SCOPED_TRACE(fault.name);
        PlayerRun run(fault.package(), fault.environment);
        bool windowSeen = false;
        std::optional<int> status;
        const auto giveUp = Clock::now() + 60s;
        while (!status && Clock::now() < giveUp) {
            windowSeen = windowSeen || x11::anyVisibleWindowOf(run.process().pid());
            status = run.process().waitForExit(20ms);
        }
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, 1);
        EXPECT_FALSE(windowSeen);
        const std::string log = run.process().standardError();
        const std::string line = "Launch failed: " + fault.message;
        if (fault.prefixOnly) {
            EXPECT_NE(("\n" + log).find("\n" + line), std::string::npos) << log;
        } else {
            EXPECT_TRUE(hasLine(log, line)) << log;
            EXPECT_NE(log.find("] " + line + "\n"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("Fatal error"), std::string::npos) << log;
    }
}

TEST(LaunchFaults, ACompileErrorNamesThePackageFileAndLine) {
    Entries entries = testDemoEntries();
    const std::string common = entries["shaders/common.glsl"];
    const auto lines = std::count(common.begin(), common.end(), '\n');
    entries["shaders/common.glsl"] = common + "float broken(;\n";
    PlayerRun run(packageOf(entries));
    ASSERT_EQ(run.process().waitForExit(60s), 1);
    const std::string log = run.process().standardError();
    EXPECT_NE(log.find("shaders/common.glsl:" + std::to_string(lines + 1) + ":"), std::string::npos)
        << log;
}

TEST(LaunchFaults, APackageThatIsNoPackageNamesItsPath) {
    PlayerRun run("not a demo package at all");
    ASSERT_EQ(run.process().waitForExit(60s), 1);
    EXPECT_TRUE(hasLine(run.process().standardError(),
                        "Launch failed: Invalid demo archive: " + run.packagePath().string()))
        << run.process().standardError();
}

// A soundtrack damaged in the middle plays what decodes, and the demo still ends by itself:
// the engine's duration of such a song is what decodes (here about 2 of its 3 s), and the
// end comes 3.75 s after that.
TEST(RunFaults, ASoundtrackDamagedInTheMiddleStillEndsOnTime) {
    const TempDir media;
    const auto track = media.path() / "track.ogg";
    runCommand(
        "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=330:duration=3 -ac 2 "
        "-c:a libvorbis '" +
        track.string() + "'");
    std::string ogg = readFile(track);
    for (std::size_t i = ogg.size() / 3; i < ogg.size() / 3 + 512 && i < ogg.size(); ++i) {
        ogg[i] = static_cast<char>(ogg[i] ^ 0xA5);
    }
    Entries entries = testDemoEntries();
    entries.erase("music/track.wav");
    entries["music/track.ogg"] = ogg;
    std::string ini = entries["demo.ini"];
    ini.replace(ini.find("music/track.wav"), 15, "music/track.ogg");
    entries["demo.ini"] = ini;

    PlayerRun run(packageOf(entries));
    ASSERT_FALSE(run.waitUntilFullScreen().empty());
    const auto fullScreenAt = Clock::now();
    const auto status = run.process().waitForExit(40s);
    ASSERT_TRUE(status.has_value()) << "did not end by itself";
    EXPECT_EQ(*status, 0);
    const auto ranFor = run.process().exitedAt() - fullScreenAt;
    EXPECT_GE(ranFor, 3750ms);
    EXPECT_LE(ranFor, 3s + 3750ms + 2s);
    EXPECT_EQ(run.process().standardError().find("Fatal error"), std::string::npos);
}

// SIGINT and SIGTERM end the player as "Quit Vantreel" does: the orderly tear-down, status 0.
TEST(RunFaults, SigintAndSigtermTearDownInOrderWithStatus0) {
    const std::string package = buildTestDemo(DemoOptions{.soundtrackSeconds = 30.0});
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        PlayerRun run(package);
        ASSERT_FALSE(run.waitUntilFullScreen().empty());
        std::this_thread::sleep_for(1s);
        const auto played = std::filesystem::file_size(run.root() / "played.raw");
        EXPECT_GT(played, 0u) << "the soundtrack never started";
        ASSERT_EQ(kill(run.process().pid(), signal), 0);
        const auto status = run.process().waitForExit(10s);
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        EXPECT_EQ(*status, 0) << "-1 is death by the signal itself";
        const std::string log = run.process().standardError();
        EXPECT_EQ(log.find("Fatal error"), std::string::npos) << log;
    }
}

// Whether `signal` is blocked in the process's main thread, from /proc.
bool signalHeld(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1) & 1u) != 0;
        }
    }
    return false;
}

// From the first line of main on, before any window or even SDL exists, a signal is held back
// and then taken as a quit, never the default death.
TEST(RunFaults, ASigtermDuringStartUpEndsInOrderToo) {
    PlayerRun run(buildTestDemo(DemoOptions{}));
    const auto giveUp = Clock::now() + 10s;
    while (!signalHeld(run.process().pid(), SIGTERM) && Clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(signalHeld(run.process().pid(), SIGTERM)) << "the player never held SIGTERM back";
    ASSERT_EQ(kill(run.process().pid(), SIGTERM), 0);
    const auto status = run.process().waitForExit(30s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_EQ(*status, 0) << "-1 is death by the signal itself";
}

// A GPU frame that fails is reported and the frames after it are drawn: the failure comes from
// a layer below the product (see failing_fence_layer.cpp), on the 10th frame's completion.
TEST(RunFaults, AFailedGpuFrameIsReportedAndDrawingGoesOn) {
    const TempDir scratch;
    const auto report = scratch.path() / "fence-report.txt";
    PlayerRun run(buildTestDemo(DemoOptions{}),
                  {{"VK_LAYER_PATH", VANTREEL_FAILING_FENCE_LAYER_DIR},
                   {"VK_INSTANCE_LAYERS", "VK_LAYER_VANTREEL_failing_fence"},
                   {"VANTREEL_TEST_FAILING_WAIT", "10"},
                   {"VANTREEL_TEST_FENCE_REPORT", report.string()}});
    const auto status = run.process().waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << "did not end by itself";
    EXPECT_EQ(*status, 0);
    const std::string log = run.process().standardError();
    const std::string message = "Metal command buffer failed: VK_ERROR_DEVICE_LOST\n";
    const auto first = log.find(message);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(message, first + 1), std::string::npos) << "reported more than once";
    std::ifstream counts(report);
    std::string word;
    long failed = 0;
    long after = 0;
    counts >> word >> failed >> word >> after;
    EXPECT_EQ(failed, 10);
    // Two seconds of soundtrack and 3.75 s after it at the display's rate: hundreds of frames.
    EXPECT_GT(after, 60) << "drawing stopped after the failed frame";
}

}  // namespace
}  // namespace vantreel::test
