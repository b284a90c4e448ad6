// Colour helpers that need OkHSL: composed after the toolkit's
// okhsl_to_rgb text for the programs that adjust colours in OkHSL.

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// rgb to OkHSL on top of the toolkit's okhsl_to_rgb (the same colour
// space: no sRGB transfer either way).
extern const char kOkhslAdjust[] = R"glsl(
float okhsl_toe(float x) {
    const float k1 = 0.206, k2 = 0.03, k3 = (1.0 + k1) / (1.0 + k2);
    return 0.5 * (k3 * x - k1 + sqrt((k3 * x - k1) * (k3 * x - k1) + 4.0 * k2 * k3 * x));
}
float signed_cbrt(float x) { return sign(x) * pow(abs(x), 1.0 / 3.0); }
vec3 linear_to_oklab(vec3 c) {
    float l = signed_cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    float m = signed_cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    float s = signed_cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}
// (hue, saturation, lightness), each in [0, 1].
vec3 okhsl_from_rgb(vec3 rgb) {
    vec3 lab = linear_to_oklab(rgb);
    float L = lab.x;
    float C = length(lab.yz);
    float l = okhsl_toe(L);
    if (C < 1e-7 || L <= 0.0 || L >= 1.0) return vec3(0.0, 0.0, clamp(l, 0.0, 1.0));
    float a = lab.y / C, b = lab.z / C;
    float h = 0.5 + 0.5 * atan(-lab.z, -lab.y) / PI;
    vec3 cs = chroma_limits(L, a, b);
    float c0 = cs.x, c_mid = cs.y, c_max = cs.z;
    const float MID = 0.8, MID_INV = 1.25;
    float s;
    if (C < c_mid) {
        float k1 = MID * c0, k2 = 1.0 - k1 / c_mid;
        s = C / (k1 + k2 * C) * MID;
    } else {
        float k1 = (1.0 - MID) * c_mid * c_mid * MID_INV * MID_INV / c0;
        float k2 = 1.0 - k1 / (c_max - c_mid);
        s = MID + (1.0 - MID) * (C - c_mid) / (k1 + k2 * (C - c_mid));
    }
    return vec3(h, clamp(s, 0.0, 1.0), clamp(l, 0.0, 1.0));
}
vec3 okhsl_adjust(vec3 rgb, float saturation_scale, float lightness_shift) {
    vec3 hsl = okhsl_from_rgb(rgb);
    return okhsl_to_rgb(hsl.x, hsl.y * saturation_scale, clamp(hsl.z + lightness_shift, 0.0, 1.0));
}
)glsl";

// The colour of a UV island: grey, or by id (config bit 4), or by UV
// position (config bit 5).
extern const char kIslandColor[] = R"glsl(
vec3 island_color(uint island, vec2 uv) {
    if ((frame.overlay_config_flags & (1u << 4)) != 0u) return okhsl_adjust(color_from_id(island), 0.85, -0.1);
    if ((frame.overlay_config_flags & (1u << 5)) != 0u) return vec3(fract(uv), 0.3);
    return vec3(0.5);
}

#ifdef TV_STAGE_FRAGMENT
float aa_step(float edge, float x) {
    float w = max(fwidth(x) * 0.5, 1e-6);
    return clamp((x - (edge - w)) / (2.0 * w), 0.0, 1.0);
}

// 1 on alternate cells of size s.
float checkerboard(vec2 p, vec2 s) {
    vec2 m = fract(p / (2.0 * s) + 0.25);
    vec2 v = 2.0 * abs(m - 0.5);
    return abs(aa_step(0.5, v.x) - aa_step(0.5, v.y));
}

// Selected islands (the last selected one more strongly) and the hovered
// island, over an island's surface colour.
vec4 island_highlight(vec4 color, uint island, uint data2) {
    vec4 selection = unpackUnorm4x8(frame.selection_color);
    uint last_selected = frame.hovered_uv_island >> 16;
    if ((frame.overlay_flags & (1u << 11)) != 0u && (data2 & (1u << 3)) != 0u) {
        bool last = last_selected == island && (object.object_flags & (1u << 9)) != 0u;
        color.rgb = mix(color.rgb, selection.rgb, last ? 0.75 : 0.5);
    }
    uint hovered = frame.hovered_uv_island & 0xFFFFu;
    if ((frame.overlay_flags & (1u << 13)) != 0u && (object.object_flags & (1u << 8)) != 0u && hovered != 0xFFFFu &&
        hovered == island) {
        color.rgb = mix(color.rgb, vec3(0.4, 0.7, 1.0), 0.3);
    }
    return color;
}
#endif
)glsl";

}  // namespace tv::render::shaders
