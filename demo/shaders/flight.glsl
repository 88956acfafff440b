// The main part's sections, the cameras of the three scenes and the light of the basalt field;
// shared by the raymarched scenes, the geometry placed in them and the vertex stage, which works
// out once per frame what every pixel of it shares.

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

// The light of the field in one section.
struct FieldLook {
    vec3 moon;       // the light from above
    vec3 fog;
    float seamHeat;  // how brightly the basalt's seams glow
    float aurora;    // how strong the aurora overhead is
    vec3 seam;       // the colour the seams glow in
};

FieldLook fieldLook(float t) {
    if (inFinale(t)) {
        return FieldLook(vec3(0.45, 0.6, 0.75), vec3(0.06, 0.08, 0.1), 0.8, 0.8,
                         vec3(1.0, 0.42, 0.1));
    }
    if (inClimb(t)) {
        // The aurora's green takes over the field's light as the camera climbs towards it.
        float c = climbShare(t);
        // The seams cool from ember to the aurora's own green as the field falls away below.
        return FieldLook(mix(vec3(0.35, 0.9, 0.65), vec3(0.25, 1.0, 0.7), c),
                         mix(vec3(0.03, 0.12, 0.1), vec3(0.02, 0.07, 0.08), c), 0.8,
                         1.2 + 0.6 * c, mix(vec3(0.2, 1.0, 0.55), vec3(0.1, 0.8, 0.9), c));
    }
    return FieldLook(vec3(0.75, 0.72, 0.95), vec3(0.13, 0.055, 0.05), 1.15, 0.25,
                     vec3(1.0, 0.42, 0.1));
}

// The path through the lava canyon and the camera sinking along it.
float canyonCentre(float z) {
    return 4.0 * sin(z * 0.045) + 1.5 * sin(z * 0.11 + 1.0);
}

Camera canyonCamera(float t) {
    float s = t - SECTION_CANYON;
    float share = saturate(s / (SECTION_CAVE - SECTION_CANYON));
    float z = 6.0 * s;
    float height = mix(15.0, 1.3, smoothstep(0.0, 1.0, share));
    vec3 position = vec3(canyonCentre(z), height, z);
    float ahead = 12.0;
    vec3 target = vec3(canyonCentre(z + ahead), mix(height - 5.5, height - 0.4, share), z + ahead);
    float bank = (canyonCentre(z + 6.0) - canyonCentre(z)) * 0.08;
    return lookAt(position, target, bank, 1.2);
}

// The crystal cave's winding axis and the camera drifting, then rushing, along it.
vec2 caveCentre(float z) {
    return vec2(1.4 * sin(z * 0.07), 0.9 * sin(z * 0.05 + 0.7));
}

Camera caveCamera(float t) {
    float s = t - SECTION_CAVE;
    float build = max(t - SECTION_BUILD, 0.0);
    // Drifting through the breakdown, then speeding up through the build towards the light.
    float z = 1.3 * s + 0.22 * build * build;
    vec3 position = vec3(caveCentre(z), z);
    vec3 target = vec3(caveCentre(z + 6.0), z + 6.0);
    return lookAt(position, target, 0.25 * sin(s * 0.12), 1.15);
}

// The camera of the scene that shows at `t` in the main part and the closing window.
Camera sceneCamera(float t) {
    if (t >= SECTION_CANYON && t < SECTION_CAVE) {
        return canyonCamera(t);
    }
    if (t >= SECTION_CAVE && t < SECTION_CLIMB) {
        return caveCamera(t);
    }
    return fieldCamera(t);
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
