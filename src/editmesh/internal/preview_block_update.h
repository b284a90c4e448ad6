#pragma once

// What a BlockPreview update (editmesh/preview_blocks.h) rewrites: the new
// block table, the blocks freed, and the base submesh whose subdivision
// gives the rewritten blocks (preview_blocks_update.cpp).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "editmesh/internal/preview_block_table.h"
#include "editmesh/mesh.h"

namespace tv::editmesh::internal {

struct BlockUpdatePlan {
    BlockTable table;  // over the new base's owners
    std::vector<std::pair<PreviewBlock, BlockSize>> freed;
    // The faces around the vertices of every rewritten owner, in base
    // order, with their edges and vertices (also in base order).
    Mesh submesh;
    std::vector<std::uint32_t> submesh_owners;  // per submesh owner, the new base's owner
    std::vector<std::uint8_t> rewrite;          // per new base owner: its block is written again
    std::vector<std::uint32_t> rewritten_owners;
};

// Arrays one update leaves to the next, which writes pages it already has
// instead of faulting in fresh ones: the pairing of the new base with the
// old one, and the storage of the table before last.
struct BlockUpdateScratch {
    std::vector<HalfEdgeId> halfedge_pairs;  // per new half-edge with a face
    std::vector<VertexId> vertex_pairs;
    std::vector<EdgeId> edge_pairs;
    std::vector<FaceId> face_pairs;
    std::vector<std::uint8_t> vertex_changed, edge_changed, face_changed;
    std::vector<std::uint8_t> claimed;  // per old owner
    std::vector<PreviewBlock> spare_blocks;
    std::vector<std::uint32_t> spare_face_corners;
};

// Pairs the new base with the old one and plans the rewrite; nothing when
// the two do not pair up (another number of copies of the cage) or when
// more than half the new base's vertices are near a change.
std::optional<BlockUpdatePlan> plan_block_update(const Mesh& old_base, std::uint32_t old_cage_faces,
                                                 const Mesh& new_base, std::uint32_t new_cage_faces,
                                                 const BlockTable& old_table, BlockUpdateScratch& scratch);

// The plan when `new_base` is `old_base` with other vertex data and corner
// normals alone: every owner keeps its block in `table` (the plan's own
// table stays empty) and the blocks around what differs are written again.
// Nothing when anything else differs or more than half the vertices are
// near a change.
std::optional<BlockUpdatePlan> plan_block_move(const Mesh& old_base, const Mesh& new_base, const BlockTable& table);

}  // namespace tv::editmesh::internal
