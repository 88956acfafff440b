/*
 * Each function renders one note or hit, computing it sample by sample and passing the frames to
 * the bus from the start time onward. Most follow one chain: oscillators or noise, a filter, an
 * envelope, gain, then pan. Oscillators, filters and noise are created afresh in each call, so
 * notes do not affect each other and equal arguments give equal samples. Instruments with an Adsr
 * run past their given length to let the release ring out.
 */
#include "demo/synth/instruments.h"

#include "demo/synth/dsp.h"

#include <cmath>

namespace vantreel::demo {

namespace {

constexpr double kRate = kSampleRate;

}  // namespace

void kick(Bus& bus, double at, float gain) {
    const std::size_t start = frameAt(at);
    // At half a second the envelope is down to about 4% of its peak.
    const std::size_t length = frameAt(0.5);
    Sine body;
    Noise click(0x1234u);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The pitch drop from ~160 Hz to 45 Hz is what makes a sine sound like a drum.
        const double frequency = 45.0 + 115.0 * std::exp(-t * 28.0);
        // The ramp reaches full level after half a millisecond, which softens the start of the
        // body.
        const float amp = static_cast<float>(std::exp(-t * 6.5) * std::min(1.0, t * 2000.0));
        // The oscillator accumulates phase, so the falling frequency bends the wave without
        // breaking it.
        float s = body.next(frequency, kRate) * amp;
        // The click skips that ramp and fades with a constant of about 1 ms, so it gives the hit
        // its sharp front.
        s += click.next() * static_cast<float>(std::exp(-t * 900.0)) * 0.25f;
        s *= gain;
        bus.add(start + i, s, s);
    }
}

void snare(Bus& bus, double at, float gain, std::uint32_t seed) {
    const std::size_t start = frameAt(at);
    const std::size_t length = frameAt(0.35);
    Sine tone;
    Noise noise(seed);
    StateVariableFilter filter;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The tone slides from 220 Hz to 180 Hz and dies away faster than the rattle, which leaves
        // noise as the tail.
        const float body = tone.next(180.0 + 40.0 * std::exp(-t * 40.0), kRate) *
                           static_cast<float>(std::exp(-t * 22.0)) * 0.5f;
        const float rattle = filter.process(noise.next(), 2200.0, 0.2, kRate).band *
                             static_cast<float>(std::exp(-t * 13.0)) * 1.6f;
        const float s = (body + rattle) * gain;
        // The left side is slightly quieter, which sets the snare a little to the right.
        bus.add(start + i, s * 0.95f, s);
    }
}

void hat(Bus& bus, double at, float gain, bool open, float pan, std::uint32_t seed) {
    const std::size_t start = frameAt(at);
    // This is a decay rate, so the larger number is the shorter sound. The length is chosen to
    // match: a closed hat is down to about 0.3% after 0.12 s, an open one to about 1.5% after 0.6
    // s.
    const double decay = open ? 7.0 : 48.0;
    const std::size_t length = frameAt(open ? 0.6 : 0.12);
    Noise noise(seed);
    StateVariableFilter filter;
    const Pan position(pan);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const float s = filter.process(noise.next(), 7500.0, 0.3, kRate).high *
                        static_cast<float>(std::exp(-t * decay)) * gain;
        bus.add(start + i, s * position.left, s * position.right);
    }
}

void shaker(Bus& bus, double at, float gain, float pan, std::uint32_t seed) {
    const std::size_t start = frameAt(at);
    // By 0.09 s the envelope has dropped below 1%, so the short length cuts off very little.
    const std::size_t length = frameAt(0.09);
    Noise noise(seed);
    StateVariableFilter filter;
    const Pan position(pan);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A soft attack and a band high up: grains of sand rather than a cymbal.
        const float env = static_cast<float>(std::min(1.0, t * 300.0) * std::exp(-t * 55.0));
        const float s = filter.process(noise.next(), 10500.0, 0.5, kRate).band * env * gain;
        bus.add(start + i, s * position.left, s * position.right);
    }
}

