// Small topology queries behind the stroke gestures and tools, and the ring
// mark toggle. None of them changes the topology; the ring mark changes only
// edge flag bit 0.

#include "editmesh/gesture_queries.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/assert.h"
#include "editmesh/circulators.h"
#include "editmesh/internal/edge_ring.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {

// Finds the side of edge e that has no face and tells whether it points away from v or towards it.
// A half-edge's `vertex` is the one it points to, so b leaves v when its twin points to v.
TopologyResult<Topology::BoundaryHalfedgeAt> Topology::edge_boundary_halfedge_at(VertexId v, EdgeId e) const {
    // 2e + 1 computed wide: a huge edge id must not wrap into range.
    if (!is_vertex(v) || 2 * std::uint64_t{e} + 1 >= hcon.size()) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    const HalfEdgeId handle = vcon[v];
    // A vertex without a handle skips this check; it can still fail below, where v must be an end
    // of e.
    if (handle != kNone) {
        if (!is_halfedge(handle)) return std::unexpected(TopologyError::InvalidHandle);
        // A boundary vertex has a boundary handle.
        if (hcon[handle].face != kNone) return std::unexpected(TopologyError::InvalidArguments);
    }
    const HalfEdgeId even = 2 * e;
    const HalfEdgeId odd = even + 1;
    if (hcon[even].face != kNone && hcon[odd].face != kNone) return std::unexpected(TopologyError::InvalidArguments);
    // Edge 3 owns half-edges 6 and 7. If only 7 has no face the answer is 7; if neither has one,
    // the even side 6 wins.
    const HalfEdgeId b = hcon[even].face == kNone ? even : odd;
    const bool leaves = hcon[twin(b)].vertex == v;
    if (!leaves && hcon[b].vertex != v) return std::unexpected(TopologyError::InvalidArguments);
    return BoundaryHalfedgeAt{v, b, leaves};
}

// Circles v over its outgoing half-edges and collects the far end of each edge with a faceless
// side, in walk order. A vertex with faces all round gives an empty list, not an error.
TopologyResult<SmallVector<VertexId, 2>> Topology::boundary_edge_neighbours(VertexId v) const {
    if (!is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId start = vcon[v];
    if (start == kNone) return std::unexpected(TopologyError::InvalidArguments);
    SmallVector<VertexId, 2> neighbours;
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0;; ++steps) {
        if (!is_halfedge(h) || !is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidArguments);
        // Damaged `next` links can form a loop that never comes back to `start`; no sound walk
        // takes more steps than there are half-edges.
        if (steps >= halfedge_count()) return std::unexpected(TopologyError::Corruption);
        if (hcon[h].face == kNone || hcon[twin(h)].face == kNone) neighbours.push_back(hcon[h].vertex);
        // The twin points to v, so its `next` is another half-edge leaving v.
        h = hcon[twin(h)].next;
        if (h == start) return neighbours;
    }
}

TopologyResult<VertexId> Topology::shared_boundary_neighbour(VertexId u, VertexId w) const {
    const auto of_u = boundary_edge_neighbours(u);
    if (!of_u) return std::unexpected(of_u.error());
    const auto of_w = boundary_edge_neighbours(w);
    if (!of_w) return std::unexpected(of_w.error());
    // With several common neighbours, the first in w's walk order wins, so swapping u and w can
    // change the answer.
    for (const VertexId x : *of_w) {
        if (std::find(of_u->begin(), of_u->end(), x) != of_u->end()) return x;
    }
    // Having no common neighbour is a successful result holding kNone, distinct from the errors
    // above.
    return kNone;
}

// Searches the corners of each face around u for w and returns the first match in circulation
// order. w needs no check of its own, since it is only compared.
std::optional<FaceId> Mesh::shared_face(VertexId u, VertexId w) const {
    const Topology& t = topology;
    if (!t.is_vertex(u) || !t.is_halfedge(t.vcon[u])) return std::nullopt;
    VertexFaceCirculator faces(t, t.vcon[u]);
    while (const auto f = faces.next()) {
        if (!t.is_face(*f)) continue;
        FaceLoopWalk corners(t, t.fcon[*f]);
        while (const auto h = corners.next()) {
            if (t.is_halfedge(*h) && t.hcon[*h].vertex == w) return *f;
        }
    }
    return std::nullopt;
}

