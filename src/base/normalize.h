#pragma once

// Scaling 3-vectors and 2-vectors to unit length. The variants round differently or treat
// degenerate vectors differently, and results fixed to the bit depend on
// which one a computation uses, so each caller names the one it needs:
// multiplying by 1/|v| and dividing each component by |v| can differ in the
// last bit.

#include <cmath>

#include "base/vec.h"
#include "base/vec_length.h"

namespace tv::base {

// v · (1/|v|), or the zero vector when 1/|v| is not a finite number above 0
// (zero, infinite, NaN or so tiny a length that its reciprocal overflows).
inline Vec3 normalize_or_zero(Vec3 v) {
    const float inverse_length = 1.0f / vector_length(v);
    if (!(std::isfinite(inverse_length) && inverse_length > 0.0f)) return {};
    return v * inverse_length;
}

// v · (1/|v|), or v itself when |v| is not above 0 (a zero or NaN vector
// comes back unchanged).
inline Vec3 normalize_or_self(Vec3 v) {
    const float length = vector_length(v);
    return length > 0.0f ? v * (1.0f / length) : v;
}

// v · (1/|v|) without a guard: a zero vector gives NaN.
inline Vec3 normalize_unguarded(Vec3 v) { return v * (1.0f / vector_length(v)); }

// Each component divided by |v|, without a guard: a zero vector gives NaN.
inline Vec3 normalize_by_division(Vec3 v) {
    const float length = vector_length(v);
    return {v.x / length, v.y / length, v.z / length};
}

// v · (1/|v|), or the zero vector when 1/|v| is not a finite number above 0,
// as for a 3-vector.
inline Vec2 normalize_or_zero(Vec2 v) {
    const float inverse_length = 1.0f / vector_length(v);
    if (!(std::isfinite(inverse_length) && inverse_length > 0.0f)) return {};
    return v * inverse_length;
}

// The same with |v| from std::hypot, which rounds differently from the
// square root of x² + y² and does not overflow on large components.
inline Vec2 normalize_or_zero_hypot(Vec2 v) {
    const float inverse_length = 1.0f / std::hypot(v.x, v.y);
    if (!(std::isfinite(inverse_length) && inverse_length > 0.0f)) return {};
    return v * inverse_length;
}

}  // namespace tv::base