void crash(Bus& bus, double at, float gain, std::uint32_t seed) {
    const std::size_t start = frameAt(at);
    const std::size_t length = frameAt(3.0);
    Noise noiseLeft(seed);
    // A second seed gives the right side its own noise, so the crash sounds wide; one shared
    // source would sit in the centre.
    Noise noiseRight(seed * 7u + 3u);
    StateVariableFilter filterLeft;
    StateVariableFilter filterRight;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The level climbs for 2 ms and then fades slowly, to about 0.6% at three seconds.
        const float env = static_cast<float>(std::exp(-t * 1.7) * std::min(1.0, t * 500.0)) * gain;
        const float l = filterLeft.process(noiseLeft.next(), 5000.0, 0.1, kRate).high * env;
        const float r = filterRight.process(noiseRight.next(), 5000.0, 0.1, kRate).high * env;
        bus.add(start + i, l, r);
    }
}

void riser(Bus& bus, double from, double to, float gain, std::uint32_t seed) {
    const std::size_t start = frameAt(from);
    // `to` must not lie before `from`. If they are equal the loop does not run, so progress is
    // never divided by zero.
    const std::size_t length = frameAt(to - from);
    Noise noiseLeft(seed);
    Noise noiseRight(seed + 101u);
    StateVariableFilter filterLeft;
    StateVariableFilter filterRight;
    for (std::size_t i = 0; i < length; ++i) {
        const double progress = static_cast<double>(i) / static_cast<double>(length);
        // The cutoff rises by equal ratios, which the ear hears as an even climb: 300 Hz at the
        // start, about 1640 halfway, and close to 9000 at the end.
        const double cutoff = 300.0 * std::pow(30.0, progress);
        // The square holds the level back, 0.25 at the halfway point, and the sound stops at its
        // loudest.
        const float env = static_cast<float>(progress * progress) * gain;
        const float l = filterLeft.process(noiseLeft.next(), cutoff, 0.7, kRate).band * env;
        const float r = filterRight.process(noiseRight.next(), cutoff, 0.7, kRate).band * env;
        bus.add(start + i, l, r);
    }
}

void bass(Bus& bus, double at, double length, int note, float gain, double brightness) {
    const std::size_t start = frameAt(at);
    // The values are attack, decay, sustain and release, in seconds apart from the sustain level.
    const Adsr env{0.004, 0.12, 0.75, 0.03};
    // The release adds 7 * 0.03 = 0.21 s after the note's length.
    const std::size_t frames = frameAt(env.length(length));
    const double frequency = noteFrequency(note);
    Saw saw;
    Sine sub;
    StateVariableFilter filter;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Each note opens bright and closes quickly: with brightness 1 the cutoff starts at 1520
        // Hz and sinks towards 120.
        const double cutoff = 120.0 + brightness * 1400.0 * std::exp(-t * 14.0);
        // The sine runs at half the frequency, an octave below the saw, and adds weight that the
        // filter lets through.
        const float raw =
            saw.next(frequency, kRate) * 0.7f + 0.75f * sub.next(frequency * 0.5, kRate);
        const float s = filter.process(raw, cutoff, 0.35, kRate).low * env.at(t, length) * gain;
        bus.add(start + i, s, s);
    }
}

void pad(Bus& bus, double at, double length, int note, float gain, double cutoff) {
    const std::size_t start = frameAt(at);
    // With a release of 1.1 the pad sounds for 7.7 s beyond its length, so successive chords
    // overlap.
    const Adsr env{0.9, 2.0, 0.85, 1.1};
    const std::size_t frames = frameAt(env.length(length));
    const double frequency = noteFrequency(note);
    // Four saws a few cents apart, two for each side: the sides beat at different rates, which
    // gives the pad its width; a little of each side crosses over so the centre is not hollow.
    constexpr double kDetune[4] = {-0.0061, 0.0023, -0.0019, 0.0057};
    // Start phases depend on the note and differ between voices, so the saws do not jump together
    // at the onset. For note 60 they are 0.8, 0.6, 0.2 and 0.4.
    Saw saws[4] = {Saw(0.13 * note), Saw(0.41 * note), Saw(0.77 * note), Saw(0.29 * note)};
    // Each side needs its own filter, because the filter remembers its past input.
    StateVariableFilter filters[2];
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        float voices[4];
        for (int v = 0; v < 4; ++v) {
            voices[v] = saws[v].next(frequency * (1.0 + kDetune[v]), kRate);
        }
        // The left pair is 0.0084 apart and the right pair 0.0076, so at 220 Hz they beat about
        // 1.85 and 1.67 times a second.
        const float sideLeft = 0.7f * (voices[0] + voices[1]);
        const float sideRight = 0.7f * (voices[2] + voices[3]);
        const float l = sideLeft + 0.2f * sideRight;
        const float r = sideRight + 0.2f * sideLeft;
        const float e = env.at(t, length) * gain;
        bus.add(start + i, filters[0].process(l, cutoff, 0.15, kRate).low * e,
                filters[1].process(r, cutoff, 0.15, kRate).low * e);
    }
}

