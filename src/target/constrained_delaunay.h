#pragma once

// A constrained Delaunay triangulation of plane points with robust
// predicates, for the hole fills that tessellate a loop. Implemented beside
// the contour triangulation (contour_triangulation.cpp), the one file that
// compiles CGAL.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/vec.h"

namespace tv::target {

// The finite triangles of the triangulation of `points`, each as three
// indices into `points` (a point that coincides with an earlier one answers
// with the earlier one's index), with every pair of `constraints` (indices
// into `points`) kept as an edge. None for a non-finite point, a constraint
// index out of range, or constraints that cross.
std::optional<std::vector<std::array<std::uint32_t, 3>>> constrained_delaunay(
    std::span<const base::Vec2> points, std::span<const std::pair<std::uint32_t, std::uint32_t>> constraints);

}  // namespace tv::target
