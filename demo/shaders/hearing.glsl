// What the scene hears of the soundtrack, read from the sound texture as levels from 0 to 1 for
// this frame: the same in every stage, so the crystals the compute stage builds breathe with the
// light the fragment stage draws. The floors and ceilings of the bands are where Emberfall's own
// mix sits (at 48 kHz a bin is 23.4 Hz wide): quiet passages read near 0, the loudest near 1.

layout(set = 0, binding = 5) uniform sampler2D soundTexture;

const int SOUND_SPECTRUM = 0;
const int SOUND_HELD = 1;
const int SOUND_WAVE = 2;

// A band's level: four bins spread from `first` to `last`, their mean brought from `floorLevel`
// (reads 0) to `ceiling` (reads 1).
float heardBand(int first, int last, int row, float floorLevel, float ceiling) {
    float sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        int bin = first + (last - first) * i / 3;
        sum += texelFetch(soundTexture, ivec2(bin, row), 0).r;
    }
    return saturate((sum / 4.0 - floorLevel) / (ceiling - floorLevel));
}

// The levels of this frame, read once per invocation by listen() in the vertex and compute
// stages (the fragment stage is handed the vertex stage's, flat): the CPU rasteriser would
// otherwise fetch them again at every place a section asks, in every section, for every pixel.
struct Heard {
    float kick;    // the kick's thump, 47 to 117 Hz, as it sounds now: it jumps on each hit
    float bass;    // kick and bass, 47 to 190 Hz, held: it swells and falls back within 0.3 s
    float hats;    // hats and shakers, 7 to 11 kHz
    float melody;  // melody and harmony, 400 Hz to 1.4 kHz, held
};
Heard heard = Heard(0.0, 0.0, 0.0, 0.0);

void listen() {
    heard = Heard(heardBand(2, 5, SOUND_SPECTRUM, 0.7, 0.87),
                  heardBand(2, 8, SOUND_HELD, 0.6, 0.84),
                  heardBand(300, 480, SOUND_SPECTRUM, 0.12, 0.45),
                  heardBand(17, 60, SOUND_HELD, 0.46, 0.68));
}

// The scene asks by time, as it would ask the score's timeline; the texture already describes
// the frame's time.
float heardKick(float t) { return heard.kick; }
float heardBass(float t) { return heard.bass; }
float heardHats(float t) { return heard.hats; }
float heardMelody(float t) { return heard.melody; }
