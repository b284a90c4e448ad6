#pragma once

// Subdivision of the edit mesh, for the preview and for applying it.
//
// Every level turns each n-sided face into n quads, with one new vertex per
// old vertex (vertex point), per old edge (edge point) and per old face (face
// point). Both schemes share the refined topology and its numbering, which
// code outside this folder relies on to map preview elements back to the
// edit mesh:
//
//   vertex point of old vertex v     new vertex v
//   edge point of old edge e         new vertex V + e
//   face point of old face f         new vertex V + E + f
//   halves of old edge e             new edges e and E + e
//   inner edge of corner c           new edge 2E + c (edge point to face point)
//   sub-face of corner c             new face c (the quad at c's target)
//
// where V, E, F are the old counts and corners c = 0 .. C - 1 are numbered
// face after face from each face's handle. The halves of old half-edge h are
// first(h), from h's origin to the edge point, and second(h), from the edge
// point to h's target:
//
//   first(h)  = h (h even), h + 2E (h odd)
//   second(h) = h + 2E (h even), h (h odd)
//
// "CatmullClark" places the new vertices by stencils, with boundary edges and
// sharp edges (edge flag bit 2) as creases; "Linear" only splits the faces.
// Corner data (UVs) is split linearly under both schemes.
//
// Files: subdivision_topology.cpp (tables, counts, refined connectivity),
// subdivision_stencils.cpp (positions and vertex data),
// subdivision_data.cpp (edge, face and corner data), subdivision.cpp (the
// driver).
//
// Threads: a level runs on the calling thread and spreads its large loops
// over the TBB pool; every parallel loop writes its own slots, or counts and
// minima that come out the same in any order, so the result is
// bit-identical to the serial run.

#include <cstdint>
#include <expected>
#include <span>
#include <type_traits>
#include <vector>

#include "base/execution.h"
#include "base/vec.h"
#include "editmesh/mesh.h"
#include "editmesh/topology.h"

namespace tv::editmesh {

// Document enumeration; the values are the stored indices.
enum class RtEditmeshSubdivScheme : std::uint8_t {
    CatmullClark = 0,
    Linear = 1,
};

// The corners of one face: corner_count consecutive entries of the corner
// lists, from first_corner.
struct FaceSpan {
    std::uint32_t first_corner = 0;
    std::uint32_t corner_count = 0;
    FaceId face = 0;

    friend constexpr bool operator==(const FaceSpan&, const FaceSpan&) = default;
};
static_assert(sizeof(FaceSpan) == 12 && std::is_trivially_copyable_v<FaceSpan>);

// What one level reads of an old edge e (half-edges 2e and 2e + 1).
struct EdgeRecord {
    FaceId even_face = kNone;  // face of 2e, kNone when it has none
    FaceId odd_face = kNone;   // face of 2e + 1, kNone when it has none
    VertexId odd_vertex = 0;   // target of 2e + 1 (the origin of 2e)
    VertexId even_vertex = 0;  // target of 2e
    bool is_boundary = false;  // either half-edge has no face

    friend constexpr bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};

// The flat tables one level is computed from.
struct RefinementTables {
    std::vector<FaceSpan> face_spans;                 // per face, in face order
    std::vector<HalfEdgeId> corner_halfedges;         // per corner: next^k(fcon[f]) for corner k of f
    std::vector<VertexId> corner_vertices;            // per corner: target of its half-edge
    std::vector<std::uint32_t> vertex_corner_counts;  // per vertex: corners ending at it
    std::vector<EdgeRecord> edge_records;             // per edge, in edge order

    std::uint32_t corner_count() const { return static_cast<std::uint32_t>(corner_halfedges.size()); }

    // Precondition: the topology is valid (Mesh::check_subdividable). Face
    // spans and corners run in parallel above 4095 faces when every face is
    // a quad (then face f's corners are 4f .. 4f + 3); edge records from
    // 8192 half-edges on.
    static RefinementTables build(const Mesh& mesh, base::Execution execution = base::Execution::Automatic);
};

// Element counts of the level after one with V, E, F, C vertices, edges,
// faces and corners.
struct RefinedCounts {
    std::uint64_t vertices = 0;   // V + E + F
    std::uint64_t edges = 0;      // 2E + C
    std::uint64_t halfedges = 0;  // 2(2E + C)
    std::uint64_t faces = 0;      // C
    std::uint64_t corners = 0;    // 4C: every new face is a quad
};

// The counts of the next level, or ElementCountOverflow when its vertex or
// half-edge count, or C, does not fit in 32 bits.
std::expected<RefinedCounts, MeshError> refined_counts(std::uint64_t vertices, std::uint64_t edges, std::uint64_t faces,
                                                       std::uint64_t corners);

// The connectivity of the next level in the numbering above: vcon, fcon and
// hcon, allocated once at their final sizes. Boundary half-edges stay on
// the boundary, split in two and linked in the same order; boundary vertices
// and boundary edge points get a boundary handle. ElementCountOverflow when
// the counts do not fit. Sub-faces are written in parallel from 4096 corners
// on.
std::expected<Topology, MeshError> build_refined_topology(const Mesh& mesh, const RefinementTables& tables,
                                                          base::Execution execution = base::Execution::Automatic);
// The same, written into the arrays of `storage` (emptied first, their
// storage kept): a level built again at about the same size then writes
// pages it already has instead of fresh ones.
std::expected<Topology, MeshError> build_refined_topology(const Mesh& mesh, const RefinementTables& tables,
                                                          base::Execution execution, Topology storage);

// One level of either scheme: the next level as a new mesh (empty UV
// islands list, no derived UV vertices), or ElementCountOverflow.
// Precondition: `mesh` passed the checks of Mesh::subdivide.
std::expected<Mesh, MeshError> subdivide_level_catmull_clark(const Mesh& mesh,
                                                             base::Execution execution = base::Execution::Automatic);
std::expected<Mesh, MeshError> subdivide_level_linear(const Mesh& mesh,
                                                      base::Execution execution = base::Execution::Automatic);

// --- Positions and vertex data (subdivision_stencils.cpp) ---------------------

// Per old edge: 1.0 for a sharp edge (flag bit 2) under Catmull-Clark, else
// 0.0; all 0.0 under Linear.
std::vector<float> edge_sharpness(const Mesh& mesh, RtEditmeshSubdivScheme scheme);

// The Catmull-Clark weights of every new vertex over old vertices, one
// stencil per new vertex: entries offsets[x] .. offsets[x + 1] - 1. Entries
// are not merged, so a source may appear several times.
struct StencilTable {
    std::vector<std::uint64_t> offsets;  // V + E + F + 1
    std::vector<VertexId> sources;       // old vertex ids
    std::vector<float> weights;
};

// What the stencils of one level read: per-vertex incident edges and
// incident corner faces (as counts/offsets/ids), the crease state per edge.
class StencilBuilder {
public:
    // `sharpness` has one entry per old edge. The adjacency is built here.
    StencilBuilder(const Mesh& mesh, const RefinementTables& tables, std::span<const float> sharpness);

