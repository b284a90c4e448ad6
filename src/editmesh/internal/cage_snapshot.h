#pragma once

// What the incremental cage passes (editmesh/cage_passes.h) keep between
// passes and how they learn what an edit changed: a copy of the
// connectivity and seams, compared with the mesh element by element.

#include <cstdint>
#include <optional>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::editmesh::internal {

// The inputs of the island and UV vertex numberings, as the last pass saw
// them.
struct CageSnapshot {
    std::vector<HalfEdgeId> vcon;
    std::vector<HalfEdgeId> fcon;
    std::vector<HalfEdge> hcon;
    std::vector<std::uint8_t> seams;  // per edge: seam_bit

};

// The ids whose inputs differ from the snapshot or lie past its counts,
// each list ascending.
struct CageChanges {
    std::vector<HalfEdgeId> halfedges;
    std::vector<VertexId> vertices;  // handle
    std::vector<FaceId> faces;       // handle
    std::vector<EdgeId> seam_edges;  // edges the snapshot has, whose seam bit differs

    std::size_t size() const { return halfedges.size() + vertices.size() + faces.size() + seam_edges.size(); }
};

bool is_seam_edge(const Mesh& mesh, EdgeId e);
// kEdgeSeam for a seam edge, else 0 (also for an edge without flags).
std::uint8_t seam_bit(const Mesh& mesh, EdgeId e);

// The snapshot of the whole mesh.
void take_snapshot(const Mesh& mesh, CageSnapshot& snapshot);

// Nullopt when a count shrank (a compaction renumbered the mesh) or when so
// much changed that the whole passes are as quick. On the pool.
std::optional<CageChanges> find_cage_changes(const Mesh& mesh, const CageSnapshot& snapshot);

// Brings the snapshot to the mesh, given the changes found against it.
void commit_changes(const Mesh& mesh, const CageChanges& changes, CageSnapshot& snapshot);

// Whether next(h) and prev(h) are half-edges that link back to h; true for
// an id past the half-edges.
inline bool links_inverse_at(const Topology& t, HalfEdgeId h) {
    if (!t.is_halfedge(h)) return true;
    const HalfEdgeId n = t.hcon[h].next;
    const HalfEdgeId p = t.hcon[h].prev;
    return t.is_halfedge(n) && t.is_halfedge(p) && t.hcon[n].prev == h && t.hcon[p].next == h;
}

// Whether next and prev are inverse permutations of the half-edges. Then
// every rotation closes, so a vertex's UV vertices depend only on the
// records of its own rotation.
bool links_are_inverse(const Topology& t);

// Mesh::build_uv_vertices, also giving per half-edge the vertex whose
// rotation (from twin of its handle) passes it, kNone for none. `apart` is
// false when two vertices' rotations meet or one does not close.
UvVertices build_uv_vertices_with_owners(const Mesh& mesh, std::vector<VertexId>& owner, bool& apart);

// Renumbers the islands of the faces the changes reach: `island_of` and
// `island_count` go from the snapshot's numbering to the mesh's, as
// Mesh::compute_uv_island_ids numbers them. False, with the numbering
// partly written, when the changes may have split an island or the loops
// the changes reach are not whole; the caller then numbers everything again.
bool update_islands_locally(const Mesh& mesh, const CageSnapshot& old, const CageChanges& changes,
                            std::vector<std::uint32_t>& island_of, std::uint64_t& island_count);

// Rewrites the UV vertices of the vertices whose rotation the changes
// reach, and `owner` (build_uv_vertices_with_owners) with them. Precondition: the
// snapshot's links were inverse and its owners are `owner`. False, with
// `uv` and `owner` partly written, when the new links are not inverse where
// the changes reach or two rotations meet.
bool update_uv_vertices_locally(const Mesh& mesh, const CageSnapshot& old, const CageChanges& changes,
                                std::vector<VertexId>& owner, UvVertices& uv);

}  // namespace tv::editmesh::internal
