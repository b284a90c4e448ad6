#pragma once

// Unwrapping one UV island from its 3D shape: a least-squares conformal map
// pinned at the two farthest outline points, mirrored when mostly flipped,
// refined by as-rigid-as-possible iterations, turned so that its
// minimum-area bounding rectangle is axis-aligned with the long side along v,
// and fitted into the unit square. Quad-grid islands can be laid out as
// grids afterwards.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "editmesh/unwrap_error.h"
#include "editmesh/uv_islands.h"

namespace tv::uv {

using editmesh::PackIsland;
using editmesh::UnwrapError;
using editmesh::UnwrapErrorKind;

template <class T>
using UnwrapResult = std::expected<T, UnwrapError>;

// Set by whoever runs the unwrap to stop it; read only. May be null.
using CancelFlag = const std::atomic<bool>*;

// New UVs for the island. Its faces come back triangulated, except that a
// quad-grid island (with `rectangular_grids`) keeps its quads and gets the
// grid layout; when that layout fails the solved UVs stay. Errors as
// solve_island_parameterization.
UnwrapResult<void> unwrap_island(PackIsland& island, std::uint64_t iterations, bool rectangular_grids,
                                 CancelFlag cancel);

// The solver alone. SolverMatrixBuildFailure, before anything is changed,
// for a position that is not finite or has a coordinate beyond 1e18 in
// size; BrokenInputTopology for fewer than three vertices;
// UnwrapNoBoundaries when no two distinct outline points exist;
// SolverConstaintsFailure when nothing is left to solve (no free vertex, no
// triangle, every triangle degenerate and their points not laid flat in
// their own plane without a fold); SolverQrBuildFailure when the
// conformal system is singular (a piece that only degenerate triangles join
// to the pins, or a vertex only in degenerate triangles that no chain of
// them reaches from the rest; a triangle of no area but for rounding, or of
// next to none for its size, counts as degenerate) or the layout comes out
// collapsed (a share of the surface in UV points or lines). A vertex only
// in degenerate triangles is laid onto one's side at its small height.
// Cancelled at the first set flag seen. A failure after the first solve
// leaves the UVs of the last completed stage.
UnwrapResult<void> solve_island_parameterization(PackIsland& island, std::uint64_t iterations, CancelFlag cancel);

// The two outline points farthest apart in 3D, lower index first; ties go to
// the lexicographically smaller pair. One point when all coincide or only
// one is given; none for none.
std::vector<std::uint32_t> farthest_outline_pair(std::span<const editmesh::Vec3> positions,
                                                 std::span<const std::uint32_t> outline);

// Triangles (three corners each) whose UV area is not positive.
std::size_t count_flipped_triangles(const PackIsland& island);

// Scales and moves the UVs so that their larger extent spans
// [0.0001, 0.9999] with the aspect kept.
void fit_uvs_to_unit_square(std::span<editmesh::Vec2> uvs);

// The rotation closest to J (row-major 2 × 2); for a reflecting J the one
// closest to J with its second column negated. Identity for a zero J.
std::array<double, 4> closest_rotation_2x2(const std::array<double, 4>& j);

}  // namespace tv::uv
