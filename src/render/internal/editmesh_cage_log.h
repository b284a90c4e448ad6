#pragma once

// The cage's corner records brought up to date from the update passes'
// record of what edits wrote into it (document::CageEditLog) instead of
// from a comparison of every record and of the whole cage with its kept
// copy (editmesh_cage_log.cpp). Private to this folder.
//
// The record names the vertices, edges and faces whose own data an edit
// wrote; beyond them a corner record can differ where the update pass
// derived something afresh (corner normals, loop tags, UV island ids, the
// island selection) or where a vertex moved (drags are not recorded).
// Loop tags, island ids and selection are compared with copies kept here,
// positions with the arrays' own copy; corner normals read the faces
// around their corner's vertex, so they turn only at vertices of faces
// that changed or hold a changed vertex.

#include <cstdint>
#include <vector>

#include "editmesh/mesh.h"
#include "render/editmesh_arrays.h"
#include "render/internal/editmesh_array_writes.h"
#include "render/internal/editmesh_preview_local.h"

namespace tv::document {
struct CageEditLog;
}

namespace tv::render::array_parts {

struct CageLogState {
    // The cage's records, `built.positions` and the kept copy of the cage
    // caught up with the record's passes before `serial`.
    bool built = false;
    std::uint64_t serial = 0;
    // What the records showed of the update pass's derived data then: per
    // face its loop tags and UV island, per island its selection.
    std::vector<std::uint16_t> loop_tags, uv_islands;
    std::vector<std::uint8_t> islands;

    // Scratch kept between calls.
    std::vector<editmesh::VertexId> logged_vertices, moved, changed, ring;
    std::vector<editmesh::EdgeId> logged_edges;
    std::vector<editmesh::FaceId> logged_faces, data_faces, around;
    std::vector<editmesh::HalfEdgeId> corners;
    std::vector<std::uint8_t> moved_blocks;
    std::vector<std::vector<editmesh::FaceId>> block_faces;
};

// After an update of the cage's arrays by any other way: they and the
// kept copy in `local` caught up with `log`'s passes so far, when it is
// given and the copy answers for the cage.
void remember_cage_log(const editmesh::Mesh& source, const document::CageEditLog* log,
                       const PreviewLocalWork& local, CageLogState& state);

// Brings the cage's corner records (half-edge order), `built` (as
// remember_source would leave it) and the kept copy in `local` up to date from the passes `log` holds
// since `state.serial`, and leaves in `local` what find_cage_changes would
// have found for the cage's triangles and lists. False, with nothing
// written, when the comparison is due instead: the state did not catch up,
// passes were dropped or one of them is whole, the cage shrank, the island
// selection changed, too much changed or a rotation does not close, or a
// sample of records far from the edit no longer holds.
bool update_cage_from_log(const editmesh::Mesh& source, const document::CageEditLog& log,
                          std::vector<StorageVertex>& records, RenderArraySource& built, CageLogState& state,
                          PreviewLocalWork& local, Runs& record_runs);

}  // namespace tv::render::array_parts
