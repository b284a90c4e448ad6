#pragma once

// The arrays of a preview laid out in blocks (editmesh/preview_blocks.h)
// brought up to date from the update passes' log of the slots they
// rewrote (document::PreviewRewriteLog), instead of from the whole preview
// (editmesh_block_sync.cpp). Private to this folder.
//
// In blocks a half-edge, face or edge keeps its id across edits, so the
// records lie by half-edge, the triangles six entries a face slot and the
// wires four entries an edge: an edit that rewrites a few blocks moves no
// entry elsewhere. What can differ beyond the rewritten slots is found
// here: vertices moved since (drags between two syncs append nothing to
// the log), and the corner normals around every face that changed shape,
// which the update pass makes afresh over the faces at each corner's
// vertex.

#include <cstdint>
#include <vector>

#include "editmesh/mesh.h"
#include "render/corner_slots.h"
#include "render/editmesh_arrays.h"
#include "render/internal/editmesh_array_writes.h"

namespace tv::document {
struct MoveMarks;
struct PreviewRewriteLog;
}

namespace tv::render::array_parts {

struct BlockSyncState {
    // The preview's arrays were made whole in blocks, or brought up to
    // the log's end_serial() `serial` since; the island selection they
    // show (one entry per island: a change reaches every corner of the
    // island, and the log does not name those); the preview's half-edge
    // and face counts then, which the arrays' slot counts round up.
    bool built = false;
    std::uint64_t serial = 0;
    std::vector<std::uint8_t> islands;
    std::uint32_t halfedge_count = 0;
    std::uint32_t face_count = 0;

    // Scratch kept between calls.
    std::vector<editmesh::FaceId> faces;
    std::vector<editmesh::VertexId> vertices, moved, moved_elsewhere;
    std::vector<std::uint8_t> moved_blocks;
    std::vector<editmesh::HalfEdgeId> halfedges;
    std::vector<editmesh::EdgeId> edges;
    std::vector<std::uint32_t> handle_slots;
    List made, triangles, wires;
};

// The preview's arrays that the update writes.
struct BlockArrays {
    std::vector<StorageVertex>& records;
    List& triangles;
    List& wires;
    RenderArraySource& built;
    TriangleWork& triangle_work;
};

// After a whole update of the preview's arrays under `slots`: they lie in
// blocks from here on when the slots do and the triangles kept to face
// slots.
void remember_blocks(const editmesh::Mesh& evaluated, const CornerSlots& slots, const RenderArraySource& built,
                     const document::PreviewRewriteLog* log, BlockSyncState& state);

// Brings the preview's records, triangles and wires, and `built` (as
// remember_source would leave it), up to date from the passes the log
// holds since `state.serial`, with `slots` made for the preview now; the
// positions compared are those `moves` lists, when it lists them, else
// every one. False,
// with none of the arrays written, when a whole update is due: the arrays
// were not made in blocks, the log lost passes since or holds none, or
// one of them rebuilt the preview whole, the island selection changed, the
// preview shrank, or a face no longer fits its slot.
bool update_preview_from_log(const editmesh::Mesh& evaluated, const document::PreviewRewriteLog& log,
                             const document::MoveMarks* moves, CornerSlots& slots, BlockArrays arrays, BlockSyncState& state, Runs& record_runs,
                             Runs& triangle_runs, Runs& wire_runs);

}  // namespace tv::render::array_parts