    // Whether any old edge is a crease (boundary or sharpness above 0).
    bool has_creases() const { return has_creases_; }

    // Number of entries of new vertex x's stencil.
    std::uint32_t stencil_size(VertexId x) const;
    // Writes x's entries to `sources` and `weights` (exactly stencil_size(x)
    // of them) and returns the position: Σ weight · old position, summed in
    // entry order in 32-bit floats.
    Vec3 build_stencil(VertexId x, std::span<VertexId> sources, std::span<float> weights) const;

    // Calls put(source, weight) for x's entries in stencil order (what
    // build_stencil writes), without writing them anywhere. Defined beside
    // the evaluation that uses it (subdivision_stencils.cpp).
    template <class Put>
    void visit_stencil(VertexId x, const Put& put) const;

private:
    bool is_crease(EdgeId e) const;
    std::uint32_t crease_count(VertexId v) const;

    const Mesh* mesh_;
    const RefinementTables* tables_;
    std::span<const float> sharpness_;
    bool has_creases_ = false;
    std::vector<std::uint32_t> edge_offsets_;    // V + 1
    std::vector<EdgeId> incident_edges_;         // 2E
    std::vector<std::uint32_t> corner_offsets_;  // V + 1
    std::vector<FaceId> incident_faces_;         // C: the face of each corner at the vertex
};

// Positions and vertex data (position, cage offset, flags) of all V + E + F
// new vertices of `refined`, whose vdata must already have that length.
// Catmull-Clark when `smooth` is set, else Linear. `stencils`, when given,
// receives the Catmull-Clark stencil table.
void evaluate_subdivided_vertices(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                                  std::span<const float> sharpness, bool smooth, base::Execution execution,
                                  StencilTable* stencils = nullptr);

// How one level placed its new vertices, so that the same level can be
// evaluated again for moved old vertices: new vertex x is Σ weight · old
// position over its stencil entries, summed in entry order from zero,
// except the vertex points and edge points of a Linear level, which copy
// the old vertex and take a · 0.5 + b · 0.5 of the two ends.
struct LevelStencils {
    bool linear = false;
    std::uint32_t old_vertices = 0;  // V
    std::uint32_t old_edges = 0;     // E
    StencilTable table;
};

// Mesh::subdivide, also filling `levels` (one entry per level, cleared
// first) when it is not null and the subdivision succeeds.
std::expected<void, MeshError> subdivide_recorded(Mesh& mesh, RtEditmeshSubdivScheme scheme, std::uint32_t levels,
                                                  std::vector<LevelStencils>* recorded);
// The same, building the last level into the arrays of `storage` (an older
// result, emptied first; arrays that are too small are replaced by ones
// with a sixteenth to spare), so that building a preview again after a
// small topology edit reuses the old preview's pages. The result is the
// same mesh.
std::expected<void, MeshError> subdivide_recorded(Mesh& mesh, RtEditmeshSubdivScheme scheme, std::uint32_t levels,
                                                  std::vector<LevelStencils>* recorded, Mesh storage);

// --- Edge, face and corner data (subdivision_data.cpp) ------------------------
//
// Each fills one container of `refined` (which must have the refined
// topology) from `mesh`. Serial, except where an Execution is passed: every
// corner's entries depend on its own face alone, so the pooled pass writes
// the same bytes.

// Both halves of old edge e carry e's whole flag byte; inner edges have 0.
void propagate_edge_flags(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                          base::Execution execution = base::Execution::Serial);
// Every sub-face copies its old face's loop tags, UV island and flags; the
// per-island list is left empty.
void propagate_face_data(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                         base::Execution execution = base::Execution::Serial);
// Corner UVs split linearly: second(x) copies x, first(x) and the inner
// corner at the edge point take the mean of x and prev(x), the inner corner
// at the face point the face's mean UV. Only second(x) keeps a normal and
// flag bits other than the UV selection.
void propagate_halfedge_data(const Mesh& mesh, const RefinementTables& tables, Mesh& refined);
void propagate_halfedge_data(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                             base::Execution execution);

}  // namespace tv::editmesh
