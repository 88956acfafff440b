#include "app/frame_trace.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vantreel::frame_trace {

namespace {

std::int64_t clockNanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Frame {
    std::int64_t start = 0;       // monotonic
    std::int64_t cpuAtStart = 0;  // main thread's CPU time
    std::int64_t cpuAtEnd = 0;
    std::int64_t end = 0;       // monotonic
    std::int64_t queuedAt = 0;  // monotonic: the refresh that queued this frame
};

// Written out when the process ends, to the file the benchmark names.
class Trace {
  public:
    Trace() { frames_.reserve(1 << 16); }
    ~Trace() {
        const char* path = std::getenv("VANTREEL_FRAME_TRACE_FILE");
        FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
        if (file == nullptr) {
            return;
        }
        std::fprintf(file, "period %.9f refreshes %llu dropped %llu\n", period_,
                     static_cast<unsigned long long>(refreshes_.load()),
                     static_cast<unsigned long long>(dropped_.load()));
        for (const Frame& frame : frames_) {
            std::fprintf(file, "%lld %lld %lld %lld %lld\n", static_cast<long long>(frame.start),
                         static_cast<long long>(frame.cpuAtStart),
                         static_cast<long long>(frame.cpuAtEnd), static_cast<long long>(frame.end),
                         static_cast<long long>(frame.queuedAt));
        }
        std::fclose(file);
        writeSteps(path);
    }

    // The start-up steps go beside the frames, in PATH.steps, one "name nanoseconds" a line.
    void writeSteps(const char* path) const {
        FILE* file = std::fopen((std::string(path) + ".steps").c_str(), "w");
        if (file == nullptr) {
            return;
        }
        for (const auto& [name, at] : steps_) {
            std::fprintf(file, "%s %lld\n", name, static_cast<long long>(at));
        }
        std::fclose(file);
    }

    std::vector<std::pair<const char*, std::int64_t>> steps_;  // main thread
    std::atomic<std::uint64_t> refreshes_{0};                  // display-link thread
    std::atomic<std::uint64_t> dropped_{0};                    // display-link thread
    std::atomic<std::int64_t> queuedAt_{0};                    // display-link thread
    std::vector<Frame> frames_;                                // main thread
    double period_ = 0.0;                                      // main thread
};

Trace& trace() {
    static Trace instance;
    return instance;
}

}  // namespace

void linkPeriod(double seconds) {
    trace().period_ = seconds;
}

void refresh(bool dropped) {
    ++trace().refreshes_;
    if (dropped) {
        ++trace().dropped_;
    } else {
        trace().queuedAt_ = clockNanoseconds(CLOCK_MONOTONIC);
    }
}

void frameStarted() {
    trace().frames_.push_back({clockNanoseconds(CLOCK_MONOTONIC),
                               clockNanoseconds(CLOCK_THREAD_CPUTIME_ID), 0, 0,
                               trace().queuedAt_.load()});
}

void frameEnded() {
    Frame& frame = trace().frames_.back();
    frame.cpuAtEnd = clockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    frame.end = clockNanoseconds(CLOCK_MONOTONIC);
}

void startupStep(const char* name) {
    auto& steps = trace().steps_;
    // Only the first of a step that repeats (every frame stamps "frame").
    for (const auto& step : steps) {
        if (std::strcmp(step.first, name) == 0) {
            return;
        }
    }
    steps.emplace_back(name, clockNanoseconds(CLOCK_MONOTONIC));
}

}  // namespace vantreel::frame_trace
