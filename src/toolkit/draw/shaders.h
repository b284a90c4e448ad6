#pragma once

// The GLSL of the toolkit's pipelines (GLSL 4.50 for the GPU interface:
// entry points become main, TV_BINDING gives the binding slots).

#include <span>
#include <string>
#include <string_view>

namespace tv::toolkit::draw {

// Entry points toolkit_shape_vs and toolkit_shape_fs.
const std::string& shape_shader();
// Entry points vs_toolkit_texture and fs_toolkit_texture; constants
// surface_srgb and invert_texture.
const std::string& texture_shader();

// The colour charts: each is drawn by vs_<name>_chart and fs_<name>_chart.
struct ChartKind {
    std::string_view name;   // "hsv_square", "r_vertical_bar", ...
    std::string_view label;  // pipeline label
    int kind = 0;            // selects the fragment maths
};
std::span<const ChartKind> chart_kinds();
const std::string& chart_shader();
// GLSL of okhsl_to_rgb(h, s, l) and its helpers (find_cusp,
// gamut_intersection, st_mid, PI), for other programs that mix in OkHSL.
std::string_view okhsl_shader_functions();

}  // namespace tv::toolkit::draw
