#pragma once

// Small 2D polygon predicates in 32-bit floats. Invalid input (too few or
// non-finite points) gives false or none, never a failure.

#include <optional>
#include <span>

#include "base/vec.h"

namespace tv::solver {

// Newell normal of a closed 3D polygon about its mean point.
std::optional<base::Vec3> polygon_unit_normal(std::span<const base::Vec3> points);

// A simple polygon with positive area whose edges keep `tolerance` apart.
bool polygon_is_valid_with_clearance(std::span<const base::Vec2> points, float tolerance);

bool segments_within_distance(base::Vec2 a0, base::Vec2 a1, base::Vec2 b0, base::Vec2 b1, float distance);

// Counter-clockwise positive; 0 for no points, -0.0 for one or two.
float polygon_signed_area(std::span<const base::Vec2> points);

bool polygon_contains_point_with_tolerance(std::span<const base::Vec2> points, base::Vec2 point, float tolerance);

}  // namespace tv::solver
