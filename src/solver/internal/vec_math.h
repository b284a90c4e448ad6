#pragma once

// Small 2D and 3D vector helpers shared inside the solver.

#include <cmath>

#include "base/vec.h"

namespace tv::solver::internal {

inline float cross2(base::Vec2 a, base::Vec2 b) { return a.x * b.y - a.y * b.x; }
inline float dot2(base::Vec2 a, base::Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length2(base::Vec2 a) { return std::sqrt(dot2(a, a)); }

}  // namespace tv::solver::internal
