// What the scene hears of the soundtrack, as levels from 0 to 1 for this frame. Until the scene
// reads the sound texture these follow the score's own timeline: kicks on the beat where the
// drums play, hats on the off-beats, the melody's phrases.

float heardKick(float t) {
    float beats = (t - INTRO_END) / BEAT;
    if (beats < 0.0) {
        return 0.0;
    }
    float bar = floor(beats / 4.0);
    bool drums = bar < 32.0 || bar >= 40.0;
    return drums ? exp(-fract(beats) * 5.0) : 0.0;
}

float heardBass(float t) {
    return max(heardKick(t), 0.35);
}

float heardHats(float t) {
    float beats = (t - INTRO_END) / BEAT;
    if (beats < 0.0) {
        return 0.0;
    }
    float bar = floor(beats / 4.0);
    bool drums = bar < 32.0 || bar >= 40.0;
    return drums ? exp(-fract(beats * 2.0 + 0.5) * 6.0) : 0.3 * exp(-fract(beats * 1.33) * 6.0);
}

float heardMelody(float t) {
    float beats = (t - INTRO_END) / BEAT;
    return 0.5 + 0.5 * sin(beats * PI * 0.5);
}

// The waveform at `x` (0 to 1 across the last few milliseconds), -1 to 1.
float heardWave(float x, float t) {
    return sin(x * TAU * 6.0 + t * 40.0) * 0.6 * heardBass(t);
}
