// Edge path queries of the seam marker. Both walks distrust the topology
// they are given: every id is range-checked before it is followed, and every
// walk is bounded by the element count, so a damaged mesh ends a query
// instead of hanging it.

#include "uv/internal/edge_path_queries.h"

#include <optional>
#include <vector>

namespace tv::uv {

using editmesh::kNone;
using editmesh::Topology;

namespace {

std::optional<HalfEdgeId> find_in_3d(const Topology& t, std::uint32_t from, std::uint32_t to) {
    if (!t.is_vertex(from)) return std::nullopt;
    const HalfEdgeId first = t.vcon[from];
    if (!t.is_halfedge(first)) return std::nullopt;
    HalfEdgeId h = first;
    for (std::uint32_t steps = 0; steps < t.halfedge_count(); ++steps) {
        if (t.hcon[h].vertex == to) return h;
        const HalfEdgeId back = editmesh::twin(h);
        if (!t.is_halfedge(back)) return std::nullopt;
        h = t.hcon[back].next;
        if (!t.is_halfedge(h) || h == first) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<HalfEdgeId> find_in_uv(const editmesh::Mesh& mesh, std::uint32_t from, std::uint32_t to) {
    const Topology& t = mesh.topology;
    const editmesh::UvVertices& uv = mesh.vdata.uv_vertices;
    if (from >= uv.uv_vertices.size()) return std::nullopt;
    const auto [first, count] = uv.uv_vertices[from];
    const auto uv_vertex_of = [&](HalfEdgeId corner) -> std::uint32_t {
        return corner < uv.corner_map.size() ? uv.corner_map[corner] : 0u;
    };
    HalfEdgeId h = first;
    HalfEdgeId last_out = kNone;
    for (std::uint32_t tested = 0; tested < count; ++tested) {
        if (!t.is_halfedge(h)) return std::nullopt;
        const HalfEdgeId before = t.hcon[h].prev;
        if (uv_vertex_of(t.is_halfedge(before) ? before : h) == to) return h;
        const HalfEdgeId next = t.hcon[h].next;
        if (!t.is_halfedge(next)) return std::nullopt;
        last_out = next;
        h = editmesh::twin(next);
    }
    // The corners' incoming edges are all the UV vertex's edges only when its
    // fan is closed. An open fan (at a seam or the boundary) has one edge
    // more, leaving its last corner; without it a path along a seam could be
    // followed in one direction only.
    if (last_out != kNone && t.hcon[last_out].face != kNone && uv_vertex_of(last_out) == to) return last_out;
    return std::nullopt;
}

}  // namespace

std::optional<HalfEdgeId> find_connecting_halfedge(const editmesh::Mesh& mesh, bool uv_mode, PathVertex from,
                                                   PathVertex to) {
    if (from.is_uv != uv_mode || to.is_uv != uv_mode) return std::nullopt;
    return uv_mode ? find_in_uv(mesh, from.id, to.id) : find_in_3d(mesh.topology, from.id, to.id);
}

bool mark_edge_loop_from_anchor(const Topology& t, std::optional<HalfEdgeId> anchor, bool clear,
                                const std::function<void(EdgeId, bool)>& mark, const std::function<void()>& finish) {
    if (!anchor || !t.is_halfedge(*anchor)) return false;
    const HalfEdgeId back_start = editmesh::twin(*anchor);
    HalfEdgeId c = back_start;
    const std::uint32_t limit = t.halfedge_count() / 2;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps >= limit) return false;
        const auto next = t.next_loop_halfedge(c);
        if (!next) return false;
        if (*next == kNone || *next == back_start) break;
        c = *next;
    }

    const HalfEdgeId e = editmesh::twin(c);
    std::vector<EdgeId> edges;
    if (t.is_halfedge(e)) {
        edges.push_back(editmesh::edge_of(e));
        HalfEdgeId h = e;
        for (std::uint32_t steps = 0; steps < t.halfedge_count(); ++steps) {
            const auto next = t.next_loop_halfedge(h);
            if (!next || *next == kNone || *next == e || !t.is_halfedge(*next)) break;
            h = *next;
            edges.push_back(editmesh::edge_of(h));
        }
    }
    for (const EdgeId edge : edges) mark(edge, !clear);
    finish();
    return true;
}

}  // namespace tv::uv
