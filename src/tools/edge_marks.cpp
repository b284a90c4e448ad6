/*
 * Reads and changes the per-edge marks, and finds which edges a vertex click should change. Clicks
 * work on elements, which are vertices in the 3D view and UV vertices in the UV view; paths are
 * searched over elements, loops over half-edges, and both are applied edge by edge. Flag changes
 * go through set_edge_mark, which also raises the object's change notices. The anchor stored in
 * the object gives the start of a path or loop and, through last_action_cleared, whether its edges
 * are marked or cleared.
 */
#include "tools/internal/edge_marks.h"

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "document/update/constraints.h"
#include "document/update/object_edits.h"
#include "tools/internal/picking.h"

namespace tv::tools {

namespace {

using editmesh::HalfEdgeId;
using editmesh::kNone;

std::uint8_t mark_bit(EdgeMarkerMode mode) {
    return mode == EdgeMarkerMode::Seam ? editmesh::kEdgeSeam : editmesh::kEdgeSharp;
}

// The position of an element: a vertex position, or a UV vertex's UV.
std::optional<base::Vec3> element_point(const editmesh::Mesh& mesh, bool uv, std::uint32_t element) {
    if (!uv) {
        if (element >= mesh.vdata.positions.size()) return std::nullopt;
        return mesh.vdata.positions[element];
    }
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    if (element >= uv_vertices.size() || uv_vertices[element].first_corner >= mesh.hdata.uvs.size()) {
        return std::nullopt;
    }
    const base::Vec2 at = mesh.hdata.uvs[uv_vertices[element].first_corner];
    return base::Vec3{at.x, at.y, 0.0f};
}

// Shortest path by Dijkstra over the element rings; the elements from
// `from` to `to` in order, empty when `to` is unreachable.
std::vector<std::uint32_t> shortest_element_path(const editmesh::Mesh& mesh, bool uv, std::uint32_t from,
                                                 std::uint32_t to) {
    const std::size_t count = uv ? mesh.vdata.uv_vertices.uv_vertices.size() : mesh.vdata.positions.size();
    if (from >= count || to >= count) return {};
    constexpr float kInfinite = std::numeric_limits<float>::infinity();
    std::vector<float> cost(count, kInfinite);
    std::vector<std::uint32_t> previous(count, kNone);
    using Item = std::pair<float, std::uint32_t>;
    // The smallest cost comes out first, and equal costs by the lower element number, so ties
    // resolve the same way each time.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    cost[from] = 0.0f;
    heap.push({0.0f, from});
    const std::uint32_t kind = uv ? document::kConstrainUvVertex : document::kConstrainVertex;
    while (!heap.empty()) {
        const auto [c, v] = heap.top();
        heap.pop();
        // An element can be queued several times as its cost falls; entries dearer than the
        // recorded cost are out of date.
        if (c > cost[v]) continue;
        // Step lengths are never negative, so the cost of the target is final once it leaves the
        // heap.
        if (v == to) break;
        const auto here = element_point(mesh, uv, v);
        if (!here) continue;
        for (const document::RingEntry& next : document::gather_vertex_ring(mesh, uv, kind, v)) {
            const auto there = element_point(mesh, uv, next.id);
            if (!there || next.id >= count) continue;
            const base::Vec3 d = *there - *here;
            const float step = c + std::sqrt(base::dot(d, d));
            // The negated test also turns away a NaN length, which would otherwise enter the heap
            // and upset its order.
            if (!(step < cost[next.id])) continue;
            cost[next.id] = step;
            previous[next.id] = v;
            heap.push({step, next.id});
        }
    }
    if (cost[to] == kInfinite) return {};
    std::vector<std::uint32_t> path;
    // On this chain previous is kNone only at the starting element, which ends the walk; the path
    // comes out target first and is reversed below.
    for (std::uint32_t v = to; v != kNone && path.size() <= count; v = previous[v]) path.push_back(v);
    return {path.rbegin(), path.rend()};
}

}  // namespace

bool is_edge_marked(const document::Object& object, EdgeMarkerMode mode, editmesh::EdgeId edge) {
    const auto& flags = object.editmesh.source_mesh.edata.flags;
    return edge < flags.size() && (flags[edge] & mark_bit(mode)) != 0;
}

void set_edge_mark(document::Object& object, EdgeMarkerMode mode, editmesh::EdgeId edge, bool on) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    auto& flags = mesh.edata.flags;
    // Leaving early when the state already matches keeps the flip below correct and avoids raising
    // change notices for nothing.
    if (edge >= flags.size() || is_edge_marked(object, mode, edge) == on) return;
    flags[edge] = static_cast<std::uint8_t>(flags[edge] ^ mark_bit(mode));
    mesh.note_change();
    object.changes.attributes_changed = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
    // Counts seam changes edge by edge, so a path that alters four seams adds 4; sharp marks leave
    // it alone.
    if (mode == EdgeMarkerMode::Seam) ++object.seam_revision;
}

std::optional<std::uint32_t> head_element(const editmesh::Mesh& mesh, bool uv, HalfEdgeId h) {
    if (!mesh.topology.is_halfedge(h)) return std::nullopt;
    if (!uv) return mesh.topology.hcon[h].vertex;
    const auto& corner_map = mesh.vdata.uv_vertices.corner_map;
    if (h >= corner_map.size()) return std::nullopt;
    return corner_map[h];
}

