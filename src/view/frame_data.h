#pragma once

// The per-viewport frame uniform of every viewport shader (group 0,
// binding 0) and the per-object uniform (group 1, binding 0), byte for byte
// as the shaders read them. Both are plain data written to GPU buffers
// whole; the static_asserts below pin every offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "document/update/camera_math.h"

namespace tv::view {

using Mat4 = document::Mat4;

// The depth coefficients of a projection: for a view-space z, clip z =
// depth.x·z + depth.y and clip w = depth.z·z + depth.w; pixel_size.x is the
// view-space size of one pixel where clip w is 1.
struct Projection {
    std::array<float, 4> depth;
    std::array<float, 4> pixel_size;

    friend bool operator==(const Projection&, const Projection&) = default;
};
static_assert(sizeof(Projection) == 32 && std::is_trivially_copyable_v<Projection>);

struct FrameData {
    Mat4 view_proj;                         // @0
    Projection depth_projection;            // @64
    Mat4 inv_view_proj;                     // @96
    Mat4 view;                              // @160
    std::array<float, 3> camera_position;   // @224
    std::uint32_t rt_editmesh_props;        // @236 face opacity, wire width/10, point size, vertex colours
    std::array<float, 2> size;              // @240 viewport pixels (not rounded)
    std::array<float, 2> size_inv;          // @248
    std::uint32_t props_ranges_0;           // @256 contrast, uv3d lighting, bake mode, target mode
    float near;                             // @260
    float far;                              // @264
    float display_scale;                    // @268
    std::uint32_t overlay_flags;            // @272
    std::uint32_t selection_color;          // @276 RGBA8, red lowest
    std::uint32_t overlay_config_flags;     // @280
    std::uint32_t hovered_uv_island;        // @284 low: hovered, high: last selected; 0xFFFF none
    std::uint32_t hovered_inference_patch;  // @288 low 16 bits
    float light_rotation_x;                 // @292
    float light_rotation_y;                 // @296
    std::uint32_t _pad_light;               // @300
    std::array<float, 3> brush_position;    // @304
    float brush_radius;                     // @316
    std::uint32_t viewport_colors;          // @320 clear grey, ground grey
    std::uint32_t viewport_global_alpha;    // @324 global alpha, wireframe opacity
    std::uint32_t frame_index;              // @328
    std::uint32_t occlusion_debug_color;    // @332
    std::uint32_t hovered_seam_loop;        // @336 0xFFFFFFFF none
    float overlay_depth_bias_pixels;        // @340
    std::uint32_t _padding_seam1;           // @344
    std::uint32_t _padding_seam2;           // @348

