#pragma once

// The arrays the edit-mesh passes draw from: one 48-byte corner record per
// half-edge (zero for a half-edge without a face) and lists of corner
// indices for the triangles, the wires and the selection overlays. The
// evaluated mesh's records may lie in another order (eval_slots): its
// lists then name slots, not half-edges.
//
// Glossary.
//   corner       a half-edge that has a face; records are indexed by
//                half-edge.
//   segment      two consecutive u32 entries (corner a, corner b); the
//                segment of an edge seen from half-edge h is (prev(h), h).
//   one side     the even half-edge's segment when it has a face, else the
//                odd one's.
//   both sides   the even half-edge's segment, then the odd one's; a side
//                without a face is replaced by the other side.
//   visible      at least one half-edge has a face that is not hidden.
// Edges with no face on either side have no corner to draw and are left
// out of every list. Meshes from documents may be damaged: every id is
// checked, and out-of-range data reads as zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "editmesh/corner_records.h"
#include "editmesh/mesh.h"
#include "render/corner_slots.h"

namespace tv::document {
struct CageEditLog;        // document/object.h
struct PreviewRewriteLog;  // document/object.h
struct MoveMarks;          // document/object.h
}

namespace tv::render {

// The 48-byte corner record, the same one the bake reads (position, cage
// offset, octahedral normal and tangent, UV, data, data2).
using StorageVertex = editmesh::EditMeshVertex;

// data2 selection bits.
inline constexpr std::uint32_t kCornerFaceSelected = 1u << 0;
inline constexpr std::uint32_t kCornerVertexSelected = 1u << 1;
inline constexpr std::uint32_t kCornerUvSelected = 1u << 2;
inline constexpr std::uint32_t kCornerIslandSelected = 1u << 3;

// What one mesh's arrays were built from: enough to tell, without comparing
// the whole mesh, that only vertex positions changed since.
struct RenderArraySource {
    std::uint64_t revision = 0;  // 0: never built
    std::uint64_t normals_revision = 0;
    std::vector<base::Vec3> positions;
    // Where each face's triangles start in the triangle list; one entry
    // more than the mesh has faces.
    std::vector<std::uint32_t> face_triangle_starts;
    // Per face: the handle a quad's triangles were made from, kNone for
    // every other face (hidden, broken or not four corners).
    std::vector<editmesh::HalfEdgeId> face_quad_handles;
    // How many half-edges enter each vertex; counted by the first refresh
    // after vertex moves that needs them (empty until then).
    std::vector<std::uint32_t> vertex_corner_counts;
    // The triangles lie in face slots (CornerSlots::has_face_slots): six
    // entries from each face's start, after its triangles degenerate ones
    // (a corner three times), which draw nothing; slots without a face hold
    // those alone. The last start is then the list's length.
    bool face_slots = false;
    // In face order: how many faces have more triangles than a face slot
    // holds (what keeps a cage's list out of face slots).
    std::uint32_t oversized_faces = 0;
};

struct EditMeshRenderArrays {
    std::vector<StorageVertex> source_vertices;
    std::vector<StorageVertex> eval_vertices;
    std::vector<std::uint32_t> source_triangles;
    std::vector<std::uint32_t> eval_triangles;
    std::vector<std::uint32_t> source_wires;         // visible edges: seams both sides
    std::vector<std::uint32_t> eval_wires;           // all edges: seams both sides
    std::vector<std::uint32_t> seam_wires;           // visible seams, both sides
    std::vector<std::uint32_t> sharp_wires;          // visible sharp edges, one side
    std::vector<std::uint32_t> cage_wires;           // visible edges: sharp both sides
    std::vector<std::uint32_t> vertex_selection;     // one corner per selected vertex
    std::vector<std::uint32_t> edge_selection;       // selected edges: seams both sides
    std::vector<std::uint32_t> uv_vertex_selection;  // one corner per selected UV vertex
    std::vector<std::uint32_t> uv_boundary;          // seams both sides, boundary edges one side
    RenderArraySource source_built_from;
    RenderArraySource eval_built_from;
    // Where eval_vertices holds each half-edge's record, and what the
    // evaluated lists name (render/corner_slots.h); the source mesh's
    // records are always in half-edge order. Identity while tangents show.
    CornerSlots eval_slots;
    bool with_tangents = false;
};

// The elements a refresh rewrote, sorted and without repeats: corner
// records by half-edge, triangle list entries by index.
struct RenderArrayChanges {
    std::vector<std::uint32_t> source_vertices;
    std::vector<std::uint32_t> eval_vertices;
    std::vector<std::uint32_t> source_triangles;
    std::vector<std::uint32_t> eval_triangles;
};

// The number of arrays in EditMeshRenderArrays, the corner records and
// every index list, in the order of its fields.
inline constexpr std::size_t kRenderArrayCount = 13;

// Consecutive elements [first, first + count) of one array.
struct ElementRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;

    friend bool operator==(const ElementRun&, const ElementRun&) = default;
};

// What update_render_arrays rewrote, per array in field order: runs of
// elements, ascending, apart (never touching) and within the new length.
// An element is in a run exactly when it lies past the old length or its
// bytes changed.
struct RenderArrayRewrites {
    std::array<std::vector<ElementRun>, kRenderArrayCount> runs;
    // The evaluated mesh's arrays were made again whole, not around an
    // edit alone; the cage's records followed the record of its edits
    // (for tests and statistics).
    bool preview_made_whole = false;
    bool cage_from_edits = false;
};

