#pragma once

// Lengths and distances of Vec2 and Vec3. Results fixed to the bit depend
// on how a length rounds, so the variants are named by it: vector_length
// takes the square root of the sum of squares (x² + y² + z², in that
// order); the hypot_ variants use std::hypot, which rounds differently and
// does not overflow on large components.

#include <cmath>

#include "base/vec.h"

namespace tv::base {

constexpr float squared_length(Vec2 v) { return v.x * v.x + v.y * v.y; }
constexpr float squared_length(Vec3 v) { return dot(v, v); }

inline float vector_length(Vec2 v) { return std::sqrt(squared_length(v)); }
inline float vector_length(Vec3 v) { return std::sqrt(squared_length(v)); }

constexpr float squared_distance(Vec2 a, Vec2 b) { return squared_length(a - b); }
constexpr float squared_distance(Vec3 a, Vec3 b) { return squared_length(a - b); }

inline float distance(Vec3 a, Vec3 b) { return vector_length(a - b); }

inline float hypot_length(Vec2 v) { return std::hypot(v.x, v.y); }
inline float hypot_distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace tv::base
