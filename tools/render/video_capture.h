#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/render/video_options.h"

// `vantreel-render PACKAGE -o OUT.mp4`: the frames from --from to --to at --fps, drawn as
// `--time` draws them, encoded with the soundtrack into one video file.
namespace vantreel::render_tool {

struct VideoRequest {
    std::string package;
    std::string out;
    std::string size = "1920x1080";  // "WxH"
    std::string fps = "60";          // as given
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

// The whole command: messages on standard error, and the status: 0 when done, 2 for usage, 1
// for a failure, 128 + the signal when stopped by one.
int runVideoCapture(const VideoRequest& request);

}  // namespace vantreel::render_tool
