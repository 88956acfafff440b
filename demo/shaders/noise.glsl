// Hashes and value noise, integer-based so that every driver draws the same field.

uint hashUint(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float hash11(float x) { return float(hashUint(floatBitsToUint(x))) / 4294967296.0; }

float hashIndex(uint index, uint salt) {
    return float(hashUint(index * 0x9e3779b9u + salt * 0x85ebca6bu)) / 4294967296.0;
}

float hash12(vec2 cell) {
    ivec2 i = ivec2(floor(cell));
    return float(hashUint(uint(i.x) * 0x8da6b343u ^ hashUint(uint(i.y) * 0xd8163841u))) /
           4294967296.0;
}

vec2 hash22(vec2 cell) { return vec2(hash12(cell), hash12(cell + vec2(57.0, 113.0))); }

float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + vec2(1.0, 0.0));
    float c = hash12(i + vec2(0.0, 1.0));
    float d = hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm(vec2 p) {
    float sum = 0.0;
    float weight = 0.5;
    for (int octave = 0; octave < 3; ++octave) {
        sum += weight * valueNoise(p);
        p = p * 2.03 + vec2(1.7, 9.2);
        weight *= 0.5;
    }
    return sum / 0.875;
}

// Four independent bytes of one hash of a 3D cell, each as 0 to 1: cheaper than four hashes.
vec4 hashBytes13(vec3 cell) {
    ivec3 i = ivec3(floor(cell));
    uint h = hashUint(uint(i.x) * 0x8da6b343u ^ hashUint(uint(i.y) * 0xd8163841u ^
                                                         uint(i.z) * 0xcb1ab31fu));
    return vec4(uvec4(h, h >> 8u, h >> 16u, h >> 24u) & 0xffu) / 255.0;
}

// The same for a 2D cell.
vec4 hashBytes12(vec2 cell) {
    ivec2 i = ivec2(floor(cell));
    uint h = hashUint(uint(i.x) * 0x8da6b343u ^ hashUint(uint(i.y) * 0xd8163841u));
    return vec4(uvec4(h, h >> 8u, h >> 16u, h >> 24u) & 0xffu) / 255.0;
}
