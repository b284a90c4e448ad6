#pragma once

// Splitting an edit-mesh snapshot into its connected pieces for seam
// inference: each piece that has faces becomes a compact SeamMesh of its
// own, with every id renumbered, and remembers which snapshot edge each of
// its edges came from.

#include <atomic>
#include <cstdint>
#include <vector>

#include "editmesh/mesh.h"
#include "inference/seam/seam_graph.h"

namespace tv::inference::seam {

struct SeamPiece {
    SeamMesh mesh;
    std::vector<std::uint32_t> snapshot_edges;  // per piece edge
};

// The pieces in component order. Refuses a face without a half-edge ("Empty
// face") and a wire edge at a polygon vertex; a wire edge between unused
// vertices is ignored.
SeamResult<std::vector<SeamPiece>> split_seam_pieces(const editmesh::Mesh& mesh, const std::atomic<bool>& cancel);

}  // namespace tv::inference::seam
