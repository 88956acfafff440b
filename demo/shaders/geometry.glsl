// What scene_compute generates: in the opening window a swirl of sparks that gathers into one
// point on the first downbeat; in the closing window crystals budding from the column tops.
// Each invocation computes one vertex; a spark or a crystal is recomputed by each of its vertices.

struct GeneratedVertex {
    vec3 position;  // NDC x, y (y down) and depth
    vec4 attributes;
};

// ---- opening: the swirl --------------------------------------------------------------------

// One triangle per spark: the CPU rasteriser the demo is measured on pays per triangle.
const uint VERTICES_PER_SPARK = 3u;

// Enough to outgrow the initial pool of 4096 vertices, few enough that the CPU rasteriser the
// demo is measured on (which pays mostly per triangle) stays within its frame budget.
uint swirlSparkCount(float t) { return uint(500.0 + 1300.0 * smoothstep(0.0, 7.0, t)); }

Camera swirlCamera(float t) {
    float approach = smoothstep(0.0, INTRO_END, t);
    vec3 position = vec3(0.0, 2.6 - 1.2 * approach, -8.5 + 3.0 * approach);
    return lookAt(position, vec3(0.0), 0.15 * sin(t * 0.4), 1.4);
}

GeneratedVertex swirlVertex(uint vertexIndex, float t) {
    uint spark = vertexIndex / VERTICES_PER_SPARK;
    uint corner = vertexIndex % VERTICES_PER_SPARK;
    float h1 = hashIndex(spark, 1u);
    float h2 = hashIndex(spark, 2u);
    float h3 = hashIndex(spark, 3u);
    float h4 = hashIndex(spark, 4u);

    // Two spiral arms that wind tighter and spin faster as the swirl gathers before 9.25 s.
    float gather = smoothstep(4.0, INTRO_END - 0.15, t);
    float startRadius = 0.25 + 5.5 * pow(h1, 0.6);
    float radius = startRadius * mix(1.0, 0.03, gather * gather);
    float arm = h3 < 0.5 ? 0.0 : PI;
    float spin = (1.4 / (0.4 + startRadius) + 0.15) * (1.0 + 4.0 * gather * gather);
    float angle = arm + startRadius * 1.1 + (h2 - 0.5) * 1.3 + t * spin;
    float lift = (h4 - 0.5) * 0.45 * startRadius * (1.0 - gather) + 0.1 * sin(t * 0.7 + h1 * 20.0);
    vec3 centre = vec3(cos(angle) * radius, lift, sin(angle) * radius);

    Camera camera = swirlCamera(t);
    vec4 projected = project(camera, centre);
    if (projected.w < 0.5) {
        return GeneratedVertex(vec3(0.0), vec4(0.0));
    }
    // The triangle's inscribed circle holds the sprite's glow, which fades out before the square's
    // edge (imagegen's ember reaches 0.92 of its half-width), so the corners reach past the
    // square; every pixel of the triangle is shaded, transparent or not.
    const vec2 corners[3] = vec2[3](vec2(0.5, -0.5), vec2(-0.366, 1.0), vec2(1.366, 1.0));
    const float glowReach = 0.95;
    vec2 uv = 0.5 + (corners[corner] - 0.5) * glowReach;
    // Sprites shrink as the swirl gathers, where hundreds of them overlap.
    float size = (0.07 + 0.11 * h3 * h3) * (1.0 - 0.5 * gather);
    vec2 extent = vec2(size * camera.focal / projected.w);
    extent.x /= surfaceAspect();
    vec2 ndc = projected.xy + (uv * 2.0 - 1.0) * extent;

    // New sparks fade in as the count grows, instead of popping into view.
    float count = float(swirlSparkCount(t));
    float born = saturate((count - float(spark)) / 120.0);
    float flicker = 0.55 + 0.45 * sin(t * (3.0 + 5.0 * h2) + h1 * 60.0);
    float intensity = born * flicker * mix(0.5, 1.0, gather) * smoothstep(0.0, 1.2, t);
    float temperature = saturate(1.0 - radius / 5.0 + 0.5 * gather);
    return GeneratedVertex(vec3(ndc, projected.z), vec4(uv, intensity, temperature));
}

// ---- closing: the crystals -----------------------------------------------------------------

const uint CRYSTAL_COUNT = 160u;
// A hexagonal prism with a pointed cap at each end: six sides of two triangles, six faces in each
// cap.
const uint VERTICES_PER_CRYSTAL = 72u;

// Corner `corner` of face `face` of the crystal, in its own frame (axis along y); `diagonal` is
// true for the side triangles, whose third edge is the inside of a quad and not drawn as a bevel.
vec3 crystalCorner(uint face, uint corner, out bool diagonal) {
    const float halfLength = 1.1;
    const float capTop = 1.0;
    const float capBottom = 0.55;
    uint sector = face < 12u ? face / 2u : (face - 12u) % 6u;
    float a0 = float(sector) * TAU / 6.0;
    float a1 = float(sector + 1u) * TAU / 6.0;
    vec3 ringA = vec3(cos(a0), 0.0, sin(a0));
    vec3 ringB = vec3(cos(a1), 0.0, sin(a1));
    vec3 up = vec3(0.0, halfLength, 0.0);
    diagonal = face < 12u;
    if (face < 12u) {
        // The side quad: (a below, b below, a above) and (b above, a above, b below).
        bool first = face % 2u == 0u;
        vec3 corners0[3] = vec3[3](ringA - up, ringB - up, ringA + up);
        vec3 corners1[3] = vec3[3](ringB + up, ringA + up, ringB - up);
        return first ? corners0[corner] : corners1[corner];
    }
    bool top = face < 18u;
    vec3 ring = top ? up : -up;
    vec3 tip = top ? vec3(0.0, halfLength + capTop, 0.0) : vec3(0.0, -halfLength - capBottom, 0.0);
    vec3 corners[3] = vec3[3](ringA + ring, ringB + ring, tip);
    return corners[corner];
}

