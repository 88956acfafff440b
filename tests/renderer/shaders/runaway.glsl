// Included after DRAW_ARGUMENTS (vertexCount, instanceCount, firstVertex) is defined: the compute
// pass writes those draw arguments, however far past the pool. The vertex stage ignores the pool
// and places whole-frame triangles by gl_VertexIndex: the last whole triangle inside the pool
// green, any vertex past the pool red, every other triangle outside the frame. The quad draw is
// transparent.
#include "contract.glsl"

#ifdef SCENE_COMPUTE
layout(local_size_x_id = 0) in;

void scene_compute() {
    if (gl_GlobalInvocationID.x == 0u) {
        uvec3 arguments = uvec3(DRAW_ARGUMENTS);
        drawArguments.vertexCount = arguments.x;
        drawArguments.instanceCount = arguments.y;
        drawArguments.firstVertex = arguments.z;
        drawArguments.firstInstance = 0u;
        request.overflowed = 0u;
    }
}
#endif

#ifdef SCENE_VERTEX
layout(location = 0) out vec4 vertexColour;

void scene_vertex() {
    uint i = uint(gl_VertexIndex);
    vec2 corner = vec2(float((i % 3u) & 1u), float((i % 3u) >> 1u)) * 4.0 - 1.0;
    bool past = i >= scene.vertexCapacity;
    bool last = i / 3u == scene.vertexCapacity / 3u - 1u;
    gl_Position = past || last ? vec4(corner, 0.5, 1.0) : vec4(3.0, 3.0, 0.5, 1.0);
    vertexColour = past ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);
    if (scene.pass != 0u) {
        gl_Position = vec4(float(i & 1u) * 2.0 - 1.0, float(i >> 1u) * 2.0 - 1.0, 0.5, 1.0);
        vertexColour = vec4(0.0);
    }
}
#endif

#ifdef SCENE_FRAGMENT
layout(location = 0) in vec4 vertexColour;
layout(location = 0) out vec4 colour;

void scene_fragment() {
    colour = vertexColour;
}
#endif
