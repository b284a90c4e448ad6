#include "base/mat4.h"

#include <cmath>
#include <utility>

namespace tv::base {

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k][row] * b[column][k];
            out[column][row] = sum;
        }
    }
    return out;
}

Vec4 transform_homogeneous(const Mat4& m, Vec3 p) {
    return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
            m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
            m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2],
            m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3]};
}

Vec3 transform_point(const Mat4& m, Vec3 p) {
    return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
            m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
            m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

Mat4 inverse(const Mat4& m) {
    // Adjugate over determinant. Element (row r, column c) is m[c][r].
    const auto minor3 = [&](int skip_row, int skip_column) {
        float e[3][3];
        for (int r = 0, i = 0; r < 4; ++r) {
            if (r == skip_row) continue;
            for (int c = 0, j = 0; c < 4; ++c) {
                if (c == skip_column) continue;
                e[i][j++] = m[c][r];
            }
            ++i;
        }
        return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
               e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    };
    float cofactor[4][4];  // [row][column]
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float sign = (r + c) % 2 == 0 ? 1.0f : -1.0f;
            cofactor[r][c] = sign * minor3(r, c);
        }
    }
    float det = 0.0f;
    for (int c = 0; c < 4; ++c) det += m[c][0] * cofactor[0][c];
    const float inv = 1.0f / det;
    // inverse(r, c) = cofactor(c, r) / det, stored as out[c][r].
    Mat4 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[c][r] = cofactor[c][r] * inv;
    }
    return out;
}

std::optional<Mat4> inverse_or_none(const Mat4& m) {
    // Elimination on the widened rows [m | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c][r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        if (!(std::fabs(a[pivot][c]) > 1e-30)) return std::nullopt;
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double factor = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= factor * a[c][k];
        }
    }
    Mat4 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[c][r] = static_cast<float>(a[r][c + 4]);
    }
    return out;
}

}  // namespace tv::base
