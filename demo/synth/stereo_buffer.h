#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace vantreel::demo {

constexpr int kSampleRate = 48000;

// Two channels of float samples at kSampleRate; writes past the end are dropped, so voices need
// not clip their own tails.
struct StereoBuffer {
    explicit StereoBuffer(std::size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}

    std::size_t frames() const { return left.size(); }

    void add(std::size_t frame, float l, float r) {
        if (frame < left.size()) {
            left[frame] += l;
            right[frame] += r;
        }
    }

    std::vector<float> left;
    std::vector<float> right;
};

// Equal-power pan: -1 is hard left, 0 the centre, 1 hard right.
struct Pan {
    explicit Pan(float position)
        : left(std::cos((position + 1.0f) * 0.25f * 3.14159265f)),
          right(std::sin((position + 1.0f) * 0.25f * 3.14159265f)) {}
    float left;
    float right;
};

inline std::size_t frameAt(double seconds) {
    return seconds <= 0.0 ? 0 : static_cast<std::size_t>(std::llround(seconds * kSampleRate));
}

}  // namespace vantreel::demo
