#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vantreel::render_tool {

// "frame 120/600  58.3 fps  0.97x real time  ETA 0:08": frames done of the total, frames drawn
// per second of wall time, that rate against the demo's own frame rate, and the time left.
std::string progressText(std::uint64_t done, std::uint64_t total, double elapsedSeconds,
                         double demoFramesPerSecond);

// One line on a terminal that shows how far a run of frames is, rewritten in place. On a stream
// that is not a terminal it writes nothing, so logs and pipes keep only the tool's messages.
class ProgressLine {
  public:
    // On standard error when it is a terminal.
    ProgressLine(std::uint64_t total, double demoFramesPerSecond);
    ProgressLine(std::uint64_t total, double demoFramesPerSecond, std::FILE* stream, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` frames are finished; the line is rewritten at most a few times a second.
    void update(std::uint64_t done);
    // Leaves the last figures on their line and ends it, so that messages start on their own.
    void finish();

  private:
    void show(std::uint64_t done);

    std::FILE* stream_;
    bool terminal_;
    std::uint64_t total_;
    double demoFramesPerSecond_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    std::uint64_t done_ = 0;
    std::uint64_t shownDone_ = 0;  // the count on the line now
    bool shown_ = false;
    bool finished_ = false;
};

}  // namespace vantreel::render_tool
