// The edit mesh outside the retopology overlay: the plain lit surface of the
// secondary retopology viewport, the checker with triangle wires of the
// unwrap 3D view, the baked maps of the bake view, and the thin hardware
// line wireframes (base, subdivision, triangulation, UV symmetry).

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// Shades the edit mesh as a plain lit surface, as a UV checker or with its baked maps, and draws
// its thin line wireframes. The first two surfaces take a flat normal from the derivatives of the
// view position, while the bake view interpolates decoded normals and tangents. The surface
// shaders are opaque and end in the brush overlay and post_process. The line shaders bypass both
// and write colour with straight alpha, so they need a different blend state from premultiplied
// output. The base and subdivision lines share one vertex entry point and one alpha function.
extern const char kEditMeshRtPreview[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
void vs_editmesh_rt_preview() { gl_Position = frame.view_proj * vec4(in_position, 1.0); }
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;
void fs_editmesh_rt_preview() {
    vec3 vp = fragment_view_position(gl_FragCoord);
    vec3 n = normalize(cross(dFdy(vp), dFdx(vp)));
    vec3 v = normalize(-vp);
    float light = lighting(n, vec3(0.0, 1.0, 0.0), v, byte_of(frame.props_ranges_0, 0));
    vec4 color = vec4(vec3(light), 1.0);
    out_color = post_process(brush_overlay(color, fragment_world_position(gl_FragCoord)));
}
#endif
)glsl";

// The unwrap 3D view: the UV checker on the surface with one-pixel triangle
// wires, optionally lit, with orientation triangles pointing to +v.
extern const char kEditMeshUv3dActive[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
layout(location = 4) in vec2 in_uv;
layout(location = 5) in uint in_data;
layout(location = 6) in uint in_data2;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec2 v_barycentric;
layout(location = 2) flat out uint v_island;
layout(location = 3) flat out uint v_data2;
void vs_editmesh_uv3d_active() {
    gl_Position = frame.view_proj * vec4(in_position, 1.0);
    const vec2 corners[3] = vec2[3](vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 0.0));
    v_barycentric = corners[TV_VERTEX_INDEX % 3];
    v_uv = in_uv;
    v_island = in_data >> 16;
    v_data2 = in_data2;
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec2 v_barycentric;
layout(location = 2) flat in uint v_island;
layout(location = 3) flat in uint v_data2;
layout(location = 0) out vec4 out_color;

// Signed distance of p to the triangle a, b, c (negative inside).
float triangle_distance(vec2 p, vec2 a, vec2 b, vec2 c) {
    vec2 e0 = b - a, e1 = c - b, e2 = a - c;
    vec2 v0 = p - a, v1 = p - b, v2 = p - c;
    vec2 q0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0, 1.0);
    vec2 q1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0, 1.0);
    vec2 q2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0, 1.0);
    float s = sign(e0.x * e2.y - e0.y * e2.x);
    vec2 d = min(min(vec2(dot(q0, q0), s * (v0.x * e0.y - v0.y * e0.x)),
                     vec2(dot(q1, q1), s * (v1.x * e1.y - v1.y * e1.x))),
                 vec2(dot(q2, q2), s * (v2.x * e2.y - v2.y * e2.x)));
    return -sqrt(d.x) * sign(d.y);
}

vec4 orientation_triangle(vec4 color, vec2 cells, vec3 tint, float checker) {
    vec2 cell = fract(cells);
    vec2 footprint = fwidth(cells);
    float fd = max(footprint.x, footprint.y);
    if (fd >= 0.5 || any(lessThanEqual(cell, vec2(0.2))) || any(greaterThanEqual(cell, vec2(0.8)))) return color;
    float d = triangle_distance(cell - 0.5, vec2(0.15, -0.2), vec2(0.0, 0.2), vec2(-0.15, -0.2));
    float coverage = linearstep(0.5, 0.0, fd) * aa_coverage(d / fd - 0.5);
    float k = mix(0.3, 0.2, checker);
    return premul_over(color, vec4(tint * k, k) * coverage);
}

void fs_editmesh_uv3d_active() {
    vec3 vp = fragment_view_position(gl_FragCoord);
    vec3 n = normalize(cross(dFdy(vp), dFdx(vp)));
    vec3 v = normalize(-vp);
    float a = byte_of(frame.props_ranges_0, 1);
    float light = 1.0;
    if (a > 0.0) light = mix(1.0, lighting(n, normalize(mix(vec3(0.0, 1.0, 0.0), v, 0.25)), v, 0.0), a);

    vec3 b = vec3(v_barycentric, 1.0 - v_barycentric.x - v_barycentric.y);
    vec3 wire = b / max(ewidth(b), vec3(1e-12)) - 0.5 * frame.display_scale;
    float wire_alpha = aa_coverage(min(wire.x, min(wire.y, wire.z)));

    vec2 size = max(object.texture_pattern_size, vec2(1e-6));
    float checker = checkerboard(v_uv, size);
    float value = 0.5 + (checker * 0.8 + 0.25 - 0.5) * mix(1.0, 0.9, wire_alpha);
    vec3 tint = island_color(v_island, v_uv);
    vec4 color = vec4(mix(tint, vec3(1.0), value), 1.0);
    if ((frame.overlay_config_flags & (1u << 3)) != 0u) color = orientation_triangle(color, v_uv / size, tint, checker);
    color.rgb *= light;
    color = island_highlight(color, v_island, v_data2);
    out_color = post_process(brush_overlay(color, fragment_world_position(gl_FragCoord)));
}
#endif
)glsl";

