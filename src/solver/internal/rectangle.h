#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/vec.h"

namespace tv::solver::internal {

// The four corner indices of a closed polyline that is a grid rectangle
// (corners turning the same way, opposite sides of equal point counts).
std::optional<std::array<std::uint32_t, 4>> grid_rectangle_corners(const std::vector<base::Vec2>& points,
                                                                   float corner_angle);

}  // namespace tv::solver::internal
