#pragma once

// What the update pass keeps in an object between passes for building its
// subdivided preview (Object::preview_build). Only the update pass reads
// it; files and bakes take plain_preview_mesh (update_pass.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "document/object.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/symmetry.h"

namespace tv::document {

// What the positions of a block-laid preview were last snapped against:
// whether they were, and the arrays of every target piece that took part
// (positions, indices and clusters, in piece order). Blocks an update does
// not rewrite keep their snapped positions only while this stays the same.
struct PreviewSnapKey {
    bool snapped = false;
    std::vector<std::weak_ptr<const void>> arrays;
};

// The preview build's state between update passes. While subdividing, the
// preview is laid out in blocks (editmesh/preview_blocks.h) and
// Object::preview_mesh is the block preview's lent mesh; the plain
// numbering of editmesh/subdivision.h, in which preview_cache replays
// moves, reaches it through plain_vertex_slots. Run-time only.
struct MoveCacheBuild;  // document/update/preview_block_pass.cpp

struct PreviewBuildState {
    editmesh::SymmetryWriter writer;  // the mirrored base, in storage kept from build to build
    std::optional<editmesh::BlockPreview> blocks;
    // Per vertex of preview_cache's numbering, its slot; empty while no
    // cache of the present layout exists.
    std::vector<std::uint32_t> plain_vertex_slots;
    std::vector<editmesh::Vec3> plain_positions;  // written by preview_cache alone
    std::vector<std::uint32_t> written_slots;     // scratch of a replay
    // A cache for the moves to come, being made on a thread of its own, and
    // the storage of the cage's copy it was made from, for the next one.
    std::shared_ptr<MoveCacheBuild> move_cache_build;
    editmesh::Mesh move_cache_cage;
    // Whether the base the block preview pairs its next update with is the
    // one the preview shows: moves replayed since put it at the cache's
    // last replay, a replay that failed half-way leaves it unknown.
    enum class BaseSync : std::uint8_t { Current, AtCache, Lost };
    BaseSync base = BaseSync::Current;
    // Where Object::cage_edits stood when the block base was last written,
    // and, once moves replayed in place leave the base's positions behind,
    // the cage's corner normals as the base carries them (the replays move
    // no normals): the next update writes them back into every corner no
    // edit wrote since, so that it rewrites only what the edit changed.
    std::uint64_t base_edit_serial = 0;
    std::vector<editmesh::Vec2> base_normals;  // octahedral, as Mesh::hdata.normal
    PreviewSnapKey snapped;
    // Scratch of every pass, kept so that a drag's frames allocate nothing:
    // the target parts the preview snaps onto and their arrays.
    std::vector<const editmesh::MeshBvh*> snap_parts;
    std::vector<std::shared_ptr<const void>> snap_arrays;
};

}  // namespace tv::document
