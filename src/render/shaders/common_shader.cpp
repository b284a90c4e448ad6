// Helpers shared by the viewport programs: the frame and object uniforms,
// the depth-bias test against the target's depth buffer, anti-aliased signed
// distances and colour helpers. Composed in front of each program's text;
// WITH_OBJECT_DATA, WITH_SCENE_GROUND and WITH_DEPTH (pipeline constants)
// add the object or ground uniforms (group 1) and the depth group (group 2).

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// The blocks are read by byte offset, so the C++ structs must match them field by field. Under
// std140 a vec3 starts on a 16-byte boundary and the scalar after it takes its last 4 bytes:
// camera_position at 224 with rt_editmesh_props at 236, brush_position at 304 with brush_radius at
// 316. pad_light spells out the gap before brush_position. FrameDataBlock takes 352 bytes and
// ObjectDataBlock 96. StorageVertex has a std430 stride of 48, because cage_offset fills the space
// after position. A field added in the middle moves every field behind it.
extern const char kCommon[] = R"glsl(
struct Projection { vec4 depth; vec4 pixel_size; };

layout(std140, binding = TV_BINDING(0, 0)) uniform FrameDataBlock {
    mat4 view_proj;
    Projection depth_projection;
    mat4 inv_view_proj;
    mat4 view;
    vec3 camera_position;
    uint rt_editmesh_props;
    vec2 size;
    vec2 size_inv;
    uint props_ranges_0;
    float near_plane;
    float far_plane;
    float display_scale;
    uint overlay_flags;
    uint selection_color;
    uint overlay_config_flags;
    uint hovered_uv_island;
    uint hovered_inference_patch;
    float light_rotation_x;
    float light_rotation_y;
    uint pad_light;
    vec3 brush_position;
    float brush_radius;
    uint viewport_colors;
    uint viewport_global_alpha;
    uint frame_index;
    uint occlusion_debug_color;
    uint hovered_seam_loop;
    float overlay_depth_bias_pixels;
    uint pad_seam1;
    uint pad_seam2;
} frame;

#ifdef WITH_OBJECT_DATA
layout(std140, binding = TV_BINDING(1, 0)) uniform ObjectDataBlock {
    mat4 symm_matrix;
    vec2 texture_pattern_size;
    vec2 texture_size_inv;
    uint symm_axis_enabled;
    float scene_occlusion_tolerance;
    uint modulate_color;
    uint object_flags;
} object;

vec4 modulate(vec4 c) {
    vec4 m = unpackUnorm4x8(object.modulate_color);
    return vec4(m.rgb + c.rgb * (1.0 - m.a), c.a);
}
#endif

#ifdef WITH_DEPTH
layout(binding = TV_BINDING(2, 0)) uniform sampler2D scene_depth;
#endif

#ifdef WITH_STORAGE_VERTICES
// The 48-byte corner records of the edit mesh, pulled by index.
struct StorageVertex { vec3 position; float cage_offset; vec2 normal; vec2 tangent; vec2 uv; uint data; uint data2; };
layout(std430, binding = TV_BINDING(3, 0)) readonly buffer VertexData { StorageVertex vertex_data[]; };
#endif

#ifdef WITH_SCENE_GROUND
layout(std140, binding = TV_BINDING(1, 0)) uniform SceneGround {
    vec2 uv_pattern_size;
    vec2 texture_size_inv;
    float color_value;
    float ground_effect;
} ground;
layout(std430, binding = TV_BINDING(1, 1)) readonly buffer UsedUdims { int used_udims[]; };
#endif

const float kPi = 3.14159265359;

float byte_of(uint word, int i) { return float((word >> (8 * i)) & 0xFFu) / 255.0; }
float linearstep(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0, 1.0); }
float aa_coverage(float d) { return linearstep(0.5, -0.5, d); }

// Every output is multiplied by the viewport's global alpha.
vec4 post_process(vec4 c) { return c * byte_of(frame.viewport_global_alpha, 0); }

vec4 premul_over(vec4 base, vec4 o) {
    return vec4(base.rgb * (1.0 - o.a) + o.rgb, clamp(base.a * (1.0 - o.a) + o.a, 0.0, 1.0));
}

vec3 hsv_to_rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 color_from_id(uint id) { return hsv_to_rgb(vec3(fract(0.618033988749895 * float(id + 1u)), 0.9, 0.7)); }

vec4 clip_to_pixel(vec4 clip) {
    vec3 ndc = clip.xyz / clip.w;
    return vec4((ndc.x * 0.5 + 0.5) * frame.size.x, (1.0 - (ndc.y * 0.5 + 0.5)) * frame.size.y, clip.z, clip.w);
}

// The view-space depth of a depth-buffer value, and n pixels in view units there.
float view_depth(float z) {
    vec4 p = frame.depth_projection.depth;
    return -(p.y - z * p.w) / (z * p.z - p.x);
}
float view_bias(float z, float n) {
    vec4 p = frame.depth_projection.depth;
    float w = -p.z * view_depth(z) + p.w;
    return max(n, 0.0) * abs(w) * frame.depth_projection.pixel_size.x;
}
// 1 in front of the surface, fading to 0 as the fragment goes behind it.
float depth_visibility(float scene_z, float z, float tolerance, float n) {
    float gap = view_depth(z) - view_depth(scene_z);
    if (gap <= 0.0) return 1.0;
    float tol = max(tolerance, 0.0) + view_bias(z, n);
    if (tol <= 0.0) return 0.0;
    return clamp(1.0 - gap / tol, 0.0, 1.0);
}