std::optional<std::uint32_t> anchor_element(const document::Object& object, bool uv) {
    const document::EdgeAnchor& anchor = object.edge_anchor;
    const editmesh::Topology& topology = object.editmesh.source_mesh.topology;
    if (!anchor.has_anchor || !topology.is_halfedge(anchor.anchor_halfedge)) return std::nullopt;
    HalfEdgeId h = anchor.anchor_halfedge;
    // The tail of h is the head of its twin in 3D, and of its previous
    // corner in UV space.
    if (anchor.anchor_at_tail) h = uv ? topology.hcon[h].prev : editmesh::twin(h);
    return head_element(object.editmesh.source_mesh, uv, h);
}

std::optional<base::Vec2> anchor_pixel(const view::ViewCache& view, const document::Object& object) {
    const document::EdgeAnchor& anchor = object.edge_anchor;
    if (!anchor.has_anchor) return std::nullopt;
    const auto ends = project_edge_to_screen(view, object, anchor.anchor_halfedge);
    if (!ends) return std::nullopt;
    return anchor.anchor_at_tail ? ends->first : ends->second;
}

std::optional<HalfEdgeId> find_corner_between(const editmesh::Mesh& mesh, bool uv, std::uint32_t from,
                                              std::uint32_t to) {
    const editmesh::Topology& topology = mesh.topology;
    if (!uv) {
        const auto edge = topology.find_edge(from, to);
        if (!edge) return std::nullopt;
        // Edge e owns half-edges 2e and 2e + 1, which run opposite ways: edge 7 gives 14 and 15,
        // and the one whose head is the wanted end is returned.
        const HalfEdgeId h = 2 * *edge;
        return topology.hcon[h].vertex == to ? h : editmesh::twin(h);
    }
    // Corners at `to` whose previous corner is at `from`.
    const auto& uv_vertices = mesh.vdata.uv_vertices;
    if (to >= uv_vertices.uv_vertices.size()) return std::nullopt;
    const editmesh::UvVertex around = uv_vertices.uv_vertices[to];
    HalfEdgeId h = around.first_corner;
    // The corner count bounds the turn around the vertex, so it ends even when the fan is closed
    // and no corner matches.
    for (std::uint32_t i = 0; i < around.corner_count && topology.is_halfedge(h); ++i) {
        const HalfEdgeId previous = topology.hcon[h].prev;
        if (head_element(mesh, true, previous) == from) return h;
        // The corner after h around the vertex: its outgoing edge's twin.
        const HalfEdgeId next = topology.hcon[h].next;
        if (!topology.is_halfedge(next) || topology.halfedge_is_boundary(editmesh::twin(next))) break;
        h = editmesh::twin(next);
    }
    return std::nullopt;
}

bool mark_anchor_loop(document::Object& object, EdgeMarkerMode mode) {
    const document::EdgeAnchor anchor = object.edge_anchor;
    const editmesh::Topology& topology = object.editmesh.source_mesh.topology;
    if (!anchor.has_anchor || !topology.is_halfedge(anchor.anchor_halfedge)) return false;
    // The number of edges in the mesh. A walk that passes it is going round without meeting the
    // anchor again, and is given up before any mark changes.
    const std::size_t budget = topology.halfedge_count() / 2;
    const auto step = [&](HalfEdgeId h) -> HalfEdgeId {
        const auto next = topology.next_loop_halfedge(h);
        return next ? *next : kNone;
    };
    // Out to one end of the loop, or round to the anchor when it closes.
    HalfEdgeId end = anchor.anchor_halfedge;
    bool closed = false;
    std::size_t steps = 0;
    for (HalfEdgeId h = step(end); h != kNone; h = step(h)) {
        if (h == anchor.anchor_halfedge) {
            closed = true;
            break;
        }
        if (++steps > budget) return false;
        end = h;
    }
    // Back over the whole loop from that end.
    std::vector<editmesh::EdgeId> edges;
    // An open loop is walked again from its far end: with edges A, B, C and the anchor on B, the
    // first pass stops at C, and turning round there collects C, B, A. A closed loop starts at the
    // anchor and stops on return.
    const HalfEdgeId start = closed ? anchor.anchor_halfedge : editmesh::twin(end);
    HalfEdgeId h = start;
    do {
        edges.push_back(editmesh::edge_of(h));
        h = step(h);
    } while (h != kNone && h != start && edges.size() <= budget);
    for (const editmesh::EdgeId e : edges) set_edge_mark(object, mode, e, !anchor.last_action_cleared);
    return true;
}

bool mark_shortest_path(document::Object& object, EdgeMarkerMode mode, bool uv, std::uint32_t target) {
    const auto from = anchor_element(object, uv);
    if (!from) return false;
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const std::vector<std::uint32_t> path = shortest_element_path(mesh, uv, *from, target);
    std::vector<HalfEdgeId> halfedges;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto h = find_corner_between(mesh, uv, path[i - 1], path[i]);
        // The half-edges are all found before any flag changes, so a gap in the path leaves the
        // object untouched.
        if (!h) return false;
        halfedges.push_back(*h);
    }
    // Covers an unreachable target, whose path is empty, and a target equal to the anchor, whose
    // path has one element.
    if (halfedges.empty()) return false;
    const bool on = !object.edge_anchor.last_action_cleared;
    for (const HalfEdgeId h : halfedges) set_edge_mark(object, mode, editmesh::edge_of(h), on);
    // Each half-edge found runs towards the later element, so the head of the last one is the
    // clicked target. last_action_cleared stays as it is, and the next vertex click goes on
    // marking or clearing.
    object.edge_anchor.anchor_halfedge = halfedges.back();
    object.edge_anchor.anchor_at_tail = false;
    return true;
}

}  // namespace tv::tools
