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
    std::string_view shaker;
};

DrumBar drumsOf(int bar) {
    switch (sectionOf(bar)) {
        case Section::A:
            if (bar < 8) {
                return {"x.......x.......", "................", "..x...x...x...x.",
                        "................"};
            }
            return {"x...x...x...x...", "................", "..x...x...x...xo", ".x.x.x.x.x.x.x.x"};
        case Section::B:
            return {"x...x...x...x...", "....x.......x...", "x.xox.xox.xox.xo", ".x.x.x.x.x.x.x.x"};
        case Section::Breakdown:
            // No drums in the cave: only grains of sand trickling, left and right.
            return {"................", "................", "................", "x..x..x...x..x.."};
        case Section::Build:
            if (bar == 46) {
                return {"x...x...x...x...", "x.x.x.x.x.x.x.x.", "..x...x...x...x.",
                        "xxxxxxxxxxxxxxxx"};
            }
            if (bar == 47) {
                return {"x...x...x...x...", "xxxxxxxxxxxxxxxx", "................",
                        "xxxxxxxxxxxxxxxx"};
            }
            return {"x.......x.......", "................", "..x...x...x...x.", "x.x.x.x.x.x.x.x."};
        case Section::D:
            return {"x...x...x...x.x.", "....x.......x...", "xxxoxxxoxxxoxxxo", ".x.x.x.x.x.x.x.x"};
        case Section::Finale:
            if (bar < kFinalBar) {
                return {"x...x...x...x...", "....x.......x.x.", "x.xox.xox.xox.xo",
                        ".x.x.x.x.x.x.x.x"};
            }
            return {"x...............", "................", "................", "................"};
    }
    return {};
}

void playDrums(Buses& buses) {
    Bus drums{buses.drums, buses.reverbSend, 0.16f};
    Bus percussion{buses.drums, buses.reverbSend, 0.3f};
    std::uint32_t seed = 1;
    for (int bar = 0; bar <= kFinalBar; ++bar) {
        const DrumBar pattern = drumsOf(bar);
        const Section section = sectionOf(bar);
        for (int step = 0; step < 16; ++step) {
            const double t = stepTime(bar, step);
            if (hit(pattern.kick, step)) {
                kick(drums, t, 0.5f);
                buses.kickTimes.push_back(t);
            }
            if (hit(pattern.snare, step)) {
                // The build's roll swells over its two bars.
                float gain = 0.5f;
                if (section == Section::Build) {
                    gain = static_cast<float>(0.12 + 0.38 * ((bar - 46) * 16 + step) / 32.0);
                }
                snare(drums, t, gain, ++seed);
            }
            if (hit(pattern.hats, step)) {
                const bool open = accent(pattern.hats, step) && step % 4 == 3 && bar % 2 == 1;
                // Closed hats lean right, the open ones answer from the left.
                hat(percussion, t, accent(pattern.hats, step) ? 0.3f : 0.2f, open,
                    open ? -0.35f : 0.35f, ++seed);
            }
            if (hit(pattern.shaker, step)) {
                const float gain = section == Section::Breakdown ? 0.18f : 0.12f;
                shaker(percussion, t, gain, (step / 2) % 2 == 0 ? -0.7f : 0.7f, ++seed);
            }
        }
    }
    for (int bar : {0, 16, 32, 48, 56, kMainBars, kFinalBar}) {
        crash(percussion, barStart(bar), 0.26f, ++seed);
    }
}

void playBass(Buses& buses) {
    Bus bassBus{buses.bass, buses.reverbSend, 0.0f};
    // The intro's dominant pedal, E under the VI and VII chords, resolving to A on bar 0.
    bass(bassBus, 1.5, kIntroEnd - 1.5 - 0.05, 40, 0.26f, 0.05);
    for (int bar = 0; bar <= kFinalBar; ++bar) {
        const Chord& chord = chordOf(bar);
        const Section section = sectionOf(bar);
        if (section == Section::Breakdown) {
            bass(bassBus, barStart(bar), kBar * 0.95, chord.root, 0.32f, 0.1);
            continue;
        }
        if (bar == kFinalBar) {
            bass(bassBus, barStart(bar), 3.0, chord.root, 0.34f, 0.3);
            continue;
        }
        const bool busy =
            section == Section::B || section == Section::D || section == Section::Finale;
        constexpr std::string_view kSteady = "x.x.x.x.x.x.x.x.";
        constexpr std::string_view kBusy = "x.xox.x.x.xox.x.";
        const std::string_view pattern = busy ? kBusy : kSteady;
        const double brightness = section == Section::A ? 0.35 + 0.02 * bar : 0.7;
        for (int step = 0; step < 16; ++step) {
            if (!hit(pattern, step)) {
                continue;
            }
            const int note = chord.root + (accent(pattern, step) ? 12 : 0);
            bass(bassBus, stepTime(bar, step), kSixteenth * 1.6, note, 0.26f, brightness);
        }
    }
}

