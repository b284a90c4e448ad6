#pragma once

// Edits of one object's edit mesh: face and vertex actions
// (face_actions.cpp), edge actions (edge_actions.cpp), and the actions on
// the inference guides, predicted seams, target regions and the symmetry
// frame (guide_actions.cpp).
//
// Every edit runs on a copy of the object's mesh. Only when the copy is
// finished and differs from the mesh is the "before" snapshot stored, then
// the copy swapped in and the step pushed; an edit that fails part-way, or
// changes nothing, leaves the document and the undo list as they were.

#include <cstdint>
#include <functional>
#include <string_view>

#include "actions/document_message.h"
#include "actions/internal/action_context.h"
#include "document/object.h"
#include "editmesh/mesh.h"

namespace tv::actions::internal {

// --- Face and vertex actions -----------------------------------------------------
void handle_action(ActionContext& ctx, const DeleteFaces& m);
void handle_action(ActionContext& ctx, const PokeFaces& m);
void handle_action(ActionContext& ctx, const TriangulateFaces& m);
void handle_action(ActionContext& ctx, const SubdivideFaces& m);
void handle_action(ActionContext& ctx, const RelaxVertices& m);
void handle_action(ActionContext& ctx, const SnapVertices& m);
void handle_action(ActionContext& ctx, const DeleteVertices& m);
void handle_action(ActionContext& ctx, const RelaxUvVertices& m);
void handle_action(ActionContext& ctx, const SnapUvVertices& m);
void handle_action(ActionContext& ctx, const CollapseUvVertices& m);

// --- Edge actions ----------------------------------------------------------------
void handle_action(ActionContext& ctx, const BridgeEdges& m);
void handle_action(ActionContext& ctx, const BridgeEdgeNext& m);
void handle_action(ActionContext& ctx, const DetachEdges& m);
void handle_action(ActionContext& ctx, const DissolveEdges& m);
void handle_action(ActionContext& ctx, const DeleteEdges& m);

// --- Guides, predicted seams, regions and the symmetry origin ---------------------
void handle_action(ActionContext& ctx, const ClearInferenceGuides& m);
void handle_action(ActionContext& ctx, const ApplyAllPredictedSeams& m);
void handle_action(ActionContext& ctx, const ResetSymmetryOrigin& m);
void handle_action(ActionContext& ctx, const ClearRegions& m);

// --- The shared frame ---------------------------------------------------------------

// What an edit does on the copy `mesh` of `object`'s edit mesh (the object
// itself is read only, for its constraints). False: the edit failed and the
// copy is dropped.
using MeshEdit = std::function<bool(const document::Object& object, editmesh::Mesh& mesh)>;

// Runs `edit` as the undo step `step` of object `index` (see the head of
// this file). An index past the objects does nothing. Answers whether a step
// was pushed.
bool run_mesh_edit(ActionContext& ctx, std::uint64_t index, std::string_view step, MeshChange change,
                   const MeshEdit& edit);

// Re-applies the object's constraints to the vertices from `first` up to
// the end of `mesh`, the copy of the object's mesh.
void constrain_new_vertices(const document::Object& object, editmesh::Mesh& mesh, editmesh::VertexId first);

// Calls f(h) for each corner h of UV vertex u (precondition: u is one),
// from its first corner by h -> twin(next(h)).
template <class F>
void for_each_uv_corner(const editmesh::Mesh& mesh, editmesh::UvVertexId u, F&& f) {
    const auto& uv = mesh.vdata.uv_vertices.uv_vertices[u];
    editmesh::HalfEdgeId h = uv.first_corner;
    for (std::uint32_t i = 0; i < uv.corner_count && mesh.topology.is_halfedge(h); ++i) {
        f(h);
        h = editmesh::twin(mesh.topology.hcon[h].next);
    }
}

}  // namespace tv::actions::internal
