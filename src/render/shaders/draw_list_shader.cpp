// The draw-list shape program (scene and viewport lists). The scene list is
// compiled with SCENE_LIST defined: 4-float vertices and a depth test
// against the viewport's depth buffer.

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// The draw-list uniform (group 0) both programs read; composed in front.
extern const char kDrawListUniforms[] = R"glsl(
layout(std140, binding = TV_BINDING(0, 0)) uniform Uniforms {
    vec2 window_size;
    vec2 inv_window_size;
    vec2 viewport_size;
    vec2 inv_viewport_size;
    vec2 viewport_origin;
    vec2 pad;
    float opacity_modulate;
} u;
)glsl";

// No vertex attributes are bound: the instance index picks the Params record and the vertex index
// gives triangle t and corner k, from which main builds the shape. Modes 0 to 3 are strokes with
// six vertices per segment: a circle, an open line, a closed line and separate point pairs. Mode 4
// draws a disc per point, mode 5 a four-point fill and mode 6 plain triangles. The draw call's
// vertex count has to fit the mode. A Params record has a std430 stride of 112 bytes, which the
// writer of the Commands buffer must keep.
extern const char kDrawListShapes[] = R"glsl(
struct Params {
    mat4 xform;
    uint color;
    uint base_vertex;
    uint vertex_count;
    uint draw_mode;
    uint width;
    uint outline_width;
    float depth_bias_pixels;
    uint triangle_count;
    uint pixel_snap_enabled;
    float depth_tolerance;
    uint pad2, pad3;
};


layout(std430, binding = TV_BINDING(1, 0)) readonly buffer Commands { Params params[]; };

#ifdef SCENE_LIST
layout(std140, binding = TV_BINDING(1, 2)) uniform DepthProjection { vec4 depth; vec4 pixel_size; } proj;
layout(binding = TV_BINDING(2, 0)) uniform sampler2D scene_depth;
#endif

#ifdef TV_STAGE_VERTEX
#ifdef SCENE_LIST
layout(std430, binding = TV_BINDING(1, 1)) readonly buffer Vertices { vec4 verts[]; };
vec3 list_vertex(uint i) { return verts[i].xyz; }
const float kPixelOffset = 0.0;
#else
layout(std430, binding = TV_BINDING(1, 1)) readonly buffer Vertices { vec2 verts[]; };
vec3 list_vertex(uint i) { return vec3(verts[i], 0.0); }
const float kPixelOffset = 0.5;
#endif

layout(location = 0) flat out vec4 v_color;
layout(location = 1) flat out vec4 v_ends;    // the two end pixels (window pixels, y down)
layout(location = 2) flat out vec3 v_shape;   // half width, outline width, kind (0 fill, 1 capsule, 2 disc)
layout(location = 3) flat out float v_depth_bias;
layout(location = 4) flat out float v_depth_tolerance;

const float kTau = 6.28318530718;

vec4 fetch(Params p, int i) {
    if (p.draw_mode == 0u) {
        float a = kTau * float(((i % 128) + 128) % 128) / 128.0;
        return vec4(sin(a), cos(a), 0.0, 1.0);
    }
    if (p.draw_mode == 2u && p.vertex_count > 0u) {
        int n = int(p.vertex_count);
        i = ((i % n) + n) % n;
    }
    return vec4(list_vertex(p.base_vertex + uint(max(i, 0))), 1.0);
}

// Viewport clip space to window clip space.
vec4 to_window(vec4 clip) {
    vec2 ndc = clip.xy / clip.w;
    vec2 px = vec2(ndc.x * 0.5 + 0.5, -ndc.y * 0.5 + 0.5) * u.viewport_size + u.viewport_origin;
    vec2 window_ndc = vec2(px.x * u.inv_window_size.x * 2.0 - 1.0, 1.0 - px.y * u.inv_window_size.y * 2.0);
    return vec4(window_ndc * clip.w, clip.z, clip.w);
}

vec2 to_pixel(vec4 clip) {
    return vec2(clip.x / clip.w, -clip.y / clip.w) * u.window_size * 0.5 + u.window_size * 0.5 + kPixelOffset;
}

vec2 snap(vec2 px, uint mode) {
    if (mode == 1u) return round(px - 0.5) + 0.5;
    if (mode == 2u) return round(px + 0.5);
    return px;
}

uint snap_for(uint width, bool enabled) { return !enabled ? 0u : ((width & 1u) == 0u ? 2u : 1u); }

vec4 from_pixel(vec2 px, vec4 clip) {
    vec2 ndc = vec2(px.x * u.inv_window_size.x * 2.0 - 1.0, 1.0 - px.y * u.inv_window_size.y * 2.0);
    return vec4(ndc * clip.w, clip.z, clip.w);
}

const vec4 kOffscreen = vec4(2.0, 2.0, 0.0, 1.0);

bool in_depth_range(vec4 c) { return c.w > 0.0 && c.z >= 0.0 && c.z <= c.w; }

