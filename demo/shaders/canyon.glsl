// The lava canyon: the camera sinks between layered walls towards a river of lava that lights
// them from below. Only the fragment stage includes this file.

const float LAVA_LEVEL = 0.0;

// The walls widen with height, in ledges, and wander with noise; positive inside the canyon.
float canyonDistance(vec3 p) {
    float x = abs(p.x - canyonCentre(p.z));
    float y = max(p.y - LAVA_LEVEL, 0.0);
    float ledges = 0.35 * abs(fract(y * 0.45) - 0.5);
    float halfWidth = 1.7 + 0.34 * y + ledges + 1.1 * valueNoise(vec2(p.y * 0.7, p.z * 0.22));
    return (halfWidth - x) * 0.62;
}

vec3 canyonColour(vec2 ndc, float t) {
    Camera camera = sceneView();
    float pixel = pixelAngle(camera.focal);
    // Heat shimmer: the air over the lava bends the view a little, more the lower it is.
    ndc.x += 0.0025 * sin(ndc.y * 40.0 + t * 7.0) * smoothstep(-0.2, 1.0, ndc.y);
    vec3 direction = rayDirection(camera, ndc);
    float bass = heardBass(t);
    vec3 smoke = vec3(0.16, 0.045, 0.02);

    float travelled = 0.0;
    bool lava = false;
    bool wall = false;
    vec3 p = camera.position;
    for (int i = 0; i < 50; ++i) {
        p = camera.position + direction * travelled;
        if (p.y < LAVA_LEVEL) {
            travelled = (camera.position.y - LAVA_LEVEL) / max(-direction.y, 1e-4);
            p = camera.position + direction * travelled;
            lava = true;
            break;
        }
        float d = canyonDistance(p);
        if (d < 0.002 * travelled + 0.002) {
            wall = true;
            break;
        }
        travelled += d;
        if (travelled > 90.0 || (p.y > 30.0 && direction.y > 0.0)) {
            break;
        }
    }

    if (!lava && !wall) {
        return mix(smoke, vec3(0.03, 0.01, 0.02), smoothstep(0.0, 0.7, direction.y));
    }
    // The walls' normal from how the hit point moves from pixel to pixel: the shape's own
    // gradient would cost four more evaluations of its noise.
    vec3 n = normalize(cross(dFdy(p), dFdx(p)));
    n = dot(n, direction) > 0.0 ? -n : n;
    float footprint = travelled * pixel / max(abs(dot(direction, n)), 0.2);
    float detail = 1.0 - smoothstep(0.03, 0.12, footprint);

    // The lava and the walls share three lookups of noise, each at the coordinates its surface
    // needs: the lava's crust flows away from the camera, the walls' layers run along it.
    vec2 flow = vec2(p.x * 0.9, p.z * 0.35 - t * 0.9);
    float coarse = valueNoise(lava ? flow : vec2(p.z * 0.8, p.y * 1.5));
    float fine = valueNoise(lava ? flow * 2.03 + vec2(1.7, 9.2) : vec2(p.z * 2.0, p.y * 6.0));
    float broad = valueNoise(lava ? flow * 0.3 + t * 0.1 : vec2(p.z * 0.15, p.y * 0.3));
    float height = p.y - LAVA_LEVEL;
    vec3 colour;
    if (lava) {
        // A crust broken by hot veins; the bass makes it boil.
        float veinNoise = 0.67 * coarse + 0.33 * fine;
        float veins = 1.0 - smoothstep(0.0, mix(0.08, 0.3, saturate(footprint * 4.0)),
                                       abs(veinNoise - 0.5));
        float heat = 0.55 + 0.45 * broad;
        vec3 crust = vec3(0.22, 0.04, 0.01) * heat;
        vec3 hot = mix(vec3(1.0, 0.3, 0.04), vec3(1.0, 0.75, 0.3), veins) * (1.6 + 1.4 * bass);
        colour = mix(crust, hot, veins * heat);
    } else {
        // Layers of the wall: dark basalt, rust-red tuff and pale ash alternating with height,
        // each wavering a little along the canyon; their grain fades out with distance.
        float strata = p.y * 1.3 + 0.6 * broad;
        float layer = fract(strata);
        float kind = hash11(floor(strata));
        vec3 tint = kind < 0.45 ? vec3(0.09, 0.07, 0.065)
                                : (kind < 0.8 ? vec3(0.32, 0.1, 0.05) : vec3(0.4, 0.3, 0.24));
        float grain = fine * detail;
        vec3 albedo = tint * (0.75 + 0.5 * grain) * (0.85 + 0.3 * smoothstep(0.0, 0.15, layer));
        // The lava lights the walls from below; the ledges facing down catch most of it.
        vec3 lavaLight = vec3(1.0, 0.4, 0.12) * (2.2 + 1.2 * bass) * exp(-height * 0.13) *
                         (0.45 + 0.55 * saturate(-n.y + 0.6));
        vec3 skyLight = vec3(0.3, 0.2, 0.25) * saturate(n.y * 0.5 + 0.5) * 0.5;
        colour = albedo * (lavaLight + skyLight);
        // Glowing cracks in the lowest layers, flaring with the kick.
        float crack = 1.0 - smoothstep(0.0, 0.06, abs(coarse - 0.5));
        colour += crack * detail * vec3(1.0, 0.35, 0.06) * exp(-height * 0.4) *
                  (0.8 + 1.5 * heardKick(t));
    }
    // Smoke gathers with distance; the haze above the lava glows.
    float haze = 1.0 - exp(-travelled * 0.028);
    vec3 hazeColour = mix(smoke * 2.2, smoke, saturate(p.y * 0.08));
    colour = mix(colour, hazeColour, haze);
    // The lava's light runs far past white; a soft shoulder keeps the walls' colour in it.
    return colour / (1.0 + 0.45 * colour);
}
