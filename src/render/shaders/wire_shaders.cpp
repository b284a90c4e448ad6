// Screen-space wires of exact pixel width: one quad per edge around a
// capsule, clipped to the depth range, anti-aliased by its signed distance.
// kWireSegment is composed in front of every program that draws wires (the
// edit mesh's thick wires, the inference wires and guide ribbons, the seam
// prediction).

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

extern const char kWireSegment[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 0) flat out vec4 v_basis;   // direction, start pixel
layout(location = 1) flat out vec4 v_params;  // length, radius, start depth, depth per pixel
layout(location = 2) flat out float v_phase;  // pixels clipped off the start

const vec4 kDegenerate = vec4(2.0, 2.0, 0.0, 1.0);
// The clipped ends of the last segment, for callers that move its corners.
vec4 g_segment_a, g_segment_b;

vec2 centred_pixel(vec4 c) { return (c.xy / c.w) * vec2(0.5, -0.5) * frame.size; }

// A screen-space quad around the segment a-b, clipped to the depth range;
// false (and a vertex off screen) when nothing of it is drawn.
bool render_segment(vec4 a, vec4 b, float width, int corner) {
    v_basis = vec4(0.0);
    v_params = vec4(0.0);
    v_phase = 0.0;
    gl_Position = kDegenerate;
    if (width <= 0.0) return false;
    float s = 0.0, t = 1.0;
    vec2 da = vec2(a.z, a.w - a.z), db = vec2(b.z, b.w - b.z);
    for (int plane = 0; plane < 2; ++plane) {
        float fa = da[plane], fb = db[plane];
        if (fa < 0.0 && fb < 0.0) return false;
        if (fa < 0.0) s = max(s, fa / (fa - fb));
        if (fb < 0.0) t = min(t, fa / (fa - fb));
    }
    if (s > t) return false;
    vec4 ac = mix(a, b, s), bc = mix(a, b, t);
    if (ac.w <= 0.0 || bc.w <= 0.0) return false;
    ac.z = clamp(ac.z, 0.0, ac.w);
    bc.z = clamp(bc.z, 0.0, bc.w);
    vec2 pa = centred_pixel(ac), pb = centred_pixel(bc);
    vec2 delta = pb - pa;
    float len = length(delta);
    vec2 dir = vec2(1.0, 0.0);
    if (len > 1e-5) {
        dir = delta / len;
    } else {
        // Seen end-on: a dot at the nearer end.
        if (bc.z / bc.w > ac.z / ac.w) { ac = bc; pa = pb; } else { bc = ac; pb = pa; }
        len = 0.0;
    }
    float r = width * 0.5;
    float pad = r + 0.75;
    const vec2 units[4] = vec2[4](vec2(-1, 1), vec2(-1, -1), vec2(1, 1), vec2(1, -1));
    vec2 u = units[corner];
    vec4 end = u.x > 0.0 ? bc : ac;
    vec2 offset = (dir * u.x + vec2(-dir.y, dir.x) * u.y) * pad;
    gl_Position = end + vec4(offset * vec2(2.0, -2.0) * frame.size_inv * end.w, 0.0, 0.0);
    float za = ac.z / ac.w, zb = bc.z / bc.w;
    v_basis = vec4(dir, pa + frame.size * 0.5);
    v_params = vec4(len, r, za, (zb - za) / max(len, 1e-5));
    // Dashes keep their place on the unclipped segment.
    if (a.w > 0.0 && s > 0.0) v_phase = dot(pa - centred_pixel(a), dir);
    g_segment_a = ac;
    g_segment_b = bc;
    return true;
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in vec4 v_basis;
layout(location = 1) flat in vec4 v_params;
layout(location = 2) flat in float v_phase;

struct WireFragment {
    vec2 local;      // along the segment from its start, and across it
    float depth;     // the wire's own depth at this pixel
    float coverage;  // of the round-capped capsule
};

WireFragment wire_fragment() {
    vec2 q = gl_FragCoord.xy - v_basis.zw;
    vec2 dir = v_basis.xy;
    WireFragment w;
    w.local = vec2(dot(q, dir), dir.x * q.y - dir.y * q.x);
    float along = clamp(w.local.x, 0.0, v_params.x);
    w.depth = clamp(v_params.z + along * v_params.w, 0.0, 1.0);
    w.coverage = aa_coverage(length(vec2(w.local.x - along, w.local.y)) - v_params.y);
    return w;
}

// Dashes of length f and gaps g of radius ri between the two end dots of a
// wire of length len and radius big_r.
float dashed_distance(vec2 p, float len, float big_r, float ri, float f, float g, float phase) {
    ri = max(ri, 0.0);
    float span = len - 2.0 * big_r;
    if (span <= 1e-5 || f + g <= 1e-5) return length(vec2(p.x - clamp(p.x, 0.0, len), p.y)) - ri;
    float along = clamp(p.x - big_r, 0.0, span);
    float period = f + g;
    float shifted = along + phase;
    float start = floor(shifted / period) * period;
    float nearest = start + clamp(shifted - start, g * 0.5, g * 0.5 + f) - phase;
    float d = length(p - vec2(big_r + nearest, 0.0)) - ri;
    d = max(d, max(big_r - length(p), big_r - length(p - vec2(len, 0.0))));
    return min(d, min(length(p), length(p - vec2(len, 0.0))) - ri);
}

// A wire's outline colour with a 10/10 dashed inner line inset 2 pixels.
vec4 with_dashed_line(vec4 outline, vec4 line, WireFragment w) {
    float r = v_params.y;
    float dash = 10.0 * frame.display_scale;
    float d = dashed_distance(w.local, v_params.x, r, r - 2.0 * frame.display_scale, dash, dash, v_phase);
    return premul_over(outline, line * aa_coverage(d));
}
#endif
)glsl";

