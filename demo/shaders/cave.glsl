// The crystal cave of the breakdown and its build: a winding tunnel lined with faceted shards,
// lit cold, glowing from inside with the music. Only the fragment stage includes this file.

const float CAVE_RADIUS = 3.4;
const float CAVE_SECTORS = 11.0;
const float CAVE_ROW = 1.3;

// The shard a point of the tunnel lies over: which one, where across it (-0.5 to 0.5 both
// ways), and how tall it is.
struct Shard {
    vec2 cell;
    vec2 local;
    float height;
};

Shard shardAt(vec3 p) {
    vec2 q = p.xy - caveCentre(p.z);
    float row = p.z / CAVE_ROW;
    float rowIndex = floor(row);
    // Alternate rows are offset by half a shard, like the cells of a honeycomb.
    float around = atan(q.y, q.x) / TAU * CAVE_SECTORS + 0.5 * mod(rowIndex, 2.0);
    vec2 cell = vec2(floor(around), rowIndex);
    // The seam of atan must fall on a shard border: CAVE_SECTORS whole shards fit around.
    cell.x = mod(cell.x, CAVE_SECTORS);
    vec2 local = vec2(fract(around), fract(row)) - 0.5;
    float h = hash12(cell + 5.0);
    return Shard(cell, local, 0.3 + 1.1 * h * h);
}

// Each shard is a four-sided pyramid rising from the wall: flat facets meeting at a point.
// `shard` is the one `p` lies over.
float caveDistance(vec3 p, Shard shard) {
    float r = length(p.xy - caveCentre(p.z));
    float spike = shard.height * (1.0 - 2.0 * max(abs(shard.local.x), abs(shard.local.y)));
    // No shard reaches further in than CAVE_RADIUS - 1.4: from the middle of the tunnel that
    // bound steps much further than the shards' own, which must allow for their steep faces.
    return max(CAVE_RADIUS - 1.45 - r, (CAVE_RADIUS - spike - r) * 0.45);
}

float buildShare(float t) { return saturate((t - SECTION_BUILD) / (SECTION_CLIMB - SECTION_BUILD)); }

vec3 caveColour(vec2 ndc, float t) {
    Camera camera = sceneView();
    float pixel = pixelAngle(camera.focal);
    vec3 direction = rayDirection(camera, ndc);
    float build = buildShare(t);
    vec3 fog = mix(vec3(0.01, 0.03, 0.07), vec3(0.05, 0.12, 0.2), build);

    float travelled = 0.05;
    bool hit = false;
    vec3 p = camera.position;
    // The shard the march stops over, kept for the shading: its angle around the tunnel is the
    // costly part of the distance.
    Shard shard = Shard(vec2(0.0), vec2(0.0), 0.0);
    for (int i = 0; i < 40; ++i) {
        p = camera.position + direction * travelled;
        shard = shardAt(p);
        float d = caveDistance(p, shard);
        if (d < 0.0015 * travelled + 0.002) {
            hit = true;
            break;
        }
        travelled += d;
        if (travelled > 45.0) {
            break;
        }
    }
    // The way out: a light far down the tunnel that grows through the build until it fills the
    // view on the climb's first downbeat.
    float towardsExit = saturate(dot(direction, camera.forward));
    vec3 exitLight = vec3(0.8, 0.95, 1.0) * pow(towardsExit, mix(400.0, 6.0, build * build)) *
                     (0.4 + 3.0 * build);
    if (!hit) {
        return fog + exitLight;
    }
    // The facet's normal, from the shard's shape: the wall's inward direction tilted along or
    // around the tunnel by the slope of the pyramid's face.
    vec2 q = p.xy - caveCentre(p.z);
    float r = max(length(q), 1e-3);
    vec3 outward = vec3(q / r, 0.0);
    vec3 around = vec3(-q.y, q.x, 0.0) / r;
    bool acrossRows = abs(shard.local.x) > abs(shard.local.y);
    vec3 slope = acrossRows
                     ? around * (-2.0 * shard.height * sign(shard.local.x) * CAVE_SECTORS / (TAU * r))
                     : vec3(0.0, 0.0, -2.0 * shard.height * sign(shard.local.y) / CAVE_ROW);
    vec3 n = -normalize(outward + slope);
    float footprint = travelled * pixel / max(abs(dot(direction, n)), 0.2);

    // Ice, tinted shard by shard between cyan and violet.
    float tone = hash12(shard.cell + 17.0);
    vec3 ice = mix(vec3(0.25, 0.6, 0.95), vec3(0.55, 0.4, 1.0), tone * tone);
    float facing = saturate(dot(n, -direction));
    // A lamp at the camera, its glints on the facets, and the cold light of the exit ahead.
    vec3 colour = ice * (0.06 + 0.55 * facing * facing / (1.0 + 0.02 * travelled * travelled));
    colour += vec3(0.8, 0.9, 1.0) * pow(facing, 24.0) * 0.7;
    float fresnel = pow(1.0 - facing, 3.0);
    colour += fog * 4.0 * fresnel + vec3(0.6, 0.8, 1.0) * fresnel * build * 0.6;

    // Inner glow: some shards light up from their base to their tip with the melody and, in the
    // build, with every hit of the drums.
    float spike = 1.0 - 2.0 * max(abs(shard.local.x), abs(shard.local.y));
    float lit = step(0.72, hash12(shard.cell + 41.0));
    float pulse = heardMelody(t) * (1.0 - build) + (heardKick(t) + heardHats(t)) * build;
    colour += ice * lit * (0.3 + 1.2 * pulse) * (0.3 + 0.7 * spike);

    // Bevelled edges where two facets meet, faded out where they would be thinner than a pixel.
    float bevel = 1.0 - smoothstep(0.0, 0.04, abs(abs(shard.local.x) - abs(shard.local.y)));
    bevel *= 1.0 - smoothstep(0.01, 0.05, footprint);
    colour += vec3(0.7, 0.9, 1.0) * bevel * (0.12 + 0.3 * pulse) * facing;

    float haze = 1.0 - exp(-travelled * mix(0.09, 0.05, build));
    return mix(colour, fog, haze) + exitLight * (1.0 - haze * 0.3);
}
