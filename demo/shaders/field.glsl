// The basalt field as the quad pass sees it: glowing columns over a river of embers under a night
// sky, raymarched through the flight's camera.

// Exact distance to the column of one cell: a rounded square prism from below up to `height`.
float columnDistance(vec2 local, float y, float height) {
    const float rounding = 0.08;
    vec2 q = abs(local) - vec2(COLUMN_HALF_WIDTH - rounding);
    float side = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - rounding;
    float top = y - height;
    return length(max(vec2(side, top), 0.0)) + min(max(side, top), 0.0);
}

struct FieldHit {
    float distance;  // along the ray; negative when the ray leaves into the sky
    vec3 position;
    vec3 normal;
    vec2 cell;
    float height;
    bool embers;     // the ray fell between the columns into the glowing floor
};

FieldHit marchField(vec3 origin, vec3 direction, FieldMotion motion) {
    FieldHit hit = FieldHit(-1.0, vec3(0.0), vec3(0.0, 1.0, 0.0), vec2(0.0), 0.0, false);
    // Start where the ray comes down through the columns' ceiling.
    float travelled = 0.0;
    if (origin.y > COLUMN_CEILING) {
        if (direction.y >= 0.0) {
            return hit;
        }
        travelled = (origin.y - COLUMN_CEILING) / -direction.y;
    }
    const float maxDistance = 48.0;
    vec2 inverse = 1.0 / max(abs(direction.xz), vec2(1e-5));
    for (int i = 0; i < 64 && travelled < maxDistance; ++i) {
        vec3 p = origin + direction * travelled;
        if (p.y < EMBER_LEVEL) {
            travelled = (origin.y - EMBER_LEVEL) / max(-direction.y, 1e-5);
            hit.distance = travelled;
            hit.position = origin + direction * travelled;
            hit.embers = true;
            return hit;
        }
        if (p.y > COLUMN_CEILING && direction.y > 0.0) {
            return hit;
        }
        vec2 cell = floor(p.xz / CELL);
        vec2 local = p.xz - (cell + 0.5) * CELL;
        float height = columnHeight(cell, motion);
        float d = columnDistance(local, p.y, height);
        if (d < 0.003 * travelled + 0.001) {
            hit.distance = travelled;
            hit.position = p;
            hit.cell = cell;
            hit.height = height;
            const vec2 e = vec2(0.01, 0.0);
            hit.normal = normalize(vec3(
                columnDistance(local + e.xy, p.y, height) - columnDistance(local - e.xy, p.y, height),
                columnDistance(local, p.y + e.x, height) - columnDistance(local, p.y - e.x, height),
                columnDistance(local + e.yx, p.y, height) - columnDistance(local - e.yx, p.y, height)));
            return hit;
        }
        // Never step past the cell's border: the next cell's column is not in this distance.
        vec2 toBorder = (0.5 * CELL - local * sign(direction.xz)) * inverse;
        travelled += min(d, min(toBorder.x, toBorder.y) + 0.01);
    }
    return hit;
}

vec3 skyColour(vec3 direction, float t) {
    // Three turns of the texture around the horizon keep its stars round at this field of view.
    float u = 3.0 * atan(direction.z, direction.x) / TAU + t * 0.002;
    // The zenith maps to the texture's top row at a single point; the clamp keeps the repeating
    // sampler from blending in the bottom row there.
    float v = clamp(0.55 - 1.1 * asin(clamp(direction.y, -1.0, 1.0)) / PI, 0.002, 0.998);
    vec3 sky = texture(images, vec3(u, v, IMAGE_SKY)).rgb;
    float cold = breakdownShare(t);
    return sky * mix(vec3(1.0), vec3(0.7, 0.9, 1.3), cold) * 1.3;
}

vec3 fogColour(float t) {
    return mix(vec3(0.12, 0.05, 0.05), vec3(0.05, 0.07, 0.12), breakdownShare(t));
}

