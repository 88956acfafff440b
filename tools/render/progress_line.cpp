/*
 * Keeps one terminal line showing how far a run of frames is, with rates measured from the
 * object's construction. Updates record the count and redraw at most once per interval, except
 * that the first and the final count are drawn at once. Finishing, which the destructor also does,
 * brings the line up to the newest count and ends it.
 */
#include "tools/render/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace vantreel::render_tool {

namespace {

// Often enough to look live, rarely enough that the terminal costs nothing.
constexpr std::chrono::milliseconds kRedrawInterval{200};

// Rounds before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
std::string clock(double seconds) {
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

// The rate is the average since the start: 120 of 600 frames in 2 s is 60 fps, leaving 480 / 60 =
// 8 s.
std::string progressText(std::uint64_t done, std::uint64_t total, double elapsedSeconds,
                         double demoFramesPerSecond) {
    const double rate = elapsedSeconds > 0.0 ? static_cast<double>(done) / elapsedSeconds : 0.0;
    char text[160];
    int length =
        std::snprintf(text, sizeof text, "frame %llu/%llu  %.1f fps  %.2fx real time",
                      static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                      rate, demoFramesPerSecond > 0.0 ? rate / demoFramesPerSecond : 0.0);
    std::string line(text, static_cast<std::size_t>(length));
    // Without a rate the division has no meaning, and `done` above `total` would wrap the unsigned
    // difference.
    if (rate > 0.0 && done < total) {
        line += "  ETA " + clock(static_cast<double>(total - done) / rate);
    }
    return line;
}

ProgressLine::ProgressLine(std::uint64_t total, double demoFramesPerSecond)
    : ProgressLine(total, demoFramesPerSecond, stderr, isatty(STDERR_FILENO) == 1) {}

// `lastShown_` copies `start_`, which works because the class declares `start_` first.
ProgressLine::ProgressLine(std::uint64_t total, double demoFramesPerSecond, std::FILE* stream,
                           bool terminal)
    : stream_(stream),
      terminal_(terminal),
      total_(total),
      demoFramesPerSecond_(demoFramesPerSecond),
      start_(std::chrono::steady_clock::now()),
      lastShown_(start_) {}

ProgressLine::~ProgressLine() {
    finish();
}

void ProgressLine::update(std::uint64_t done) {
    // Stored even when nothing is drawn, so that finish() can show a count the interval held back.
    done_ = done;
    // Before the first frame is done there is no rate to show.
    if (!terminal_ || done == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < kRedrawInterval && done < total_) {
        return;
    }
    lastShown_ = now;
    show(done);
}

void ProgressLine::finish() {
    // An explicit call followed by the destructor must end the line only once.
    if (finished_) {
        return;
    }
    finished_ = true;
    if (terminal_ && shown_) {
        if (done_ != shownDone_) {
            show(done_);
        }
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
}

void ProgressLine::show(std::uint64_t done) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Back to the line's start, the figures, then clear what a longer line left behind.
    std::fprintf(stream_, "\r%s\033[K",
                 progressText(done, total_, elapsed, demoFramesPerSecond_).c_str());
    // The text has no newline, so a buffered stream could hold it back without this.
    std::fflush(stream_);
    shown_ = true;
    shownDone_ = done;
}

}  // namespace vantreel::render_tool
