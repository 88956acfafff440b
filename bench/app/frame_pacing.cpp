// Frame pacing of the player under the current display: the interval between successive frames
// against the display link's period, the refreshes dropped, and the main thread's CPU time per
// frame. Run as `scripts/with-display build/bin/bench_frame_pacing`.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/demo_fixture.h"
#include "tests/app/demo_process.h"

namespace {

using vantreel::test::DemoOptions;
using vantreel::test::DemoProcess;
using vantreel::test::TestBundle;

// Frames measured, after the first ones (swapchain, first compile of the pipelines) are skipped.
constexpr std::size_t kFrames = 600;
constexpr std::size_t kWarmUpFrames = 30;
// 600 frames at 60 Hz plus the warm-up and the 3.75 s tail fit in this soundtrack's run.
constexpr double kSoundtrackSeconds = 14.0;

// One drawn frame as the trace records it, in the order of the fields read below. All five are
// nanosecond stamps: start, end and queuedAt are compared with each other, the two CPU stamps just
// among themselves.
struct Frame {
    long long start = 0;
    long long cpuAtStart = 0;
    long long cpuAtEnd = 0;
    long long end = 0;
    long long queuedAt = 0;
};

// Interpolates linearly between the two nearest ranks: for 10, 20, 30, 40 and p = 0.5 the rank is
// 1.5, halfway between 20 and 30, so 25. The values must not be empty, since size() - 1 would
// wrap, and p must lie in 0 … 1. They are taken by value, so sorting leaves the caller's vector as
// it was.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 1 the lower rank is already the last value; the bound keeps the upper one inside the
    // vector.
    const auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

}  // namespace

