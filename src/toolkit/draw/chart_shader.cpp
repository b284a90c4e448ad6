/*
 * Builds one GLSL source with a vertex and a fragment entry point for each row of the chart table.
 * The text is joined once from shared shader helpers, numeric KIND_ defines, colour conversions,
 * the chart code and generated wrappers. ColorChartPipelines::create compiles it as one module and
 * picks entry points by chart name. When drawing, the vertex part spreads a quad over the shape's
 * rectangle and the fragment part computes a colour from the position in it. The enum, the table
 * and the list of define names have to change together.
 */
#include <fmt/format.h>

#include "toolkit/draw/internal/shader_common.h"
#include "toolkit/draw/shaders.h"

namespace tv::toolkit::draw {
namespace {

// These values tie the C++ side to the shader: the table hands one to each fragment wrapper as a
// literal, and build_chart_shader gives the same number to a KIND_ define by its position in a
// list. An enumerator added in the middle needs its define name at the same place there, or charts
// take each other's branches.
enum Kind {
    // The R, G and B bars sweep their own channel from 0 to 1 and take the other two from the
    // shape's primary colour. That colour arrives premultiplied, so the shader divides by alpha
    // first; alpha 0 gives black instead of a division by zero. Vertical bars use 1 - uv.y, so
    // uv.y 0.25 means 0.75.
    kRBarV,
    kRBarH,
    kGBarV,
    kGBarH,
    kBBarV,
    kBBarH,
    // A square puts one component on uv.x and another on 1 - uv.y, and reads the third from the
    // secondary colour, whose channels are used as h, s, v and l. Here the fixed one is v. Unlike
    // the bars, the squares also get the dark border.
    kHsvSquare,
    kHslSquare,
    kSvSquare,
    kSlSquare,
    // Both discs take saturation from the distance to the centre and fade out over the last 2% of
    // the radius. Their hue starts at different angles: at uv (1, 0.5) this one computes (0 + PI)
    // / (2 PI) = 0.5, while the HSL disc gets 0. A marker placed on a disc has to follow that
    // disc's own angle.
    kHsvDisc,
    kHslDisc,
    // The ring covers radii 0.85 to 1. Its distance is first in radius units, for example
    // max(-0.1, -0.05) = -0.05 at radius 0.9, and is then divided by the screen gradient of the
    // radius. That turns it into pixels, so border and outline widths do not grow with the ring.
    kHRing,
    // The vertical hue bar reads uv.y directly, not the flipped value the other vertical bars use,
    // so its hue 0 lies at uv.y 0.
    kHBarV,
    kHBarH,
    kSBarV,
    kSBarH,
    kVBarV,
    kVBarH,
    kLBarV,
    kLBarH,
    // The alpha bars are the shader's final else, so a bar kind added without a branch would draw
    // like them. They blend the current colour over a checkerboard of 8 pixel cells: offset (20,
    // 9) falls in cell (2, 1), whose sum is odd, so the grey is 0.7; even cells get 0.3.
    kABarV,
    kABarH,
};

// Row order sets the order of ColorChartPipelines::pipelines, while the kind field decides what a
// chart draws. The first field becomes part of a GLSL function name and is the key for pipeline
// lookup, so it must be unique and hold only identifier characters.
constexpr ChartKind kCharts[] = {
    {"r_vertical_bar", "toolkit::widget::property::color::r_bar::pipeline_vertical", kRBarV},
    {"r_horizontal_bar", "toolkit::widget::property::color::r_bar::pipeline_horizontal", kRBarH},
    {"g_vertical_bar", "toolkit::widget::property::color::g_bar::pipeline_vertical", kGBarV},
    {"g_horizontal_bar", "toolkit::widget::property::color::g_bar::pipeline_horizontal", kGBarH},
    {"b_vertical_bar", "toolkit::widget::property::color::b_bar::pipeline_vertical", kBBarV},
    {"b_horizontal_bar", "toolkit::widget::property::color::b_bar::pipeline_horizontal", kBBarH},
    {"hsv_square", "toolkit::widget::property::color::hsv_square::pipeline", kHsvSquare},
    {"hsl_square", "toolkit::widget::property::color::hsl_square::pipeline", kHslSquare},
    {"sv_square", "toolkit::widget::property::color::sv_square::pipeline", kSvSquare},
    {"sl_square", "toolkit::widget::property::color::sl_square::pipeline", kSlSquare},
    {"hsv_disc", "toolkit::widget::property::color::hsv_disc::pipeline", kHsvDisc},
    {"hsl_disc", "toolkit::widget::property::color::hsl_disc::pipeline", kHslDisc},
    {"h_ring", "toolkit::widget::property::color::h_ring::pipeline", kHRing},
    {"h_vertical_bar", "toolkit::widget::property::color::h_vertical_bar::pipeline", kHBarV},
    {"h_horizontal_bar", "toolkit::widget::property::color::h_horizontal_bar::pipeline", kHBarH},
    {"s_vertical_bar", "toolkit::widget::property::color::s_vertical_bar::pipeline", kSBarV},
    {"s_horizontal_bar", "toolkit::widget::property::color::s_horizontal_bar::pipeline", kSBarH},
    {"v_vertical_bar", "toolkit::widget::property::color::v_vertical_bar::pipeline", kVBarV},
    {"v_horizontal_bar", "toolkit::widget::property::color::v_horizontal_bar::pipeline", kVBarH},
    {"l_vertical_bar", "toolkit::widget::property::color::l_vertical_bar::pipeline", kLBarV},
    {"l_horizontal_bar", "toolkit::widget::property::color::l_horizontal_bar::pipeline", kLBarH},
    {"a_vertical_bar", "toolkit::widget::property::color::a_vertical_bar::pipeline", kABarV},
    {"a_horizontal_bar", "toolkit::widget::property::color::a_horizontal_bar::pipeline", kABarH},
};

// OKHSL after Björn Ottosson's reference (without the final sRGB transfer).
constexpr std::string_view kOkhsl = R"(
const float PI = 3.14159265358979;
float toe_inv(float x) {
    const float k1 = 0.206, k2 = 0.03, k3 = (1.0 + k1) / (1.0 + k2);
    return (x * x + k1 * x) / (k3 * (x + k2));
}
vec3 oklab_to_linear(vec3 c) {
    float l_ = c.x + 0.3963377774 * c.y + 0.2158037573 * c.z;
    float m_ = c.x - 0.1055613458 * c.y - 0.0638541728 * c.z;
    float s_ = c.x - 0.0894841775 * c.y - 1.2914855480 * c.z;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}
float max_saturation(float a, float b) {
    float k0, k1, k2, k3, k4, wl, wm, ws;
    if (-1.88170328 * a - 0.80936493 * b > 1.0) {
        k0 = 1.19086277; k1 = 1.76576728; k2 = 0.59662641; k3 = 0.75515197; k4 = 0.56771245;
        wl = 4.0767416621; wm = -3.3077115913; ws = 0.2309699292;
    } else if (1.81444104 * a - 1.19445276 * b > 1.0) {
        k0 = 0.73956515; k1 = -0.45954404; k2 = 0.08285427; k3 = 0.12541070; k4 = 0.14503204;
        wl = -1.2684380046; wm = 2.6097574011; ws = -0.3413193965;
    } else {
        k0 = 1.35733652; k1 = -0.00915799; k2 = -1.15130210; k3 = -0.50559606; k4 = 0.00692167;
        wl = -0.0041960863; wm = -0.7034186147; ws = 1.7076147010;
    }
    float S = k0 + k1 * a + k2 * b + k3 * a * a + k4 * a * b;
    float kl = 0.3963377774 * a + 0.2158037573 * b;
    float km = -0.1055613458 * a - 0.0638541728 * b;
    float ks = -0.0894841775 * a - 1.2914855480 * b;
    float l_ = 1.0 + S * kl, m_ = 1.0 + S * km, s_ = 1.0 + S * ks;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    float ldS = 3.0 * kl * l_ * l_, mdS = 3.0 * km * m_ * m_, sdS = 3.0 * ks * s_ * s_;
    float ldS2 = 6.0 * kl * kl * l_, mdS2 = 6.0 * km * km * m_, sdS2 = 6.0 * ks * ks * s_;
    float f = wl * l + wm * m + ws * s;
    float f1 = wl * ldS + wm * mdS + ws * sdS;
    float f2 = wl * ldS2 + wm * mdS2 + ws * sdS2;
    return S - f * f1 / (f1 * f1 - 0.5 * f * f2);
}
vec2 find_cusp(float a, float b) {
    float s = max_saturation(a, b);
    vec3 rgb = oklab_to_linear(vec3(1.0, s * a, s * b));
    float l = pow(1.0 / max(max(rgb.r, rgb.g), rgb.b), 1.0 / 3.0);
    return vec2(l, l * s);
}
float newton_step(vec3 w, float l, float m, float s, float ldt, float mdt, float sdt, float ldt2, float mdt2, float sdt2) {
    float f = dot(w, vec3(l, m, s)) - 1.0;
    float f1 = dot(w, vec3(ldt, mdt, sdt));
    float f2 = dot(w, vec3(ldt2, mdt2, sdt2));
    float u = f1 / (f1 * f1 - 0.5 * f * f2);
    return u >= 0.0 ? -f * u : 1e30;
}
float gamut_intersection(float a, float b, float L1, float C1, float L0, vec2 cusp) {
    if (((L1 - L0) * cusp.y - (cusp.x - L0) * C1) <= 0.0) {
        return cusp.y * L0 / (C1 * cusp.x + cusp.y * (L0 - L1));
    }
    float t = cusp.y * (L0 - 1.0) / (C1 * (cusp.x - 1.0) + cusp.y * (L0 - L1));
    float dL = L1 - L0, dC = C1;
    float kl = 0.3963377774 * a + 0.2158037573 * b;
    float km = -0.1055613458 * a - 0.0638541728 * b;
    float ks = -0.0894841775 * a - 1.2914855480 * b;
    float ldt = dL + dC * kl, mdt = dL + dC * km, sdt = dL + dC * ks;
    float L = L0 * (1.0 - t) + t * L1, C = t * C1;
    float l_ = L + C * kl, m_ = L + C * km, s_ = L + C * ks;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    float dl = 3.0 * ldt * l_ * l_, dm = 3.0 * mdt * m_ * m_, ds = 3.0 * sdt * s_ * s_;
    float dl2 = 6.0 * ldt * ldt * l_, dm2 = 6.0 * mdt * mdt * m_, ds2 = 6.0 * sdt * sdt * s_;
    float tr = newton_step(vec3(4.0767416621, -3.3077115913, 0.2309699292), l, m, s, dl, dm, ds, dl2, dm2, ds2);
    float tg = newton_step(vec3(-1.2684380046, 2.6097574011, -0.3413193965), l, m, s, dl, dm, ds, dl2, dm2, ds2);
    float tb = newton_step(vec3(-0.0041960863, -0.7034186147, 1.7076147010), l, m, s, dl, dm, ds, dl2, dm2, ds2);
    return t + min(tr, min(tg, tb));
}
vec2 st_mid(float a, float b) {
    float S = 0.11516993 + 1.0 / (7.44778970 + 4.15901240 * b + a * (-2.19557347 + 1.75198401 * b +
              a * (-2.13704948 - 10.02301043 * b + a * (-4.24894561 + 5.38770819 * b + 4.69891013 * a))));
    float T = 0.11239642 + 1.0 / (1.61320320 - 0.68124379 * b + a * (0.40370612 + 0.90148123 * b +
              a * (-0.27087943 + 0.61223990 * b + a * (0.00299215 - 0.45399568 * b - 0.14661872 * a))));
    return vec2(S, T);
}
// The chroma at saturation 0 (slope), 0.8 and 1 of lightness L along the
// hue (a, b).
vec3 chroma_limits(float L, float a, float b) {
    vec2 cusp = find_cusp(a, b);
    float c_max = gamut_intersection(a, b, L, 1.0, L, cusp);
    vec2 st_max = vec2(cusp.y / cusp.x, cusp.y / (1.0 - cusp.x));
    float k = c_max / min(L * st_max.x, (1.0 - L) * st_max.y);
    vec2 mid = st_mid(a, b);
    float ca = L * mid.x, cb = (1.0 - L) * mid.y;
    float c_mid = 0.9 * k * sqrt(sqrt(1.0 / (1.0 / (ca * ca * ca * ca) + 1.0 / (cb * cb * cb * cb))));
    ca = L * 0.4;
    cb = (1.0 - L) * 0.8;
    return vec3(sqrt(1.0 / (1.0 / (ca * ca) + 1.0 / (cb * cb))), c_mid, c_max);
}
vec3 okhsl_to_rgb(float h, float s, float l) {
    h = fract(h);
    s = clamp(s, 0.0, 1.0);
    l = clamp(l, 0.0, 1.0);
    if (l >= 1.0) return vec3(1.0);
    if (l <= 0.0) return vec3(0.0);
    float a = cos(2.0 * PI * h), b = sin(2.0 * PI * h);
    float L = toe_inv(l);
    vec3 cs = chroma_limits(L, a, b);
    float c0 = cs.x, c_mid = cs.y, c_max = cs.z;
    const float MID = 0.8, MID_INV = 1.25;
    float C;
    if (s < MID) {
        float t = MID_INV * s;
        float k1 = MID * c0, k2 = 1.0 - k1 / c_mid;
        C = t * k1 / (1.0 - k2 * t);
    } else {
        float t = (s - MID) / (1.0 - MID);
        float k0 = c_mid;
        float k1 = (1.0 - MID) * c_mid * c_mid * MID_INV * MID_INV / c0;
        float k2 = 1.0 - k1 / (c_max - c_mid);
        C = k0 + t * k1 / (1.0 - k2 * t);
    }
    return clamp(oklab_to_linear(vec3(L, C * a, C * b)), 0.0, 1.0);
}
vec3 hsv_to_rgb(float h, float s, float v) {
    vec3 n = vec3(1.0, 2.0 / 3.0, 1.0 / 3.0);
    return v * mix(vec3(1.0), clamp(abs(fract(h + n) * 6.0 - 3.0) - 1.0, 0.0, 1.0), s);
}
)";

// The vertex half makes six vertices per instance from four corners, so it takes no vertex
// attributes; geom_x holds the position and geom_y the size. The instance index goes to the
// fragment half flat, as GLSL requires for integers, and selects the same record there. The bytes
// of style_geom are corner radius, outline width, outline grey and border width. The output is
// premultiplied by opacity, edge coverage and clip alpha together: opacity 128 with full coverage
// gives an alpha of about 0.5.
constexpr std::string_view kChart = R"(
#ifdef TV_STAGE_VERTEX
layout(location = 0) flat out uint v_index;
layout(location = 1) out vec2 v_uv;
void chart_vertex() {
    const vec2 uvs[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
    const int corners[6] = int[6](0, 1, 2, 0, 2, 3);
    uint index = uint(TV_INSTANCE_INDEX);
    Shape s = shapes[index];
    vec2 uv = uvs[corners[int(TV_VERTEX_INDEX) % 6]];
    v_index = index;
    v_uv = uv;
    gl_Position = to_clip(signed_pair(s.geom_x) + uv * signed_pair(s.geom_y));
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in uint v_index;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

vec3 with_border(vec3 fill, float d, float b) { return mix(fill, vec3(0.1), smoothstep(-b - 0.5, -b + 0.5, d)); }
vec3 with_outline(vec3 fill, float d, float w, float grey, float feather) {
    if (w < 0.5) return fill;
    return mix(fill, vec3(grey), smoothstep(-w - feather, -w + feather, d));
}

void chart_fragment(int kind) {
    vec2 q;
    if (!viewport_pixel(q)) discard;
    Shape s = shapes[v_index];
    vec2 size = signed_pair(s.geom_y);
    vec2 uv = v_uv;
    vec4 current_premul = unpack_colour(s.color_primary);
    vec3 current = current_premul.a > 0.0 ? current_premul.rgb / current_premul.a : vec3(0.0);
    vec4 hsvl = unpack_colour(s.color_secondary);
    float radius = style_byte(s.style_geom, 0u), outline = style_byte(s.style_geom, 1u);
    float grey = style_byte(s.style_geom, 2u) / 255.0, border = style_byte(s.style_geom, 3u);
    float along_v = 1.0 - uv.y, along_h = uv.x;
    bool vertical = kind == KIND_R_V || kind == KIND_G_V || kind == KIND_B_V || kind == KIND_H_V ||
                    kind == KIND_S_V || kind == KIND_V_V || kind == KIND_L_V || kind == KIND_A_V;
    float t = vertical ? along_v : along_h;
    float d = rounded_box((uv - 0.5) * size, size * 0.5, radius);
    float coverage = render_antialiased(d);
    vec3 fill;
    bool squared = false;
    if (kind == KIND_HSV_DISC || kind == KIND_HSL_DISC || kind == KIND_H_RING) {
        float hue, r;
        if (kind == KIND_HSL_DISC) {
            vec2 c = uv - 0.5;
            hue = atan(c.y, c.x) / (2.0 * PI);
            if (hue < 0.0) hue += 1.0;
            r = 2.0 * length(c);
        } else {
            vec2 c = 2.0 * uv - 1.0;
            hue = (atan(c.y, c.x) + PI) / (2.0 * PI);
            r = length(c);
        }
        if (kind == KIND_H_RING) {
            float d_px = max(r - 1.0, 0.85 - r) / max(length(vec2(dFdx(r), dFdy(r))), 1e-6);
            coverage = render_antialiased(d_px);
            if (coverage < 0.001) discard;
            fill = with_outline(with_border(hsv_to_rgb(hue, 1.0, 1.0), d_px, border), d_px, outline, grey, 0.5);
        } else {
            if (r > 1.0) discard;
            coverage = 1.0 - smoothstep(0.98, 1.0, r);
            fill = kind == KIND_HSV_DISC ? hsv_to_rgb(hue, r, hsvl.z) : okhsl_to_rgb(hue, r, hsvl.w);
            float unit = 1.0 / (min(size.x, size.y) * 0.5);
            fill = with_outline(fill, r - 1.0, outline * unit, grey, unit * 0.5);
        }
    } else {
        if (kind == KIND_HSV_SQUARE) { fill = hsv_to_rgb(uv.x, 1.0 - uv.y, hsvl.z); squared = true; }
        else if (kind == KIND_HSL_SQUARE) { fill = okhsl_to_rgb(uv.x, 1.0 - uv.y, hsvl.w); squared = true; }
        else if (kind == KIND_SV_SQUARE) { fill = hsv_to_rgb(hsvl.x, uv.x, 1.0 - uv.y); squared = true; }
        else if (kind == KIND_SL_SQUARE) { fill = okhsl_to_rgb(hsvl.x, uv.x, 1.0 - uv.y); squared = true; }
        else if (kind == KIND_H_V || kind == KIND_H_H) fill = hsv_to_rgb(vertical ? uv.y : uv.x, 1.0, 1.0);
        else if (kind == KIND_S_V || kind == KIND_S_H) fill = hsv_to_rgb(hsvl.x, t, hsvl.z);
        else if (kind == KIND_V_V || kind == KIND_V_H) fill = hsv_to_rgb(hsvl.x, hsvl.y, t);
        else if (kind == KIND_L_V || kind == KIND_L_H) fill = okhsl_to_rgb(hsvl.x, hsvl.y, t);
        else if (kind == KIND_R_V || kind == KIND_R_H) fill = vec3(t, current.gb);
        else if (kind == KIND_G_V || kind == KIND_G_H) fill = vec3(current.r, t, current.b);
        else if (kind == KIND_B_V || kind == KIND_B_H) fill = vec3(current.rg, t);
        else {
            ivec2 cell = ivec2(floor(uv * size / 8.0));
            float checker = ((cell.x + cell.y) & 1) == 1 ? 0.7 : 0.3;
            fill = mix(vec3(checker), current, t);
        }
        if (squared) fill = with_border(fill, d, border);
        fill = with_outline(fill, d, outline, grey, 0.5);
    }
    float a = float(s.opacity & 0xFFu) / 255.0 * coverage * clip_alpha(s, gl_FragCoord.xy);
    out_colour = vec4(fill * a, a);
}
#endif
)";

// GLSL needs names declared before use, which fixes the order: shared helpers, then the defines
// and conversions that chart_fragment refers to, then the chart code, then the wrappers calling
// it. The same text serves both stages, and the TV_STAGE_ guards keep their inputs, outputs and
// entry points apart.
std::string build_chart_shader() {
    std::string text(internal::shader_common());
    const char* names[] = {"R_V",        "R_H",        "G_V",       "G_H",       "B_V",      "B_H",
                           "HSV_SQUARE", "HSL_SQUARE", "SV_SQUARE", "SL_SQUARE", "HSV_DISC", "HSL_DISC",
                           "H_RING",     "H_V",        "H_H",       "S_V",       "S_H",      "V_V",
                           "V_H",        "L_V",        "L_H",       "A_V",       "A_H"};
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
        text += fmt::format("#define KIND_{} {}\n", names[i], i);
    // okhsl_to_rgb answers lightness 0 and 1 early, since chroma_limits would divide by zero
    // there. Its two saturation curves meet at 0.8, where both give c_mid, and the upper one ends
    // at c_max for saturation 1. In the gamut search, a channel whose Newton step has the wrong
    // sign returns 1e30 so that min() passes over it. This block also defines PI, which the chart
    // code needs for its hue angles.
    text += kOkhsl;
    text += kChart;
    text += "#ifdef TV_STAGE_VERTEX\n";
    for (const ChartKind& c : kCharts) text += fmt::format("void vs_{}_chart() {{ chart_vertex(); }}\n", c.name);
    text += "#endif\n#ifdef TV_STAGE_FRAGMENT\n";
    // The kind becomes a constant argument, as in "void fs_h_ring_chart() { chart_fragment(12);
    // }", so the shape record need not carry it. Doubled braces are fmt's escape for single ones.
    for (const ChartKind& c : kCharts)
        text += fmt::format("void fs_{}_chart() {{ chart_fragment({}); }}\n", c.name, c.kind);
    text += "#endif\n";
    return text;
}

}  // namespace

std::span<const ChartKind> chart_kinds() { return kCharts; }

// The block uses only GLSL built-ins and its own functions, so another shader can include it
// without the shared helpers, provided it does not define PI or the same function names itself.
std::string_view okhsl_shader_functions() { return kOkhsl; }

// Built on the first call and kept in a local static, whose initialization C++ makes thread-safe.
// Later calls return the same string, so callers may hold the reference.
const std::string& chart_shader() {
    static const std::string text = build_chart_shader();
    return text;
}

}  // namespace tv::toolkit::draw
