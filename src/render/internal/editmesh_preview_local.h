#pragma once

// The arrays brought up to date around a cage edit alone: the cage's
// triangles and lists, and those of a one-level preview or of a copy of
// the cage (editmesh_preview_local.cpp). Private to this folder.
//
// Nothing tells the sync which elements an edit touched, so it keeps a
// compact copy of the cage it last made the preview's arrays from and
// compares the cage with it. Under CornerSlots the records, triangles and
// wires of a one-level preview lie in slots keyed by cage edges and faces
// (a copy's under the cage's own ids), and level-1 Catmull-Clark is local,
// so only the slots of cage faces near the elements that differ can
// change; those alone are made again.

#include <cstdint>
#include <span>
#include <vector>

#include "editmesh/mesh.h"
#include "render/corner_slots.h"
#include "render/editmesh_arrays.h"
#include "render/internal/editmesh_array_writes.h"

namespace tv::render::array_parts {

// What the cage held when the preview's arrays were last made, beyond what
// its own corner records hold (their positions, cage offsets, vertex and
// face selections, corner data and face data are compared through those).
struct CageCopy {
    std::vector<editmesh::HalfEdge> hcon;
    std::vector<editmesh::HalfEdgeId> vcon;
    std::vector<editmesh::HalfEdgeId> fcon;
    std::vector<std::uint8_t> vertex_flags;
    std::vector<std::uint8_t> edge_flags;
    std::vector<std::uint8_t> face_flags;
};

// How the preview's arrays follow the cage: a one-level preview in slots
// keyed by the cage's edges and faces (triangles in face slots), or a copy
// of the cage with the same ids (records by half-edge, triangles in face
// order); a preview in blocks follows the update passes' log instead
// (editmesh_block_sync.h), the copy serving the cage's own arrays alone;
// anything else (mirrored, deeper, tangents shown) is made whole.
enum class PreviewOverCage : std::uint8_t { None, OneLevel, Copy, Blocks };

// The triangles of some faces made apart before a face-order list is
// joined again from them (update_face_order_triangles).
struct FaceOrderScratch {
    List made, tail;
    std::vector<std::uint32_t> made_starts, new_starts;
    std::vector<editmesh::HalfEdgeId> made_handles;
};

struct PreviewLocalWork {
    CageCopy cage;
    // The copy answers for the preview's arrays: they were made from the
    // meshes of these revisions, the preview lying over this very cage as
    // `over` says, without tangents.
    PreviewOverCage over = PreviewOverCage::None;
    std::uint64_t source_revision = 0;
    std::uint64_t eval_revision = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t inner_start = 0;
    std::uint32_t extra_start = 0;

    // Scratch kept between calls.
    std::vector<std::vector<std::uint32_t>> block_vertices;  // changed cage vertices per block
    std::vector<std::vector<std::uint32_t>> block_edges;     // changed cage edges per block
    std::vector<std::vector<std::uint32_t>> block_faces;     // changed cage faces per block
    std::vector<std::vector<std::uint32_t>> block_vertex_flags, block_edge_flags, block_face_flags;
    std::vector<std::size_t> old_wire_offsets;
    std::vector<std::uint32_t> new_handle_slots;
    // The cage's triangles' own and the copy's, made side by side.
    FaceOrderScratch cage_triangles, preview_triangles;
    List scratch;
    // What find_cage_changes found for this update.
    bool found = false;
    std::uint32_t old_face_count = 0;
    std::uint32_t old_edge_count = 0;
    std::uint32_t old_vertex_count = 0;
    std::vector<editmesh::FaceId> triangle_faces;
    // Those of the cage's faces, and the faces it gained, for its
    // triangles in face slots.
    std::vector<editmesh::FaceId> cage_slot_faces;
    // Ascending: the edges and vertices whose list entries may differ.
    std::vector<editmesh::EdgeId> list_edges;
    std::vector<editmesh::VertexId> list_vertices;
    std::vector<std::uint8_t> vertex_marks, face_marks, edge_marks;
    std::vector<std::uint32_t> vertices, frontier, faces, edges;
    std::vector<std::uint8_t> block_marks;
    List made;
};

// How the preview under `slots` lies over `source`: a one-level preview
// whose slots read back a cage of as many vertices, edges and faces, with
// face slots, or an identity layout over a mesh of the cage's counts; a
// preview in blocks, whatever its counts.
PreviewOverCage preview_over_cage(const CornerSlots& slots, const editmesh::Mesh& source,
                                  const editmesh::Mesh& evaluated);

// Takes a whole copy of the cage after a whole update of the preview's
// arrays, which lie over it as `over` says (None: no copy is kept).
void remember_cage(const editmesh::Mesh& source, const editmesh::Mesh& evaluated, const CornerSlots& slots,
                   PreviewOverCage over, PreviewLocalWork& work);

// The preview's arrays that the local update writes, with the lists'
// kept pieces and what they were last joined into.
struct PreviewArrays {
    std::vector<StorageVertex>& records;
    List& triangles;
    List& wires;
    RenderArraySource& built;
    TriangleWork& triangle_work;
    std::span<List> wire_pieces;            // per block of slots, as the whole update left them
    std::vector<std::size_t>& wire_offsets;  // where each piece starts in `wires`
    std::vector<Runs>& wire_block_runs;
};

// Compares the cage with the copy and brings the copy up to date; true
// when the changes were few enough for the local updates below, which
// answer false (writing nothing) otherwise. `source_record_runs` names the
// cage's corner records this update rewrote.
bool find_cage_changes(const editmesh::Mesh& source, const editmesh::Mesh& evaluated, const Runs& source_record_runs,
                       PreviewLocalWork& work);

// Brings the preview's records, triangles and wires up to date when only
// the neighbourhood of the cage's changes can differ, with `slots` chosen
// for `evaluated`. False, with nothing of them written, when a whole
// update is due.
bool update_preview_locally(const editmesh::Mesh& source, const editmesh::Mesh& evaluated,
                            const CornerSlots& slots, PreviewArrays arrays, PreviewLocalWork& work,
                            Runs& record_runs, Runs& triangle_runs, Runs& wire_runs);

// A triangle list in face order (the cage's, or a copy's, whose face ids
// are the cage's), with its starts and quad handles: only the faces that
// changed or hold a changed vertex are triangulated again; the list is
// joined anew from the first of them whose triangle count changed. False,
// with nothing written, when a whole update is due, and also, with
// `face_slots_wanted` (the whole update would lay out the list in face
// slots once every face fits one), when the edit leaves triangles to draw
// and no face that does not fit. Reads the work's found changes alone, so
// it may run beside update_preview_locally.
bool update_face_order_triangles(const editmesh::Mesh& mesh, List& triangles, RenderArraySource& built,
                                 const PreviewLocalWork& work, FaceOrderScratch& scratch, Runs& runs,
                                 bool face_slots_wanted = false);

}  // namespace tv::render::array_parts
