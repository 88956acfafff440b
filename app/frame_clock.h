#pragma once

#include <chrono>
#include <cstdint>

#include "renderer/renderer.h"

namespace vantreel {

// The frame clock: demo time runs from the clock's creation on the steady clock. Main thread only.
class App {
  public:
    App();

    // Time since creation and since the previous tick (for the first tick, since creation);
    // `duration` and `endTime` are left 0 for the caller.
    FrameInfo tick();

  private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// A nanosecond count as seconds: converted to float first, then divided in single precision,
// the rounding every stored frame time was made with.
float secondsFromNanoseconds(std::int64_t nanoseconds);

}  // namespace vantreel
