#pragma once

// Baking a 4x4 placement into mesh data, shared by the scene loader and the
// glTF node walk.

#include <array>

#include "base/error.h"
#include "formatio/import/scene.h"

namespace tv::formatio::internal {

// Column-major 4x4: m[column * 4 + row].
using Mat4 = std::array<float, 16>;

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a * b for column-major 4x4 matrices of floats or doubles.
template <class T>
std::array<T, 16> multiply(const std::array<T, 16>& a, const std::array<T, 16>& b) {
    std::array<T, 16> out{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            T sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    return out;
}

// Places the mesh with `m`: positions by the full matrix (no division by w),
// normals by the inverse transpose of the linear part and tangents by the
// linear part itself, both renormalised (a vector that collapses becomes
// zero; tangents keep their sign w). Under a mirroring matrix (negative
// determinant) every face keeps its first corner and reverses the rest, so
// that its winding still agrees with its normals. Expects validated arrays
// (face sizes covering the corners).
void bake_transform(MeshArrays& mesh, const Mat4& m);

// A tangent array with a non-finite value is left out: one bad frame would
// otherwise reach every later normal-map bake.
void drop_non_finite_tangents(MeshArrays& mesh);

}  // namespace tv::formatio::internal
