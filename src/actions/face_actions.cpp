// Face and vertex actions: delete, poke, triangulate and subdivide the
// selected faces; relax, snap and delete the selected vertices; relax, snap
// and collapse the selected UV vertices. Each runs in the mesh-edit frame
// (face_actions_frame.cpp) on a copy of the object's mesh; the selection is
// read from the copy's flags as they were before the edit.

#include <optional>
#include <vector>

#include "actions/internal/mesh_edit_actions.h"
#include "base/log.h"
#include "document/update/constraints.h"
#include "editmesh/vertex_relax.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using document::Object;
using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::Vec2;
using editmesh::Vec3;
using editmesh::VertexId;

bool is_selected(const std::vector<std::uint8_t>& flags, std::uint32_t i) {
    return i < flags.size() && (flags[i] & 1u) != 0;
}

// Removes every selected element (face or vertex) with `remove` and
// compacts once; a refusal before the compaction leaves the copy dropped.
template <class Remove>
bool delete_selected(Mesh& mesh, std::uint32_t count, const std::vector<std::uint8_t>& selection, Remove&& remove,
                     const char* failure) {
    editmesh::RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!is_selected(selection, i)) continue;
        if (!remove(set, i)) {
            base::log_error("{}", failure);
            return false;
        }
    }
    if (set.is_empty()) return true;
    if (!mesh.apply_removals(std::move(set))) {
        base::log_error("{}", failure);
        return false;
    }
    return true;
}

bool delete_faces(const Object&, Mesh& mesh) {
    const auto selection = mesh.fdata.flags;
    return delete_selected(
        mesh, mesh.face_count(), selection,
        [&](editmesh::RemovalSet& set, FaceId f) {
            return set.is_face_marked(f) || mesh.topology.remove_face(f, set).has_value();
        },
        "Failed to delete selected faces");
}

bool delete_vertices(const Object&, Mesh& mesh) {
    const auto selection = mesh.vdata.flags;
    return delete_selected(
        mesh, mesh.vertex_count(), selection,
        [&](editmesh::RemovalSet& set, VertexId v) {
            return set.is_vertex_marked(v) || mesh.topology.remove_vertex(v, set).has_value();
        },
        "Failed to delete selected vertices");
}

bool poke_faces(const Object& object, Mesh& mesh) {
    const VertexId n = mesh.vertex_count();
    const FaceId faces = mesh.face_count();
    const auto selection = mesh.fdata.flags;
    for (FaceId f = 0; f < faces; ++f) {
        if (is_selected(selection, f) && !mesh.poke_face(f)) {
            base::log_error("Failed to poke selected faces");
            return false;
        }
    }
    constrain_new_vertices(object, mesh, n);
    return true;
}

bool triangulate_faces(const Object&, Mesh& mesh) {
    const auto selection = mesh.fdata.flags;
    if (!mesh.triangulate_faces([&](FaceId f) { return is_selected(selection, f); })) {
        base::log_error("Failed to triangulate selected faces");
        return false;
    }
    return true;
}

bool subdivide_faces(const Object& object, Mesh& mesh) {
    // Edge flag bit 0 stays on the edges that had it and nowhere else; the
    // split halves would otherwise copy it.
    std::vector<EdgeId> ring_marked;
    for (EdgeId e = 0; e < mesh.edata.flags.size(); ++e) {
        if (mesh.edata.flags[e] & editmesh::kEdgeRingMark) ring_marked.push_back(e);
    }
    const VertexId n = mesh.vertex_count();
    const auto selection = mesh.fdata.flags;
    if (!editmesh::subdivide_faces_into_quads(mesh, [&](FaceId f) { return is_selected(selection, f); })) {
        base::log_error("Failed to subidive selected faces");
        return false;
    }
    for (auto& flags : mesh.edata.flags) flags &= static_cast<std::uint8_t>(~editmesh::kEdgeRingMark);
    for (const EdgeId e : ring_marked) mesh.edata.flags[e] |= editmesh::kEdgeRingMark;
    constrain_new_vertices(object, mesh, n);
    return true;
}

// The stage shown by the active viewport; none counts as Retopology.
bool moves_positions(const appstate::AppState& state) {
    if (state.active_viewport >= state.viewports.size()) return true;
    return document::stage_group(document::stage_of_byte(state.viewports[state.active_viewport].stage)) !=
           document::StageGroup::UnwrapAndPack;
}

bool is_retopology_stage(const appstate::AppState& state) {
    return state.active_viewport >= state.viewports.size() ||
           document::stage_of_byte(state.viewports[state.active_viewport].stage) == document::Stage::Retopology;
}

