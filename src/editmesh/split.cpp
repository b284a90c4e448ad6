// The primitive insertions: a vertex put on an edge, a face cut in two by a
// new edge, and the per-element data routines that give new elements their
// positions, cage offsets, corner data and flags. Nothing here removes
// anything, so ids that exist before a call keep their meaning after it.
//
// Every refusal is decided before the first write, so a refused call leaves
// the mesh exactly as it was.

#include <optional>

#include "editmesh/circulators.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

bool is_face_or_none(const Topology& topology, FaceId f) { return f == kNone || topology.is_face(f); }

// The half-edges of f's loop that end at u and at w, taking the first match
// (`first_wins`) or the last one. Fails for a loop that leaves the arrays or
// does not close.
struct LoopMatches {
    HalfEdgeId ending_at_u = kNone;
    HalfEdgeId ending_at_w = kNone;
};

TopologyResult<LoopMatches> find_loop_corners(const Topology& topology, FaceId f, VertexId u, VertexId w,
                                              bool first_wins) {
    const HalfEdgeId start = topology.fcon[f];
    if (!topology.is_halfedge(start)) return std::unexpected(TopologyError::InvalidHandle);
    LoopMatches matches;
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps >= topology.halfedge_count()) return std::unexpected(TopologyError::Corruption);
        const VertexId target = topology.hcon[h].vertex;
        if (target == u && (!first_wins || matches.ending_at_u == kNone)) matches.ending_at_u = h;
        if (target == w && (!first_wins || matches.ending_at_w == kNone)) matches.ending_at_w = h;
        h = topology.hcon[h].next;
        if (!topology.is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
        if (h == start) return matches;
    }
}

}  // namespace

// --- Element data routines ---------------------------------------------------

void VertexDataContainer::interpolate(VertexId a, VertexId b, VertexId d, float t) {
    const float s = 1.0f - t;
    const Vec3 position = positions[a] * s + positions[b] * t;
    const float cage = cage_offsets[b] * t + cage_offsets[a] * s;
    const std::uint8_t selected = (flags[a] | flags[b]) & kVertexSelected;
    positions[d] = position;
    cage_offsets[d] = cage;
    flags[d] = static_cast<std::uint8_t>((flags[d] & ~kVertexSelected) | selected);
}

void HalfedgeDataContainer::interpolate(HalfEdgeId a, HalfEdgeId b, HalfEdgeId d, float t) {
    const float s = 1.0f - t;
    const Vec2 uv = uvs[b] * t + uvs[a] * s;
    const Vec2 n = normal[b] * t + normal[a] * s;
    const std::uint8_t selected = (t < 0.5f ? flags[a] : flags[b]) & kCornerSelected;
    uvs[d] = uv;
    normal[d] = n;
    flags[d] = static_cast<std::uint8_t>((flags[d] & ~kCornerSelected) | selected);
}

void VertexDataContainer::copy_element(VertexId source, VertexId target) {
    positions[target] = positions[source];
    flags[target] = flags[source];
    cage_offsets[target] = cage_offsets[source];
}

void HalfedgeDataContainer::copy_element(HalfEdgeId source, HalfEdgeId target) {
    uvs[target] = uvs[source];
    normal[target] = normal[source];
    flags[target] = flags[source];
}

void FaceDataContainer::copy_element(FaceId source, FaceId target) {
    loop_tags[target] = loop_tags[source];
    uv_islands[target] = uv_islands[source];
    flags[target] = flags[source];
}

// --- Queries -------------------------------------------------------------------

std::optional<EdgeId> Topology::find_edge(VertexId u, VertexId w) const {
    auto search = [&](VertexId from, VertexId to) -> std::optional<EdgeId> {
        if (!is_vertex(from) || !is_halfedge(vcon[from])) return std::nullopt;
        VertexHalfedgeCirculator outgoing(*this, vcon[from]);
        while (auto h = outgoing.next()) {
            if (is_halfedge(*h) && hcon[*h].vertex == to) return edge_of(*h);
        }
        return std::nullopt;
    };
    if (auto edge = search(u, w)) return edge;
    return search(w, u);
}

// --- Insertions ------------------------------------------------------------------

VertexId Mesh::append_vertex() { return add_vertex(Vec3{}); }