void playPads(Buses& buses) {
    Bus harmony{buses.harmony, buses.reverbSend, 0.4f};
    struct IntroChord {
        double from;
        double to;
        Chord chord;
    };
    constexpr std::array<IntroChord, 3> kIntro = {
        IntroChord{0.0, 4.6, kF}, IntroChord{4.6, 6.9, kGsus}, IntroChord{6.9, kIntroEnd, kG}};
    for (std::size_t i = 0; i < kIntro.size(); ++i) {
        // The filter opens chord by chord, so the intro brightens towards its resolution.
        const double cutoff = 700.0 + 1100.0 * static_cast<double>(i);
        for (int note : kIntro[i].chord.pad) {
            pad(harmony, kIntro[i].from, kIntro[i].to - kIntro[i].from, note + 12, 0.09f, cutoff);
        }
    }
    for (int bar = 0; bar <= kFinalBar; ++bar) {
        const Section section = sectionOf(bar);
        double cutoff = 2800.0;
        float gain = 0.1f;
        if (section == Section::A) {
            cutoff = 1800.0 + 50.0 * bar;
        } else if (section == Section::Breakdown || section == Section::Build) {
            cutoff = 1500.0 + 150.0 * (bar - 32);
            gain = 0.12f;
        }
        // The last chord is held on and left to the reverb, into the closing seconds.
        const double length = bar == kFinalBar ? 3.5 : kBar;
        for (int note : chordOf(bar).pad) {
            pad(harmony, barStart(bar), length, note + 12, gain, cutoff);
        }
        if (bar == kFinalBar) {
            // Another octave above, so the last chord rings bright, not only warm.
            for (int note : chordOf(bar).pad) {
                pad(harmony, barStart(bar), length, note + 24, 0.04f, 5000.0);
            }
        }
    }
}

void playArpeggios(Buses& buses) {
    Bus harmony{buses.harmony, buses.reverbSend, 0.3f};
    Bus echoed{buses.harmony, buses.echoSend, 0.35f};
    constexpr std::array<int, 8> kOrder = {0, 1, 2, 3, 2, 1, 3, 2};
    // A low, dark arpeggio joins the flight's second half; it opens up for the breakdown.
    for (int bar = 8; bar < kFinalBar; ++bar) {
        const Section section = sectionOf(bar);
        if (section == Section::B) {
            continue;
        }
        const Chord& chord = chordOf(bar);
        const bool bright = section == Section::D || section == Section::Finale;
        const bool flight = section == Section::A;
        for (int step = 0; step < 16; ++step) {
            if (flight && step % 2 == 1) {
                continue;
            }
            const int tone =
                chord.pad[static_cast<std::size_t>(kOrder[static_cast<std::size_t>(step % 8)])];
            const float pan = step % 2 == 0 ? -0.55f : 0.55f;
            // In the breakdown the arpeggio opens up bar by bar; later it stays bright.
            double brightness = bright ? 0.55 + 0.3 * (step % 4 == 0) : 0.12 + 0.05 * (bar - 32);
            if (flight) {
                brightness = 0.15;
            }
            const float gain = bright ? 0.12f : (flight ? 0.09f : 0.11f);
            Bus& bus = section == Section::Breakdown ? echoed : harmony;
            pluck(bus, stepTime(bar, step), kSixteenth * 0.8, tone + (flight ? 0 : 12), gain, pan,
                  brightness);
        }
    }
    // Off-beat chord stabs drive the canyon; their echoes bounce off its walls.
    constexpr std::array<int, 3> kStabSteps = {3, 6, 11};
    for (int bar = 16; bar < 32; ++bar) {
        for (int step : kStabSteps) {
            for (int note : chordOf(bar).pad) {
                pluck(echoed, stepTime(bar, step), kSixteenth * 1.2, note + 12, 0.07f,
                      step == 6 ? -0.6f : 0.6f, 0.5);
            }
        }
    }
}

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

