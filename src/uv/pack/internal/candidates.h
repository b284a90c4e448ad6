#pragma once

// The GPU packer's candidate placements of one chart: a grid of
// translations, a set of rotations and optionally a reflection, enumerated
// row by row from the lowest y, by x within a row, then unreflected before
// reflected rotations. The compute shaders and the CPU decode an index the
// same way, so the index the GPU answers names one placement.

#include <cstdint>

#include "uv/pack/pack_types.h"

namespace tv::uv::pack::internal {

// Per chart, 52 bytes, the layout of the GPU buffer.
struct TransformConfig {
    std::uint32_t step_x = 1, step_y = 1;          // translation step, pixels
    std::uint32_t max_size_x = 0, max_size_y = 0;  // enumerated extent, pixels
    float step_rot_rads = 0.0f;
    std::uint32_t allow_flips = 0;
    float scale = 1.0f;
    float margin = 0.0f;     // kept from both ends of the range (rounded up)
    std::uint32_t seed = 0;  // offset into the enumeration (0: natural order)
    std::uint32_t max_transforms = 1;
    std::uint32_t symmetry_mode = 0;
    float mirror_center_x = 0.0f, mirror_center_y = 0.0f;
};
static_assert(sizeof(TransformConfig) == 52);

// 2π as the f32 the shaders use.
inline constexpr float kTwoPi = 6.2831855f;

// ceil(2π / step), at least 1 (a step of 0 or a full turn: one rotation).
std::uint32_t rotation_count(float step_rot_rads);
// Translations along one axis: max((size - 2 ceil(margin), or 0) / step, 1).
std::uint32_t positions_along(std::uint32_t max_size, float margin, std::uint32_t step);
// Nx * Ny * rotations (doubled with flips), saturated to the u32 range.
std::uint32_t candidate_count(const TransformConfig& config);

struct DecodedCandidate {
    float tx = 0.0f, ty = 0.0f;
    float rotation = 0.0f;      // radians
    float signed_scale = 1.0f;  // negative: reflected
};

// Candidate `index` (< max_transforms) of `config`, after the seed's offset.
DecodedCandidate decode_transform_idx(const TransformConfig& config, std::uint32_t index);

// Reflect the chart's x axis (when the scale is negative), rotate, scale,
// translate.
Transform candidate_transform(const DecodedCandidate& candidate);

// The symmetric copy `bits` (mirror X 1, mirror Y 2, shift 4) of a placed
// chart: mirrored about the centre lines, then shifted one tile right.
Transform copy_transform(const Transform& chart, std::uint32_t bits, float center_x, float center_y,
                         float shift_amount);

}  // namespace tv::uv::pack::internal
