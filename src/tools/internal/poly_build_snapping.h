#pragma once

// Pieces of the Poly Build tool shared by its source files: merge on drop
// (where a dragged vertex or extrusion edge snaps to), the order its merges
// run in, and the preview drawing.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/small_vector.h"
#include "editmesh/detach.h"
#include "tools/internal/poly_build_tool.h"

namespace tv::tools {

// A viewport size as the camera functions take it.
inline std::int32_t pixels_of(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX));
}

// EdgeToTriangle for the boundary edge near the pointer when the pointer is
// over the target (Drag mode only).
std::optional<PolyBuildAction> hover_edge_to_triangle(const document::Model& model, std::uint64_t object,
                                                      const ToolContext& context);

// With merge on drop: the dragged vertex and the mergeable vertex nearest
// the pointer within the view's vertex pick radius. Never for build points.
std::optional<std::pair<editmesh::VertexId, editmesh::VertexId>> find_vertex_snap_target(
    const document::Model& model, std::uint64_t object, const PickElement& element, const ToolContext& context);

// Where the far vertices q3 and q2 of an extrusion quad snap to.
struct EdgeSnap {
    std::optional<editmesh::VertexId> q3;
    std::optional<editmesh::VertexId> q2;
};

// With merge on drop: the boundary edge near the pointer that the far edge
// zips onto; else a base vertex one far vertex folds back onto, with a
// partner for the other along the boundary at that base vertex; else a
// boundary vertex near q3 with a partner near q2 along the boundary.
// `placed` holds the free positions (A', B') of q3 and q2.
EdgeSnap snap_dragged_edge(const document::Model& model, std::uint64_t object, editmesh::EdgeId base,
                           editmesh::EdgeId fresh, std::pair<base::Vec3, base::Vec3> placed,
                           const ToolContext& context);

// Two far vertices never merge into one vertex, nor into the two ends of
// an edge that the new edge would not become the twin of: then only the
// one nearer its target on the screen keeps it (q3 on a tie). `placed`
// holds the pixels of the free positions of q3 and q2.
EdgeSnap keep_consistent_targets(const editmesh::Mesh& mesh, const view::ViewCache& view, const QuadAcross& quad,
                                 editmesh::EdgeId fresh, EdgeSnap snap, std::pair<base::Vec2, base::Vec2> placed);

// The (far vertex, target) pairs in the order they merge: a pair folding
// onto a base vertex first, then q3 before q2.
std::vector<editmesh::VertexPair> merge_pair_order(const QuadAcross& quad,
                                                            std::optional<editmesh::VertexId> into_q3,
                                                            std::optional<editmesh::VertexId> into_q2);

struct PolyBuildColours {
    std::uint32_t create = 0;
    std::uint32_t remove = 0;
    std::uint32_t accent = 0;
    std::uint32_t element_width = 8;
    std::uint32_t point_width = 6;
};

// Draws what a press with `action` would do.
void draw_poly_build_preview(view::CustomDraw& draw, const ToolContext& context, const document::Model& model,
                             std::uint64_t object, const PolyBuildAction& action, const PolyBuildColours& colours);

}  // namespace tv::tools
