#version 450
// A time-coded scene for the live tool's tests: the top half of the picture shows the demo time
// in hundredths of a second as 24 bars, most significant first, white for 1 and black for 0; the
// bottom half is filled with `kTint`, the colour the tests edit. Nothing else is drawn.
#include "contract.glsl"

const vec3 kTint = vec3(1.0, 0.5, 0.0);

#ifdef SCENE_COMPUTE
layout(local_size_x_id = 0) in;

void scene_compute() {
    if (gl_GlobalInvocationID.x == 0u) {
        drawArguments.vertexCount = 0u;
        drawArguments.instanceCount = 1u;
        drawArguments.firstVertex = 0u;
        drawArguments.firstInstance = 0u;
        request.requiredVertices = 0u;
        request.overflowed = 0u;
    }
}
#endif

#ifdef SCENE_VERTEX
layout(location = 0) out vec2 uv;

void scene_vertex() {
    uv = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef SCENE_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void scene_fragment() {
    if (scene.pass != 1u) {
        colour = vec4(0.0);
        return;
    }
    if (uv.y >= 0.5) {
        colour = vec4(kTint, 1.0);
        return;
    }
    uint hundredths = uint(scene.time * 100.0 + 0.5);
    uint bit = 23u - min(uint(uv.x * 24.0), 23u);
    colour = vec4(vec3(float((hundredths >> bit) & 1u)), 1.0);
}
#endif
