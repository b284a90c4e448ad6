#pragma once

// Points of an island that only flat triangles (uv/flat_triangle.h) hold: a
// CAD model's hair-thin bevel or sliver strip between two faces leaves its
// far corners in no triangle the solve weighs. The solve leaves them out
// and lays them afterwards onto their flat triangles' long sides, at the
// triangles' own small heights, from corners already laid.

#include <cstdint>
#include <span>

#include "editmesh/uv_islands.h"

namespace tv::uv {

// Lays every point flagged in `loose` from a triangle (three corners per
// triangle in corner_uv_vertices) whose other two corners are laid, the one
// with the longest such side, until none is left; false when some loose
// point no such chain reaches.
bool lay_loose_points(editmesh::PackIsland& island, std::span<const std::uint8_t> loose);

}  // namespace tv::uv