void main() {
    Params p = params[TV_INSTANCE_INDEX];
    int index = TV_VERTEX_INDEX;
    int t = index / 3;
    int k = index % 3;
    v_color = unpackUnorm4x8(p.color);
    v_depth_bias = p.depth_bias_pixels;
    v_depth_tolerance = p.depth_tolerance;
    float total = float(p.width + 2u * p.outline_width);
    v_shape = vec3(float(p.width) * 0.5, float(p.outline_width), 0.0);
    v_ends = vec4(0.0);

    if (p.draw_mode == 5u) {
        vec4 c = to_window(p.xform * fetch(p, min(k * (t + 1), 3)));
        gl_Position = from_pixel(snap(to_pixel(c), 2u), c);
        return;
    }
    if (p.draw_mode == 6u) {
        gl_Position = to_window(p.xform * fetch(p, t * 3 + k));
        return;
    }
    if (p.draw_mode == 4u) {
        vec4 c = to_window(p.xform * fetch(p, t / 2));
        uint diameter = p.width + 2u * p.outline_width;
        float radius = float(diameter) * 0.5;
        if (!in_depth_range(c) || radius <= 0.0) {
            gl_Position = kOffscreen;
            return;
        }
        vec2 centre = snap(to_pixel(c), snap_for(diameter, p.pixel_snap_enabled != 0u));
        const vec2 corners[6] = vec2[6](vec2(-1, 1), vec2(-1, -1), vec2(1, 1), vec2(1, 1), vec2(-1, -1), vec2(1, -1));
        vec2 px = centre + corners[(t % 2) * 3 + k] * (radius + 0.75);
        v_ends = vec4(centre, centre);
        v_shape.z = 2.0;
        gl_Position = from_pixel(px, c);
        return;
    }

    // Strokes: one quad per segment.
    int segment = t / 2;
    int a = p.draw_mode == 3u ? 2 * segment : segment;
    vec4 ca = to_window(p.xform * fetch(p, a));
    vec4 cb = to_window(p.xform * fetch(p, a + 1));
    // Clip both ends against the depth range 0 <= z <= w.
    float s0 = 0.0, s1 = 1.0;
    vec2 da = vec2(ca.z, ca.w - ca.z), db = vec2(cb.z, cb.w - cb.z);
    for (int plane = 0; plane < 2; ++plane) {
        float fa = da[plane], fb = db[plane];
        if (fa < 0.0 && fb < 0.0) { gl_Position = kOffscreen; return; }
        if (fa < 0.0) s0 = max(s0, fa / (fa - fb));
        if (fb < 0.0) s1 = min(s1, fa / (fa - fb));
    }
    if (s0 > s1) { gl_Position = kOffscreen; return; }
    vec4 a_clip = mix(ca, cb, s0), b_clip = mix(ca, cb, s1);
    if (a_clip.w <= 0.0 || b_clip.w <= 0.0) { gl_Position = kOffscreen; return; }
    bool snapping = p.draw_mode != 0u && p.pixel_snap_enabled != 0u;
    uint mode = snap_for(p.width + 2u * p.outline_width, snapping);
    vec2 pa = snap(to_pixel(a_clip), mode), pb = snap(to_pixel(b_clip), mode);
    vec2 delta = pb - pa;
    float len = length(delta);
    vec2 dir = len > 1e-5 ? delta / len : vec2(1.0, 0.0);
    vec2 normal = vec2(-dir.y, dir.x);
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    vec2 corner = corners[(t % 2) * 3 + k];
    float pad = total * 0.5 + 0.75;
    bool at_start = corner.x < 0.0;
    vec2 end = at_start ? pa : pb;
    vec4 end_clip = at_start ? a_clip : b_clip;
    v_ends = vec4(pa, pb);
    v_shape.z = 1.0;
    vec2 offset = (dir * corner.x + normal * corner.y) * pad;

    // Joins: consecutive segments meet on the mitre line instead of
    // overlapping, so translucent strokes and outlines do not double up.
    bool looped = p.draw_mode != 1u;
    bool has_neighbour = at_start ? (looped || a > 0) : (looped || a + 2 < int(p.vertex_count));
    bool end_clipped = at_start ? s0 > 0.0 : s1 < 1.0;
    if (p.draw_mode != 3u && has_neighbour && !end_clipped && len > 1e-5) {
        vec4 cn = to_window(p.xform * fetch(p, at_start ? a - 1 : a + 2));
        if (in_depth_range(cn)) {
            vec2 pn = snap(to_pixel(cn), mode);
            vec2 towards = pn - end;
            if (dot(towards, towards) >= 1e-10) {
                vec2 in_dir = at_start ? -normalize(towards) : dir;
                vec2 out_dir = at_start ? dir : normalize(towards);
                // The cosine between the directions towards the two neighbours.
                if (dot(-in_dir, out_dir) <= 0.875) {
                    vec2 n = normalize(vec2(-in_dir.y - out_dir.y, in_dir.x + out_dir.x));
                    float extent = pad / max(dot(n, vec2(-out_dir.y, out_dir.x)), 0.25);
                    offset = n * extent * corner.y;
                }
            }
        }
    }
    gl_Position = from_pixel(end + offset, end_clip);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in vec4 v_color;
layout(location = 1) flat in vec4 v_ends;
layout(location = 2) flat in vec3 v_shape;
layout(location = 3) flat in float v_depth_bias;
layout(location = 4) flat in float v_depth_tolerance;
layout(location = 0) out vec4 out_color;

float linearstep(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0, 1.0); }