// The flight's tune, in the middle of the range: long notes rising over the same chords.
constexpr std::array<Note, 10> kFlightPhrase = {
    Note{0.0, 3.0, 64},  Note{3.0, 1.0, 67},  Note{4.0, 2.0, 69},  Note{6.0, 2.0, 65},
    Note{8.0, 3.0, 67},  Note{11.0, 1.0, 64}, Note{12.0, 1.5, 62}, Note{13.5, 0.5, 64},
    Note{14.0, 1.0, 67}, Note{15.0, 1.0, 71}};

// The cave's answer: a few slow bell notes, echoing.
constexpr std::array<Note, 6> kCavePhrase = {Note{0.0, 4.0, 81},  Note{4.0, 2.0, 79},
                                             Note{6.0, 2.0, 76},  Note{8.0, 4.0, 74},
                                             Note{12.0, 2.0, 76}, Note{14.0, 2.0, 71}};

void playPhrase(Bus& bus, int phraseBar, const Note* notes, std::size_t count, const auto& voice) {
    for (std::size_t i = 0; i < count; ++i) {
        voice(bus, barStart(phraseBar) + notes[i].beat * kBeat, notes[i].length * kBeat,
              notes[i].note);
    }
}

void playMelody(Buses& buses) {
    Bus roomy{buses.lead, buses.reverbSend, 0.4f};
    Bus echoed{buses.lead, buses.echoSend, 0.3f};
    auto reed = [](float gain, float pan, int transpose) {
        return [=](Bus& bus, double at, double length, int note) {
            lead(bus, at, length * 0.95, note + transpose, gain, pan);
        };
    };
    auto chime = [](float gain, float pan) {
        return [=](Bus& bus, double at, double length, int note) {
            bell(bus, at, note, gain, pan);
            pluck(bus, at, length * 0.9, note, gain * 0.4f, -pan, 0.35);
        };
    };
    for (int phraseBar : {8, 12}) {
        playPhrase(echoed, phraseBar, kFlightPhrase.data(), kFlightPhrase.size(),
                   reed(0.12f, -0.15f, 0));
    }
    for (int phraseBar : {24, 28}) {
        playPhrase(roomy, phraseBar, kPhrase.data(), kPhrase.size(), chime(0.2f, 0.2f));
        playPhrase(echoed, phraseBar, kPhrase.data(), kPhrase.size(), reed(0.07f, -0.3f, -12));
    }
    for (int phraseBar : {32, 36}) {
        playPhrase(echoed, phraseBar, kCavePhrase.data(), kCavePhrase.size(), chime(0.16f, 0.4f));
    }
    for (int phraseBar : {52, 56, 60}) {
        playPhrase(roomy, phraseBar, kPhrase.data(), kPhrase.size(), chime(0.18f, 0.25f));
        playPhrase(echoed, phraseBar, kPhrase.data(), kPhrase.size(), reed(0.1f, -0.2f, -12));
    }
    // The last chord's bells, one each side.
    bell(echoed, barStart(kFinalBar), 81, 0.14f, -0.4f);
    bell(echoed, barStart(kFinalBar) + kBeat * 0.5, 76, 0.12f, 0.4f);
    bell(echoed, barStart(kFinalBar) + kBeat * 1.0, 72, 0.1f, 0.0f);
}

void playIntro(Buses& buses) {
    Bus lead{buses.lead, buses.reverbSend, 0.8f};
    // Embers: scattered bell notes, sparse at first and thickening as the swirl gathers.
    constexpr std::array<int, 7> kPentatonic = {69, 72, 74, 76, 79, 81, 84};
    Noise random(0xe3b7u);
    double t = 0.6;
    while (t < kIntroEnd - 0.4) {
        const int note = kPentatonic[static_cast<std::size_t>(random.unit() * 6.99f)];
        bell(lead, t, note, 0.1f + 0.07f * static_cast<float>(t / kIntroEnd), random.next() * 0.9f);
        t += 0.12 + (1.0 - t / kIntroEnd) * 0.7 * random.unit();
    }
    Bus drums{buses.drums, buses.reverbSend, 0.3f};
    riser(drums, 5.0, kIntroEnd, 0.3f, 0x51u);
    riser(drums, barStart(44), barStart(48), 0.25f, 0x52u);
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
