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

void relax_element(Mesh& mesh, std::uint32_t kind, std::uint32_t index, float strength) {
    const bool uv_space = kind == document::kConstrainUvVertex;
    const auto ring = document::gather_vertex_ring(mesh, uv_space, kind, index);
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    base::Vec3 sum{};
    float count = 0.0f;
    for (const auto& entry : ring) {
        if (uv_space) {
            if (entry.id >= uv_vertices.size() || uv_vertices[entry.id].first_corner >= mesh.hdata.uvs.size()) continue;
            const base::Vec2 uv = mesh.hdata.uvs[uv_vertices[entry.id].first_corner];
            sum = sum + base::Vec3{uv.x, uv.y, 0.0f};
        } else {
            if (entry.id >= mesh.vdata.positions.size()) continue;
            sum = sum + mesh.vdata.positions[entry.id];
        }
        count += 1.0f;
    }
    if (count == 0.0f) return;
    const base::Vec3 average = sum * (1.0f / count);
    if (!uv_space) {
        if (index >= mesh.vdata.positions.size()) return;
        base::Vec3& p = mesh.vdata.positions[index];
        p = average * strength + p * (1.0f - strength);
        return;
    }
    if (index >= uv_vertices.size() || uv_vertices[index].first_corner >= mesh.hdata.uvs.size()) return;
    const base::Vec2 old = mesh.hdata.uvs[uv_vertices[index].first_corner];
    const base::Vec2 moved{average.x * strength + old.x * (1.0f - strength),
                           average.y * strength + old.y * (1.0f - strength)};
    for_each_uv_corner(mesh, index, [&](editmesh::HalfEdgeId h) {
        if (h < mesh.hdata.uvs.size()) mesh.hdata.uvs[h] = moved;
    });
}

}  // namespace tv::actions::internal
