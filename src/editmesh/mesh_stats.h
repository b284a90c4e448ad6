#pragma once

// The counters of the statistics panel for one object: its edit mesh and its
// preview mesh (after symmetry and subdivision).

#include <cstdint>
#include <type_traits>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::editmesh {

struct MeshStats {
    std::uint64_t vertices = 0;  // edit mesh
    std::uint64_t edges = 0;     // edit mesh
    std::uint64_t faces = 0;     // edit mesh
    std::uint64_t preview_vertices = 0;
    std::uint64_t preview_edges = 0;
    std::uint64_t preview_faces = 0;
    std::uint64_t preview_triangles = 0;  // sum of (face size − 2) over closed preview faces
    std::uint64_t visible_vertices = 0;   // some face around it is not hidden
    std::uint64_t visible_edges = 0;      // some side has a face that is not hidden
    std::uint64_t visible_faces = 0;      // kFaceHidden clear
    std::uint64_t selected_vertices = 0;
    std::uint64_t selected_edges = 0;
    std::uint64_t selected_faces = 0;
    std::uint64_t triangles = 0;  // faces of exactly three corners
    std::uint64_t quads = 0;      // faces of exactly four corners
    std::uint64_t ngons = 0;      // other faces whose loop closes

    friend bool operator==(const MeshStats&, const MeshStats&) = default;
};
static_assert(sizeof(MeshStats) == 16 * 8 && std::is_trivially_copyable_v<MeshStats>);

// Counts both meshes. Face loops that do not close within 999 steps count
// as no size. Linear in both meshes.
MeshStats compute_mesh_stats(const Mesh& edit, const Mesh& preview);

struct RewrittenSlots;  // editmesh/preview_blocks.h

// The preview's figures of MeshStats for a block preview
// (editmesh/preview_blocks.h), counted over its live slots only, so that
// they are the plain preview's, with what each slot added: a count after an
// update recounts only the slots it rewrote.
struct PreviewCensus {
    std::vector<std::uint8_t> vertices;  // per vertex slot: 1 when live
    std::vector<std::uint8_t> edges;     // per edge slot: 1 when live
    // Per face slot: 0 when dead, else 1 + its triangles (size − 2, none
    // for a loop that does not close).
    std::vector<std::uint16_t> faces;
    std::uint64_t live_vertices = 0;
    std::uint64_t live_edges = 0;
    std::uint64_t live_faces = 0;
    std::uint64_t triangles = 0;
};

// Counts every slot of `preview` afresh. Linear, on the TBB pool for large
// meshes.
void count_preview_slots(const Mesh& preview, PreviewCensus& census);
// Recounts the slots of `rewritten`'s runs after an update that changed
// `preview` only there since `census` was counted (slots it added among
// them). False, with the census unchanged, when a run leaves the mesh, the
// mesh lost slots, added ones lie outside the runs, or the runs ask for a
// whole count.
bool recount_preview_slots(const Mesh& preview, const RewrittenSlots& rewritten, PreviewCensus& census);
// compute_mesh_stats with the preview's figures taken from `preview`.
MeshStats compute_mesh_stats(const Mesh& edit, const PreviewCensus& preview);

// The edit mesh's figures of MeshStats (the preview's zero) with what each
// element adds to them, so that after an edit only the elements around
// what it wrote are counted again.
struct CageCensus {
    std::vector<std::uint8_t> vertices;  // per vertex: selected, visible
    std::vector<std::uint8_t> edges;     // per edge: selected, visible
    std::vector<std::uint8_t> faces;     // per face: selected, visible, its kind by size
    MeshStats stats;
};

// Counts every element of `edit` afresh. Linear, on the TBB pool for large
// meshes.
void count_cage(const Mesh& edit, CageCensus& census);
// Recounts after edits that wrote only inside `edited`'s runs (an edit
// log's record: every element whose record or data changed, the added ones
// among them) since `census` was counted: the listed elements, the edges
// and vertices of the listed faces and the ends of the listed edges. False,
// with the census unchanged, for a whole record, a mesh that lost
// elements, added ones outside the runs, or a census never counted.
bool recount_cage(const Mesh& edit, const RewrittenSlots& edited, CageCensus& census);
// The statistics from the edit mesh's census and the preview's census, or
// the whole preview.
MeshStats compute_mesh_stats(const CageCensus& edit, const PreviewCensus& preview);
MeshStats compute_mesh_stats(const CageCensus& edit, const Mesh& preview);

}  // namespace tv::editmesh
