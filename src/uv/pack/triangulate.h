#pragma once

// Triangulation of packer islands: every face becomes triangles (quads by
// the better valid diagonal, larger faces by ear clipping, a fan when both
// fail), and the copy's outline flags are repaired when some face lost
// triangles, so that rasters and outline bands see every edge of a hole.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "uv/pack/pack_types.h"

namespace tv::uv::pack {

using Triangle = std::array<std::uint32_t, 3>;

struct TriangulatedIsland {
    std::vector<Triangle> triangles;  // point indices, in face order
    // A copy of the input whose faces are the triangles: one face of size 3
    // per triangle, corner_edge_cut recomputed; points unchanged.
    PackIsland island;
};

// DegenerateIsland when no face produced a triangle. Expects a well-formed
// island (see island_is_well_formed).
std::expected<TriangulatedIsland, PackerError> triangulate_island(const PackIsland& island);

// Appends (a, b, c) unless its cross product, in double precision, is zero.
void push_triangle_if_nondegenerate(std::span<const Vec2> points, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                    std::vector<Triangle>& triangles);

// Twice the signed area of the polygon through `indices` (positive:
// counter-clockwise with y up); -0.0 for fewer than three.
double polygon_signed_area2(std::span<const Vec2> points, std::span<const std::uint32_t> indices);

// The island's arrays agree (lengths, corner indices in range) and every UV
// is finite.
bool island_is_well_formed(const PackIsland& island);

}  // namespace tv::uv::pack
