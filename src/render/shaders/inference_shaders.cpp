// The learned fill proposal over the target: hatched patch faces that show
// in waves, the patches' internal and boundary wires, and the guide strokes
// as lit white ribbons lying on the target. INFERENCE_KIND: 0 faces,
// 1 guides, 2 internal wires, 3 boundary wires. Composed after the wire
// segment module and the OkHSL helpers.

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// Draws the proposal's faces, wires or guides from one text, with INFERENCE_KIND choosing the
// buffers and entry points that exist in a build. Vertices are pulled from storage buffers by
// TV_VERTEX_INDEX, so there are no vertex attributes. Faces read one record per vertex, while
// wires and guides expand every six vertices into a screen-space quad through render_segment. The
// fragment stages find the visibility against the target first, discard what is hidden, and then
// scale a premultiplied colour by it. Wave and hovered patch steer the opacity of faces and wires,
// and guides use neither.
extern const char kInference[] = R"glsl(
#ifndef INFERENCE_KIND
#define INFERENCE_KIND 0
#endif

#if INFERENCE_KIND == 0 || INFERENCE_KIND >= 2
layout(std140, binding = TV_BINDING(3, 0)) uniform InferenceRenderData { uint max_wave; } inference;
#endif
#if INFERENCE_KIND == 0
struct FillVertex { float x, y, z; uint wave_patch; uint loop_tags; };
layout(std430, binding = TV_BINDING(3, 1)) readonly buffer FillVertices { FillVertex fill_vertices[]; };
#elif INFERENCE_KIND == 1
struct GuideVertex { vec3 position; uint flags; vec3 prev_position; float pad0; vec3 next_position; float pad1; };
layout(std430, binding = TV_BINDING(3, 0)) readonly buffer GuideVertices { GuideVertex guide_vertices[]; };
layout(std430, binding = TV_BINDING(3, 1)) readonly buffer GuideIndices { uint guide_indices[]; };
#else
struct WireVertex { vec3 position; uint packed_wave; uvec2 patch_ids; uvec2 pad; };
layout(std430, binding = TV_BINDING(3, 1)) readonly buffer WireVertices { WireVertex wire_vertices[]; };
layout(std430, binding = TV_BINDING(3, 2)) readonly buffer WireIndices { uint wire_indices[]; };
#endif

uint hovered_patch() { return frame.hovered_inference_patch & 0xFFFFu; }

#if INFERENCE_KIND != 1
// Later waves fade out, but never so far that a ready proposal reads as
// absent: on a dense curved target the far waves of a large patch would
// otherwise vanish into the surface.
float wave_fade(float wave) {
    if (inference.max_wave == 0u) return 1.0;
    return max(pow(1.0 - clamp(wave / float(inference.max_wave), 0.0, 1.0), 2.5), 0.5);
}
#endif

vec3 preview_color(vec3 c) { return okhsl_adjust(c, 1.0, 0.05); }

const vec3 kProposalTint = vec3(0.3, 0.62, 0.5);

//---------------------------------------------------------------- faces
#if INFERENCE_KIND == 0
#ifdef TV_STAGE_VERTEX
layout(location = 3) out float v_wave;
layout(location = 4) flat out uint v_patch;
layout(location = 5) flat out uvec2 v_tags;
void vs_inference_mesh() {
    FillVertex f = fill_vertices[TV_VERTEX_INDEX];
    gl_Position = frame.view_proj * vec4(f.x, f.y, f.z, 1.0);
    v_wave = float(f.wave_patch & 0xFFFFu);
    v_patch = f.wave_patch >> 16;
    v_tags = uvec2(f.loop_tags & 0xFFFFu, f.loop_tags >> 16);
}
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 3) in float v_wave;
layout(location = 4) flat in uint v_patch;
layout(location = 5) flat in uvec2 v_tags;
layout(location = 0) out vec4 out_color;
void fs_inference_mesh() {
    float d = biased_depth_opacity(gl_FragCoord, object.scene_occlusion_tolerance);
    if (d < 1e-5) discard;
    float o = byte_of(frame.rt_editmesh_props, 0);
    bool hovered = hovered_patch() != 0xFFFFu && hovered_patch() == v_patch;
    float fade = hovered ? 1.0 : wave_fade(v_wave);
    float fill_alpha = 0.4 * fade, loop_alpha = 0.45 * fade;
    if (hovered) {
        fill_alpha = min(fill_alpha * 1.45, 1.0);
        loop_alpha = min(loop_alpha * 1.45, 1.0);
    }
    vec4 color;
    if (v_tags.x != 0u) {
        bool second = v_tags.y != 0u && fract((gl_FragCoord.x + gl_FragCoord.y) / 20.0 * frame.display_scale) > 0.5;
        color = vec4(color_from_id(second ? v_tags.y : v_tags.x), 1.0) * loop_alpha * o;
    } else {
        vec3 vp = fragment_view_position(gl_FragCoord);
        vec3 n = normalize(cross(dFdy(vp), dFdx(vp)));
        // Tinted, not grey: a grey proposal over a grey target does not show.
        vec3 rgb = preview_color(retopology_lit_color(kProposalTint, o, n, normalize(-vp)));
        float stripe = sin(dot(gl_FragCoord.xy, vec2(0.70710678)) * kPi / (2.4 * frame.display_scale));
        float a = max(ewidth(stripe), 0.001);
        float luma = dot(rgb, vec3(0.299, 0.587, 0.114));
        vec3 hatched = clamp(mix(vec3(luma), rgb, 2.5), 0.0, 1.0);
        rgb = mix(rgb, hatched, linearstep(-a, a, stripe));
        if (hovered) rgb = mix(rgb, okhsl_adjust(preview_color(vec3(0.4)), 1.0, 0.08), 0.35);
        color = vec4(rgb, 1.0) * fill_alpha;
    }
    out_color = post_process(modulate(color) * d);
}
#endif
#endif

