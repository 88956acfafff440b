#version 450
// Shows the sound texture bit for bit: pixel (k, 2r) holds bits 0 to 15 of texel (k, r) in red and
// green, pixel (k, 2r + 1) its bits 16 to 31. Draw it at 512 × 6. The compute pass draws nothing.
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
    ivec2 p = ivec2(gl_FragCoord.xy);
    uint bits = floatBitsToUint(texelFetch(soundTexture, ivec2(p.x, p.y / 2), 0).r);
    uint part = (bits >> ((p.y & 1) * 16)) & 65535u;
    colour = vec4(float(part & 255u) / 255.0, float(part >> 8) / 255.0, 0.0, 1.0);
}
#endif
