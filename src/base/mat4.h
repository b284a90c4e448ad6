#pragma once

// 4x4 matrices of 32-bit floats: four columns of four floats (m[column][row]),
// multiplying points as M·(x, y, z, 1). This is the layout the document
// stores (symmetry frames, camera matrices) and the one the GPU reads.

#include <array>
#include <optional>

#include "base/vec.h"

namespace tv::base {

using Mat4 = std::array<std::array<float, 4>, 4>;

inline constexpr Mat4 kIdentity4 = {{
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
}};

struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    friend constexpr bool operator==(Vec4, Vec4) = default;
};

// a·b. Each element sums its four products in order k = 0..3, starting
// from 0.
Mat4 multiply(const Mat4& a, const Mat4& b);

// M·(p, 1), all four components.
Vec4 transform_homogeneous(const Mat4& m, Vec3 p);
// The first three components of M·(p, 1): the fourth row is ignored.
Vec3 transform_point(const Mat4& m, Vec3 p);

// Two inverses, kept apart because results that depend on them are fixed to
// the bit and the two round differently:
// - inverse: adjugate over determinant in floats, for well-conditioned
//   transforms (cameras, frames). A singular matrix gives non-finite
//   entries (no guard).
// - inverse_or_none: Gauss-Jordan elimination with partial pivoting in
//   doubles, rounded to floats at the end; nothing when a pivot is not
//   above 1e-30 in magnitude (singular or NaN).
Mat4 inverse(const Mat4& m);
std::optional<Mat4> inverse_or_none(const Mat4& m);

}  // namespace tv::base
