#include "app/frame_clock.h"

namespace vantreel {

float secondsFromNanoseconds(std::int64_t nanoseconds) {
    return static_cast<float>(nanoseconds) / 1e9f;
}

App::App() : start_(std::chrono::steady_clock::now()), last_(start_) {}

FrameInfo App::tick() {
    const auto now = std::chrono::steady_clock::now();
    FrameInfo info;
    info.time = secondsFromNanoseconds(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    info.deltaTime = secondsFromNanoseconds(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count());
    last_ = now;
    return info;
}

}  // namespace vantreel
