/*
 * Turns the stereo send into a reverb tail of the same length. Each frame is summed to mono and
 * fed to two filter banks, whose differing delay lengths are the only source of stereo. Within a
 * bank the combs run in parallel and build the decaying echoes, then the allpasses run in series
 * and thicken them.
 */
#include "demo/synth/reverb.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vantreel::demo {

namespace {

// Mutually prime delays (in samples at 44.1 kHz, scaled to our rate) keep the combs' echoes
// from lining up into a metallic buzz; the right channel is offset to decorrelate it.
constexpr std::array<int, 8> kCombDelays = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllpassDelays = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;

std::size_t scaledDelay(int delay) {
    // Multiplying before dividing keeps the precision; at 48 kHz, 1116 becomes 1214 after
    // truncation.
    return static_cast<std::size_t>(delay * kSampleRate / 44100);
}

// The slot is read before it is overwritten, so the delay is exactly the buffer's length, which
// must not be zero.
class Comb {
  public:
    explicit Comb(std::size_t length) : buffer_(length, 0.0f) {}
    float process(float input, float feedback, float damping) {
        const float out = buffer_[index_];
        // A one-pole low-pass inside the loop: every pass round loses more highs, so the tail
        // darkens as it fades.
        filtered_ = out * (1.0f - damping) + filtered_ * damping;
        buffer_[index_] = input + filtered_ * feedback;
        index_ = (index_ + 1) % buffer_.size();
        return out;
    }

  private:
    std::vector<float> buffer_;
    std::size_t index_ = 0;
    float filtered_ = 0.0f;
};

class Allpass {
  public:
    explicit Allpass(std::size_t length) : buffer_(length, 0.0f) {}
    float process(float input) {
        const float delayed = buffer_[index_];
        buffer_[index_] = input + delayed * 0.5f;
        index_ = (index_ + 1) % buffer_.size();
        return delayed - input;
    }

  private:
    std::vector<float> buffer_;
    std::size_t index_ = 0;
};

struct Channel {
    explicit Channel(int spread) {
        for (int delay : kCombDelays) {
            combs.emplace_back(scaledDelay(delay + spread));
        }
        for (int delay : kAllpassDelays) {
            allpasses.emplace_back(scaledDelay(delay + spread));
        }
    }
    float process(float input, float feedback, float damping) {
        float sum = 0.0f;
        for (Comb& comb : combs) {
            sum += comb.process(input, feedback, damping);
        }
        for (Allpass& allpass : allpasses) {
            sum = allpass.process(sum);
        }
        return sum;
    }
    std::vector<Comb> combs;
    std::vector<Allpass> allpasses;
};

}  // namespace

StereoBuffer reverberate(const StereoBuffer& send, const ReverbSettings& settings) {
    constexpr float kInputGain = 0.025f;  // the combs sum eight taps; keep them in range
    // Room sizes 0..1 map to 0.7..0.98; staying below 1 is what makes the echoes die away.
    const float feedback = 0.7f + 0.28f * settings.roomSize;
    const float damping = 0.4f * settings.damping;
    // The two weights sum to 1: width 1 gives 1 and 0, width 0 gives 0.5 each, which is mono.
    const float wet1 = 0.5f * (1.0f + settings.width);
    const float wet2 = 0.5f * (1.0f - settings.width);
    Channel left(0);
    Channel right(kStereoSpread);
    // The tail stops with the send, so the send needs trailing silence for it to ring out.
    StereoBuffer wet(send.frames());
    for (std::size_t i = 0; i < send.frames(); ++i) {
        const float input = (send.left[i] + send.right[i]) * kInputGain;
        const float l = left.process(input, feedback, damping);
        const float r = right.process(input, feedback, damping);
        wet.left[i] = l * wet1 + r * wet2;
        wet.right[i] = r * wet1 + l * wet2;
    }
    return wet;
}

}  // namespace vantreel::demo