// The edit mesh's thick wires. WIRE_KIND: 0 retopology base, 1 edge
// selection, 2 thin wireframe, 3 unwrap seams, 4 bake hard edges, 5 bake
// cage, 6 predicted seams (their own vertex records, two per edge); in the
// UV view 7 thin wireframe and 8 seams and island borders. UV wires are
// not faded by depth: a wire under another island (the UV faces' depth is
// their island id) shows faintly dashed.
extern const char kThickWireframe[] = R"glsl(
#ifndef WIRE_KIND
#define WIRE_KIND 0
#endif

#if WIRE_KIND == 6
struct SeamVertex { vec3 position; uint loop_id; };
layout(std430, binding = TV_BINDING(3, 0)) readonly buffer SeamVertices { SeamVertex seam_vertices[]; };
#else
layout(std430, binding = TV_BINDING(3, 1)) readonly buffer VertexIndices { uint vertex_indices[]; };
#endif

#define UV_WIRE (WIRE_KIND >= 7)

#ifdef TV_STAGE_VERTEX
layout(location = 3) flat out uint v_island;
layout(location = 4) flat out vec2 v_uv;

float wire_width(int edge) {
#if WIRE_KIND == 0
    return byte_of(frame.rt_editmesh_props, 1) * 10.0 * frame.display_scale;
#elif WIRE_KIND == 1 || WIRE_KIND == 3 || WIRE_KIND == 4
    return 6.0 * frame.display_scale;
#elif WIRE_KIND == 8
    return 4.0 * frame.display_scale;
#elif WIRE_KIND == 6
    return (seam_vertices[2 * edge].loop_id == frame.hovered_seam_loop ? 8.0 : 6.0) * frame.display_scale;
#else
    return 2.0 * frame.display_scale;
#endif
}

vec3 wire_end(int edge, int end) {
#if WIRE_KIND == 6
    return seam_vertices[2 * edge + end].position;
#else
    StorageVertex record = vertex_data[vertex_indices[2 * edge + end]];
#if WIRE_KIND == 5
    return record.position + decode_octahedral(record.normal) * record.cage_offset;
#elif UV_WIRE
    return vec3(record.uv, 0.0);
#else
    return record.position;
#endif
#endif
}

void vs_editmesh_thick_wireframe() {
    int index = TV_VERTEX_INDEX;
    int edge = index / 6;
    const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
    render_segment(frame.view_proj * vec4(wire_end(edge, 0), 1.0), frame.view_proj * vec4(wire_end(edge, 1), 1.0),
                   wire_width(edge), corners[index % 6]);
#if UV_WIRE
    StorageVertex first = vertex_data[vertex_indices[2 * edge]];
    v_island = first.data >> 16;
    v_uv = first.uv;
#endif
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;

layout(location = 3) flat in uint v_island;
layout(location = 4) flat in vec2 v_uv;

#if UV_WIRE
float uv_wire_opacity(WireFragment w) {
    float stored = texelFetch(scene_depth, ivec2(gl_FragCoord.xy), 0).r;
    if (float(v_island) / 65535.0 >= stored) return w.coverage;
    float dash = 10.0 * frame.display_scale;
    return aa_coverage(dashed_distance(w.local, v_params.x, v_params.y, v_params.y, dash, dash, v_phase)) * 0.1;
}
#endif

void fs_editmesh_thick_wireframe() {
    WireFragment w = wire_fragment();
#if UV_WIRE
    float opacity = uv_wire_opacity(w);
    w.coverage = 1.0;
#else
#if WIRE_KIND == 0 || WIRE_KIND == 1
    float tolerance = object.scene_occlusion_tolerance;
#else
    float tolerance = 0.0;
#endif
    float scene_z = texelFetch(scene_depth, ivec2(gl_FragCoord.xy), 0).r;
    float opacity = depth_visibility(scene_z, w.depth, tolerance, frame.overlay_depth_bias_pixels);
    if (opacity <= 0.0001) discard;
#endif
#if WIRE_KIND == 0
    vec4 color = byte_of(frame.props_ranges_0, 0) >= 0.8 ? vec4(0.9, 0.9, 0.9, 1.0) : vec4(0.1, 0.1, 0.15, 1.0);
#elif WIRE_KIND == 1
    vec4 color = unpackUnorm4x8(frame.selection_color);
#elif WIRE_KIND == 2
    vec4 color = vec4(0.1, 0.1, 0.1, 0.5) * (byte_of(frame.viewport_global_alpha, 1) / 0.5);
#elif WIRE_KIND == 7
    vec4 color = vec4(0.1, 0.1, 0.1, 0.5);
#elif WIRE_KIND == 8
    vec4 color = vec4(island_color(v_island, v_uv), 1.0);
#elif WIRE_KIND == 3
    vec4 color = with_dashed_line(vec4(0.05, 0.05, 0.1, 1.0), vec4(0.8, 0.8, 0.8, 1.0), w);
#elif WIRE_KIND == 4
    vec4 color = with_dashed_line(vec4(0.2, 0.7, 0.3, 1.0), vec4(1.0), w);
#elif WIRE_KIND == 5
    vec4 color = vec4(0.12, 0.51, 0.12, 0.3);
#else
    vec4 color = with_dashed_line(vec4(vec3(200.0, 100.0, 0.0) / 255.0, 1.0), vec4(0.8, 0.8, 0.8, 1.0), w);
#endif
    out_color = post_process(color * w.coverage * opacity);
}
#endif
)glsl";

}  // namespace tv::render::shaders
