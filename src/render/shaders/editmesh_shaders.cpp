// The edit mesh in the retopology view: the tinted faces over the target,
// thick screen-space wires of exact pixel width and the vertex discs, each
// faded where the target hides it.

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// Draws the edit mesh faces of the retopology view, the vertex discs, the build points and the
// faces of the UV view, each from a text that holds both stages and is split by the TV_STAGE
// macros. The vertex stages unpack packed words into flat outputs or widen one point into a
// six-vertex square, and the fragment stages cut the shape and colour it. Colours are
// premultiplied, so opacity and coverage scale all four channels before post_process. The disc
// texts call the same size functions in both stages, which keeps the square large enough for the
// circle cut out of it.
extern const char kEditMeshRtActive[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
layout(location = 5) in uint in_data;
layout(location = 6) in uint in_data2;
layout(location = 0) flat out uint v_data;
layout(location = 1) flat out uint v_data2;
void vs_editmesh_rt_active() {
    gl_Position = frame.view_proj * vec4(in_position, 1.0);
    v_data = in_data;
    v_data2 = in_data2;
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in uint v_data;
layout(location = 1) flat in uint v_data2;
layout(location = 0) out vec4 out_color;

void fs_editmesh_rt_active() {
    float d = biased_depth_opacity(gl_FragCoord, object.scene_occlusion_tolerance);
    if (d < 1e-5) discard;
    if ((frame.overlay_flags & (1u << 10)) != 0u && (v_data2 & 1u) != 0u) {
        out_color = post_process(unpackUnorm4x8(frame.selection_color) * d);
        return;
    }
    float o = byte_of(frame.rt_editmesh_props, 0);
    uint tag0 = v_data & 0xFFu, tag1 = (v_data >> 8) & 0xFFu;
    vec4 color;
    if (tag0 != 0u) {
        bool second = tag1 != 0u && fract((gl_FragCoord.x + gl_FragCoord.y) / 20.0 * frame.display_scale) > 0.5;
        // Loop faces stand out a little more than plain ones, but a
        // premultiplied alpha above 1 would darken what lies beneath.
        color = vec4(color_from_id(second ? tag1 : tag0) * o, min(1.1 * o, 1.0));
    } else {
        vec3 vp = fragment_view_position(gl_FragCoord);
        vec3 n = normalize(cross(dFdy(vp), dFdx(vp)));
        vec3 hue = mix(vec3(100.0, 175.0, 255.0) / 255.0, vec3(20.0, 100.0, 200.0) / 255.0, o);
        vec3 rgb = retopology_lit_color(hue, o, n, normalize(-vp));
        color = vec4(rgb, 1.0) * o * o;
    }
    color = brush_overlay(color, fragment_world_position(gl_FragCoord));
    out_color = post_process(modulate(color) * d);
}
#endif
)glsl";

// Vertex discs: selected vertices, the occlusion test's verdict
// (OCCLUSION_DISCS), selected UV vertices at their 3D place (UV_DISCS 1) or
// in the UV view (UV_DISCS 2).
extern const char kVertexDiscs[] = R"glsl(

float disc_size() { return floor(8.0 * frame.display_scale); }

#ifdef TV_STAGE_VERTEX
layout(location = 0) flat out vec2 v_centre;
void disc_vertex() {
    StorageVertex record = vertex_data[TV_INSTANCE_INDEX];
#if UV_DISCS == 2
    // On top of the island's faces, whose depth is their island id.
    vec4 clip = frame.view_proj * vec4(record.uv, 0.0, 1.0);
    clip.z = float(record.data >> 16) / 65536.0 * clip.w;
#else
    vec4 clip = frame.view_proj * vec4(record.position, 1.0);
#endif
#ifdef OCCLUSION_DISCS
    bool shown = clip.w > 0.0 && biased_depth_test(clip, object.scene_occlusion_tolerance);
#elif defined(UV_DISCS)
    bool shown = (record.data2 & 4u) != 0u;
#else
    bool shown = (record.data2 & 0xFFu) != 0u;
#endif
    if (!shown) {
        gl_Position = vec4(0.0, 0.0, -1.0, 1.0);
        return;
    }
    float h = disc_size() * 0.5 + 1.125;
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    v_centre = clip_to_pixel(clip).xy;
    vec2 offset = corners[TV_VERTEX_INDEX] * h;
    gl_Position = clip + vec4(offset * vec2(2.0, -2.0) * frame.size_inv * clip.w, 0.0, 0.0);
}
void vs_editmesh_vertex() { disc_vertex(); }
void vs_editmesh_uv_vertex_selection_uv3d() { disc_vertex(); }
void vs_editmesh_uv_vertex_selection_uv2d() { disc_vertex(); }
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in vec2 v_centre;
layout(location = 0) out vec4 out_color;
void disc_fragment() {
    float coverage = aa_coverage(length(gl_FragCoord.xy - v_centre) - disc_size() * 0.5);
    if (coverage <= 0.0001) discard;
#ifdef OCCLUSION_DISCS
    out_color = post_process(unpackUnorm4x8(frame.occlusion_debug_color) * coverage);
#elif defined(UV_DISCS)
    out_color = post_process(unpackUnorm4x8(frame.selection_color) * coverage);
#else
    float opacity = biased_depth_opacity(gl_FragCoord, object.scene_occlusion_tolerance);
    if (opacity <= 0.0001) discard;
    out_color = post_process(unpackUnorm4x8(frame.selection_color) * coverage * opacity);
#endif
}
void fs_editmesh_vertex() { disc_fragment(); }
void fs_editmesh_uv_vertex_selection() { disc_fragment(); }
#endif
)glsl";