GeneratedVertex crystalVertex(uint vertexIndex, float t) {
    uint crystal = vertexIndex / VERTICES_PER_CRYSTAL;
    uint face = (vertexIndex % VERTICES_PER_CRYSTAL) / 3u;
    uint corner = vertexIndex % 3u;
    float h1 = hashIndex(crystal, 11u);
    float h2 = hashIndex(crystal, 12u);
    float h3 = hashIndex(crystal, 13u);
    float h4 = hashIndex(crystal, 14u);
    float h5 = hashIndex(crystal, 15u);
    float h6 = hashIndex(crystal, 16u);

    // Each crystal buds from the top of one column ahead of the camera, grows while it rises,
    // then hangs in the air turning slowly; the bass makes them breathe.
    float bass = heardBass(t);
    float ahead = FINALE_FIELD_START + 7.0 + h2 * 34.0;
    vec2 cell = floor(vec2((h1 - 0.5) * 24.0, ahead) / CELL);
    vec3 base = vec3((cell.x + 0.5) * CELL, columnHeight(cell, fieldMotion(t, bass)),
                     (cell.y + 0.5) * CELL);
    float rise = smoothstep(0.0, 1.0, saturate((t - FINALE_START - h4 * 4.0) / (3.0 + 3.0 * h5)));
    float size = (0.3 + 0.45 * h6) * rise * (1.0 + 0.06 * bass);
    vec3 centre = base + vec3(0.0, size * 2.1 + rise * (1.2 + 4.5 * h3), 0.0);
    centre.y += 0.15 * sin(t * 1.3 + h1 * 10.0) * rise;

    mat2 spin = rotation(t * (0.2 + 0.5 * h5) + h1 * TAU);
    mat2 tilt = rotation((h6 - 0.5) * 0.8);
    vec3 corners[3];
    bool diagonal;
    for (uint k = 0u; k < 3u; ++k) {
        vec3 p = crystalCorner(face, k, diagonal);
        p.xz *= 0.55;
        p *= size;
        p.xz = spin * p.xz;
        p.yz = tilt * p.yz;
        corners[k] = centre + p;
    }
    vec3 normal = normalize(cross(corners[1] - corners[0], corners[2] - corners[0]));
    if (dot(normal, corners[0] - centre) < 0.0) {
        normal = -normal;
    }

    Camera camera = fieldCamera(t);
    vec4 projected = project(camera, corners[corner]);
    if (rise <= 0.0 || dot(centre - camera.position, camera.forward) < 1.0) {
        return GeneratedVertex(vec3(0.0), vec4(0.0));
    }
    // Flat shading, worked out per face: the moon's light and glint, the sky's sheen at grazing
    // angles, the lava river mirrored in the faces that look down, and a glow from inside that
    // is strongest near the base.
    vec3 toCamera = normalize(camera.position - corners[corner]);
    vec3 reflected = reflect(-toCamera, normal);
    vec3 moonDirection = normalize(vec3(-0.4, 0.8, 0.45));
    float facing = saturate(dot(normal, toCamera));
    float cold = 0.08 + 0.45 * saturate(dot(normal, moonDirection)) +
                 1.4 * pow(saturate(dot(reflected, moonDirection)), 24.0) +
                 0.45 * pow(1.0 - facing, 3.0);
    float along = saturate((corners[corner].y - centre.y) / (size * 2.1) * 0.5 + 0.5);
    float lava = saturate(-reflected.y) * 0.9 * exp(-(centre.y - base.y) * 0.2);
    float inner = (0.25 + 0.6 * bass) * (1.0 - along) * (0.4 + 0.6 * facing);
    vec2 barycentric = corner == 0u ? vec2(1.0, 0.0) : (corner == 1u ? vec2(0.0, 1.0) : vec2(0.0));
    // The sign of the cold light tells the fragment stage not to bevel the quad's diagonal.
    return GeneratedVertex(projected.xyz, vec4(diagonal ? -cold - 1e-4 : cold, lava + inner,
                                               barycentric));
}

// ---- what this frame needs ------------------------------------------------------------------

bool inOpeningWindow(float t) { return t < INTRO_END; }

uint requiredVertexCount(float t) {
    return inOpeningWindow(t) ? swirlSparkCount(t) * VERTICES_PER_SPARK
                              : CRYSTAL_COUNT * VERTICES_PER_CRYSTAL;
}

uint verticesPerPrimitiveGroup(float t) {
    return inOpeningWindow(t) ? VERTICES_PER_SPARK : VERTICES_PER_CRYSTAL;
}

GeneratedVertex generatedVertex(uint vertexIndex, float t) {
    return inOpeningWindow(t) ? swirlVertex(vertexIndex, t) : crystalVertex(vertexIndex, t);
}
