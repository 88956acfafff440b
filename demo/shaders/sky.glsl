// The night sky every section looks up into: a nebula, round stars and the aurora's curtains.
// Only the fragment stage includes this file.

// Stars on a grid around the viewer: one candidate per cell, drawn round at its true angular
// distance from the ray, never thinner than a pixel so they do not flicker as the camera turns.
vec3 starField(vec3 direction, float pixel, float density, float twinkle) {
    const float scale = 70.0;
    vec3 p = direction * scale;
    vec3 cell = floor(p);
    vec4 bytes = hashBytes13(cell);
    vec3 h = bytes.xyz;
    float lit = step(1.0 - density, fract(bytes.w * 7.31 + bytes.x * 3.17));
    vec3 star = normalize(cell + 0.25 + 0.5 * h);
    float d = length(direction - star);
    float radius = max(pixel * 0.9, 0.0006 + 0.0012 * h.x);
    float brightness = (0.35 + 1.6 * h.y * h.y) * (1.0 + twinkle * (h.z - 0.3));
    vec3 tint = mix(vec3(0.75, 0.85, 1.0), vec3(1.0, 0.85, 0.7), h.z);
    // Spread over the pixel, the star keeps its energy: smaller and dimmer, not brighter.
    float energy = min(1.0, (0.0008 * 0.0008) / (radius * radius) * 2.0);
    return tint * lit * brightness * energy * exp(-d * d / (radius * radius));
}

// Where the nebula is looked up: the sky texture laid over a dome above the viewer, no pole,
// no seam.
vec3 nebulaPoint(vec3 direction, float t) {
    vec2 uv = direction.xz / (abs(direction.y) + 0.45) * 0.32 + vec2(t * 0.002, 0.0);
    return vec3(uv, IMAGE_SKY);
}

// The aurora: curtains on a stack of layers high above, each layer a little higher and cooler.
// `glow` lifts the whole display, `ripple` shakes the curtains' folds.
vec3 aurora(vec3 direction, float t, float glow, float ripple) {
    if (direction.y < 0.01) {
        return vec3(0.0);
    }
    vec3 sum = vec3(0.0);
    const int layers = 6;
    for (int i = 0; i < layers; ++i) {
        float f = float(i) / float(layers);
        vec2 p = direction.xz / direction.y * (1.0 + f * 0.45);
        float fold = valueNoise(p * 0.5 + vec2(t * 0.04, -t * 0.02)) * 3.0 +
                     ripple * 0.4 * sin(p.y * 3.0 + t * 2.0);
        float curtain = p.y * 0.35 + sin(p.x * 0.4 + t * 0.05) * 1.4 + fold;
        float across = saturate(1.0 - pow(abs(fract(curtain * 0.5) - 0.5) * 5.0, 2.0));
        float band = across * across;
        vec3 colour = mix(vec3(0.1, 1.0, 0.55), vec3(0.65, 0.2, 0.9), f * f);
        sum += colour * band * (1.0 - f) * (1.0 - f);
    }
    float horizon = smoothstep(0.01, 0.2, direction.y);
    return sum * horizon * glow * 0.38;
}