void pluck(Bus& bus, double at, double length, int note, float gain, float pan, double brightness) {
    const std::size_t start = frameAt(at);
    // With a sustain of 0 the note dies away by itself; a length shorter than the decay only damps
    // it sooner.
    const Adsr env{0.002, 0.16, 0.0, 0.08};
    const std::size_t frames = frameAt(env.length(length));
    const double frequency = noteFrequency(note);
    Saw saw;
    // Starting half a cycle later keeps the two saws from jumping at the same moment when the note
    // begins.
    Saw detuned(0.5);
    StateVariableFilter filter;
    const Pan position(pan);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The filter closes faster than the volume falls, so the note turns dull before it turns
        // quiet.
        const double cutoff = 350.0 + brightness * 5200.0 * std::exp(-t * 11.0);
        const float raw =
            saw.next(frequency, kRate) + 0.5f * detuned.next(frequency * 1.006, kRate);
        const float s = filter.process(raw, cutoff, 0.45, kRate).low * env.at(t, length) * gain;
        bus.add(start + i, s * position.left, s * position.right);
    }
}

void lead(Bus& bus, double at, double length, int note, float gain, float pan) {
    const std::size_t start = frameAt(at);
    const Adsr env{0.012, 0.3, 0.7, 0.18};
    const std::size_t frames = frameAt(env.length(length));
    const double frequency = noteFrequency(note);
    // Both saws receive the same bend below, so vibrato moves them together and only the factor
    // 1.003 separates them.
    Saw first;
    Saw second(0.5);
    Sine vibrato;
    StateVariableFilter filter;
    const Pan position(pan);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Vibrato creeps in after the attack, as a player would add it to a held note.
        const double depth = 0.004 * std::min(1.0, std::max(0.0, t - 0.25) * 2.0);
        // Depth is 0 for the first quarter second and full at 0.75 s, where the pitch swings by
        // 0.4% either way.
        const double bend = 1.0 + depth * vibrato.next(5.2, kRate);
        // Two saws half a cycle apart make a pulse; the slight detune lets its width drift.
        const float raw = first.next(frequency * bend, kRate) -
                          0.8f * second.next(frequency * bend * 1.003, kRate);
        // The term that follows the note keeps high notes from being muffled. At 440 Hz the cutoff
        // starts at 4380 Hz and settles towards 1780.
        const double cutoff = 900.0 + 2600.0 * std::exp(-t * 3.0) + frequency * 2.0;
        const float s = filter.process(raw, cutoff, 0.3, kRate).low * env.at(t, length) * gain;
        bus.add(start + i, s * position.left, s * position.right);
    }
}

void bell(Bus& bus, double at, int note, float gain, float pan) {
    const std::size_t start = frameAt(at);
    // A bell takes no length and always rings for 2.5 s, by which time its fundamental is down to
    // about 0.4%.
    const std::size_t frames = frameAt(2.5);
    const double frequency = noteFrequency(note);
    // The three sines fade at rates of 2.2, 4.5 and 9, so the strike is bright and the tail is
    // nearly pure.
    Sine fundamental;
    Sine partial;
    Sine shimmer;
    const Pan position(pan);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The ramp lasts 2.5 ms and applies to all three partials.
        const float attack = static_cast<float>(std::min(1.0, t * 400.0));
        // Inharmonic partials (2.76, 5.4) are what make it ring like struck metal.
        const float s =
            (fundamental.next(frequency, kRate) * static_cast<float>(std::exp(-t * 2.2)) +
             0.35f * partial.next(frequency * 2.76, kRate) *
                 static_cast<float>(std::exp(-t * 4.5)) +
             0.15f * shimmer.next(frequency * 5.4, kRate) *
                 static_cast<float>(std::exp(-t * 9.0))) *
            attack * gain;
        bus.add(start + i, s * position.left, s * position.right);
    }
}

}  // namespace vantreel::demo
