#pragma once

// The six ways of filling a boundary loop of n >= 3 vertices (in loop
// order, from the first control vertex). Each gives the loop's vertices as
// existing patch vertices first, then any new interior ones; none when the
// loop cannot be filled that way.

#include <cstdint>
#include <optional>
#include <span>

#include "editmesh/preview_patch.h"

namespace tv::tools::internal {

using editmesh::PreviewPatch;
using editmesh::Vec3;
using editmesh::VertexId;

// Quads between loop vertex 0 and loop vertex j (0 < j < n), over an even
// loop of more than three vertices whose control vertices are not opposite;
// interior points on the Coons patch of the four sides.
std::optional<PreviewPatch> poly_fill_grid(std::span<const VertexId> loop, std::span<const Vec3> positions,
                                           std::size_t j);

// Triangles around a new vertex at `centre`.
PreviewPatch poly_fill_fan(std::span<const VertexId> loop, Vec3 centre);

// A strip zig-zagging inward from the loop's first vertex and its
// predecessor.
PreviewPatch poly_fill_strip(std::span<const VertexId> loop);

// The largest triangle of the loop's vertices first, then the same on the
// three polygons it leaves. Each triangle has its own three patch vertices.
PreviewPatch poly_fill_triangulate(std::span<const VertexId> loop, std::span<const Vec3> positions);

// One face over the loop; none above 255 corners, which a face size cannot
// hold.
std::optional<PreviewPatch> poly_fill_ngon(std::span<const VertexId> loop);

// A lattice of equilateral triangles of the loop's mean edge length inside
// the loop, triangulated with the loop's edges as constraints.
std::optional<PreviewPatch> poly_fill_tesselated(std::span<const VertexId> loop, std::span<const Vec3> positions);

}  // namespace tv::tools::internal
