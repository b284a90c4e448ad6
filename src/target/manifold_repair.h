#pragma once

// Repairs that make repaired polygon arrays manifold by duplicating
// vertices, so that a half-edge mesh can be built face by face, and the
// instance list of scene formats without a node hierarchy.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/small_vector.h"
#include "target/mesh_arrays.h"

namespace tv::target {

// One use of an undirected edge by a face; forward when the face runs along
// it from the lower to the higher vertex index.
struct EdgeUse {
    std::uint32_t face = 0;
    bool forward = false;
};

// Undirected edge (lower << 32 | higher) -> its uses, at most one per face
// (the flag of the face's last traversal wins). Edges of a corner with
// itself (a = b) are skipped. Precondition: validated arrays.
using EdgeMap = std::unordered_map<std::uint64_t, base::SmallVector<EdgeUse, 2>>;
EdgeMap build_edge_map(const MeshArrays& mesh);

// Appends one vertex per source index, in order, copying its position and
// (when present) colour.
void append_vertex_copies(MeshArrays& mesh, std::span<const std::uint32_t> sources);

// Separates every edge used by more than two faces, or twice in one
// direction: first faces in different edge-connected components get their
// own copies of the edge's vertices, then faces still sharing such an edge
// get their own copies each. Afterwards every edge has at most two uses of
// opposite direction. A mesh without such edges is left untouched.
// Precondition: validated arrays. Stops with "scene index overflow" past
// 2^32 vertices.
void split_nonmanifold_edges(MeshArrays& mesh);

// Gives every fan of faces around a vertex (faces joined through edges at
// that vertex) its own vertex; the fan with the first corner keeps the old
// one. Precondition: validated arrays; stops with "too many mesh vertices",
// "too many mesh corners" or "face sizes must cover all corners" otherwise.
void split_nonmanifold_vertices(MeshArrays& mesh);

// Both splits, in order: what the half-edge build needs of repaired arrays.
void build_topology(MeshArrays& mesh);

// Replaces `instances` by one identity instance per mesh, in mesh order,
// named after the mesh.
void instance_every_mesh(std::span<const MeshArrays> meshes, std::vector<SceneInstance>& instances);

}  // namespace tv::target
