#version 450
// A smooth gradient that drifts with time, and a white flash from 1 s on: frames a lossy encoder
// keeps close, with one moment that shows which frame is which.
#include "contract.glsl"

#ifdef SCENE_COMPUTE
layout(local_size_x_id = 0) in;

void scene_compute() {
    if (gl_GlobalInvocationID.x == 0u) {
        drawArguments.vertexCount = 0u;
        drawArguments.instanceCount = 1u;
        drawArguments.firstVertex = 0u;
        drawArguments.firstInstance = 0u;
        request.overflowed = 0u;
    }
}
#endif

#ifdef SCENE_VERTEX
void scene_vertex() {
    vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef SCENE_FRAGMENT
layout(location = 0) out vec4 colour;

void scene_fragment() {
    vec2 uv = gl_FragCoord.xy / vec2(scene.surfaceWidth, scene.surfaceHeight);
    if (scene.time >= 1.0) {
        colour = vec4(1.0);
        return;
    }
    colour = vec4(0.2 + 0.4 * uv.x, 0.2 + 0.4 * uv.y, 0.4 + 0.2 * sin(scene.time * 3.0), 1.0);
}
#endif
