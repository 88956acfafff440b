#include "demo/synth/mastering.h"

#include "demo/synth/dsp.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace vantreel::demo {

namespace {

// The K-weighting's two stages at 48 kHz: a high shelf for the head, then a high-pass.
std::vector<double> kWeightedSquares(const std::vector<float>& channel) {
    Biquad shelf(1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585);
    Biquad highPass(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
    std::vector<double> squares(channel.size());
    for (std::size_t i = 0; i < channel.size(); ++i) {
        const double y = highPass.process(shelf.process(channel[i]));
        squares[i] = y * y;
    }
    return squares;
}

double loudnessOf(double power) {
    return -0.691 + 10.0 * std::log10(std::max(power, 1e-20));
}

// Catmull-Rom between samples b and c at fraction f; close enough to a band-limited
// interpolation to find the peaks a 4x oversampling meter finds.
float interpolate(float a, float b, float c, float d, float f) {
    return b +
           0.5f * f *
               (c - a + f * (2.0f * a - 5.0f * b + 4.0f * c - d + f * (3.0f * (b - c) + d - a)));
}

// The loudest point of one channel around sample i: the sample and three points towards the next.
float peakAround(const std::vector<float>& x, std::size_t i) {
    const std::size_t n = x.size();
    const float a = x[i > 0 ? i - 1 : i];
    const float b = x[i];
    const float c = x[std::min(i + 1, n - 1)];
    const float d = x[std::min(i + 2, n - 1)];
    float peak = std::fabs(b);
    for (float f : {0.25f, 0.5f, 0.75f}) {
        peak = std::max(peak, std::fabs(interpolate(a, b, c, d, f)));
    }
    return peak;
}

}  // namespace

double integratedLoudness(const StereoBuffer& audio) {
    const std::vector<double> left = kWeightedSquares(audio.left);
    const std::vector<double> right = kWeightedSquares(audio.right);
    const std::size_t block = frameAt(0.4);
    const std::size_t hop = frameAt(0.1);
    std::vector<double> powers;
    for (std::size_t start = 0; start + block <= audio.frames(); start += hop) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i) {
            sum += left[i] + right[i];
        }
        powers.push_back(sum / static_cast<double>(block));
    }
    auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double p : powers) {
            if (loudnessOf(p) > threshold) {
                sum += p;
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<double>(count) : 0.0;
    };
    const double relativeGate = loudnessOf(gatedMean(-70.0)) - 10.0;
    return loudnessOf(gatedMean(std::max(relativeGate, -70.0)));
}

float truePeak(const StereoBuffer& audio) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        peak = std::max({peak, peakAround(audio.left, i), peakAround(audio.right, i)});
    }
    return peak;
}

void master(StereoBuffer& audio, double targetLufs, float ceiling) {
    const float makeUp =
        static_cast<float>(std::pow(10.0, (targetLufs - integratedLoudness(audio)) / 20.0));
    const std::size_t n = audio.frames();
    std::vector<float> required(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float peak = std::max(peakAround(audio.left, i), peakAround(audio.right, i)) * makeUp;
        required[i] = peak > ceiling ? ceiling / peak : 1.0f;
    }
    // Hold: the gain at i is low enough for every peak in the next `lookAhead` samples.
    const std::size_t lookAhead = frameAt(0.0015);
    std::vector<float> held(n);
    std::deque<std::size_t> window;  // indices of increasing required gains
    for (std::size_t k = n; k-- > 0;) {
        while (!window.empty() && required[window.back()] >= required[k]) {
            window.pop_back();
        }
        window.push_back(k);
        while (window.front() > k + lookAhead) {
            window.pop_front();
        }
        held[k] = required[window.front()];
    }
    // Release: the gain climbs back towards 1 no faster than the release allows.
    const float release = 1.0f - std::exp(-1.0f / (0.06f * static_cast<float>(kSampleRate)));
    float gain = 1.0f;
    for (std::size_t k = 0; k < n; ++k) {
        gain = std::min(held[k], gain + (1.0f - gain) * release);
        held[k] = gain;
    }
    // Smoothing over the look-ahead turns the steps into ramps; each output sample's window
    // still lies within the hold of every peak it must bring down.
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        sum += held[k];
        if (k >= lookAhead) {
            sum -= held[k - lookAhead];
        }
        const double count = static_cast<double>(std::min(k + 1, lookAhead));
        const float g = static_cast<float>(sum / count) * makeUp;
        audio.left[k] *= g;
        audio.right[k] *= g;
    }
}

}  // namespace vantreel::demo