// Light of the ember river, flickering slowly.
vec3 emberGlow(vec2 xz, float t) {
    float flicker = valueNoise(xz * 0.7 + vec2(0.0, t * 0.6));
    vec3 hot = vec3(1.0, 0.45, 0.12);
    return hot * (0.6 + 1.4 * flicker * flicker);
}

vec3 shadeColumn(FieldHit hit, vec3 direction, float t) {
    vec3 n = hit.normal;
    vec3 p = hit.position;
    bool top = n.y > 0.7;
    vec2 uv = top ? p.xz : (abs(n.x) > abs(n.z) ? p.zy : p.xy);
    vec3 stone = texture(images, vec3(uv * 0.22 + hit.cell * 0.37, IMAGE_BASALT)).rgb;
    // The texture's seams are its orange pixels: they glow, the stone only reflects.
    float seam = saturate((stone.r - stone.b) * 1.6 - 0.1);
    vec3 albedo = stone * 0.9;

    vec3 moonDirection = normalize(vec3(-0.4, 0.8, 0.45));
    vec3 moon = vec3(0.5, 0.55, 0.8) * mix(1.0, 1.5, breakdownShare(t));
    float diffuse = saturate(dot(n, moonDirection)) * 0.55 + 0.12;
    vec3 colour = albedo * moon * diffuse;

    // The sides catch the ember river's light from below; the closer to it, the stronger.
    float underglow = exp(-(p.y - EMBER_LEVEL) * 1.1) * (top ? 0.0 : 1.0);
    colour += albedo * emberGlow(p.xz, t) * underglow * 2.2;

    float beat = kickPulse(t) * driveShare(t);
    float seamHeat = 0.9 + 1.6 * beat + 0.5 * sin(hit.height * 5.0 + t * 1.3);
    seamHeat *= mix(1.0, 0.45, breakdownShare(t));
    colour += seam * vec3(1.0, 0.42, 0.1) * seamHeat * (top ? 1.0 : 0.5);

    float rim = pow(1.0 - saturate(dot(-direction, n)), 4.0);
    colour += rim * fogColour(t) * 1.5;
    return colour;
}

// The whole field as seen through one pixel.
vec3 fieldColour(vec2 ndc, float t) {
    Camera camera = fieldCamera(t);
    vec3 direction = rayDirection(camera, ndc);
    FieldHit hit = marchField(camera.position, direction, fieldMotion(t));
    if (hit.distance < 0.0) {
        vec3 sky = skyColour(direction, t);
        return mix(fogColour(t), sky, smoothstep(-0.05, 0.25, direction.y));
    }
    vec3 colour = hit.embers ? emberGlow(hit.position.xz, t) * 0.8 : shadeColumn(hit, direction, t);
    float fog = 1.0 - exp(-hit.distance * 0.055);
    return mix(colour, fogColour(t), fog);
}

// Sparks rising from the river: two layers of one spark per screen cell, drifting upwards.
vec3 risingSparks(vec2 uv, float t) {
    vec3 sparks = vec3(0.0);
    float aspect = surfaceAspect();
    for (int layer = 0; layer < 2; ++layer) {
        float scale = layer == 0 ? 9.0 : 15.0;
        vec2 p = vec2(uv.x * aspect, uv.y) * scale;
        p.y += t * (layer == 0 ? 0.9 : 0.55);
        p.x += sin(p.y * 0.5 + float(layer) * 3.0) * 0.3;
        vec2 cell = floor(p);
        vec2 offset = hash22(cell + float(layer) * 31.0);
        vec2 d = fract(p) - (0.2 + 0.6 * offset);
        float twinkle = 0.5 + 0.5 * sin(t * 3.0 + offset.x * 40.0);
        float lit = step(0.55, hash12(cell + 7.0 + float(layer)));
        float size = layer == 0 ? 0.05 : 0.035;
        sparks += vec3(1.0, 0.55, 0.2) * lit * twinkle * exp(-dot(d, d) / (size * size));
    }
    return sparks;
}