int main() {
    TestBundle bundle(VANTREEL_TRACED_PLAYER, DemoOptions{.soundtrackSeconds = kSoundtrackSeconds});
    const auto traceFile = bundle.root() / "trace.txt";
    DemoProcess player(bundle.executable(),
                       {{"SDL_AUDIODRIVER", "disk"},
                        {"SDL_DISKAUDIOFILE", (bundle.root() / "played.raw").string()},
                        {"VANTREEL_FRAME_TRACE_FILE", traceFile.string()}});
    // The trace is opened after this wait, so that it is read once the player has finished with
    // it.
    const auto status = player.waitForExit(std::chrono::seconds(120));
    if (!status || *status != 0) {
        std::fprintf(stderr, "player did not end normally\n%s", player.standardError().c_str());
        return 1;
    }

    std::ifstream trace(traceFile);
    std::string word;
    double period = 0.0;
    unsigned long long refreshes = 0;
    unsigned long long dropped = 0;
    // The header is three pairs of label and value; each label lands in the same string and is
    // dropped. The period is in seconds.
    trace >> word >> period >> word >> refreshes >> word >> dropped;
    std::vector<Frame> frames;
    Frame frame;
    // A record cut off part-way fails the extraction and is not kept. A missing file or an
    // unreadable header leaves the stream failed, so no frames are read and the check below
    // reports it.
    while (trace >> frame.start >> frame.cpuAtStart >> frame.cpuAtEnd >> frame.end >>
           frame.queuedAt) {
        frames.push_back(frame);
    }
    // At least 40 frames are required, which keeps the unsigned subtraction below from wrapping
    // and leaves 9 or more intervals, so the percentiles over all frames have values to work on.
    if (period <= 0.0 || frames.size() < kWarmUpFrames + 10) {
        std::fprintf(stderr,
                     "trace too short: %zu frames, period %f, refreshes %llu, dropped %llu\n",
                     frames.size(), period, refreshes, dropped);
        return 1;
    }

    const double periodMs = period * 1e3;
    std::vector<double> intervals;
    std::vector<double> deviations;
    std::vector<double> cpuPerFrame;
    std::vector<double> cpuInDraw;
    std::vector<double> wallInDraw;
    std::vector<double> queueLatency;
    // Frames whose refresh found the main thread idle (the previous frame had finished drawing):
    // there the GPU kept up, and only the loop's own scheduling shows.
    std::vector<double> idleLatency;
    std::vector<double> keptUpDeviations;
    // One frame beyond the warm-up is set aside because an interval needs a predecessor. 800
    // frames give min(600, 769) = 600; 40 frames give 9.
    const std::size_t measured = std::min(kFrames, frames.size() - kWarmUpFrames - 1);
    std::size_t late = 0;
    // Starts at 31, so the first interval runs from frame 30, the first after the warm-up. Frame
    // 29 is still looked at, but just for when it ended.
    for (std::size_t i = kWarmUpFrames + 1; i <= kWarmUpFrames + measured; ++i) {
        const double interval = static_cast<double>(frames[i].start - frames[i - 1].start) / 1e6;
        intervals.push_back(interval);
        deviations.push_back(std::abs(interval - periodMs));
        // At 60 Hz the period is 16.7 ms and the limit 25 ms, so an interval of two periods counts
        // as late while ordinary jitter does not.
        late += interval > 1.5 * periodMs ? 1 : 0;
        // Taken from start to start, so it includes what the main thread does between draws; the
        // figure after it covers the draw alone.
        cpuPerFrame.push_back(static_cast<double>(frames[i].cpuAtStart - frames[i - 1].cpuAtStart) /
                              1e6);
        cpuInDraw.push_back(static_cast<double>(frames[i].cpuAtEnd - frames[i].cpuAtStart) / 1e6);
        wallInDraw.push_back(static_cast<double>(frames[i].end - frames[i].start) / 1e6);
        queueLatency.push_back(static_cast<double>(frames[i].start - frames[i].queuedAt) / 1e6);
        // The refresh was queued once the previous draw had ended, so this frame's latency holds
        // no wait for that draw.
        const bool idle = frames[i].queuedAt >= frames[i - 1].end;
        const bool previousIdle = frames[i - 1].queuedAt >= frames[i - 2].end;
        if (idle) {
            idleLatency.push_back(queueLatency.back());
        }
        // Both ends of the interval must be free of such a wait, as a delay in either frame's
        // start would change its length.
        if (idle && previousIdle) {
            keptUpDeviations.push_back(std::abs(interval - periodMs));
        }
    }

    const double medianDeviation = percentile(deviations, 0.5);
    const double p99Deviation = percentile(deviations, 0.99);
    std::printf("frame pacing over %zu frames, display link at %.2f Hz (period %.3f ms)\n",
                measured, 1.0 / period, periodMs);
    std::printf("  interval between frames: median %.3f ms, p1 %.3f ms, p99 %.3f ms\n",
                percentile(intervals, 0.5), percentile(intervals, 0.01),
                percentile(intervals, 0.99));
    std::printf(
        "  deviation from the period: median %.3f ms (%.2f%% of period), p99 %.3f ms "
        "(%.2f%%), max %.3f ms\n",
        medianDeviation, 100.0 * medianDeviation / periodMs, p99Deviation,
        100.0 * p99Deviation / periodMs, percentile(deviations, 1.0));
    std::printf(
        "  refreshes dropped (a frame still queued): %llu of %llu over the whole run; "
        "intervals over 1.5 periods in the window: %zu\n",
        dropped, refreshes, late);
    std::printf(
        "  main-thread CPU per frame: median %.3f ms (%.1f%% of period), p99 %.3f ms; "
        "inside drawFrame: median %.3f ms, p99 %.3f ms\n",
        percentile(cpuPerFrame, 0.5), 100.0 * percentile(cpuPerFrame, 0.5) / periodMs,
        percentile(cpuPerFrame, 0.99), percentile(cpuInDraw, 0.5), percentile(cpuInDraw, 0.99));
    std::printf(
        "  drawFrame wall time (waits for a drawable and a frame slot included): median %.3f ms, "
        "p99 %.3f ms\n",
        percentile(wallInDraw, 0.5), percentile(wallInDraw, 0.99));
    std::printf(
        "  refresh to drawFrame (display-link thread to main thread): median %.3f ms, "
        "p99 %.3f ms\n",
        percentile(queueLatency, 0.5), percentile(queueLatency, 0.99));
    // Negative stands for no value: deviations are absolute, so a measured percentile cannot be
    // below 0.
    double keptUpP99 = -1.0;
    // A frame counted here was also counted as idle, so idleLatency cannot be empty inside this
    // branch. The reverse does not hold: idle frames that never follow one another leave both
    // lines unprinted.
    if (!keptUpDeviations.empty()) {
        keptUpP99 = percentile(keptUpDeviations, 0.99);
        std::printf(
            "  refresh to drawFrame with the main thread idle: %zu frames, median %.3f ms, "
            "p99 %.3f ms\n",
            idleLatency.size(), percentile(idleLatency, 0.5), percentile(idleLatency, 0.99));
        std::printf(
            "  intervals between two such frames (the GPU kept up): %zu of %zu; deviation "
            "median %.3f ms, p99 %.3f ms (%.2f%% of period)\n",
            keptUpDeviations.size(), measured, percentile(keptUpDeviations, 0.5), keptUpP99,
            100.0 * keptUpP99 / periodMs);
    }
    // The second verdict has three outcomes, so that a run in which no frame kept up is not
    // reported as meeting the target.
    std::printf("  target p99 deviation < 1 ms: over all frames %s; over frames that kept up %s\n",
                p99Deviation < 1.0 ? "met" : "not met",
                keptUpP99 < 0.0   ? "(none kept up)"
                : keptUpP99 < 1.0 ? "met"
                                  : "not met");
    // A missed target still exits with 0; 1 is kept for a player that failed or a trace too short
    // to measure.
    return 0;
}
