/*
 * These are the per-sample building blocks of the synthesiser: sources, filters and an envelope.
 * Sources and filters carry state from one call to the next, so each voice or channel needs its
 * own object, called once per sample in order. The envelope has no state and is worked out from
 * the time alone. Oscillator phase is counted in cycles, 0 to 1, not in radians.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vantreel::demo {

constexpr double kTwoPi = 6.283185307179586;

// Note 69 is 440 Hz and twelve notes make an octave, so 81 gives 880 and 57 gives 220.
inline double noteFrequency(int midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// xorshift: the same noise every build, independent of the standard library.
class Noise {
  public:
    // A zero state would stay zero through every shift and xor, so seed 0 is replaced.
    explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9e3779b9u : seed) {}
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }
    float unit() { return 0.5f * (next() + 1.0f); }

  private:
    std::uint32_t state_;
};

// A sawtooth with a polyBLEP correction at the wrap, so high notes do not alias into hiss.
class Saw {
  public:
    // Only the fraction is kept, so any start phase will do: 7.8 becomes 0.8.
    explicit Saw(double phase = 0.0) : phase_(phase - std::floor(phase)) {}
    float next(double frequency, double sampleRate) {
        const double step = frequency / sampleRate;
        double value = 2.0 * phase_ - 1.0;
        value -= blep(phase_, step);
        phase_ += step;
        // One subtraction is enough as long as the frequency does not exceed the sample rate.
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
        }
        return static_cast<float>(value);
    }

  private:
    // The correction covers one step on each side of the wrap. At phase 0 it is -1, which turns
    // the raw -1 into 0, the middle of the jump.
    static double blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }
    double phase_;
};

class Sine {
  public:
    explicit Sine(double phase = 0.0) : phase_(phase) {}
    float next(double frequency, double sampleRate) {
        const double value = std::sin(kTwoPi * phase_);
        phase_ += frequency / sampleRate;
        // Dropping whole cycles keeps the phase small, so precision does not fade over a long
        // note.
        phase_ -= std::floor(phase_);
        return static_cast<float>(value);
    }

  private:
    double phase_;
};

// Topology-preserving state-variable filter; stable under fast cutoff sweeps.
class StateVariableFilter {
  public:
    struct Outputs {
        float low;
        float band;
        float high;
    };

    Outputs process(float input, double cutoff, double resonance, double sampleRate) {
        // The tangent grows without bound towards half the sample rate, so the cutoff is held to
        // 0.45 of it.
        const double g =
            std::tan(3.141592653589793 * std::min(cutoff, sampleRate * 0.45) / sampleRate);
        // Resonance 0 gives a damping of 2, and the clamp at 0.98 leaves 0.04, so damping never
        // reaches zero.
        const double k = 2.0 - 2.0 * std::clamp(resonance, 0.0, 0.98);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = input - ic2_;
        const double v1 = a1 * ic1_ + a2 * v3;
        const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
        // Both integrator states are updated only after v1 and v2 have been computed from the old
        // ones.
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        return {static_cast<float>(v2), static_cast<float>(v1),
                static_cast<float>(input - k * v1 - v2)};
    }

  private:
    double ic1_ = 0.0;
    double ic2_ = 0.0;
};

// A second-order section with fixed coefficients (a0 normalised to 1), direct form I.
class Biquad {
  public:
    Biquad(double b0, double b1, double b2, double a1, double a2)
        : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}
    double process(double x) {
        // The feedback terms are subtracted, so a1 and a2 must be given with the signs of the
        // denominator.
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        // The older slot is filled before the newer one is overwritten; in the other order a
        // sample would be lost.
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// Attack, decay to a sustain level, release after the gate; linear attack, exponential rest.
struct Adsr {
    double attack;
    // Decay and release are time constants, not durations: after one of them about 37% of the
    // distance is left.
    double decay;
    double sustain;
    double release;

    float at(double t, double gate) const {
        double level;
        if (t < attack) {
            level = t / attack;
        } else {
            level = sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
        }
        if (t > gate) {
            // Release starts from the level at the gate, even within the attack. With attack 0.9
            // and gate 0.45 it falls from 0.5, without a jump.
            const double held =
                gate < attack ? gate / attack
                              : sustain + (1.0 - sustain) * std::exp(-(gate - attack) / decay);
            level = held * std::exp(-(t - gate) / release);
        }
        return static_cast<float>(level);
    }

    // After seven release constants less than 0.1% of the level is left, so a note can stop there.
    double length(double gate) const { return gate + release * 7.0; }
};

}  // namespace vantreel::demo
