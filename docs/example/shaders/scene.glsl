#version 450
// The example scene. Before 9.25 s: a ring of coloured triangles turns under the striped image,
// which is drawn at 60% so the ring shows through. From 9.25 s: the image alone. From 142 s: the
// image, the ring in front of it (depth-tested), and a post pass that draws a white rim where the
// ring's depth meets the background. Over the image, all along: the soundtrack's spectrum as bars.
#include "contract.glsl"

const uint kTriangles = 24u;
const float kPi = 3.14159265;

#ifdef SCENE_COMPUTE
layout(local_size_x_id = 0) in;

void scene_compute() {
    uint i = gl_GlobalInvocationID.x;
    uint needed = kTriangles * 3u;
    if (i == 0u) {
        drawArguments.vertexCount = min(needed, scene.vertexCapacity);
        drawArguments.instanceCount = 1u;
        drawArguments.firstVertex = 0u;
        drawArguments.firstInstance = 0u;
        request.requiredVertices = needed;
        request.overflowed = needed > scene.vertexCapacity ? 1u : 0u;
    }
    // Invocations at vertexCapacity and above exist (whole workgroups) and must do nothing.
    if (i >= needed || i >= scene.vertexCapacity) {
        return;
    }
    uint triangle = i / 3u;
    uint corner = i % 3u;
    float angle = float(triangle) / float(kTriangles) * 2.0 * kPi + scene.time * 0.5;
    float aspect = scene.surfaceHeight / max(scene.surfaceWidth, 1.0);
    vec2 centre = vec2(cos(angle) * aspect, sin(angle)) * 0.6;
    float spin = angle * 3.0 + float(corner) * 2.0 * kPi / 3.0;
    vec2 p = centre + vec2(cos(spin) * aspect, sin(spin)) * 0.12;
    vec3 colour = 0.5 + 0.5 * cos(vec3(0.0, 2.0, 4.0) + float(triangle) * 0.26);
    vertices[i] = GeneratedVertex(p.x, p.y, 0.5, colour.r, colour.g, colour.b, 1.0);
}
#endif

#ifdef SCENE_VERTEX
layout(location = 0) out vec4 vertexColour;
layout(location = 1) out vec2 uv;

void scene_vertex() {
    if (scene.pass == 0u) {
        GeneratedVertex v = vertices[gl_VertexIndex];
        gl_Position = vec4(v.x, v.y, v.z, 1.0);
        vertexColour = vec4(v.r, v.g, v.b, v.a);
        uv = vec2(0.0);
    } else {
        // A full-screen strip from the vertex index alone; y points down, uv (0, 0) is top left.
        uv = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
        gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
        vertexColour = vec4(1.0);
    }
}
#endif

#ifdef SCENE_FRAGMENT
layout(location = 0) in vec4 vertexColour;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 colour;

// 64 bars along the bottom third of the frame: the held spectrum's lowest 128 bins, two a bar.
vec4 spectrumBars(vec2 uv) {
    int bar = int(uv.x * 64.0);
    float level = max(texelFetch(soundTexture, ivec2(2 * bar, 1), 0).r,
                      texelFetch(soundTexture, ivec2(2 * bar + 1, 1), 0).r);
    float height = (1.0 - uv.y) * 3.0;  // 0 at the bottom edge, 1 a third of the way up
    float inside = step(height, level) * step(0.15, fract(uv.x * 64.0));  // gaps between bars
    return vec4(0.1, 0.05, 0.25, inside);
}

void scene_fragment() {
    if (scene.pass == 0u) {
        colour = vertexColour;
    } else if (scene.pass == 1u) {
        vec4 image = texture(images, vec3(uv, 0.0));
        vec4 bars = spectrumBars(uv);
        float opacity = scene.time < 9.25 ? 0.6 : 1.0;
        colour = vec4(mix(image.rgb, bars.rgb, bars.a), opacity);
    } else {
        // The post pass: a rim where the depth changes between neighbouring pixels.
        vec2 texel = 1.0 / vec2(textureSize(depthTexture, 0));
        float d = texture(depthTexture, uv).r;
        float dx = texture(depthTexture, uv + vec2(texel.x * 2.0, 0.0)).r;
        float dy = texture(depthTexture, uv + vec2(0.0, texel.y * 2.0)).r;
        float rim = step(0.001, abs(d - dx) + abs(d - dy));
        colour = vec4(1.0, 1.0, 1.0, rim);
    }
}
#endif
