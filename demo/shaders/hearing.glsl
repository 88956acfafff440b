// What the scene hears of the soundtrack, read from the sound texture as levels from 0 to 1 for
// this frame: the same in every stage, so the crystals the compute stage builds breathe with the
// light the fragment stage draws. The floors and ceilings of the bands are where Emberfall's own
// mix sits (at 48 kHz a bin is 23.4 Hz wide): quiet passages read near 0, the loudest near 1.

layout(set = 0, binding = 5) uniform sampler2D soundTexture;

const int SOUND_SPECTRUM = 0;
const int SOUND_HELD = 1;
const int SOUND_WAVE = 2;

// A band's level: six bins spread from `first` to `last`, their mean brought from `floorLevel`
// (reads 0) to `ceiling` (reads 1).
float heardBand(int first, int last, int row, float floorLevel, float ceiling) {
    float sum = 0.0;
    for (int i = 0; i < 6; ++i) {
        int bin = first + (last - first) * i / 5;
        sum += texelFetch(soundTexture, ivec2(bin, row), 0).r;
    }
    return saturate((sum / 6.0 - floorLevel) / (ceiling - floorLevel));
}

// The kick's thump, 47 to 117 Hz, as it sounds now: it jumps on each hit.
float heardKick(float t) {
    return heardBand(2, 5, SOUND_SPECTRUM, 0.7, 0.87);
}

// Kick and bass together, 47 to 190 Hz, held: it swells and falls back over a third of a second.
float heardBass(float t) {
    return heardBand(2, 8, SOUND_HELD, 0.6, 0.84);
}

// Hats and shakers, 7 to 11 kHz.
float heardHats(float t) {
    return heardBand(300, 480, SOUND_SPECTRUM, 0.12, 0.45);
}

// Melody and harmony in the middle, 400 Hz to 1.4 kHz, held.
float heardMelody(float t) {
    return heardBand(17, 60, SOUND_HELD, 0.4, 0.62);
}

// The waveform at `x` (0 to 1 across the last 512 samples), -1 to 1.
float heardWave(float x, float t) {
    int index = clamp(int(x * 511.0), 0, 511);
    return texelFetch(soundTexture, ivec2(index, SOUND_WAVE), 0).r * 2.0 - 1.0;
}