namespace {

void set_ring_mark(std::vector<std::uint8_t>& flags, EdgeId edge, bool is_marked) {
    if (edge >= flags.size()) return;
    flags[edge] = static_cast<std::uint8_t>(is_marked ? flags[edge] | kEdgeRingMark : flags[edge] & ~kEdgeRingMark);
}

// Every edge of e's quad ring, walked from its back end so that none is
// missed; none on a damaged mesh whose ring cannot be walked.
std::optional<std::vector<EdgeId>> ring_edges(const Topology& topology, EdgeId e) {
    // Cannot wrap: both callers have already rejected ids whose 2e is out of range.
    const HalfEdgeId even = 2 * e;
    const auto back = internal::collect_ring(topology, twin(even));
    if (!back) return std::nullopt;
    // In an open ring the backward walk stops at the far end, and the twin there faces forward
    // again. For a ring A, B, C, D entered at C, the first walk ends at A and the second collects
    // all four. A closed ring can start anywhere.
    const HalfEdgeId start = back->is_closed ? even : twin(back->halfedges.back());
    const auto ring = internal::collect_ring(topology, start);
    if (!ring) return std::nullopt;
    std::vector<EdgeId> edges;
    edges.reserve(ring->halfedges.size());
    for (const HalfEdgeId h : ring->halfedges) edges.push_back(edge_of(h));
    return edges;
}

}  // namespace

void Mesh::toggle_ring_mark(EdgeId e) {
    // Runs before the checks, so a change is noted even when no flag ends up different.
    note_change();
    std::vector<std::uint8_t>& flags = edata.flags;
    // 2e computed wide: a huge edge id must not wrap into range.
    if (2 * std::uint64_t{e} >= topology.hcon.size()) {
        set_ring_mark(flags, e, true);
        return;
    }
    const auto ring = ring_edges(topology, e);
    if (!ring) return;
    // A mark anywhere in the ring counts, not just one on e. With edges 4, 7, 9 and 9 marked,
    // toggling 4 clears the ring; toggling 4 again marks 4.
    const bool is_ring_marked = std::any_of(ring->begin(), ring->end(), [&](EdgeId edge) {
        return edge < flags.size() && (flags[edge] & kEdgeRingMark) != 0;
    });
    for (const EdgeId edge : *ring) set_ring_mark(flags, edge, false);
    if (!is_ring_marked) set_ring_mark(flags, e, true);
}

// Leaves e as the ring's only marked edge, however often it is called. On false, no flag has been
// touched and no change noted.
bool Mesh::tag_ring_edge(EdgeId e) {
    if (2 * std::uint64_t{e} >= topology.hcon.size() || e >= edata.flags.size()) return false;
    const auto ring = ring_edges(topology, e);
    if (!ring) return false;
    note_change();
    for (const EdgeId edge : *ring) set_ring_mark(edata.flags, edge, false);
    set_ring_mark(edata.flags, e, true);
    return true;
}

StrokeFaceCrossings stroke_face_crossings(const FaceUnderPointer& face_under, std::span<const Vec2> samples) {
    TV_ASSERT_MSG(face_under, "pass a face-under-pointer query; an empty function cannot pick");
    StrokeFaceCrossings crossings;
    bool is_on_face = false;
    FaceId previous = kNone;
    for (const Vec2 sample : samples) {
        const std::optional<FaceId> face = face_under(sample.x, sample.y);
        if (face) {
            // `previous` outlives leaving the mesh, so both conditions are needed: A, A, off, A
            // counts three changes but lists A once.
            if (is_on_face && *face == previous) continue;
            ++crossings.changes;
            const bool is_listed =
                std::find(crossings.faces.begin(), crossings.faces.end(), *face) != crossings.faces.end();
            // Further faces still count as changes: A, B, C gives three changes and the list (A,
            // B).
            if (!is_listed && crossings.faces.size() < 2) crossings.faces.push_back(*face);
            is_on_face = true;
            previous = *face;
        } else if (is_on_face) {
            ++crossings.changes;
            is_on_face = false;
        }
    }
    return crossings;
}

}  // namespace tv::editmesh
