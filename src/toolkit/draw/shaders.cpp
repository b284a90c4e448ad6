#include "toolkit/draw/shaders.h"

#include "toolkit/draw/internal/shader_common.h"

namespace tv::toolkit::draw {
namespace {

// Records, bindings and the signed-distance helpers every toolkit program
// shares.
constexpr std::string_view kCommon = R"(
struct Shape {
    uint geom_x; uint geom_y; uint color_primary; uint color_secondary; uint style_geom;
    uint extra_type; uint glyph_uv; uint clip_bitmask; uint opacity; uint clip_bank;
};
layout(std140, binding = TV_BINDING(0, 0)) uniform ViewportDefinition {
    vec2 window_size; vec2 inverse_window_size; vec2 viewport_size; vec2 inverse_viewport_size;
    vec2 viewport_origin; vec2 viewport_padding;
} vp;
layout(std430, binding = TV_BINDING(1, 0)) readonly buffer Shapes { Shape shapes[]; };
layout(std430, binding = TV_BINDING(1, 1)) readonly buffer Clips { uvec4 clips[]; };

vec2 signed_pair(uint w) { return vec2(float(int(w << 16) >> 16), float(int(w) >> 16)); }
vec2 unsigned_pair(uint w) { return vec2(float(w & 0xFFFFu), float(w >> 16)); }
float style_byte(uint w, uint i) { return float((w >> (8u * i)) & 0xFFu); }
vec4 unpack_colour(uint c) { return unpackUnorm4x8(c); }
float round_half_up(float x) { return floor(x + 0.5); }

vec4 to_clip(vec2 viewport_pixel) {
    vec2 w = viewport_pixel + vp.viewport_origin;
    return vec4(2.0 * w.x * vp.inverse_window_size.x - 1.0, -(2.0 * w.y * vp.inverse_window_size.y - 1.0), 0.0, 1.0);
}

// The quad of a rect, circle, glyph or texture, grown by its shadow.
vec2 quad_corner(Shape s, int vertex) {
    const int corners[6] = int[6](0, 1, 2, 0, 2, 3);
    int c = corners[vertex];
    vec2 p = signed_pair(s.geom_x);
    vec2 size = unsigned_pair(s.geom_y);
    float o = style_byte(s.style_geom, 3u);
    float d = style_byte(s.style_geom, 2u) + max(o, 0.0);
    if (c == 0) return p - vec2(d, d);
    if (c == 1) return p + vec2(size.x + d, -d);
    if (c == 2) return p + size + vec2(d, d + o);
    return p + vec2(-d, size.y + d + o);
}

float linearstep(float a, float b, float x) { return clamp((x - a) / (b - a), 0.0, 1.0); }
float render_antialiased(float d) { return linearstep(0.5, -0.5, d); }
vec4 premul_overlay(vec4 base, vec4 over) {
    return vec4(base.rgb * (1.0 - over.a) + over.rgb, clamp(base.a * (1.0 - over.a) + over.a, 0.0, 1.0));
}
vec4 render_antialiased_outline(float d, float border, vec4 fill, vec4 outline) {
    float a = render_antialiased(d);
    float b = border > 0.0 ? linearstep(-0.5, 0.5, d + border) : 0.0;
    return premul_overlay(fill, outline * b) * a;
}
float rounded_box(vec2 p, vec2 half_size, float r) {
    vec2 t = abs(p) - half_size + r;
    return min(max(t.x, t.y), 0.0) + length(max(t, 0.0)) - r;
}

// Product of the shape's clip rectangles' edge factors at window pixel q.
float clip_alpha(Shape s, vec2 q) {
    if (s.clip_bitmask == 0u) return 1.0;
    float alpha = 1.0;
    for (uint i = 0u; i < 32u; ++i) {
        if ((s.clip_bitmask & (1u << i)) == 0u) continue;
        uvec4 c = clips[s.clip_bank * 32u + i];
        vec2 pos = signed_pair(c.x);
        vec2 size = unsigned_pair(c.y);
        float fr = float(c.z & 0xFFFFu), fl = float(c.z >> 16), fb = float(c.w & 0xFFFFu), ft = float(c.w >> 16);
        float right = pos.x + size.x, bottom = pos.y + size.y;
        alpha *= fl > 0.0 ? linearstep(pos.x, pos.x + fl, q.x) : (q.x >= pos.x ? 1.0 : 0.0);
        alpha *= fr > 0.0 ? linearstep(right, right - fr, q.x) : (q.x <= right ? 1.0 : 0.0);
        alpha *= ft > 0.0 ? linearstep(pos.y, pos.y + ft, q.y) : (q.y >= pos.y ? 1.0 : 0.0);
        alpha *= fb > 0.0 ? linearstep(bottom, bottom - fb, q.y) : (q.y <= bottom ? 1.0 : 0.0);
        if (alpha == 0.0) return 0.0;
    }
    return alpha;
}

#ifdef TV_STAGE_FRAGMENT
// The fragment's viewport pixel; false outside the viewport.
bool viewport_pixel(out vec2 q) {
    q = gl_FragCoord.xy - vp.viewport_origin;
    return !(q.x < 0.0 || q.y < 0.0 || q.x > vp.viewport_size.x || q.y > vp.viewport_size.y);
}
#endif
)";

constexpr std::string_view kShape = R"(
layout(binding = TV_BINDING(2, 0)) uniform sampler2D text_atlas;
layout(binding = TV_BINDING(2, 1)) uniform sampler2D icon_atlas_0;
layout(binding = TV_BINDING(2, 2)) uniform sampler2D icon_atlas_1;
layout(binding = TV_BINDING(2, 3)) uniform sampler2D icon_atlas_2;

// End points of a line, snapped so that odd widths sit on pixel centres and
// even widths on pixel corners.
void line_ends(Shape s, out vec2 a, out vec2 b, out float r) {
    float width = style_byte(s.style_geom, 0u);
    r = width * 0.5;
    a = signed_pair(s.geom_x) + 0.5;
    b = signed_pair(s.geom_y) + 0.5;
    if ((uint(width) & 1u) == 1u) {
        a = floor(a - 0.5 + 0.5) + 0.5;
        b = floor(b - 0.5 + 0.5) + 0.5;
    } else {
        a = floor(a + 0.5 + 0.5);
        b = floor(b + 0.5 + 0.5);
    }
}

#ifdef TV_STAGE_VERTEX
layout(location = 0) flat out uint v_index;
void toolkit_shape_vs() {
    uint index = uint(TV_INSTANCE_INDEX);
    int vertex = int(TV_VERTEX_INDEX) % 6;
    Shape s = shapes[index];
    v_index = index;
    if ((s.extra_type >> 24) != 1u) {
        gl_Position = to_clip(quad_corner(s, vertex));
        return;
    }
    vec2 a, b;
    float r;
    line_ends(s, a, b, r);
    if (r == 0.0) {
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        return;
    }
    vec2 dir = b - a;
    vec2 u = length(dir) <= 0.00001 ? vec2(1.0, 0.0) : normalize(dir);
    vec2 n = vec2(-u.y, u.x);
    float e = r + 0.75;
    const int order[6] = int[6](0, 1, 2, 3, 2, 1);
    int c = order[vertex];
    vec2 end = c < 2 ? a - e * u : b + e * u;
    gl_Position = to_clip(end + ((c & 1) == 0 ? e : -e) * n);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in uint v_index;
layout(location = 0) out vec4 out_colour;

float segment_distance(vec2 q, vec2 a, vec2 b, float r) {
    vec2 ab = b - a;
    float t = clamp(dot(q - a, ab) / max(dot(ab, ab), 1e-20), 0.0, 1.0);
    return length(q - (a + t * ab)) - r;
}

void toolkit_shape_fs() {
    vec2 q;
    if (!viewport_pixel(q)) discard;
    Shape s = shapes[v_index];
    uint type = s.extra_type >> 24;
    vec2 p = signed_pair(s.geom_x);
    vec2 size = unsigned_pair(s.geom_y);
    vec4 primary = unpack_colour(s.color_primary);
    vec4 secondary = unpack_colour(s.color_secondary);
    vec4 colour;
    if (type == 0u) {
        vec2 centre = p + size * 0.5;
        float radius = style_byte(s.style_geom, 0u);
        float d = rounded_box(q - centre, size * 0.5, radius);
        colour = render_antialiased_outline(d, style_byte(s.style_geom, 1u), primary, secondary);
        float shadow = style_byte(s.style_geom, 2u);
        if (shadow > 0.0) {
            float ds = rounded_box(q - (centre + vec2(0.0, style_byte(s.style_geom, 3u))), size * 0.5, radius);
            float alpha = 1.0 - smoothstep(-shadow, 1.5 * shadow, ds);
            colour = premul_overlay(vec4(0.0, 0.0, 0.0, alpha * 0.15), colour);
        }
    } else if (type == 1u) {
        vec2 a, b;
        float r;
        line_ends(s, a, b, r);
        colour = primary * render_antialiased(segment_distance(q, a, b, r));
    } else if (type == 2u) {
        float d = length(q - (p + size * 0.5)) - size.x * 0.5;
        colour = render_antialiased_outline(d, style_byte(s.style_geom, 1u), primary, secondary);
    } else if (type == 3u) {
        ivec2 texel = ivec2(floor(q)) - ivec2(p) + ivec2(unsigned_pair(s.glyph_uv));
        uint atlas = s.extra_type & 0xFFu;
        float coverage;
        if (atlas == 0u) coverage = texelFetch(text_atlas, texel, 0).r;
        else if (atlas == 1u) coverage = texelFetch(icon_atlas_0, texel, 0).r;
        else if (atlas == 2u) coverage = texelFetch(icon_atlas_1, texel, 0).r;
        else if (atlas == 3u) coverage = texelFetch(icon_atlas_2, texel, 0).r;
        else discard;
        colour = primary * coverage;
    } else {
        discard;
    }
    colour *= float(s.opacity & 0xFFu) / 255.0 * clip_alpha(s, gl_FragCoord.xy);
    if (all(lessThan(colour, vec4(0.0001)))) discard;
    out_colour = colour;
}
#endif
)";

constexpr std::string_view kTexture = R"(
layout(binding = TV_BINDING(2, 0)) uniform sampler2D framebuffer_texture;

#ifdef TV_STAGE_VERTEX
layout(location = 0) flat out uint v_index;
void vs_toolkit_texture() {
    uint index = uint(TV_INSTANCE_INDEX);
    v_index = index;
    gl_Position = to_clip(quad_corner(shapes[index], int(TV_VERTEX_INDEX) % 6));
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in uint v_index;
layout(location = 0) out vec4 out_colour;

vec3 srgb_to_linear(vec3 c) {
    return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}
vec3 linear_to_srgb(vec3 c) {
    c = max(c, vec3(0.0));
    return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThan(c, vec3(0.0031308)));
}

void fs_toolkit_texture() {
    vec2 q;
    if (!viewport_pixel(q)) discard;
    Shape s = shapes[v_index];
    uint type = s.extra_type >> 24;
    vec2 uv = (gl_FragCoord.xy - signed_pair(s.geom_x)) / signed_pair(s.geom_y);
    vec4 colour = textureLod(framebuffer_texture, uv, 0.0);
    if (invert_texture != 0) colour.rgb = colour.a - colour.rgb;
    if (type == 5u && surface_srgb != 0) {
        colour = colour.a > 0.0 ? vec4(srgb_to_linear(colour.rgb / colour.a) * colour.a, colour.a) : vec4(0.0);
    } else if (type == 6u && surface_srgb == 0) {
        colour = colour.a > 0.0 ? vec4(linear_to_srgb(colour.rgb / colour.a) * colour.a, colour.a) : vec4(0.0);
    } else if (type == 3u) {
        colour = unpack_colour(s.color_primary) * colour.r;
    }
    out_colour = colour * (float(s.opacity & 0xFFu) / 255.0) * clip_alpha(s, gl_FragCoord.xy);
}
#endif
)";

}  // namespace

std::string_view internal::shader_common() { return kCommon; }

const std::string& shape_shader() {
    static const std::string text = std::string(kCommon) + std::string(kShape);
    return text;
}

const std::string& texture_shader() {
    static const std::string text = std::string(kCommon) + std::string(kTexture);
    return text;
}

}  // namespace tv::toolkit::draw
