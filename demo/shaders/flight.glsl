// The flight over the basalt field and how the field moves with the soundtrack's sections;
// shared by the raymarched field and the geometry placed in it.

// Section starts, in seconds: main part A, B, breakdown, build, D; bars of 16 from INTRO_END.
const float SECTION_B = INTRO_END + 16.0 * BAR;
const float SECTION_BREAKDOWN = INTRO_END + 32.0 * BAR;
const float SECTION_BUILD = INTRO_END + 40.0 * BAR;
const float SECTION_D = INTRO_END + 48.0 * BAR;

const float CELL = 1.6;
const float COLUMN_HALF_WIDTH = 0.66;
const float EMBER_LEVEL = -1.6;
const float COLUMN_CEILING = 3.0;

// A smooth step from 0 to 1 centred on `at`, `width` seconds wide.
float crossing(float t, float at, float width) {
    return smoothstep(at - 0.5 * width, at + 0.5 * width, t);
}

// How much of the breakdown's look (high camera, low columns, cold light) is in effect.
float breakdownShare(float t) {
    // The build brings the camera down and the columns up again, bar by bar.
    return crossing(t, SECTION_BREAKDOWN, 4.0) * (1.0 - smoothstep(SECTION_BUILD, SECTION_D, t));
}

// How hard the field drives with the beat: quiet in A, full in B and D.
float driveShare(float t) {
    float b = crossing(t, SECTION_B, 2.0) * (1.0 - crossing(t, SECTION_BREAKDOWN, 2.0));
    float d = crossing(t, SECTION_D, 2.0) * (1.0 - crossing(t, FINALE_START + 6.0, 6.0));
    return max(b, d);
}

// 1 on each kick of the soundtrack, decaying over the beat.
float kickPulse(float t) {
    float beats = (t - INTRO_END) / BEAT;
    if (beats < 0.0) {
        return 0.0;
    }
    return exp(-fract(beats) * 5.0);
}

// Distance along the flight: the integral of a speed that ramps linearly between sections, so
// the camera never jerks.
float rampIntegral(float t, float at, float halfWidth) {
    float a = at - halfWidth;
    if (t <= a) {
        return 0.0;
    }
    if (t >= at + halfWidth) {
        return t - at;
    }
    return (t - a) * (t - a) / (4.0 * halfWidth);
}

float flightDistance(float t) {
    float z = 1.0 * t;
    z += 0.8 * rampIntegral(t, SECTION_B, 2.0);
    z -= 1.4 * rampIntegral(t, SECTION_BREAKDOWN, 3.0);
    z += 2.8 * rampIntegral(t, SECTION_D, 2.0);
    z -= 3.0 * rampIntegral(t, FINALE_START + 2.0, 4.0);
    return z;
}

Camera fieldCamera(float t) {
    float z = flightDistance(t);
    float high = breakdownShare(t);
    float drive = driveShare(t);
    float finale = crossing(t, FINALE_START + 1.0, 6.0);
    float height = mix(mix(3.6, 2.9, drive), 6.5, high);
    height = mix(height, 4.2, finale);
    vec3 position = vec3(2.2 * sin(z * 0.05) + 0.8 * sin(z * 0.13), height, z);
    float lookAhead = mix(8.0, 5.0, high);
    float dropOfGaze = mix(mix(2.2, 1.8, drive), 3.2, high);
    dropOfGaze = mix(dropOfGaze, -0.6, finale);
    vec3 target = vec3(2.2 * sin((z + lookAhead) * 0.05), height - dropOfGaze, z + lookAhead);
    float roll = 0.06 * sin(t * 0.31) + drive * 0.05 * sin(t * 0.9);
    return lookAt(position, target, roll, 1.25);
}

// What moves the columns in one frame; the same for every pixel, so worked out once.
struct FieldMotion {
    float time;
    float jump;  // how high the jumping columns are lifted by this frame's kick
    float sink;  // how far the breakdown has lowered the field
};

FieldMotion fieldMotion(float t) {
    return FieldMotion(t, 0.35 * driveShare(t) * kickPulse(t), mix(1.0, 0.35, breakdownShare(t)));
}

float columnHeight(vec2 cell, FieldMotion motion) {
    float h = hash12(cell);
    float wave = sin(cell.x * 0.45 + motion.time * 0.7) * cos(cell.y * 0.31 - motion.time * 0.45);
    float height = 0.3 + 1.2 * h + 0.45 * wave;
    // A third of the columns jump with the kick while the music drives.
    height += motion.jump * step(0.66, fract(h * 37.0));
    return height * motion.sink;
}