    friend bool operator==(const FrameData&, const FrameData&) = default;
};
static_assert(sizeof(FrameData) == 352 && std::is_trivially_copyable_v<FrameData>);
static_assert(std::is_standard_layout_v<FrameData>);
static_assert(offsetof(FrameData, depth_projection) == 64);
static_assert(offsetof(FrameData, inv_view_proj) == 96);
static_assert(offsetof(FrameData, view) == 160);
static_assert(offsetof(FrameData, camera_position) == 224);
static_assert(offsetof(FrameData, rt_editmesh_props) == 236);
static_assert(offsetof(FrameData, size) == 240);
static_assert(offsetof(FrameData, size_inv) == 248);
static_assert(offsetof(FrameData, props_ranges_0) == 256);
static_assert(offsetof(FrameData, near) == 260);
static_assert(offsetof(FrameData, far) == 264);
static_assert(offsetof(FrameData, display_scale) == 268);
static_assert(offsetof(FrameData, overlay_flags) == 272);
static_assert(offsetof(FrameData, selection_color) == 276);
static_assert(offsetof(FrameData, overlay_config_flags) == 280);
static_assert(offsetof(FrameData, hovered_uv_island) == 284);
static_assert(offsetof(FrameData, hovered_inference_patch) == 288);
static_assert(offsetof(FrameData, light_rotation_x) == 292);
static_assert(offsetof(FrameData, light_rotation_y) == 296);
static_assert(offsetof(FrameData, _pad_light) == 300);
static_assert(offsetof(FrameData, brush_position) == 304);
static_assert(offsetof(FrameData, brush_radius) == 316);
static_assert(offsetof(FrameData, viewport_colors) == 320);
static_assert(offsetof(FrameData, viewport_global_alpha) == 324);
static_assert(offsetof(FrameData, frame_index) == 328);
static_assert(offsetof(FrameData, occlusion_debug_color) == 332);
static_assert(offsetof(FrameData, hovered_seam_loop) == 336);
static_assert(offsetof(FrameData, overlay_depth_bias_pixels) == 340);
static_assert(offsetof(FrameData, _padding_seam1) == 344);
static_assert(offsetof(FrameData, _padding_seam2) == 348);

// All zero except viewport_global_alpha 0x80FF (alpha 255, wireframe
// opacity 128), hovered_seam_loop 0xFFFFFFFF and an overlay depth bias of 3.
FrameData default_frame_data();

// The active tool's twenty display flags packed into
// FrameData::overlay_flags: position p to bit p, except positions 7 to 15,
// which go to bits 15, 7, 8, 9, 10, 11, 14, 12 and 13.
std::uint32_t pack_display_flags(const std::array<bool, 20>& flags);

// FrameData::overlay_config_flags bits of the UV pattern: the orientation
// triangles of the checker and the island colouring (by island id, or by UV
// position). Bits 0 to 2 mark the hovered symmetry line (x, y, z).
inline constexpr std::uint32_t kConfigSymmetryLineX = 1u << 0;  // << axis for y and z
inline constexpr std::uint32_t kConfigOrientationTriangles = 1u << 3;
inline constexpr std::uint32_t kConfigIslandsById = 1u << 4;
inline constexpr std::uint32_t kConfigIslandsByUv = 1u << 5;

struct ObjectData {
    Mat4 symm_matrix;                               // @0 world to symmetry frame
    std::array<float, 2> texture_pattern_size;      // @64
    std::array<float, 2> texture_size_inv;          // @72
    std::array<std::uint8_t, 4> symm_axis_enabled;  // @80 x, y, z switches; byte 3: active object
    float scene_occlusion_tolerance;                // @84
    std::uint32_t modulate_color;                   // @88 RGBA8, red lowest
    std::uint32_t object_flags;                     // @92 kObject* bits

    friend bool operator==(const ObjectData&, const ObjectData&) = default;
};
static_assert(sizeof(ObjectData) == 96 && std::is_trivially_copyable_v<ObjectData>);
static_assert(offsetof(ObjectData, texture_pattern_size) == 64);
static_assert(offsetof(ObjectData, texture_size_inv) == 72);
static_assert(offsetof(ObjectData, symm_axis_enabled) == 80);
static_assert(offsetof(ObjectData, scene_occlusion_tolerance) == 84);
static_assert(offsetof(ObjectData, modulate_color) == 88);
static_assert(offsetof(ObjectData, object_flags) == 92);

// object_flags bits.
inline constexpr std::uint32_t kObjectColorDomain = 1u << 0;
inline constexpr std::uint32_t kObjectNormalDomain = 1u << 1;
inline constexpr std::uint32_t kObjectOcclusionDomain = 1u << 2;
inline constexpr std::uint32_t kObjectUvHoverTarget = 1u << 8;
inline constexpr std::uint32_t kObjectUvSelectedTarget = 1u << 9;
inline constexpr std::uint32_t kObjectTargetColors = 1u << 10;
inline constexpr std::uint32_t kObjectTargetRegions = 1u << 12;

// 0 for x ≤ 0 (and NaN), 255 for x ≥ 1, else round(x·255) with halves away
// from zero.
std::uint8_t unorm8(float x);

// The six culling planes (left, right, bottom, top, near, far) of a
// view-projection matrix, each (normal, distance) divided by the length of
// all four components.
std::array<std::array<float, 4>, 6> culling_planes(const Mat4& view_proj);

// The draw-list depth coefficients of a projection matrix P, with pixel
// size 2·scale ÷ |P[1][1]| (the shader divides by the viewport height).
Projection draw_list_projection(const Mat4& projection, float display_scale);

}  // namespace tv::view