TopologyResult<HalfEdgeId> Mesh::split_edge(HalfEdgeId h, VertexId v, std::optional<float> t) {
    note_logged_change();
    Topology& topo = topology;
    if (!topo.is_halfedge(h) || !topo.is_halfedge(twin(h)) || !topo.is_vertex(v)) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    // A vertex with edges would gain a second edge to A or B, or a loop
    // onto itself when it is A or B.
    if (topo.vcon[v] != kNone) return std::unexpected(TopologyError::InvalidArguments);
    const HalfEdgeId th = twin(h);
    const HalfEdgeId n = topo.hcon[h].next;
    const HalfEdgeId e = topo.hcon[th].prev;
    const HalfEdgeId before = topo.hcon[h].prev;
    const FaceId face_h = topo.hcon[h].face;
    const FaceId face_t = topo.hcon[th].face;
    const VertexId a = topo.hcon[th].vertex;
    const VertexId b = topo.hcon[h].vertex;
    if (!topo.is_halfedge(n) || !topo.is_halfedge(e) || !topo.is_halfedge(before) || !topo.is_vertex(a) ||
        !topo.is_vertex(b) || !is_face_or_none(topo, face_h) || !is_face_or_none(topo, face_t)) {
        return std::unexpected(TopologyError::InvalidHandle);
    }

    // g continues h's side from v to B; o continues the twin side from B to v.
    const HalfEdgeId g = new_edge(v, b);
    const HalfEdgeId o = twin(g);
    edata.flags[edge_of(g)] = edata.flags[edge_of(h)];

    HalfEdge* records = topo.hcon.data();
    records[g].next = n;
    records[n].prev = g;
    records[h].next = g;
    records[h].vertex = v;
    records[g].prev = h;
    records[g].face = face_h;

    records[o].next = th;
    records[th].prev = o;
    records[e].next = o;
    records[o].prev = e;
    records[o].face = face_t;

    topo.vcon[b] = o;
    topo.adjust_outgoing_halfedge(b);
    topo.vcon[v] = g;
    topo.adjust_outgoing_halfedge(v);
    if (face_h != kNone) topo.fcon[face_h] = h;
    if (face_t != kNone) topo.fcon[face_t] = o;

    // Written: h's and g's edges and the neighbours linked to them, both
    // faces' handles, and A, B and v (B's rotation lost h).
    for (const HalfEdgeId written : {h, n, e}) log_halfedge(written);
    for (const VertexId written : {a, b, v}) log_vertex(written);
    if (face_h != kNone) log_face(face_h);
    if (face_t != kNone) log_face(face_t);

    const float weight = t.value_or(0.5f);
    vdata.interpolate(a, b, v, weight);
    hdata.copy_element(h, g);
    hdata.interpolate(before, g, h, weight);
    hdata.interpolate(e, th, o, 1.0f - weight);
    return o;
}

TopologyResult<HalfEdgeId> Mesh::insert_diagonal(HalfEdgeId a, HalfEdgeId b) {
    note_logged_change();
    Topology& topo = topology;
    if (!topo.is_halfedge(a) || !topo.is_halfedge(b)) return std::unexpected(TopologyError::InvalidHandle);
    const FaceId face = topo.hcon[a].face;
    if (face == kNone || topo.hcon[b].face != face) return std::unexpected(TopologyError::InvalidArguments);
    if (!topo.is_face(face)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId an = topo.hcon[a].next;
    const HalfEdgeId bn = topo.hcon[b].next;
    if (!topo.is_halfedge(an) || !topo.is_halfedge(bn)) return std::unexpected(TopologyError::InvalidHandle);
    // The new edge must cut the face into two faces of at least three corners
    // each: two different corners that are not neighbours, at different
    // vertices.
    if (a == b || an == b || bn == a || topo.hcon[a].vertex == topo.hcon[b].vertex) {
        return std::unexpected(TopologyError::InvalidArguments);
    }
    // b must lie on a's loop, and the loop must close inside the arrays.
    bool meets_b = false;
    HalfEdgeId h = an;
    for (std::uint32_t steps = 0; h != a; ++steps) {
        if (steps >= topo.halfedge_count()) return std::unexpected(TopologyError::Corruption);
        if (h == b) meets_b = true;
        h = topo.hcon[h].next;
        if (!topo.is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
    }
    if (!meets_b) return std::unexpected(TopologyError::Corruption);

    const VertexId target_a = topo.hcon[a].vertex;
    const VertexId target_b = topo.hcon[b].vertex;
    const HalfEdgeId d = new_edge(target_a, target_b);  // d ends at target(b)
    const HalfEdgeId e = twin(d);                       // e ends at target(a)
    const FaceId added = new_face();

    topo.fcon[face] = a;
    topo.fcon[added] = b;
    HalfEdge* records = topo.hcon.data();
    records[a].next = d;
    records[d].prev = a;
    records[d].next = bn;
    records[bn].prev = d;
    records[d].face = face;
    records[b].next = e;
    records[e].prev = b;
    records[e].next = an;
    records[an].prev = e;
    h = an;
    do {
        records[h].face = added;
        h = records[h].next;
    } while (h != an);

    // Both faces' loops were relinked or renamed.
    log_face_ring(face);
    log_face_ring(added);

    fdata.copy_element(face, added);
    hdata.copy_element(a, e);
    hdata.copy_element(b, d);
    return d;
}

TopologyResult<HalfEdgeId> Mesh::split_face_at_vertices(FaceId f, VertexId u, VertexId w) {
    note_logged_change();
    if (!topology.is_face(f)) return std::unexpected(TopologyError::InvalidArguments);
    const auto matches = find_loop_corners(topology, f, u, w, /*first_wins=*/true);
    if (!matches) return std::unexpected(matches.error());
    if (matches->ending_at_u == kNone || matches->ending_at_w == kNone) {
        return std::unexpected(TopologyError::InvalidArguments);
    }
    return insert_diagonal(matches->ending_at_u, matches->ending_at_w);
}

TopologyResult<EdgeId> Mesh::split_face(FaceId f, VertexId u, VertexId w) {
    note_logged_change();
    if (u == w || topology.find_edge(u, w).has_value()) return std::unexpected(TopologyError::InvalidArguments);
    if (!topology.is_face(f)) return std::unexpected(TopologyError::InvalidHandle);
    const auto matches = find_loop_corners(topology, f, u, w, /*first_wins=*/false);
    if (!matches) return std::unexpected(matches.error());
    if (matches->ending_at_u == kNone || matches->ending_at_w == kNone) {
        return std::unexpected(TopologyError::InvalidArguments);
    }
    const auto diagonal = insert_diagonal(matches->ending_at_u, matches->ending_at_w);
    if (!diagonal) return std::unexpected(diagonal.error());
    return edge_of(*diagonal);
}

}  // namespace tv::editmesh
