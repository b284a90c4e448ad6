#pragma once

// What the unwrap and reshape code needs of an island beyond its flat lists:
// its faces as triangle fans, a half-edge topology of the island alone, and a
// numbering-independent walk over that topology to compare two islands'
// structure corner by corner.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/uv_islands.h"

namespace tv::uv {

using editmesh::HalfEdgeId;
using editmesh::PackIsland;
using editmesh::TopologyError;

// One island as a mesh of its own: vertex i is the island's UV vertex i at
// (u, v, 0); face k is the island's k-th face of at least three corners.
struct IslandMesh {
    editmesh::Mesh mesh;

    const editmesh::Topology& topology() const { return mesh.topology; }
    const std::vector<editmesh::Vec3>& positions() const { return mesh.vdata.positions; }
};

// Rewrites every face of n >= 4 corners as the fan (c0, ck, ck+1); triangles
// keep their corners and faces of fewer than three corners are dropped. A
// polygon whose fan would hold a triangle of no area (a corner on a straight
// run of its outline) while some triangulation of it holds none gets that
// one instead, n - 2 triangles in the polygon's orientation. Cut flags stay
// with the polygon edges they describe; diagonals get 0. The UV vertices are
// untouched. Expects a well-formed island.
void fan_triangulate_island(PackIsland& island);

// The island's own topology, or the error of the first face the edit mesh
// refuses to add (a corner outside the vertex range gives InvalidHandle).
std::expected<IslandMesh, TopologyError> extract_island_topology(const PackIsland& island);

// Every half-edge of the faces reachable from `seed`'s face across shared
// edges, each once, in an order that depends only on connectivity and seed:
// depth-first over faces, each face walked from the half-edge it was entered
// by, along next (or prev when `backwards`). A link out of range ends the
// walk with what was collected.
std::vector<HalfEdgeId> collect_connected_halfedges(std::span<const editmesh::HalfEdge> records, HalfEdgeId seed,
                                                    bool backwards);

// Whether two walks visit corresponding vertices: equal lengths, and at each
// position origins of equal valence and equal outline status. With
// `mirrored`, b's walk went backwards, so its corresponding vertex is the
// target of each half-edge rather than the origin.
bool islands_topology_match(const editmesh::Topology& a, const editmesh::Topology& b,
                            std::span<const HalfEdgeId> walk_a, std::span<const HalfEdgeId> walk_b, bool mirrored);

}  // namespace tv::uv
