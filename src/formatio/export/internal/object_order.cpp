/*
 * Validates scene instances and computes determinants of their column-major matrices. Both
 * determinants share one 3x3 helper that picks rows and columns by index, and work in double
 * although the elements are floats.
 */
#include "formatio/export/internal/object_order.h"

namespace tv::formatio::internal {

// The index is checked before the matrix; with 3 meshes, index 3 already fails. Elements 3, 7, 11
// and 15 form the bottom row, compared exactly.
std::expected<void, SceneIoError> check_instance(const SceneInstance& instance, std::size_t mesh_count) {
    if (instance.mesh >= mesh_count) {
        return std::unexpected(scene_error(SceneIoError::Kind::InvalidExport, "instance references a missing mesh"));
    }
    const Matrix4& m = instance.transform;
    bool finite = true;
    for (float v : m) finite = finite && std::isfinite(v);
    const bool affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    if (!finite || !affine) {
        return std::unexpected(
            scene_error(SceneIoError::Kind::InvalidExport, "instance transform must be finite and affine"));
    }
    return {};
}

namespace {

// Element (row r, column c) of a column-major 4x4 matrix.
double at(const Matrix4& m, int r, int c) { return m[c * 4 + r]; }

double det3(const Matrix4& m, const int rows[3], const int cols[3]) {
    auto e = [&](int i, int j) { return at(m, rows[i], cols[j]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

}  // namespace

// A scale of (2, 3, 4) gives 24; mirroring one axis makes it -24.
double linear_determinant(const Matrix4& m) {
    const int idx[3] = {0, 1, 2};
    return det3(m, idx, idx);
}

double full_determinant(const Matrix4& m) {
    // Laplace expansion along the bottom row.
    double det = 0.0;
    const int rows[3] = {0, 1, 2};
    for (int c = 0; c < 4; ++c) {
        int cols[3];
        for (int j = 0, n = 0; j < 4; ++j) {
            // Keeps the columns other than c, in order: c = 1 leaves 0, 2, 3.
            if (j != c) cols[n++] = j;
        }
        // Row 3 makes the sign negative for even c, positive for odd. With a bottom row of (0, 0,
        // 0, 1), only c = 3 contributes, giving the linear determinant.
        const double sign = ((3 + c) % 2 == 0) ? 1.0 : -1.0;
        det += sign * at(m, 3, c) * det3(m, rows, cols);
    }
    return det;
}

}  // namespace tv::formatio::internal
