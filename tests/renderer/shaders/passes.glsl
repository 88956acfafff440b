#version 450
// Two overlapping rectangles from the compute pass: A (blue, near, z 0.2) covers x -0.8..0.2,
// B (green, far, z 0.8) covers x -0.2..0.8, both y -0.4..0.4; B is drawn after A. The quad is
// red at half opacity. The post pass paints white wherever the depth is below 0.5 (A alone).
// The request record echoes the frame: requiredVertices = deltaTime, overflowed = duration.
#include "contract.glsl"

#ifdef SCENE_COMPUTE
layout(local_size_x_id = 0) in;

const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1),
                                 vec2(0, 1));

void scene_compute() {
    uint i = gl_GlobalInvocationID.x;
    if (i == 0u) {
        drawArguments.vertexCount = min(12u, scene.vertexCapacity);
        drawArguments.instanceCount = 1u;
        drawArguments.firstVertex = 0u;
        drawArguments.firstInstance = 0u;
        request.requiredVertices = uint(scene.deltaTime);
        request.overflowed = uint(scene.duration);
    }
    if (i >= 12u || i >= scene.vertexCapacity) {
        return;
    }
    bool a = i < 6u;
    vec2 corner = kCorners[i % 6u];
    float left = a ? -0.8 : -0.2;
    vec2 p = vec2(left + corner.x, -0.4 + corner.y * 0.8);
    vertices[i] = a ? GeneratedVertex(p.x, p.y, 0.2, 0.0, 0.0, 1.0, 1.0)
                    : GeneratedVertex(p.x, p.y, 0.8, 0.0, 1.0, 0.0, 1.0);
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
        uv = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
        gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
        vertexColour = vec4(0.0);
    }
}
#endif

#ifdef SCENE_FRAGMENT
layout(location = 0) in vec4 vertexColour;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 colour;

void scene_fragment() {
    if (scene.pass == 0u) {
        colour = vertexColour;
    } else if (scene.pass == 1u) {
        colour = vec4(1.0, 0.0, 0.0, 0.5);
    } else {
        float depth = texture(depthTexture, uv).r;
        colour = vec4(1.0, 1.0, 1.0, depth < 0.5 ? 1.0 : 0.0);
    }
}
#endif