// The edit-mesh records keep normals and tangents as octahedral pairs.
vec3 decode_octahedral(vec2 e) {
    vec3 v = vec3(e, 1.0 - abs(e.x) - abs(e.y));
    float t = max(-v.z, 0.0);
    v.x += v.x >= 0.0 ? -t : t;
    v.y += v.y >= 0.0 ? -t : t;
    return normalize(v);
}

// Light terms shared by the target and the edit-mesh surfaces.
float lighting(vec3 n, vec3 l, vec3 v, float c) {
    float diffuse = mix(0.0, 0.05, c) + (dot(n, l) * 0.5 + 0.5) * mix(0.4, 0.05, c);
    // |n.v| of unit vectors can round past 1, and pow of a negative base is
    // NaN.
    float rim = max(1.0 - abs(dot(n, v)), 0.0);
    float nh = max(dot(n, normalize(l + v)), 0.0);
    float e = 1.0 - abs(dot(v, n));
    float specular = pow(rim, mix(1.0, 4.0, c)) * 0.7 * c +
                     (pow(nh, mix(8.0, 32.0, c)) * mix(0.4, 0.6, c) + pow(nh, mix(1.0, 16.0, c)) * 0.5 +
                      e * e * e * 0.1) * 0.5;
    return diffuse + specular;
}

// The retopology faces' shading of `hue` at face opacity o (n the flat
// view normal, v towards the eye): tinted by orientation, less so as o rises.
vec3 retopology_lit_color(vec3 hue, float o, vec3 n, vec3 v) {
    float orientation = dot(n, v) * 0.5 + 0.5;
    float value = mix(0.7, 1.4, orientation);
    float saturation = mix(0.85, 0.7, orientation);
    float effect = 1.0 - 0.6 * o;
    vec3 shift = vec3(0.25 * n.x, 0.1 * n.y, -0.1 * n.x) * effect;
    float grey = dot(hue, vec3(0.2));
    return (mix(vec3(grey), hue, saturation) + shift) * mix(1.0, value, effect);
}

#ifdef TV_STAGE_FRAGMENT
vec2 ewidth(vec2 v) { return sqrt(dFdxFine(v) * dFdxFine(v) + dFdyFine(v) * dFdyFine(v)); }
float ewidth(float v) { return sqrt(dFdxFine(v) * dFdxFine(v) + dFdyFine(v) * dFdyFine(v)); }
vec3 ewidth(vec3 v) { return sqrt(dFdxFine(v) * dFdxFine(v) + dFdyFine(v) * dFdyFine(v)); }

// Grid lines of `resolution` per unit that vanish once cells get smaller
// than four pixels; none for a resolution of 0.
float grid(vec2 p, vec2 resolution) {
    if (!(resolution.x > 0.0 && resolution.y > 0.0)) return 0.0;
    vec2 x = p * resolution;
    vec2 e = ewidth(x);
    vec2 d = abs(fract(x - 0.5) - 0.5) / e;
    vec2 line = vec2(linearstep(1.0, 0.0, d.x), linearstep(1.0, 0.0, d.y)) *
                vec2(linearstep(0.25, 0.0, e.x), linearstep(0.25, 0.0, e.y));
    return clamp(line.x + line.y, 0.0, 1.0);
}

vec3 fragment_view_position(vec4 frag) {
    float w = 1.0 / frag.w;
    vec3 ndc = vec3(frag.x * frame.size_inv.x * 2.0 - 1.0, 1.0 - frag.y * frame.size_inv.y * 2.0, frag.z);
    vec4 clip = vec4(ndc * w, w);
    vec4 v = frame.view * (frame.inv_view_proj * clip);
    return v.xyz / v.w;
}

vec3 fragment_world_position(vec4 frag) {
    float w = 1.0 / frag.w;
    vec3 ndc = vec3(frag.x * frame.size_inv.x * 2.0 - 1.0, 1.0 - frag.y * frame.size_inv.y * 2.0, frag.z);
    vec4 p = frame.inv_view_proj * vec4(ndc * w, w);
    return p.xyz / p.w;
}

// The sculpt-style brush under the pointer: a ring at its radius, a faint
// fill inside and a centre dot (overlay flag bit 4).
vec4 brush_overlay(vec4 color, vec3 world) {
    float r = frame.brush_radius;
    if ((frame.overlay_flags & (1u << 4)) == 0u || !(r > 0.0)) return color;
    float d = distance(world, frame.brush_position);
    if (d > 1.5 * r) return color;
    float w = 1.5 * frame.display_scale * ewidth(d);
    float ring = (1.0 - smoothstep(0.0, w, abs(d - r))) * 0.24;
    float fill = d <= r ? 0.04 : 0.0;
    float dot_alpha = (1.0 - smoothstep(-w, w, d - 0.03 * r)) * 0.27;
    float alpha = max(ring, max(fill, dot_alpha));
    return premul_over(color, vec4(vec3(0.9, 0.95, 1.0) * alpha, alpha));
}

#ifdef WITH_DEPTH
float biased_depth_opacity(vec4 frag, float tolerance) {
    float scene_z = texelFetch(scene_depth, ivec2(frag.xy), 0).r;
    return depth_visibility(scene_z, frag.z, tolerance, frame.overlay_depth_bias_pixels);
}
#endif
#endif

#ifdef WITH_DEPTH
// Whether a clip position passes the depth test against the sampled target
// depth, with the overlay's pixel bias.
bool biased_depth_test(vec4 clip, float tolerance) {
    vec4 px = clip_to_pixel(clip);
    float scene_z = textureLod(scene_depth, px.xy * frame.size_inv, 0.0).r;
    float own = px.z / px.w;
    return view_depth(own) - max(tolerance, 0.0) - view_bias(own, frame.overlay_depth_bias_pixels) <=
           view_depth(scene_z);
}
#endif
)glsl";

}  // namespace tv::render::shaders
