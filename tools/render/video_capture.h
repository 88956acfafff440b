#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "renderer/renderer.h"
#include "tools/render/soundtrack_times.h"
#include "tools/render/video_options.h"

// `vantreel-render PACKAGE -o OUT.mp4`: the frames from --from to --to at --fps, drawn as
// `--time` draws them, encoded with the soundtrack into one video file.
namespace vantreel::render_tool {

class FrameSource;
class ProgressLine;

struct VideoRequest {
    std::string package;
    std::string out;
    std::string size;  // "WxH"; empty: the package's demo.output.width and height
    std::string fps;   // as given; empty: the package's demo.output.fps
    VideoArguments video;
};

// How a capture ended; `frames` of `total` are in the file.
struct CaptureOutcome {
    std::uint64_t frames = 0;
    std::uint64_t total = 0;
    int signal = 0;  // the signal that stopped it early, 0 when it ran to the end
};

// Runs the capture, with a progress line on a terminal; throws UsageError for a request that
// cannot be carried out and std::runtime_error for a failure, and leaves an existing output as
// it was in both cases. SIGINT and SIGTERM end it early with a complete, playable file.
CaptureOutcome captureVideo(const VideoRequest& request);

// What the player hands the renderer for frame k of a capture: time from + k / rate, deltaTime
// 1 / rate, the soundtrack's duration and end time.
struct FrameClock {
    double from = 0.0;
    platform::FrameRate rate;
    SoundtrackTimes soundtrack;

    FrameInfo at(std::uint64_t index) const;
};

// The pipeline under `captureVideo`: frames 0 to count - 1 drawn and read back on this thread
// while the encoder thread converts, encodes and writes the ones before, a few frames in
// flight; stops early after SIGINT or SIGTERM while `captureVideo` runs. Finishes the file and
// returns the frames in it; throws platform::VideoError when writing fails.
std::uint64_t encodeFrames(FrameSource& source, platform::VideoFile& file, const FrameClock& clock,
                           std::uint64_t count, ProgressLine& progress);

// The whole command: messages on standard error, and the status: 0 when done, 2 for usage, 1
// for a failure, 128 + the signal when stopped by one.
int runVideoCapture(const VideoRequest& request);

}  // namespace vantreel::render_tool