//---------------------------------------------------------------- wires
#if INFERENCE_KIND >= 2
#ifdef TV_STAGE_VERTEX
layout(location = 3) out float v_wave;
layout(location = 4) flat out uvec2 v_patches;
void vs_inference_wireframe() {
    int index = TV_VERTEX_INDEX;
    int edge = index / 6;
    const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
    WireVertex a = wire_vertices[wire_indices[2 * edge]];
    WireVertex b = wire_vertices[wire_indices[2 * edge + 1]];
    uint hovered = hovered_patch();
    bool touches = hovered != 0xFFFFu && (a.patch_ids.x == hovered || a.patch_ids.y == hovered);
    // At least 2 and 3 pixels: the thinnest wire setting gives 1-pixel
    // wires that the shaded target swallows.
#if INFERENCE_KIND == 2
    float width = max(byte_of(frame.rt_editmesh_props, 1) * 5.0, 2.0) * frame.display_scale;
#else
    float width = max(byte_of(frame.rt_editmesh_props, 1) * 10.0, 3.0) * frame.display_scale;
#endif
    if (touches) width = max(width, width + 1.0);
    render_segment(frame.view_proj * vec4(a.position, 1.0), frame.view_proj * vec4(b.position, 1.0), width,
                   corners[index % 6]);
    v_wave = 0.5 * (float(a.packed_wave & 0xFFFFu) + float(b.packed_wave & 0xFFFFu));
    v_patches = a.patch_ids;
}
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 3) in float v_wave;
layout(location = 4) flat in uvec2 v_patches;
layout(location = 0) out vec4 out_color;
void fs_inference_wireframe() {
    WireFragment w = wire_fragment();
    float scene_z = texelFetch(scene_depth, ivec2(gl_FragCoord.xy), 0).r;
    float opacity = depth_visibility(scene_z, w.depth, object.scene_occlusion_tolerance, frame.overlay_depth_bias_pixels);
    if (opacity <= 0.0001) discard;
    uint hovered = hovered_patch();
    bool touches = hovered != 0xFFFFu && (v_patches.x == hovered || v_patches.y == hovered);
    float alpha = w.coverage * opacity * (touches ? 1.0 : wave_fade(v_wave));
    if (touches) alpha = min(alpha * 1.5, 1.0);
    bool light = byte_of(frame.props_ranges_0, 0) >= 0.8;
    vec3 base = light ? vec3(0.9) : vec3(0.05);
    vec3 rgb = mix(preview_color(base), preview_color(vec3(0.4)), 0.45);
    rgb = okhsl_adjust(rgb, 1.2, light ? 0.2 : -0.2);
    if (touches) rgb = okhsl_adjust(rgb, 1.0, 0.1);
    out_color = post_process(modulate(vec4(rgb, 1.0) * alpha));
}
#endif
#endif

//---------------------------------------------------------------- guides
#if INFERENCE_KIND == 1
#ifdef TV_STAGE_VERTEX
bool in_depth_range(vec4 c) { return c.w > 0.0 && c.z >= 0.0 && c.z <= c.w; }

// Moves a joined end's vertex to the mitre between the incoming direction
// `i` and the outgoing one `u` (in pixels, y down); false when the joint is
// too sharp or too short for one.
bool mitre(vec2 joint, vec2 i, vec2 u, float radius, float side, vec4 end) {
    if (length(i) <= 1e-5 || length(u) <= 1e-5) return false;
    i = normalize(i);
    u = normalize(u);
    if (dot(i, u) > 0.875) return false;
    vec2 n = normalize(vec2(-(i.y + u.y), i.x + u.x));
    float extent = (radius + 0.75) / max(dot(n, vec2(-u.y, u.x)), 0.25);
    vec2 q = joint + n * extent * side;
    vec2 ndc = vec2(q.x * frame.size_inv.x * 2.0 - 1.0, 1.0 - q.y * frame.size_inv.y * 2.0);
    gl_Position = vec4(ndc * end.w, end.z, end.w);
    return true;
}