// The bake view: the texture set's baked maps looked up by UDIM tile, lit,
// or one of the display modes (props_ranges_0 byte 2).
extern const char kEditMeshBk[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
layout(location = 2) in vec2 in_normal;
layout(location = 3) in vec2 in_tangent;
layout(location = 4) in vec2 in_uv;
layout(location = 6) in uint in_data2;
layout(location = 0) out vec3 v_normal;
layout(location = 1) out vec3 v_tangent;
layout(location = 2) out vec3 v_bitangent;
layout(location = 3) out vec2 v_uv;
void vs_editmesh_bk() {
    gl_Position = frame.view_proj * vec4(in_position, 1.0);
    v_normal = decode_octahedral(in_normal);
    v_tangent = decode_octahedral(in_tangent);
    float handedness = (in_data2 & (1u << 8)) != 0u ? -1.0 : 1.0;
    v_bitangent = cross(v_normal, v_tangent) * handedness;
    v_uv = in_uv;
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(binding = TV_BINDING(2, 0)) uniform sampler2DArray color_maps;
layout(binding = TV_BINDING(2, 1)) uniform sampler2DArray normal_maps;
layout(binding = TV_BINDING(2, 2)) uniform sampler2DArray occlusion_maps;
layout(std430, binding = TV_BINDING(2, 4)) readonly buffer UdimMap { int udim_map[]; };
layout(location = 0) in vec3 v_normal;
layout(location = 1) in vec3 v_tangent;
layout(location = 2) in vec3 v_bitangent;
layout(location = 3) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

int udim_slice(vec2 uv) {
    if (udim_map.length() < 4) return -1;
    ivec2 local = ivec2(floor(uv)) - ivec2(udim_map[0], udim_map[1]);
    int width = udim_map[2], height = udim_map[3];
    if (any(lessThan(local, ivec2(0))) || local.x >= width || local.y >= height) return -1;
    int entry = 4 + local.y * width + local.x;
    return entry < udim_map.length() ? udim_map[entry] : -1;
}

void fs_editmesh_bk() {
    vec3 n = normalize(v_normal), t = normalize(v_tangent), b = normalize(v_bitangent);
    int slice = udim_slice(v_uv);
    vec3 local = vec3(fract(v_uv), float(max(slice, 0)));
    vec3 base = vec3(1.0), world_normal = n, packed_normal = vec3(0.5, 0.5, 1.0);
    float occlusion = 1.0;
    if (slice >= 0) {
        if ((object.object_flags & 1u) != 0u) base = texture(color_maps, local).rgb;
        if ((object.object_flags & 2u) != 0u) {
            packed_normal = texture(normal_maps, local).rgb;
            world_normal = normalize(mat3(t, b, n) * (packed_normal * 2.0 - 1.0));
        }
        if ((object.object_flags & 4u) != 0u) occlusion = texture(occlusion_maps, local).r;
    }
    vec3 view_normal = normalize((frame.view * vec4(world_normal, 0.0)).xyz);
    uint mode = (frame.props_ranges_0 >> 16) & 0xFFu;
    vec3 shown;
    if (mode == 1u) shown = base;
    else if (mode == 2u) shown = n * 0.5 + 0.5;
    else if (mode == 3u) shown = t * 0.5 + 0.5;
    else if (mode == 4u) shown = packed_normal;
    else if (mode == 5u) shown = view_normal * 0.5 + 0.5;
    else if (mode == 6u) shown = vec3(occlusion);
    else {
        vec3 v = normalize(-fragment_view_position(gl_FragCoord));
        vec3 l = normalize(vec3(frame.light_rotation_x, 1.0, frame.light_rotation_y));
        shown = base * lighting(view_normal, l, v, byte_of(frame.props_ranges_0, 0));
    }
    out_color = post_process(brush_overlay(vec4(shown, 1.0), fragment_world_position(gl_FragCoord)));
}
#endif
)glsl";

// Hardware line wireframes with straight alpha: the base wireframe (faint,
// faded behind the target), the subdivision wireframe over the same lines,
// and the triangulation drawn through polygon mode line.
extern const char kLineWireframes[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
void vs_editmesh_base_wireframe() { gl_Position = frame.view_proj * vec4(in_position, 1.0); }
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;
float line_alpha(float alpha) {
    float opacity = biased_depth_opacity(gl_FragCoord, object.scene_occlusion_tolerance);
    return alpha * opacity * byte_of(frame.viewport_global_alpha, 0);
}
void fs_editmesh_base_wireframe() { out_color = vec4(0.3, 0.3, 0.35, line_alpha(0.15)); }
void fs_editmesh_subdiv_wireframe() { out_color = vec4(0.15, 0.15, 0.2, line_alpha(0.65)); }
#endif
)glsl";

// The lines of the UV layout that mirror each other under symmetry.
extern const char kUvSymmetryWireframe[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 4) in vec2 in_uv;
void vs_editmesh_uv2d_symmetry_wireframe() { gl_Position = frame.view_proj * vec4(in_uv, 0.0, 1.0); }
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;
void fs_editmesh_uv2d_symmetry_wireframe() {
    out_color = vec4(0.7, 0.7, 0.7, 0.4 * byte_of(frame.viewport_global_alpha, 0));
}
#endif
)glsl";

}  // namespace tv::render::shaders
