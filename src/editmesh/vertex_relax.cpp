#include "editmesh/vertex_relax.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "editmesh/circulators.h"
#include "editmesh/removal_set.h"
#include "editmesh/uv_vertices.h"

namespace tv::editmesh {

bool is_boundary_vertex(const Topology& topology, VertexId v) {
    if (!topology.is_vertex(v)) return false;
    const HalfEdgeId h = topology.vcon[v];
    return h == kNone || (topology.is_halfedge(h) && topology.halfedge_is_boundary(h));
}

void relax_vertex(Mesh& mesh, VertexId v, float weight) {
    const Topology& t = mesh.topology;
    if (!t.is_vertex(v) || v >= mesh.vdata.positions.size()) return;
    const bool boundary = is_boundary_vertex(t, v);
    if (boundary) {
        const auto valence = t.vertex_valence(v);
        if (!valence || *valence < 3) return;
    }
    Vec3 sum{};
    float used = 0.0f;
    VertexHalfedgeCirculator outgoing(t, t.vcon[v]);
    while (const auto h = outgoing.next()) {
        const VertexId w = t.hcon[*h].vertex;
        if (w >= mesh.vdata.positions.size()) continue;
        if (boundary && !is_boundary_vertex(t, w)) continue;
        sum = sum + mesh.vdata.positions[w];
        used += 1.0f;
    }
    if (used == 0.0f) return;
    Vec3& p = mesh.vdata.positions[v];
    p = sum * (weight / used) + p * (1.0f - weight);
}

void relax_uv_vertex(Mesh& mesh, UvVertexId u, float strength) {
    const UvVertices& uv_vertices = mesh.vdata.uv_vertices;
    std::vector<Vec2>& uvs = mesh.hdata.uvs;
    if (u >= uv_vertices.uv_vertex_count()) return;
    const UvVertex vertex = uv_vertices.uv_vertices[u];
    if (vertex.first_corner >= uvs.size()) return;
    Vec2 sum{};
    float count = 0.0f;
    UvRingIter neighbours(mesh.topology, uv_vertices.corner_map, vertex);
    while (const auto w = neighbours.next()) {
        if (*w >= uv_vertices.uv_vertex_count() || uv_vertices.uv_vertices[*w].first_corner >= uvs.size()) continue;
        sum = sum + uvs[uv_vertices.uv_vertices[*w].first_corner];
        count += 1.0f;
    }
    if (count == 0.0f) return;
    const Vec2 average = sum * (1.0f / count);
    const Vec2 old = uvs[vertex.first_corner];
    const Vec2 moved{average.x * strength + old.x * (1.0f - strength),
                     average.y * strength + old.y * (1.0f - strength)};
    // The corners of u, from its first by h -> twin(next(h)).
    HalfEdgeId h = vertex.first_corner;
    for (std::uint32_t i = 0; i < vertex.corner_count && mesh.topology.is_halfedge(h); ++i) {
        if (h < uvs.size()) uvs[h] = moved;
        h = twin(mesh.topology.hcon[h].next);
    }
}

bool subdivide_faces_into_quads(Mesh& mesh, const std::function<bool(FaceId)>& selected) {
    const VertexId n = mesh.vertex_count();
    const FaceId faces = mesh.face_count();
    std::vector<std::uint8_t> split(mesh.edge_count(), 0);
    for (FaceId f = 0; f < faces; ++f) {
        if (!selected(f)) continue;
        for (const HalfEdgeId h : mesh.topology.face_halfedges(mesh.topology.fcon[f])) {
            if (!mesh.topology.is_halfedge(h)) return false;
            split[edge_of(h)] = 1;
        }
    }
    for (EdgeId e = 0; e < split.size(); ++e) {
        if (split[e] == 0) continue;
        const VertexId v = mesh.append_vertex();
        if (!mesh.split_edge(2 * e, v, 0.5f)) return false;
    }
    const EdgeId first_spoke = mesh.edge_count();
    for (FaceId f = 0; f < faces; ++f) {
        if (selected(f) && !mesh.poke_face(f)) return false;
    }
    RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    for (EdgeId e = first_spoke; e < mesh.edge_count(); ++e) {
        const bool a_old = mesh.topology.hcon[2 * e].vertex < n;
        const bool b_old = mesh.topology.hcon[2 * e + 1].vertex < n;
        if (a_old != b_old && !mesh.dissolve_edge(set, e, false)) return false;
    }
    return mesh.apply_removals(std::move(set)).has_value();
}

}  // namespace tv::editmesh
