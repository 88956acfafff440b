// The main part's sections and the cameras of the basalt field; shared by the raymarched scenes
// and the geometry placed in them.

// Section starts, in seconds; bars of the soundtrack from INTRO_END. The field's flight (bars 0
// to 15), the lava canyon (16 to 31), the crystal cave (its breakdown 32 to 39 and build 40 to
// 47), the climb to the aurora (48 to 63); the finale from FINALE_START.
const float SECTION_CANYON = INTRO_END + 16.0 * BAR;
const float SECTION_CAVE = INTRO_END + 32.0 * BAR;
const float SECTION_BUILD = INTRO_END + 40.0 * BAR;
const float SECTION_CLIMB = INTRO_END + 48.0 * BAR;

const float CELL = 1.6;
const float COLUMN_HALF_WIDTH = 0.66;
const float EMBER_LEVEL = -1.6;
const float COLUMN_CEILING = 3.0;

// Where along the field each of its shots takes place, so that they never show the same columns.
const float CLIMB_FIELD_START = 400.0;
const float FINALE_FIELD_START = 900.0;

// A smooth step from 0 to 1 centred on `at`, `width` seconds wide.
float crossing(float t, float at, float width) {
    return smoothstep(at - 0.5 * width, at + 0.5 * width, t);
}

bool inClimb(float t) { return t >= SECTION_CLIMB && t < FINALE_START; }
bool inFinale(float t) { return t >= FINALE_START; }

// The climb's progress, 0 at its first downbeat to 1 at the finale's.
float climbShare(float t) { return saturate((t - SECTION_CLIMB) / (FINALE_START - SECTION_CLIMB)); }

// The camera over the field: low and warm in the flight, rising steeply towards the aurora in the
// climb, and standing among the rising crystals in the finale.
Camera fieldCamera(float t) {
    if (inFinale(t)) {
        float s = t - FINALE_START;
        float z = FINALE_FIELD_START + 0.45 * s;
        vec3 position = vec3(0.6 * sin(s * 0.08), 3.9 + 0.25 * s / 13.0, z);
        vec3 target = vec3(0.0, 4.6 + 0.4 * smoothstep(0.0, 10.0, s), z + 10.0);
        return lookAt(position, target, 0.03 * sin(s * 0.3), 1.25);
    }
    if (inClimb(t)) {
        float c = climbShare(t);
        float s = t - SECTION_CLIMB;
        float z = CLIMB_FIELD_START + 2.4 * s;
        float height = 4.5 + 24.0 * c * c;
        vec3 position = vec3(2.0 * sin(z * 0.04), height, z);
        // The gaze lifts from the columns rushing below to the curtains overhead.
        float elevation = mix(-0.12, 0.42, smoothstep(0.0, 0.8, c));
        vec3 target = position + vec3(0.4 * sin(s * 0.2), 8.0 * tan(elevation), 8.0);
        return lookAt(position, target, 0.08 * sin(s * 0.35) + 0.1 * c, 1.2);
    }
    // The flight: the camera sinks a little closer once the kick plays on every beat (bar 8).
    float s = t - INTRO_END;
    float drive = crossing(t, INTRO_END + 8.0 * BAR, 2.0);
    float z = 1.4 * t + 0.8 * max(t - (INTRO_END + 8.0 * BAR), 0.0);
    float height = mix(3.6, 2.9, drive);
    vec3 position = vec3(2.2 * sin(z * 0.05) + 0.8 * sin(z * 0.13), height, z);
    vec3 target = vec3(2.2 * sin((z + 8.0) * 0.05), height - mix(2.2, 1.8, drive), z + 8.0);
    float roll = 0.06 * sin(s * 0.31) + drive * 0.05 * sin(s * 0.9);
    return lookAt(position, target, roll, 1.25);
}

// What moves the columns in one frame; the same for every pixel, so worked out once.
struct FieldMotion {
    float time;
    float jump;  // how high the jumping columns are lifted by this frame's bass
};

FieldMotion fieldMotion(float t, float bass) {
    float drive = inFinale(t) ? 0.15 : (inClimb(t) ? 0.5 : 0.3);
    return FieldMotion(t, drive * bass);
}

float columnHeight(vec2 cell, FieldMotion motion) {
    float h = hash12(cell);
    float wave = sin(cell.x * 0.45 + motion.time * 0.7) * cos(cell.y * 0.31 - motion.time * 0.45);
    float height = 0.3 + 1.2 * h + 0.45 * wave;
    // A third of the columns jump with the bass.
    height += motion.jump * step(0.66, fract(h * 37.0));
    return height;
}
