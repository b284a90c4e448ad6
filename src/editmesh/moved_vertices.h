#pragma once

// Finding what vertex moves touch, for data derived from a mesh that is
// redone around moved vertices only (the update pass's normals, the
// viewport's corner records): which vertices moved since a kept copy of the
// positions, and the half-edges entering a vertex, checked against a count
// kept with the copy so that a rotation that misses some (a damaged or
// non-manifold vertex) is told apart.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editmesh/topology.h"

namespace tv::editmesh {

// The vertices whose positions differ bitwise (a NaN or a signed zero
// written over itself is no move) between two arrays of the same length,
// ascending. Compares blocks on the TBB pool for large arrays.
std::vector<VertexId> find_moved_vertices(std::span<const Vec3> before, std::span<const Vec3> now);
// The same into `moved`, with `differs` as the blocks' scratch: both keep
// their storage, so that a caller that keeps them allocates nothing once
// they fit.
void find_moved_vertices(std::span<const Vec3> before, std::span<const Vec3> now, std::vector<std::uint8_t>& differs,
                         std::vector<VertexId>& moved);
// The same when every vertex that may differ is among `candidates`
// (repeats and ids past the arrays allowed): only those are compared, so
// the cost follows the candidates, not the mesh.
std::vector<VertexId> find_moved_among(std::span<const Vec3> before, std::span<const Vec3> now,
                                       std::span<const VertexId> candidates);
// find_moved_among when `candidates` is given, else find_moved_vertices.
std::vector<VertexId> find_moved(std::span<const Vec3> before, std::span<const Vec3> now,
                                 std::optional<std::span<const VertexId>> candidates);

// How many half-edges enter each vertex (one entry per vertex).
void count_entering_halfedges(const Topology& t, std::vector<std::uint32_t>& counts);

// Appends the half-edges entering v, found by rotating around it, to
// `entering`; false when they are not `expected` many.
bool collect_entering_halfedges(const Topology& t, VertexId v, std::uint32_t expected,
                                std::vector<HalfEdgeId>& entering);

}  // namespace tv::editmesh
