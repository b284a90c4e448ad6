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

// Each selected face of k corners becomes k quads (corner, edge middle,
// centre, edge middle): split every edge of the selected faces once, poke
// the faces, then dissolve the spokes that end at an old corner.
bool subdivide_selected(Mesh& mesh) {
    const VertexId n = mesh.vertex_count();
    const FaceId faces = mesh.face_count();
    const auto selection = mesh.fdata.flags;
    std::vector<std::uint8_t> split(mesh.edge_count(), 0);
    for (FaceId f = 0; f < faces; ++f) {
        if (!is_selected(selection, f)) continue;
        for (const HalfEdgeId h : mesh.topology.face_halfedges(mesh.topology.fcon[f])) {
            if (!mesh.topology.is_halfedge(h)) return false;
            split[editmesh::edge_of(h)] = 1;
        }
    }
    for (EdgeId e = 0; e < split.size(); ++e) {
        if (split[e] == 0) continue;
        const VertexId v = mesh.append_vertex();
        if (!mesh.split_edge(2 * e, v, 0.5f)) return false;
    }
    const EdgeId first_spoke = mesh.edge_count();
    for (FaceId f = 0; f < faces; ++f) {
        if (is_selected(selection, f) && !mesh.poke_face(f)) return false;
    }
    editmesh::RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    for (EdgeId e = first_spoke; e < mesh.edge_count(); ++e) {
        const bool a_old = mesh.topology.hcon[2 * e].vertex < n;
        const bool b_old = mesh.topology.hcon[2 * e + 1].vertex < n;
        if (a_old != b_old && !mesh.dissolve_edge(set, e, false)) return false;
    }
    return mesh.apply_removals(std::move(set)).has_value();
}

bool subdivide_faces(const Object& object, Mesh& mesh) {
    // Edge flag bit 0 stays on the edges that had it and nowhere else; the
    // split halves would otherwise copy it.
    std::vector<EdgeId> ring_marked;
    for (EdgeId e = 0; e < mesh.edata.flags.size(); ++e) {
        if (mesh.edata.flags[e] & editmesh::kEdgeRingMark) ring_marked.push_back(e);
    }
    const VertexId n = mesh.vertex_count();
    if (!subdivide_selected(mesh)) {
        base::log_error("Failed to subidive selected faces");
        return false;
    }
    for (auto& flags : mesh.edata.flags) flags &= static_cast<std::uint8_t>(~editmesh::kEdgeRingMark);
    for (const EdgeId e : ring_marked) mesh.edata.flags[e] |= editmesh::kEdgeRingMark;
    constrain_new_vertices(object, mesh, n);
    return true;
}

bool is_boundary_vertex(const Mesh& mesh, VertexId v) {
    const HalfEdgeId h = mesh.topology.vcon[v];
    return h == kNone || !mesh.topology.is_halfedge(h) || mesh.topology.hcon[h].face == kNone;
}

// The number of v's outgoing half-edges, or nothing when the rotation
// leaves the arrays or does not close within the edge count.
std::optional<std::uint32_t> outgoing_count(const Mesh& mesh, VertexId v) {
    const auto& t = mesh.topology;
    const HalfEdgeId start = t.vcon[v];
    if (!t.is_halfedge(start)) return std::nullopt;
    HalfEdgeId h = start;
    for (std::uint32_t count = 1; count <= t.edge_count(); ++count) {
        const HalfEdgeId back = editmesh::twin(h);
        if (!t.is_halfedge(back) || !t.is_halfedge(t.hcon[back].next)) return std::nullopt;
        h = t.hcon[back].next;
        if (h == start) return count;
    }
    return std::nullopt;
}

// Half-way to the average of the neighbours; a boundary vertex only counts
// boundary neighbours and stays when it is a corner (fewer than three edges)
// or its rotation cannot be walked.
void relax_vertex(Mesh& mesh, VertexId v) {
    const bool boundary = is_boundary_vertex(mesh, v);
    if (boundary) {
        const auto count = outgoing_count(mesh, v);
        if (!count || *count < 3) return;
    }
    Vec3 sum{};
    float used = 0.0f;
    for (const auto& entry : document::gather_vertex_ring(mesh, false, document::kConstrainVertex, v)) {
        if ((entry.kind & 1u) != 0 || entry.id >= mesh.vdata.positions.size()) continue;
        if (boundary && (entry.id >= mesh.vertex_count() || !is_boundary_vertex(mesh, entry.id))) continue;
        sum = sum + mesh.vdata.positions[entry.id];
        used += 1.0f;
    }
    if (used == 0.0f) return;
    Vec3& p = mesh.vdata.positions[v];
    p = sum * (0.5f / used) + p * 0.5f;
}

// The stage shown by the active viewport; none counts as Retopology.
bool moves_positions(const appstate::AppState& state) {
    if (state.active_viewport >= state.viewports.size()) return true;
    return view::decode_stage(state.viewports[state.active_viewport].stage).number != 1;
}

bool is_retopology_stage(const appstate::AppState& state) {
    return state.active_viewport >= state.viewports.size() ||
           view::decode_stage(state.viewports[state.active_viewport].stage).number == 0;
}

// Relaxes (when `move`) and constrains each selected vertex in order.
MeshEdit edit_selected_vertices(bool move) {
    return [move](const Object& object, Mesh& mesh) {
        const auto context = document::constraint_context(object);
        const auto selection = mesh.vdata.flags;
        for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
            if (!is_selected(selection, v)) continue;
            if (move) relax_vertex(mesh, v);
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
    for (const auto u : selected) relax_element(mesh, document::kConstrainUvVertex, u, 0.5f);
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
