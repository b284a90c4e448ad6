// Island fans, stand-alone island topology and structural matching.

#include "uv/island_topology.h"

#include <cstddef>

namespace tv::uv {

using editmesh::kNone;
using editmesh::Topology;
using editmesh::VertexId;

void fan_triangulate_island(PackIsland& island) {
    std::vector<std::uint16_t> sizes;
    std::vector<std::uint32_t> points;
    std::vector<std::uint32_t> halfedges;
    std::vector<std::uint8_t> cuts;
    const auto append = [&](std::size_t corner, std::uint8_t cut) {
        points.push_back(island.corner_uv_vertices[corner]);
        halfedges.push_back(island.corner_halfedges[corner]);
        cuts.push_back(cut);
    };

    std::size_t first = 0;
    for (const std::uint16_t n : island.face_sizes) {
        if (n >= 3) {
            // The cut flag at a corner belongs to the edge ending there, so
            // the triangle edges that are polygon edges keep their flags:
            // c0 -> c1 in the first triangle, c(n-1) -> c0 in the last, and
            // ck -> c(k+1) in each.
            for (std::size_t k = 1; k + 1 < n; ++k) {
                const std::uint8_t at_c0 = k == n - 2u ? island.corner_edge_cut[first] : 0;
                const std::uint8_t at_ck = k == 1 ? island.corner_edge_cut[first + 1] : 0;
                append(first, at_c0);
                append(first + k, at_ck);
                append(first + k + 1, island.corner_edge_cut[first + k + 1]);
                sizes.push_back(3);
            }
        }
        first += n;
    }
    island.face_sizes = std::move(sizes);
    island.corner_uv_vertices = std::move(points);
    island.corner_halfedges = std::move(halfedges);
    island.corner_edge_cut = std::move(cuts);
}

std::expected<IslandMesh, TopologyError> extract_island_topology(const PackIsland& island) {
    IslandMesh out;
    editmesh::Mesh& mesh = out.mesh;
    for (const editmesh::Vec2 uv : island.vertex_uvs) mesh.add_vertex({uv.x, uv.y, 0.0f});
    const std::uint32_t vertex_count = mesh.vertex_count();

    std::vector<VertexId> face;
    std::size_t first = 0;
    for (const std::uint16_t n : island.face_sizes) {
        if (n >= 3) {
            face.assign(island.corner_uv_vertices.begin() + static_cast<std::ptrdiff_t>(first),
                        island.corner_uv_vertices.begin() + static_cast<std::ptrdiff_t>(first + n));
            for (const VertexId v : face) {
                if (v >= vertex_count) return std::unexpected(TopologyError::InvalidHandle);
            }
            const auto added = mesh.add_face(face);
            if (!added) return std::unexpected(added.error());
        }
        first += n;
    }
    return out;
}

std::vector<HalfEdgeId> collect_connected_halfedges(std::span<const editmesh::HalfEdge> records, HalfEdgeId seed,
                                                    bool backwards) {
    const std::size_t count = records.size();
    std::vector<std::uint8_t> visited(count, 0);
    std::vector<HalfEdgeId> stack{seed};
    std::vector<HalfEdgeId> result;
    while (!stack.empty()) {
        const HalfEdgeId start = stack.back();
        stack.pop_back();
        HalfEdgeId h = start;
        do {
            if (h >= count) return result;
            if (!visited[h]) {
                visited[h] = 1;
                result.push_back(h);
                const HalfEdgeId t = editmesh::twin(h);
                if (t < count && records[t].face != kNone && !visited[t]) stack.push_back(t);
            }
            h = backwards ? records[h].prev : records[h].next;
        } while (h != start);
    }
    return result;
}

namespace {

// -1 for any vertex whose rotation cannot be counted, so that two equally
// broken vertices still compare equal.
std::int64_t valence_or_minus_one(const Topology& t, VertexId v) {
    const auto valence = t.vertex_valence(v);
    return valence ? static_cast<std::int64_t>(*valence) : -1;
}

bool on_outline(const Topology& t, VertexId v) {
    if (!t.is_vertex(v)) return false;
    const HalfEdgeId h = t.vcon[v];
    return h == kNone || (t.is_halfedge(h) && t.hcon[h].face == kNone);
}

}  // namespace

bool islands_topology_match(const Topology& a, const Topology& b, std::span<const HalfEdgeId> walk_a,
                            std::span<const HalfEdgeId> walk_b, bool mirrored) {
    if (walk_a.size() != walk_b.size()) return false;
    for (std::size_t i = 0; i < walk_a.size(); ++i) {
        const HalfEdgeId ha = walk_a[i];
        const HalfEdgeId hb = walk_b[i];
        if (!a.is_halfedge(ha) || !a.is_halfedge(editmesh::twin(ha))) return false;
        if (!b.is_halfedge(hb) || !b.is_halfedge(editmesh::twin(hb))) return false;
        const VertexId va = a.hcon[editmesh::twin(ha)].vertex;
        const VertexId vb = mirrored ? b.hcon[hb].vertex : b.hcon[editmesh::twin(hb)].vertex;
        if (valence_or_minus_one(a, va) != valence_or_minus_one(b, vb)) return false;
        if (on_outline(a, va) != on_outline(b, vb)) return false;
    }
    return true;
}

}  // namespace tv::uv
