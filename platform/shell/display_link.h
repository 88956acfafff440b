#pragma once

#include <cstdint>

namespace vantreel::platform {

// The display link: a thread of its own that calls back at every refresh of the display.
struct DisplayLink;
using DisplayLinkRef = DisplayLink*;

struct DisplayTimeStamp {
    std::uint64_t hostTime = 0;      // monotonic clock, nanoseconds
    std::int64_t videoTime = 0;      // refreshes since the link started
    std::int64_t refreshPeriod = 0;  // nanoseconds
};

using DisplayLinkReturn = std::int32_t;
inline constexpr DisplayLinkReturn kDisplayLinkSuccess = 0;
inline constexpr DisplayLinkReturn kDisplayLinkError = -6660;

using DisplayLinkOutputCallback = DisplayLinkReturn (*)(DisplayLinkRef link,
                                                        const DisplayTimeStamp* now,
                                                        const DisplayTimeStamp* outputTime,
                                                        std::uint64_t flagsIn,
                                                        std::uint64_t* flagsOut, void* context);

// A link at the refresh rate of the display the application's window is on (60 Hz where the
// window system reports none), following the window to another display or mode.
DisplayLinkReturn displayLinkCreateWithActiveDisplays(DisplayLinkRef* link);
// A link at `refreshRate` hertz.
DisplayLinkReturn displayLinkCreateWithRefreshRate(double refreshRate, DisplayLinkRef* link);
DisplayLinkReturn displayLinkSetOutputCallback(DisplayLinkRef link,
                                               DisplayLinkOutputCallback callback, void* context);
DisplayLinkReturn displayLinkStart(DisplayLinkRef link);
// Returns once the link's thread has left any callback in progress; no callback follows.
// Not callable from inside the callback.
DisplayLinkReturn displayLinkStop(DisplayLinkRef link);
void displayLinkRelease(DisplayLinkRef link);

double displayLinkRefreshPeriodSeconds(DisplayLinkRef link);

}  // namespace vantreel::platform
