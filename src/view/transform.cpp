// Rigid-transform helpers. The quaternion of a rotation matrix uses the
// usual largest-diagonal-element method (Shepperd, "Quaternion from rotation
// matrix", 1978) so that no branch divides by a small square root.

#include "view/transform.h"

#include <cmath>

namespace tv::view {

namespace {

Quat scaled(const Quat& q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

float dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// q must not be zero, as its length is the divisor.
Quat normalized(const Quat& q) { return scaled(q, 1.0f / std::sqrt(dot(q, q))); }

// Columns x, y, z of a pure rotation.
Quat quat_from_axes(Vec3 x, Vec3 y, Vec3 z) {
    // The signs of z.z and of the x.x and y.y combination choose a component whose fourfold square
    // is at least 1. A half turn about x has diagonal (1, −1, −1): dif10 is −2, four_xsq is 4, inv
    // is 0.25, and the result is (1, 0, 0, 0).
    if (z.z <= 0.0f) {
        const float dif10 = y.y - x.x;
        const float omm22 = 1.0f - z.z;
        if (dif10 <= 0.0f) {
            const float four_xsq = omm22 - dif10;
            const float inv = 0.5f / std::sqrt(four_xsq);
            return {four_xsq * inv, (x.y + y.x) * inv, (x.z + z.x) * inv, (y.z - z.y) * inv};
        }
        const float four_ysq = omm22 + dif10;
        const float inv = 0.5f / std::sqrt(four_ysq);
        return {(x.y + y.x) * inv, four_ysq * inv, (y.z + z.y) * inv, (z.x - x.z) * inv};
    }
    const float sum10 = y.y + x.x;
    const float opm22 = 1.0f + z.z;
    if (sum10 <= 0.0f) {
        const float four_zsq = opm22 - sum10;
        const float inv = 0.5f / std::sqrt(four_zsq);
        return {(x.z + z.x) * inv, (y.z + z.y) * inv, four_zsq * inv, (x.y - y.x) * inv};
    }
    const float four_wsq = opm22 + sum10;
    const float inv = 0.5f / std::sqrt(four_wsq);
    return {(y.z - z.y) * inv, (z.x - x.z) * inv, (x.y - y.x) * inv, four_wsq * inv};
}

}  // namespace

// Works for any invertible matrix, not just rigid ones. The determinant is not tested, so a
// singular matrix yields non-finite elements.
Mat4 inverse(const Mat4& m) {
    // Adjugate over determinant. Element (row r, column c) is m[c][r].
    const auto minor3 = [&](int skip_row, int skip_column) {
        float e[3][3];
        for (int r = 0, i = 0; r < 4; ++r) {
            if (r == skip_row) continue;
            for (int c = 0, j = 0; c < 4; ++c) {
                if (c == skip_column) continue;
                // i and j advance only past kept rows and columns, which packs the remaining nine
                // elements into e.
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
    // Expansion along row 0, reusing the cofactors already computed.
    for (int c = 0; c < 4; ++c) det += m[c][0] * cofactor[0][c];
    const float inv = 1.0f / det;
    // inverse(r, c) = cofactor(c, r) / det, stored as out[c][r].
    Mat4 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[c][r] = cofactor[c][r] * inv;
    }
    return out;
}

// The axis must have unit length for the result to be a unit quaternion. A quarter turn about z
// gives about (0, 0, 0.707, 0.707).
Quat quat_from_axis_angle(Vec3 axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// The Hamilton product b ⊗ a: the combined rotation turns by a first, then by b.
Quat quat_multiply(const Quat& b, const Quat& a) {
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

// Uses two cross products instead of a matrix; it is valid for unit quaternions only.
Vec3 rotate(const Quat& q, Vec3 v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = base::cross(u, v) * 2.0f;
    return v + t * q.w + base::cross(u, t);
}

Quat slerp_shorter(Quat a, Quat b, float s) {
    float d = dot(a, b);
    // q and −q are the same rotation, so flipping b when the dot product is negative picks the
    // shorter way round.
    if (d < 0.0f) {
        b = scaled(b, -1.0f);
        d = -d;
    }
    // Close to 1 the division by sin(theta) breaks down, and a d rounded above 1 would make acos
    // return NaN. The two are nearly equal here, so a normalized linear blend serves.
    if (d > 0.99999988f) {
        const Quat lerp{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, a.w + (b.w - a.w) * s};
        return normalized(lerp);
    }
    // The weights are 1 and 0 at s = 0 and swap at s = 1. For theta = 60 degrees and s = 0.5 both
    // are 0.5 / 0.866, about 0.577.
    const float theta = std::acos(d);
    const float wa = std::sin(theta * (1.0f - s));
    const float wb = std::sin(theta * s);
    const float inv = 1.0f / std::sin(theta);
    return {(a.x * wa + b.x * wb) * inv, (a.y * wa + b.y * wb) * inv, (a.z * wa + b.z * wb) * inv,
            (a.w * wa + b.w * wb) * inv};
}

Vec3 column3(const Mat4& m, int c) { return {m[c][0], m[c][1], m[c][2]}; }

// Expects perpendicular, non-zero axis columns: shear has no place in the result, and a zero
// column would divide by zero.
DecomposedTransform decompose_transform(const Mat4& m) {
    const Vec3 x = column3(m, 0), y = column3(m, 1), z = column3(m, 2);
    const float det = base::dot(x, base::cross(y, z));
    DecomposedTransform out;
    // A mirrored matrix is no rotation, so the sign of the determinant goes into scale.x and
    // dividing by it restores a right-handed set. diag(2, −3, 4) has determinant −24 and gives
    // scale (−2, 3, 4) with a half turn about z.
    out.scale = {std::copysign(std::sqrt(base::dot(x, x)), det), std::sqrt(base::dot(y, y)),
                 std::sqrt(base::dot(z, z))};
    out.rotation = quat_from_axes(x * (1.0f / out.scale.x), y * (1.0f / out.scale.y), z * (1.0f / out.scale.z));
    out.translation = column3(m, 3);
    return out;
}

// Scales first, then rotates, then translates, which undoes decompose_transform for matrices that
// meet its conditions. A negative scale.x brings the mirroring back.
Mat4 compose_transform(const DecomposedTransform& parts) {
    const Vec3 x = rotate(parts.rotation, {parts.scale.x, 0.0f, 0.0f});
    const Vec3 y = rotate(parts.rotation, {0.0f, parts.scale.y, 0.0f});
    const Vec3 z = rotate(parts.rotation, {0.0f, 0.0f, parts.scale.z});
    const Vec3 t = parts.translation;
    return Mat4{{{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {z.x, z.y, z.z, 0.0f}, {t.x, t.y, t.z, 1.0f}}};
}

}  // namespace tv::view
