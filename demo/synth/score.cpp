#include "demo/synth/score.h"

#include "demo/synth/dsp.h"
#include "demo/synth/instruments.h"
#include "demo/synth/timeline.h"

#include <array>
#include <string_view>

namespace vantreel::demo {

namespace {

struct Chord {
    int root;                // bass note
    std::array<int, 4> pad;  // voicing of the pad, also the arpeggio's tones
};

// A minor throughout: i, VI, III, VII for the main progression; the breakdown turns to VI, VII,
// v, i; the intro hangs on VI and a suspended VII so the first downbeat lands home.
constexpr Chord kAm{45, {57, 60, 64, 67}};
constexpr Chord kF{41, {53, 57, 60, 64}};
constexpr Chord kC{48, {55, 60, 64, 67}};
constexpr Chord kG{43, {55, 59, 62, 67}};
constexpr Chord kEm{40, {52, 55, 59, 62}};
constexpr Chord kGsus{43, {55, 60, 62, 67}};

constexpr std::array<Chord, 4> kMainProgression = {kAm, kF, kC, kG};
constexpr std::array<Chord, 4> kBreakdownProgression = {kF, kG, kEm, kAm};

enum class Section { A, B, Breakdown, Build, D, Finale };

Section sectionOf(int bar) {
    if (bar < 16) {
        return Section::A;
    }
    if (bar < 32) {
        return Section::B;
    }
    if (bar < 40) {
        return Section::Breakdown;
    }
    if (bar < 48) {
        return Section::Build;
    }
    if (bar < kMainBars) {
        return Section::D;
    }
    return Section::Finale;
}

const Chord& chordOf(int bar) {
    static constexpr std::array<Chord, 3> kFinale = {kF, kG, kAm};
    if (bar >= kMainBars) {
        return kFinale[static_cast<std::size_t>(std::min(bar - kMainBars, 2))];
    }
    const Section section = sectionOf(bar);
    if (section == Section::Breakdown || section == Section::Build) {
        return kBreakdownProgression[static_cast<std::size_t>(bar % 4)];
    }
    return kMainProgression[static_cast<std::size_t>(bar % 4)];
}

// One bar of sixteenths: 'x' a hit, 'o' an open or accented hit, '.' a rest.
bool hit(std::string_view pattern, int step) {
    return pattern[static_cast<std::size_t>(step)] != '.';
}
bool accent(std::string_view pattern, int step) {
    return pattern[static_cast<std::size_t>(step)] == 'o';
}

double stepTime(int bar, int step) {
    return barStart(bar) + step * kSixteenth;
}

struct DrumBar {
    std::string_view kick;
    std::string_view snare;
    std::string_view hats;
};

DrumBar drumsOf(int bar) {
    switch (sectionOf(bar)) {
        case Section::A:
            if (bar < 8) {
                return {"x.......x.......", "................", "..x...x...x...x."};
            }
            return {"x...x...x...x...", "................", "..x...x...x...xo"};
        case Section::B:
            return {"x...x...x...x...", "....x.......x...", "x.xox.xox.xox.xo"};
        case Section::Breakdown:
            return {"................", "................", "................"};
        case Section::Build:
            if (bar == 46) {
                return {"x...x...x...x...", "x.x.x.x.x.x.x.x.", "..x...x...x...x."};
            }
            if (bar == 47) {
                return {"x...x...x...x...", "xxxxxxxxxxxxxxxx", "................"};
            }
            return {"x.......x.......", "................", "..x...x...x...x."};
        case Section::D:
            return {"x...x...x...x.x.", "....x.......x...", "xxxoxxxoxxxoxxxo"};
        case Section::Finale:
            if (bar < kFinalBar) {
                return {"x...x...x...x...", "....x.......x.x.", "x.xox.xox.xox.xo"};
            }
            return {"x...............", "................", "................"};
    }
    return {};
}

void playDrums(Buses& buses) {
    Bus drums{buses.drums, buses.reverbSend, 0.12f};
    std::uint32_t seed = 1;
    for (int bar = 0; bar <= kFinalBar; ++bar) {
        const DrumBar pattern = drumsOf(bar);
        for (int step = 0; step < 16; ++step) {
            const double t = stepTime(bar, step);
            if (hit(pattern.kick, step)) {
                kick(drums, t, 0.8f);
                buses.kickTimes.push_back(t);
            }
            if (hit(pattern.snare, step)) {
                // The build's roll swells over its two bars.
                float gain = 0.5f;
                if (sectionOf(bar) == Section::Build) {
                    gain = static_cast<float>(0.12 + 0.38 * ((bar - 46) * 16 + step) / 32.0);
                }
                snare(drums, t, gain, ++seed);
            }
            if (hit(pattern.hats, step)) {
                const bool open = accent(pattern.hats, step) && step % 4 == 3 && bar % 2 == 1;
                hat(drums, t, accent(pattern.hats, step) ? 0.16f : 0.1f, open, ++seed);
            }
        }
    }
    for (int bar : {0, 16, 32, 48, 56, kMainBars, kFinalBar}) {
        crash(drums, barStart(bar), 0.22f, ++seed);
    }
}

void playBass(Buses& buses) {
    Bus bassBus{buses.bass, buses.reverbSend, 0.0f};
    // The intro's dominant pedal, E under the VI and VII chords, resolving to A on bar 0.
    bass(bassBus, 1.5, kIntroEnd - 1.5 - 0.05, 40, 0.32f, 0.05);
    for (int bar = 0; bar <= kFinalBar; ++bar) {
        const Chord& chord = chordOf(bar);
        const Section section = sectionOf(bar);
        if (section == Section::Breakdown) {
            bass(bassBus, barStart(bar), kBar * 0.95, chord.root, 0.42f, 0.1);
            continue;
        }
        if (bar == kFinalBar) {
            bass(bassBus, barStart(bar), 3.0, chord.root, 0.45f, 0.3);
            continue;
        }
        const bool busy =
            section == Section::B || section == Section::D || section == Section::Finale;
        constexpr std::string_view kSteady = "x.x.x.x.x.x.x.x.";
        constexpr std::string_view kBusy = "x.xox.x.x.xox.x.";
        const std::string_view pattern = busy ? kBusy : kSteady;
        const double brightness = section == Section::A ? 0.25 + 0.02 * bar : 0.6;
        for (int step = 0; step < 16; ++step) {
            if (!hit(pattern, step)) {
                continue;
            }
            const int note = chord.root + (accent(pattern, step) ? 12 : 0);
            bass(bassBus, stepTime(bar, step), kSixteenth * 1.6, note, 0.34f, brightness);
        }
    }
}

void playPads(Buses& buses) {
    Bus harmony{buses.harmony, buses.reverbSend, 0.35f};
    struct IntroChord {
        double from;
        double to;
        Chord chord;
    };
    constexpr std::array<IntroChord, 3> kIntro = {
        IntroChord{0.0, 4.6, kF}, IntroChord{4.6, 6.9, kGsus}, IntroChord{6.9, kIntroEnd, kG}};
    for (std::size_t i = 0; i < kIntro.size(); ++i) {
        // The filter opens chord by chord, so the intro brightens towards its resolution.
        const double cutoff = 500.0 + 900.0 * static_cast<double>(i);
        for (int note : kIntro[i].chord.pad) {
            pad(harmony, kIntro[i].from, kIntro[i].to - kIntro[i].from, note, 0.085f, cutoff);
        }
    }
    for (int bar = 0; bar <= kFinalBar; ++bar) {
        const Section section = sectionOf(bar);
        double cutoff = 2200.0;
        float gain = 0.07f;
        if (section == Section::A) {
            cutoff = 1400.0 + 40.0 * bar;
        } else if (section == Section::Breakdown || section == Section::Build) {
            cutoff = 1200.0 + 150.0 * (bar - 32);
            gain = 0.085f;
        }
        const double length = bar == kFinalBar ? 3.0 : kBar;
        for (int note : chordOf(bar).pad) {
            pad(harmony, barStart(bar), length, note, gain, cutoff);
        }
    }
}

void playArpeggios(Buses& buses) {
    Bus harmony{buses.harmony, buses.reverbSend, 0.3f};
    constexpr std::array<int, 8> kOrder = {0, 1, 2, 3, 2, 1, 3, 2};
    for (int bar = 32; bar < kFinalBar; ++bar) {
        const Section section = sectionOf(bar);
        const Chord& chord = chordOf(bar);
        const bool bright = section == Section::D || section == Section::Finale;
        for (int step = 0; step < 16; ++step) {
            const int tone =
                chord.pad[static_cast<std::size_t>(kOrder[static_cast<std::size_t>(step % 8)])];
            const float pan = step % 2 == 0 ? -0.45f : 0.45f;
            // In the breakdown the arpeggio opens up bar by bar; later it stays bright.
            const double brightness =
                bright ? 0.55 + 0.3 * (step % 4 == 0) : 0.08 + 0.04 * (bar - 32);
            pluck(harmony, stepTime(bar, step), kSixteenth * 0.8, tone + 12, bright ? 0.11f : 0.09f,
                  pan, brightness);
        }
    }
    // Off-beat chord stabs drive section B.
    constexpr std::array<int, 3> kStabSteps = {3, 6, 11};
    for (int bar = 16; bar < 32; ++bar) {
        for (int step : kStabSteps) {
            for (int note : chordOf(bar).pad) {
                pluck(harmony, stepTime(bar, step), kSixteenth * 1.2, note, 0.065f, 0.0f, 0.45);
            }
        }
    }
}

void playMelody(Buses& buses) {
    Bus lead{buses.lead, buses.reverbSend, 0.45f};
    struct Note {
        double beat;  // from the phrase's first downbeat
        double length;
        int note;
    };
    // Four bars over i, VI, III, VII: a falling line that lands on the seventh chord's third.
    constexpr std::array<Note, 13> kPhrase = {
        Note{0.0, 2.0, 76},  Note{2.0, 1.0, 72},  Note{3.0, 1.0, 74},  Note{4.0, 1.5, 72},
        Note{5.5, 0.5, 69},  Note{6.0, 1.0, 72},  Note{7.0, 1.0, 77},  Note{8.0, 2.0, 76},
        Note{10.0, 1.0, 79}, Note{11.0, 1.0, 76}, Note{12.0, 3.0, 74}, Note{15.0, 0.5, 71},
        Note{15.5, 0.5, 72}};
    for (int phraseBar : {24, 28, 52, 56, 60}) {
        for (const Note& n : kPhrase) {
            const double at = barStart(phraseBar) + n.beat * kBeat;
            bell(lead, at, n.note, 0.2f, 0.1f);
            pluck(lead, at, n.length * kBeat * 0.9, n.note, 0.08f, -0.1f, 0.35);
        }
    }
    // The last chord's bells.
    bell(lead, barStart(kFinalBar), 81, 0.12f, -0.2f);
    bell(lead, barStart(kFinalBar) + kBeat * 0.5, 76, 0.1f, 0.2f);
}

void playIntro(Buses& buses) {
    Bus lead{buses.lead, buses.reverbSend, 0.8f};
    // Embers: scattered bell notes, sparse at first and thickening as the swirl gathers.
    constexpr std::array<int, 7> kPentatonic = {69, 72, 74, 76, 79, 81, 84};
    Noise random(0xe3b7u);
    double t = 0.6;
    while (t < kIntroEnd - 0.4) {
        const int note = kPentatonic[static_cast<std::size_t>(random.unit() * 6.99f)];
        bell(lead, t, note, 0.08f + 0.06f * static_cast<float>(t / kIntroEnd),
             random.next() * 0.8f);
        t += 0.12 + (1.0 - t / kIntroEnd) * 0.7 * random.unit();
    }
    Bus drums{buses.drums, buses.reverbSend, 0.3f};
    riser(drums, 5.0, kIntroEnd, 0.3f, 0x51u);
}

}  // namespace

void performScore(Buses& buses) {
    playIntro(buses);
    playDrums(buses);
    playBass(buses);
    playPads(buses);
    playArpeggios(buses);
    playMelody(buses);
}

}  // namespace vantreel::demo
