// Rotating the diagonal of two triangles: the edge they share is relinked
// to join their apexes. Only links and corner data move; no element is
// added or removed, so every id keeps its meaning.

#include <array>
#include <optional>

#include "editmesh/mesh.h"

namespace tv::editmesh {

namespace {

// The three half-edges of a triangle's loop starting at h, or none when
// the loop is not a closed loop of exactly three half-edges.
std::optional<std::array<HalfEdgeId, 3>> triangle_loop(const Topology& t, HalfEdgeId h) {
    const HalfEdgeId n = t.hcon[h].next;
    if (!t.is_halfedge(n)) return std::nullopt;
    const HalfEdgeId p = t.hcon[n].next;
    if (!t.is_halfedge(p) || t.hcon[p].next != h || p == h || n == h) return std::nullopt;
    return std::array<HalfEdgeId, 3>{h, n, p};
}

}  // namespace

TopologyStatus Mesh::rotate_edge(EdgeId e) {
    Topology& t = topology;
    const HalfEdgeId h = 2 * e, o = h + 1;
    if (2 * std::uint64_t{e} + 1 >= t.hcon.size()) return std::unexpected(TopologyError::InvalidHandle);
    const FaceId f1 = t.hcon[h].face, f2 = t.hcon[o].face;
    if (f1 == kNone || f2 == kNone || f1 == f2) return std::unexpected(TopologyError::InvalidArguments);
    if (!t.is_face(f1) || !t.is_face(f2)) return std::unexpected(TopologyError::InvalidHandle);
    const auto first = triangle_loop(t, h), second = triangle_loop(t, o);
    if (!first || !second) return std::unexpected(TopologyError::InvalidArguments);
    const HalfEdgeId n1 = (*first)[1], p1 = (*first)[2];
    const HalfEdgeId n2 = (*second)[1], p2 = (*second)[2];
    const VertexId u = t.hcon[o].vertex, v = t.hcon[h].vertex;
    const VertexId a = t.hcon[n1].vertex, b = t.hcon[n2].vertex;
    if (!t.is_vertex(u) || !t.is_vertex(v) || !t.is_vertex(a) || !t.is_vertex(b)) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    if (a == b || t.find_edge(a, b)) return std::unexpected(TopologyError::InvalidArguments);

    // Each corner's data goes where its corner ends up; the corners at u
    // and v that leave the two faces give theirs up.
    hdata.copy_element(h, p2);
    hdata.copy_element(n2, h);
    hdata.copy_element(o, p1);
    hdata.copy_element(n1, o);

    // F1 becomes a -> b -> v -> a, F2 becomes b -> a -> u -> b.
    t.hcon[h].vertex = b;
    t.hcon[o].vertex = a;
    t.hcon[p2].face = f1;
    t.hcon[p1].face = f2;
    const auto link = [&](HalfEdgeId x, HalfEdgeId y) {
        t.hcon[x].next = y;
        t.hcon[y].prev = x;
    };
    link(h, p2);
    link(p2, n1);
    link(n1, h);
    link(o, p1);
    link(p1, n2);
    link(n2, o);
    t.fcon[f1] = h;
    t.fcon[f2] = o;
    // u and v lose the edge; their handles must leave them still.
    t.vcon[u] = n2;
    t.vcon[v] = n1;
    t.adjust_outgoing_halfedge(u);
    t.adjust_outgoing_halfedge(v);
    note_logged_change();
    // The two loops hold every record written, u and v included.
    log_face_ring(f1);
    log_face_ring(f2);
    return {};
}

}  // namespace tv::editmesh
