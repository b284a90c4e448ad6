#include "editmesh/vertex_relax.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/vec_length.h"
#include "editmesh/circulators.h"
#include "editmesh/removal_set.h"
#include "editmesh/uv_vertices.h"

namespace tv::editmesh {

bool is_boundary_vertex(const Topology& topology, VertexId v) {
    if (!topology.is_vertex(v)) return false;
    const HalfEdgeId h = topology.vcon[v];
    return h == kNone || (topology.is_halfedge(h) && topology.halfedge_is_boundary(h));
}

namespace {

// The two neighbours of boundary vertex v along its boundary: the head of
// its boundary handle and the tail of the boundary half-edge entering it.
// Averaging the neighbour across a strip one face wide as well would pull
// both sides of the strip together.
std::optional<std::pair<VertexId, VertexId>> boundary_neighbours(const Topology& t, VertexId v) {
    const HalfEdgeId out = t.vcon[v];
    if (!t.is_halfedge(out) || !t.halfedge_is_boundary(out)) return std::nullopt;
    const HalfEdgeId in = t.hcon[out].prev;
    if (!t.is_halfedge(in) || !t.is_halfedge(twin(in))) return std::nullopt;
    return std::pair{t.hcon[out].vertex, t.hcon[twin(in)].vertex};
}

// Where a boundary vertex relaxes to: the middle, by length along the
// border, of the border's path from one boundary neighbour through v to the
// other, when v has exactly three edges (a corner, or a vertex where more
// faces meet the boundary, keeps the outline's shape). The middle of the
// chord between the neighbours would pull a curved border inwards, off the
// outline it follows; on the path, v only slides along the border.
std::optional<Vec3> boundary_average(const Mesh& mesh, VertexId v) {
    const Topology& t = mesh.topology;
    const auto valence = t.vertex_valence(v);
    if (!valence || *valence != 3) return std::nullopt;
    const auto ends = boundary_neighbours(t, v);
    const std::size_t n = mesh.vdata.positions.size();
    if (!ends || ends->first >= n || ends->second >= n) return std::nullopt;
    const Vec3 a = mesh.vdata.positions[ends->first], b = mesh.vdata.positions[ends->second];
    const Vec3 p = mesh.vdata.positions[v];
    const float to_a = vector_length(p - a), to_b = vector_length(b - p);
    const float half = 0.5f * (to_a + to_b);
    if (!(half > 0.0f)) return p;
    if (to_a >= half) return a + (p - a) * (half / to_a);
    return p + (b - p) * ((half - to_a) / to_b);
}

std::optional<Vec3> ring_average(const Mesh& mesh, VertexId v) {
    const Topology& t = mesh.topology;
    Vec3 sum{};
    float used = 0.0f;
    VertexHalfedgeCirculator outgoing(t, t.vcon[v]);
    while (const auto h = outgoing.next()) {
        const VertexId w = t.hcon[*h].vertex;
        if (w >= mesh.vdata.positions.size()) continue;
        sum = sum + mesh.vdata.positions[w];
        used += 1.0f;
    }
    if (used == 0.0f) return std::nullopt;
    return sum * (1.0f / used);
}

// The UV vertices that count for relaxing u: on a UV cut (mesh boundary or
// seam) only its two neighbours along the cut, the first and the last of
// its open ring, and only when three UV edges meet at it; elsewhere its
// whole ring.
SmallVector<UvVertexId, 8> uv_relax_neighbours(const Mesh& mesh, UvVertexId u) {
    const UvVertices& uv_vertices = mesh.vdata.uv_vertices;
    SmallVector<UvVertexId, 8> ring;
    UvRingIter neighbours(mesh.topology, uv_vertices.corner_map, uv_vertices.uv_vertices[u]);
    while (const auto w = neighbours.next()) ring.push_back(*w);
    const auto on_cut = uv_vertices.is_on_cut(mesh.topology, u);
    if (!on_cut) return {};
    if (!*on_cut) return ring;
    if (ring.size() != 3) return {};
    return {ring[0], ring[2]};
}

}  // namespace

void relax_vertex(Mesh& mesh, VertexId v, float weight) {
    const Topology& t = mesh.topology;
    if (!t.is_vertex(v) || v >= mesh.vdata.positions.size()) return;
    const auto average = is_boundary_vertex(t, v) ? boundary_average(mesh, v) : ring_average(mesh, v);
    if (!average) return;
    Vec3& p = mesh.vdata.positions[v];
    p = *average * weight + p * (1.0f - weight);
}

void relax_uv_vertex(Mesh& mesh, UvVertexId u, float strength) {
    const UvVertices& uv_vertices = mesh.vdata.uv_vertices;
    std::vector<Vec2>& uvs = mesh.hdata.uvs;
    if (u >= uv_vertices.uv_vertex_count()) return;
    const UvVertex vertex = uv_vertices.uv_vertices[u];
    if (vertex.first_corner >= uvs.size()) return;
    Vec2 sum{};
    float count = 0.0f;
    for (const UvVertexId w : uv_relax_neighbours(mesh, u)) {
        if (w >= uv_vertices.uv_vertex_count() || uv_vertices.uv_vertices[w].first_corner >= uvs.size()) continue;
        sum = sum + uvs[uv_vertices.uv_vertices[w].first_corner];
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