void vs_inference_guide() {
    int index = TV_VERTEX_INDEX;
    int segment = index / 6;
    const int corners[6] = int[6](0, 1, 2, 3, 2, 1);
    GuideVertex a = guide_vertices[guide_indices[2 * segment]];
    GuideVertex b = guide_vertices[guide_indices[2 * segment + 1]];
    float radius = 3.0 * frame.display_scale;
    vec4 ca = frame.view_proj * vec4(a.position, 1.0), cb = frame.view_proj * vec4(b.position, 1.0);
    int corner = corners[index % 6];
    if (!render_segment(ca, cb, 2.0 * radius, corner)) return;
    vec2 pa = clip_to_pixel(g_segment_a).xy, pb = clip_to_pixel(g_segment_b).xy;
    if (length(pb - pa) <= 1e-5) return;
    float side = corner == 0 || corner == 2 ? 1.0 : -1.0;
    if (corner < 2 && (a.flags & 1u) != 0u) {
        vec4 prev = frame.view_proj * vec4(a.prev_position, 1.0);
        if (in_depth_range(prev)) mitre(pa, pa - clip_to_pixel(prev).xy, pb - pa, radius, side, g_segment_a);
    } else if (corner >= 2 && (b.flags & 2u) != 0u) {
        vec4 next = frame.view_proj * vec4(b.next_position, 1.0);
        if (in_depth_range(next)) mitre(pb, pb - pa, clip_to_pixel(next).xy - pb, radius, side, g_segment_b);
    }
}
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;

// The target's view-space position under a pixel, from the depth buffer.
vec3 surface_at(vec2 pixel) {
    ivec2 p = clamp(ivec2(pixel), ivec2(0), ivec2(frame.size) - 1);
    float z = texelFetch(scene_depth, p, 0).r;
    vec2 ndc = vec2((float(p.x) + 0.5) * frame.size_inv.x * 2.0 - 1.0, 1.0 - (float(p.y) + 0.5) * frame.size_inv.y * 2.0);
    vec4 world = frame.inv_view_proj * vec4(ndc, z, 1.0);
    vec4 v = frame.view * (world / world.w);
    return v.xyz / v.w;
}

void fs_inference_guide() {
    WireFragment w = wire_fragment();
    float scene_z = texelFetch(scene_depth, ivec2(gl_FragCoord.xy), 0).r;
    float opacity = depth_visibility(scene_z, w.depth, object.scene_occlusion_tolerance, frame.overlay_depth_bias_pixels);
    if (opacity <= 0.0001) discard;
    float alpha = w.coverage * opacity;

    vec3 p0 = surface_at(gl_FragCoord.xy);
    vec3 dx = surface_at(gl_FragCoord.xy + vec2(1.0, 0.0)) - p0;
    vec3 dy = surface_at(gl_FragCoord.xy + vec2(0.0, 1.0)) - p0;
    vec3 v = normalize(-p0);
    // At the viewport's last row or column the neighbour is clamped onto
    // this pixel and the cross product vanishes: face the eye there.
    vec3 across = cross(dy, dx);
    vec3 n = dot(across, across) > 1e-24 ? normalize(across) : v;
    if (dot(n, v) < 0.0) n = -n;
    vec3 l = normalize(mix(vec3(0.0, 1.0, 0.0), v, 0.25));
    float c = byte_of(frame.props_ranges_0, 0);

    float radius = v_params.y;
    float s = clamp(w.local.y / max(radius, 1.0), -1.0, 1.0);
    float t = clamp((abs(s) - 0.58) / 0.42, 0.0, 1.0);
    vec2 perp = vec2(-v_basis.y, v_basis.x);
    vec3 side = perp.x * dx + perp.y * dy;
    side -= dot(side, v) * v;
    side = length(side) > 1e-8 ? normalize(side) : vec3(0.0);
    vec3 ribbon = normalize(v * sqrt(1.0 - t * t) + side * t * sign(s));
    float root = smoothstep(0.58, 0.96, abs(s));
    float shading = mix(lighting(ribbon, l, v, c), lighting(n, l, v, c), 0.12 * root) * (1.0 - 0.18 * root);
    float white = mix(0.68, 1.08, clamp(shading, 0.0, 1.0));
    vec4 color = vec4(vec3(white) * alpha, alpha);

    // Strokes leaving the centred square fade into a dim red.
    vec2 beyond = max(abs(gl_FragCoord.xy - frame.size * 0.5) - vec2(min(frame.size.x, frame.size.y) * 0.5), 0.0);
    float outside = smoothstep(0.0, 64.0 * frame.display_scale, length(beyond));
    color = mix(color, vec4(0.08, 0.02, 0.02, 0.04), outside);
    out_color = post_process(color);
}
#endif
#endif
)glsl";

}  // namespace tv::render::shaders