// The build tools' free points: outlined discs that hide whole when their
// centre lies behind the target.
extern const char kBuildPoints[] = R"glsl(
float point_size() { return floor(4.0 * frame.display_scale * byte_of(frame.rt_editmesh_props, 2) * 2.0); }
float outline_width() { return floor(2.0 * frame.display_scale); }

#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_point;
layout(location = 0) flat out vec2 v_centre;
void vs_build_points() {
    const int corner_of[6] = int[6](0, 1, 2, 2, 1, 3);
    const vec2 units[4] = vec2[4](vec2(-1, 1), vec2(-1, -1), vec2(1, 1), vec2(1, -1));
    vec4 clip = frame.view_proj * vec4(in_point, 1.0);
    float radius = (point_size() + 2.0 * outline_width()) * 0.5;
    // Off-screen and degenerate: the instance draws nothing.
    if (clip.w <= 0.0 || clip.z < 0.0 || clip.z > clip.w || radius <= 0.0 ||
        !biased_depth_test(clip, object.scene_occlusion_tolerance)) {
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        return;
    }
    v_centre = clip_to_pixel(clip).xy;
    vec2 q = v_centre + units[corner_of[TV_VERTEX_INDEX]] * (radius + 0.75);
    vec2 ndc = vec2(q.x * frame.size_inv.x * 2.0 - 1.0, 1.0 - q.y * frame.size_inv.y * 2.0);
    gl_Position = vec4(ndc * clip.w, clip.z, clip.w);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in vec2 v_centre;
layout(location = 0) out vec4 out_color;
void fs_build_points() {
    float o = outline_width();
    float d = length(gl_FragCoord.xy - v_centre) - (point_size() * 0.5 + o);
    vec4 fill = vec4(vec3(20.0, 100.0, 200.0) / 255.0 * 1.5, 1.5);
    vec4 color = premul_over(fill, vec4(0.0, 0.0, 0.0, linearstep(-0.5, 0.5, d + o)));
    out_color = post_process(color * aa_coverage(d));
}
#endif
)glsl";

// The UV view's faces: a checker of the texture pattern size tinted by
// island, with selected and hovered islands highlighted. Overlapping islands
// resolve by depth: clip z is the island id, so the higher id is on top.
extern const char kEditMeshUv2dActive[] = R"glsl(
#ifdef TV_STAGE_VERTEX
layout(location = 4) in vec2 in_uv;
layout(location = 5) in uint in_data;
layout(location = 6) in uint in_data2;
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out uint v_island;
layout(location = 2) flat out uint v_data2;
void vs_editmesh_uv2d_active() {
    vec4 clip = frame.view_proj * vec4(in_uv, 0.0, 1.0);
    v_island = in_data >> 16;
    clip.z = float(v_island) / 65536.0 * clip.w;
    gl_Position = clip;
    v_uv = in_uv;
    v_data2 = in_data2;
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in uint v_island;
layout(location = 2) flat in uint v_data2;
layout(location = 0) out vec4 out_color;

void fs_editmesh_uv2d_active() {
    vec2 size = max(object.texture_pattern_size, vec2(1e-6));
    float value = checkerboard(v_uv, size) * 0.8 + 0.25;
    vec4 color = vec4(mix(island_color(v_island, v_uv), vec3(1.0), value), 1.0);
    color = island_highlight(color, v_island, v_data2);
    out_color = post_process(brush_overlay(color, vec3(v_uv, 0.0)));
}
#endif
)glsl";

}  // namespace tv::render::shaders
