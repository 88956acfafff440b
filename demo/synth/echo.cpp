/*
 * Two delay lines share one index and feed each other through low-pass filters, so a sound
 * alternates between the sides and loses treble at each crossing.
 */
#include "demo/synth/echo.h"

#include "demo/synth/dsp.h"

#include <vector>

namespace vantreel::demo {

StereoBuffer pingPongEcho(const StereoBuffer& send, double delaySeconds, float feedback) {
    // The delay must come to at least one frame, since it sizes the lines and divides the index.
    const std::size_t delay = frameAt(delaySeconds);
    std::vector<float> lineLeft(delay, 0.0f);
    std::vector<float> lineRight(delay, 0.0f);
    StateVariableFilter toneLeft;
    StateVariableFilter toneRight;
    // The result is as long as the send, so repeats beyond its end are cut off.
    StereoBuffer wet(send.frames());
    std::size_t index = 0;
    for (std::size_t i = 0; i < send.frames(); ++i) {
        // Both slots are read before either is overwritten; they hold what was stored one delay
        // ago.
        const float outLeft = lineLeft[index];
        const float outRight = lineRight[index];
        // The send enters on the left only, so the first repeat is heard there, the next right.
        const float input = 0.5f * (send.left[i] + send.right[i]);
        lineLeft[index] =
            input + feedback * toneLeft.process(outRight, 3800.0, 0.0, kSampleRate).low;
        lineRight[index] = feedback * toneRight.process(outLeft, 3800.0, 0.0, kSampleRate).low;
        wet.left[i] = outLeft;
        wet.right[i] = outRight;
        index = (index + 1) % delay;
    }
    return wet;
}

}  // namespace vantreel::demo
