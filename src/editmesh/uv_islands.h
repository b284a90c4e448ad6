#pragma once

// UV islands: sets of faces connected across edges that are neither seams nor
// boundaries. Mesh::compute_uv_island_ids numbers them; UvIslands::build
// gives each island the flat record (PackIsland) that unwrapping, packing and
// the UV actions work on.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/unwrap_error.h"

namespace tv::editmesh {

// One UV island as flat lists. Its faces are listed in ascending face id
// order and are reached through their corners: face k's id is the face of
// its first corner half-edge, its corners the next face_sizes[k] entries.
struct PackIsland {
    // Per island UV vertex (a wedge of corners around a mesh vertex that no
    // seam or boundary gap separates):
    std::vector<Vec3> vertex_positions;       // 3D position of its mesh vertex
    std::vector<Vec2> vertex_uvs;             // UV of the corner that first created it
    std::vector<std::uint8_t> vertex_on_cut;  // 1: its vertex is on the boundary or touches a seam
    // Per face:
    std::vector<std::uint16_t> face_sizes;  // corner count
    // Per corner (faces in order, each from its handle in loop order):
    std::vector<std::uint32_t> corner_uv_vertices;  // index into vertex_*
    std::vector<std::uint32_t> corner_halfedges;    // the corner's half-edge
    std::vector<std::uint8_t> corner_edge_cut;      // 1: its edge is a boundary or seam edge
    // The mesh the island was built from; meaningful while it is unchanged.
    std::shared_ptr<const Mesh> owner;
    std::uint64_t reserved_counter = 0;  // for the packers; 0 after the build
};

struct UvIslands {
    // One record per island, island i at index i (numbering of
    // Mesh::compute_uv_island_ids). All or nothing: the first failing
    // island's error is returned and no island. BrokenInputTopology for an id
    // out of range, BrokenInputFace for a face of fewer than three corners,
    // IslandBrokenUVVertexMap for a corner that got no UV vertex. Linear in
    // the mesh.
    static std::expected<std::vector<PackIsland>, UnwrapError> build(const Mesh& mesh,
                                                                     std::shared_ptr<const Mesh> owner);
};

}  // namespace tv::editmesh
