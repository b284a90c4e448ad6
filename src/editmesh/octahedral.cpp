/*
 * Packs a normal into two floats and unpacks it again, folding the lower half over the square's
 * corners.
 */
#include "editmesh/octahedral.h"

#include <cmath>

namespace tv::editmesh {
namespace {

float sign_not_negative(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

}  // namespace

base::Vec3 decode_octahedral_normal(base::Vec2 encoded) {
    float x = encoded.x;
    float y = encoded.y;
    const float z = 1.0f - std::fabs(x) - std::fabs(y);
    const float t = std::fmax(-z, 0.0f);
    // Undoes the fold: (0.75, 0.5) gives z = -0.25 and t = 0.25, hence (0.5, 0.25, -0.25) before
    // scaling.
    x = x >= 0.0f ? x - t : x + t;
    y = y >= 0.0f ? y - t : y + t;
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

base::Vec2 encode_octahedral_normal(base::Vec3 n) {
    const float l1 = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    // The negated comparison also catches NaN.
    if (!(l1 > 0.0f) || !std::isfinite(l1)) return {0.0f, 0.0f};
    const float x = n.x / l1;
    const float y = n.y / l1;
    const float z = n.z / l1;
    if (z >= 0.0f) return {x, y};
    return {(1.0f - std::fabs(y)) * sign_not_negative(x), (1.0f - std::fabs(x)) * sign_not_negative(y)};
}

}  // namespace tv::editmesh