// Relaxes (when `move`) and constrains each selected vertex in order.
MeshEdit edit_selected_vertices(bool move) {
    return [move](const Object& object, Mesh& mesh) {
        const auto context = document::constraint_context(object);
        const auto selection = mesh.vdata.flags;
        for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
            if (!is_selected(selection, v)) continue;
            if (move) editmesh::relax_vertex(mesh, v);
            document::apply_vertex_constraints(mesh, context, document::kConstrainVertex, v);
        }
        return true;
    };
}

// UV vertices whose first corner is selected, in increasing order.
std::vector<editmesh::UvVertexId> selected_uv_vertices(const Mesh& mesh) {
    std::vector<editmesh::UvVertexId> out;
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    for (editmesh::UvVertexId u = 0; u < uv_vertices.size(); ++u) {
        if (is_selected(mesh.hdata.flags, uv_vertices[u].first_corner)) out.push_back(u);
    }
    return out;
}

bool relax_uv_vertices(const Object& object, Mesh& mesh) {
    const auto selected = selected_uv_vertices(mesh);
    for (const auto u : selected) editmesh::relax_uv_vertex(mesh, u, 0.5f);
    const auto context = document::constraint_context(object);
    for (const auto u : selected) document::apply_vertex_constraints(mesh, context, document::kConstrainUvVertex, u);
    return true;
}

bool snap_uv_vertices(const Object& object, Mesh& mesh) {
    const auto context = document::constraint_context(object);
    for (const auto u : selected_uv_vertices(mesh)) {
        document::apply_vertex_constraints(mesh, context, document::kConstrainUvVertex, u);
    }
    return true;
}

bool collapse_uv_vertices(const Object&, Mesh& mesh) {
    const auto selected = selected_uv_vertices(mesh);
    if (selected.size() < 2) return true;
    Vec2 sum{};
    for (const auto u : selected) {
        const HalfEdgeId first = mesh.vdata.uv_vertices.uv_vertices[u].first_corner;
        if (first < mesh.hdata.uvs.size()) sum = sum + mesh.hdata.uvs[first];
    }
    const Vec2 point = sum * (1.0f / static_cast<float>(selected.size()));
    for (const auto u : selected) {
        for_each_uv_corner(mesh, u, [&](HalfEdgeId h) {
            if (h < mesh.hdata.uvs.size()) mesh.hdata.uvs[h] = point;
        });
    }
    return true;
}

}  // namespace

void handle_action(ActionContext& ctx, const DeleteFaces& m) {
    run_mesh_edit(ctx, m.object, "Delete Faces", MeshChange::Topology, delete_faces);
}
void handle_action(ActionContext& ctx, const PokeFaces& m) {
    run_mesh_edit(ctx, m.object, "Poke Faces", MeshChange::Topology, poke_faces);
}
void handle_action(ActionContext& ctx, const TriangulateFaces& m) {
    run_mesh_edit(ctx, m.object, "Triangulate Faces", MeshChange::Topology, triangulate_faces);
}
void handle_action(ActionContext& ctx, const SubdivideFaces& m) {
    run_mesh_edit(ctx, m.object, "Subdivide Faces", MeshChange::Topology, subdivide_faces);
}
void handle_action(ActionContext& ctx, const DeleteVertices& m) {
    run_mesh_edit(ctx, m.object, "Delete Vertices", MeshChange::Topology, delete_vertices);
}

// In the Unwrap and Pack stages the vertices only get their constraints
// again; in the Retopology stage a move is a position change, elsewhere an
// attribute change.
void handle_action(ActionContext& ctx, const RelaxVertices& m) {
    const MeshChange change = is_retopology_stage(ctx.state) ? MeshChange::Positions : MeshChange::Attributes;
    run_mesh_edit(ctx, m.object, "Relax Vertices", change, edit_selected_vertices(moves_positions(ctx.state)));
}
void handle_action(ActionContext& ctx, const SnapVertices& m) {
    const MeshChange change = is_retopology_stage(ctx.state) ? MeshChange::Positions : MeshChange::Attributes;
    run_mesh_edit(ctx, m.object, "Snap Vertices", change, edit_selected_vertices(false));
}

void handle_action(ActionContext& ctx, const RelaxUvVertices& m) {
    run_mesh_edit(ctx, m.object, "Relax UV Vertices", MeshChange::Attributes, relax_uv_vertices);
}
void handle_action(ActionContext& ctx, const SnapUvVertices& m) {
    run_mesh_edit(ctx, m.object, "Snap UV Vertices", MeshChange::Attributes, snap_uv_vertices);
}
void handle_action(ActionContext& ctx, const CollapseUvVertices& m) {
    run_mesh_edit(ctx, m.object, "Collapse UV Vertices", MeshChange::Attributes, collapse_uv_vertices);
}

}  // namespace tv::actions::internal
