// The frame every edit of an object's edit mesh runs in (see
// actions/internal/mesh_edit_actions.h): the edit works on a copy, so a
// failure half-way never reaches the document, and the "before" snapshot is
// stored only for an edit that changed something, just before the copy is
// swapped in.

#include <utility>

#include "actions/internal/mesh_edit_actions.h"
#include "document/history/recorders.h"
#include "document/update/constraints.h"
#include "document/update/object_edits.h"

namespace tv::actions::internal {

using editmesh::Mesh;

bool run_mesh_edit(ActionContext& ctx, std::uint64_t index, std::string_view step, MeshChange change,
                   const MeshEdit& edit) {
    auto& objects = ctx.state.model.objects;
    if (index >= objects.size()) return false;
    document::Object& object = objects[index];
    Mesh work = object.editmesh.source_mesh.clone();
    if (!edit(object, work) || work == object.editmesh.source_mesh) return false;

    auto recorder = std::make_unique<document::EditMeshRecorder>(ctx.entry(std::string(step)));
    if (!recorder->store_edit_mesh(objects, index)) {
        ctx.refuse_without_undo(step);
        return false;
    }
    object.editmesh.source_mesh = std::move(work);
    mark_changed(object, change);
    return ctx.push(std::move(recorder));
}

void constrain_new_vertices(const document::Object& object, Mesh& mesh, editmesh::VertexId first) {
    const document::ConstraintContext context = document::constraint_context(object);
    for (editmesh::VertexId v = first; v < mesh.vertex_count(); ++v) {
        document::apply_vertex_constraints(mesh, context, document::kConstrainVertex, v);
    }
}

}  // namespace tv::actions::internal
