// Renders the bundled demo's soundtrack to a WAV file; the build encodes it afterwards. Every
// sound comes from the oscillators, envelopes and noise of this folder, with fixed seeds.

#include "demo/synth/echo.h"
#include "demo/synth/mastering.h"
#include "demo/synth/reverb.h"
#include "demo/synth/score.h"
#include "demo/synth/stereo_buffer.h"
#include "demo/synth/timeline.h"
#include "demo/synth/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

using namespace vantreel::demo;

// Streaming loudness; the ceiling of -2.3 dBTP leaves room for the lossy encoder's overshoot, so
// the decoded file's true peak stays below -1 dBTP.
constexpr double kTargetLufs = -14.0;
constexpr float kTruePeakCeiling = 0.77f;

// The harmony dips under each kick and recovers within a tenth of a second.
void duckUnderKicks(StereoBuffer& harmony, const std::vector<double>& kickTimes) {
    std::size_t next = 0;
    double lastKick = -1.0e9;
    for (std::size_t i = 0; i < harmony.frames(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        while (next < kickTimes.size() && kickTimes[next] <= t) {
            lastKick = kickTimes[next++];
        }
        const float gain = 1.0f - 0.45f * static_cast<float>(std::exp(-(t - lastKick) / 0.09));
        harmony.left[i] *= gain;
        harmony.right[i] *= gain;
    }
}

// A one-pole high-pass at ~10 Hz: the kick's and bass's envelopes leave a little DC behind.
void removeDc(std::vector<float>& channel) {
    const float pole = 1.0f - 2.0f * 3.14159265f * 10.0f / static_cast<float>(kSampleRate);
    float previousIn = 0.0f;
    float previousOut = 0.0f;
    for (float& sample : channel) {
        const float out = sample - previousIn + pole * previousOut;
        previousIn = sample;
        previousOut = out;
        sample = out;
    }
}

int run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argc > 0 ? argv[0] : "vantreel-demo-synth");
        return 2;
    }
    const std::size_t frames = frameAt(kSongLength);
    Buses buses(frames);
    performScore(buses);
    duckUnderKicks(buses.harmony, buses.kickTimes);
    const StereoBuffer echoes = pingPongEcho(buses.echoSend, 0.75 * kBeat, 0.42f);
    for (std::size_t i = 0; i < frames; ++i) {
        buses.reverbSend.add(i, echoes.left[i] * 0.5f, echoes.right[i] * 0.5f);
    }
    const StereoBuffer wet = reverberate(buses.reverbSend, {0.84f, 0.35f, 1.0f});

    StereoBuffer mix(frames);
    // The last chord and the room ring out; only the final second is faded, to silence.
    const std::size_t fadeStart = frameAt(kSongLength - 1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const float fade = i < fadeStart ? 1.0f
                                         : 1.0f - static_cast<float>(i - fadeStart) /
                                                      static_cast<float>(frames - fadeStart);
        mix.left[i] = (buses.drums.left[i] + buses.bass.left[i] + buses.harmony.left[i] +
                       buses.lead.left[i] + echoes.left[i] + wet.left[i]) *
                      fade;
        mix.right[i] = (buses.drums.right[i] + buses.bass.right[i] + buses.harmony.right[i] +
                        buses.lead.right[i] + echoes.right[i] + wet.right[i]) *
                       fade;
    }
    removeDc(mix.left);
    removeDc(mix.right);
    const double rawLoudness = integratedLoudness(mix);
    master(mix, kTargetLufs, kTruePeakCeiling);
    writeWav(mix, argv[1]);
    std::printf("soundtrack: %.3f s, mix at %.2f LUFS mastered to %.2f LUFS, true peak %.2f dBTP\n",
                static_cast<double>(frames) / kSampleRate, rawLoudness, integratedLoudness(mix),
                20.0 * std::log10(truePeak(mix)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantreel-demo-synth: %s\n", error.what());
        return 1;
    }
}