#ifdef SCENE_LIST
// The view-space depth of a depth-buffer value.
float view_depth(float z) {
    vec4 p = proj.depth;
    return -(p.y - z * p.w) / (z * p.z - p.x);
}

// The edit mesh wires' depth test: 1 in front of the target, fading to 0
// as the fragment lies deeper under it than `tolerance` plus n pixels.
float cage_visibility(float scene_z, float z, float tolerance, float n) {
    float gap = view_depth(z) - view_depth(scene_z);
    if (gap <= 0.0) return 1.0;
    float w = -proj.depth.z * view_depth(z) + proj.depth.w;
    float tol = tolerance + max(n, 0.0) * abs(w) * proj.pixel_size.x * u.inv_viewport_size.y;
    return clamp(1.0 - gap / tol, 0.0, 1.0);
}
#endif

void main() {
    vec2 q = gl_FragCoord.xy;
    vec2 local = q - u.viewport_origin;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThanEqual(local, u.viewport_size))) discard;
    float depth_opacity = 1.0;
#ifdef SCENE_LIST
    if (v_depth_bias >= 0.0 && v_depth_tolerance > 0.0) {
        float scene = texture(scene_depth, local * u.inv_viewport_size).r;
        depth_opacity = cage_visibility(scene, gl_FragCoord.z, v_depth_tolerance, v_depth_bias);
        if (depth_opacity <= 0.0001) discard;
    } else if (v_depth_bias >= 0.0) {
        vec2 at = v_shape.z == 2.0 ? v_ends.xy - u.viewport_origin : local;
        float scene = texture(scene_depth, at * u.inv_viewport_size).r;
        float o = max(v_depth_bias, 0.0) * proj.pixel_size.x * u.inv_viewport_size.y;
        float d = 1.0 + proj.depth.z * o;
        float biased = d <= 0.0 ? 1.0 : clamp((gl_FragCoord.z + proj.depth.x * o) / d, 0.0, 1.0);
        if (biased < scene) discard;
    }
#endif
    vec4 color = v_color;
    if (v_shape.z != 0.0) {
        float s;
        if (v_shape.z == 2.0) {
            s = length(q - v_ends.xy);
        } else {
            vec2 ab = v_ends.zw - v_ends.xy;
            float h = dot(ab, ab) > 0.0 ? clamp(dot(q - v_ends.xy, ab) / dot(ab, ab), 0.0, 1.0) : 0.0;
            s = length(q - v_ends.xy - ab * h);
        }
        s -= v_shape.x + v_shape.y;
        float coverage = linearstep(0.5, -0.5, s);
        float outline = v_shape.y > 0.0 ? linearstep(-0.5, 0.5, s + v_shape.y) : 0.0;
        // The black outline over the colour, premultiplied.
        color = vec4(color.rgb * (1.0 - outline), clamp(color.a * (1.0 - outline) + outline, 0.0, 1.0)) * coverage;
    }
    out_color = color * (u.opacity_modulate * depth_opacity);
}
#endif
)glsl";

// Textured quads of the image list.
extern const char kDrawListImages[] = R"glsl(
struct ImageParams { mat4 transform; uint color; uint pad0, pad1, pad2; };

layout(std430, binding = TV_BINDING(1, 0)) readonly buffer Images { ImageParams images[]; };
layout(binding = TV_BINDING(2, 0)) uniform sampler2D image;

#ifdef TV_STAGE_VERTEX
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_color;
void main_vs() {
    const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));
    ImageParams p = images[TV_INSTANCE_INDEX];
    vec2 corner = corners[TV_VERTEX_INDEX];
    vec4 clip = p.transform * vec4(corner, 0.0, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec2 px = vec2(ndc.x * 0.5 + 0.5, -ndc.y * 0.5 + 0.5) * u.viewport_size + u.viewport_origin;
    gl_Position = vec4(px.x * u.inv_window_size.x * 2.0 - 1.0, 1.0 - px.y * u.inv_window_size.y * 2.0, 0.0, 1.0);
    v_uv = corner;
    v_color = unpackUnorm4x8(p.color);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main_fs() {
    vec2 local = gl_FragCoord.xy - u.viewport_origin;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThanEqual(local, u.viewport_size))) discard;
    out_color = texture(image, v_uv) * v_color * u.opacity_modulate;
}
#endif
)glsl";

}  // namespace tv::render::shaders