// Storage that update_render_arrays keeps between calls (the lists' pieces
// per block of elements, the runs found per block, the records' parts of
// both meshes and the triangle lists' earlier starts), so that a steady
// stream of edits allocates nothing. A copy starts empty: it is a cache.
class RenderArrayWork {
public:
    struct Storage;  // editmesh_arrays.cpp

    RenderArrayWork();
    ~RenderArrayWork();
    RenderArrayWork(const RenderArrayWork&);
    RenderArrayWork& operator=(const RenderArrayWork&);
    RenderArrayWork(RenderArrayWork&&) noexcept;
    RenderArrayWork& operator=(RenderArrayWork&&) noexcept;

    Storage& storage();  // made on first use

private:
    std::unique_ptr<Storage> storage_;
};

// Refills `out` (keeping its capacity) from the source and the evaluated
// (subdivision preview) mesh. Linear in the meshes, except that
// `with_tangents` (while a bake view shows) gives the corner records of both
// meshes MikkTSpace tangent frames over their triangle lists; otherwise the
// tangents stay zero.
// With `log` saying the evaluated mesh is in blocks (and no tangents), its
// arrays are laid out as update_render_arrays then says.
void build_render_arrays(const editmesh::Mesh& source, const editmesh::Mesh& evaluated, bool with_tangents,
                         EditMeshRenderArrays& out, const document::PreviewRewriteLog* log = nullptr);

// Brings `arrays` to exactly what build_render_arrays gives for the meshes
// now, whatever they held before (an earlier build, or nothing), writing
// only the elements whose bytes change, and names those in `rewrites`.
// Every array is made in blocks on the TBB pool and compared with what it
// held block by block; blocks are joined in order, so the result is that
// of a serial build. Linear in the meshes, but an edit that changes a few
// faces writes only their elements and whatever the edit shifts. After a
// change of both meshes, when the evaluated one is a copy of the source
// or its one-level preview (not mirrored), the cage is compared with a
// copy that `work` keeps and only the neighbourhood of what differs is
// made again (render/internal/editmesh_preview_local.h); the evaluated
// mesh must then be what the update pass derives from the source alone.
// With tangents (now or at the last build) every corner record counts as
// rewritten.
//
// `log`, when given, is the update passes' log of the evaluated mesh's
// rewritten slots (document::PreviewRewriteLog). While it says the mesh is
// laid out in blocks (editmesh/preview_blocks.h) and no tangents show, the
// evaluated arrays follow the blocks: records by half-edge, triangles six
// entries a face slot (CornerSlots::in_blocks), wires four entries an edge,
// dead slots (and those the slot counts are rounded up by) holding zero
// records and degenerate entries; and when the
// arrays caught up with the log at an earlier call and it holds every pass
// since, none of them whole, only the slots those passes rewrote and
// their neighbourhood are made again (render/internal/editmesh_block_sync.h).
// `preview_moves`, when it lists them, names every preview vertex that
// moved outside the log's slots since the arrays last caught up with the
// preview (document::DerivedDataBasis::preview_viewport_moves): only those
// positions are compared then, not every one. `cage_edits`, the update
// passes' record of what edits wrote into the source mesh, lets an update
// under a preview in blocks that caught up with the record at an earlier
// call remake only the cage's records around those elements
// (render/internal/editmesh_cage_log.h) instead of comparing every one.
void update_render_arrays(const editmesh::Mesh& source, const editmesh::Mesh& evaluated, bool with_tangents,
                          EditMeshRenderArrays& arrays, RenderArrayWork& work, RenderArrayRewrites& rewrites,
                          const document::PreviewRewriteLog* log = nullptr,
                          const document::MoveMarks* preview_moves = nullptr,
                          const document::CageEditLog* cage_edits = nullptr);

// Brings arrays that build_render_arrays made from earlier states of the
// same two meshes up to date when those differ in vertex positions alone
// (both revisions unchanged, at least one vertex moved): the index lists
// stay, the corner records of the moved vertices and the triangles of their
// faces are rewritten in place, and `changes` names what differs now. When
// a mesh's normals revision changed its corner records are all filled again
// and compared. Returns false, leaving `arrays` as they were, when a whole
// build is due instead: tangents, a mesh that changed otherwise or not at
// all, or a face whose triangle count changed. Linear in the moved
// neighbourhood plus one comparison of each mesh's positions (and, the
// first time after an update, one count of the half-edges entering each
// vertex, unless `known` holds that count for the mesh's revision).
struct KnownEnteringCounts {
    // Per vertex, what editmesh::count_entering_halfedges gives for the
    // mesh of `revision` (0: none known); taken only while a mesh has that
    // revision and as many vertices.
    std::uint64_t revision = 0;
    std::span<const std::uint32_t> counts;
};
struct KnownMeshCounts {
    KnownEnteringCounts source;
    KnownEnteringCounts evaluated;
};
bool refresh_moved_positions(const editmesh::Mesh& source, const editmesh::Mesh& evaluated, bool with_tangents,
                             EditMeshRenderArrays& arrays, RenderArrayChanges& changes,
                             const KnownMeshCounts& known = {});

}  // namespace tv::render
