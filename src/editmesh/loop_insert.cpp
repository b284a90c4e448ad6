// Edge rings and edge loop insertion.
//
// The quad ring of an edge is the strip of quads that a line across the edge
// passes through: from a half-edge h of a quad it continues across the
// opposite side, twin(next(next(h))), into the next quad, and ends at a
// boundary or at a face that is not a quad. A ring can close, and it can
// cross itself: around poles a strip may pass through the same quad twice,
// once along each pair of sides.
//
// Loop insertion first finds the start of the ring (its back end, or for a
// closed ring a half-edge after a quad crossed only once), walks the whole
// ring once, and only then cuts: every refusal is decided on the untouched
// mesh. The cut splits each ring edge at t and joins consecutive new vertices
// across the quad between them, so every step leaves complete faces. Where
// the ring crosses itself, the second pass through a quad meets the half cut
// by the first pass and splits that cut too: the loop crosses itself, and
// needs one step more per crossing.

#include <algorithm>
#include <vector>

#include "editmesh/circulators.h"
#include "editmesh/internal/edge_ring.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

// A face loop longer than this is taken for a corrupted one by the ring
// walks.
constexpr std::uint32_t kFaceWalkLimit = 999;

// The quads that the ring's half-edges lie in an odd number of times (a ring
// that crosses itself passes twice through the quads where it crosses),
// sorted.
std::vector<FaceId> singly_crossed_quads(const Topology& t, const std::vector<HalfEdgeId>& ring) {
    std::vector<FaceId> faces;
    faces.reserve(ring.size());
    for (const HalfEdgeId h : ring) faces.push_back(t.hcon[h].face);
    std::sort(faces.begin(), faces.end());
    std::vector<FaceId> odd;
    for (std::size_t i = 0; i < faces.size();) {
        std::size_t j = i;
        while (j < faces.size() && faces[j] == faces[i]) ++j;
        if ((j - i) % 2 == 1) odd.push_back(faces[i]);
        i = j;
    }
    return odd;
}

// Where the cut of a closed ring through a starts: the first ring half-edge
// from a on whose back lies a quad that the ring crosses only once. Starting
// there, the last quad of the walk is one that the first split has already
// opened, so the loop closes there.
TopologyResult<HalfEdgeId> closed_ring_start(const Topology& t, HalfEdgeId a) {
    const auto ring = internal::collect_ring(t, a);
    if (!ring) return std::unexpected(ring.error());
    // The ring through twin(a) closed; the same ring walked from a must too.
    if (!ring->is_closed) return std::unexpected(TopologyError::InvalidArguments);
    const std::vector<FaceId> crossed_once = singly_crossed_quads(t, ring->halfedges);
    if (crossed_once.empty()) return std::unexpected(TopologyError::InvalidArguments);
    for (const HalfEdgeId h : ring->halfedges) {
        if (std::binary_search(crossed_once.begin(), crossed_once.end(), t.hcon[twin(h)].face)) return h;
    }
    return std::unexpected(TopologyError::Corruption);
}

bool face_has_vertex(const Topology& t, FaceId f, VertexId v) {
    FaceLoopWalk walk(t, t.fcon[f]);
    while (auto h = walk.next()) {
        if (t.is_halfedge(*h) && t.hcon[*h].vertex == v) return true;
    }
    return false;
}

}  // namespace

namespace internal {

TopologyResult<Ring> collect_ring(const Topology& topology, HalfEdgeId start) {
    Ring ring;
    HalfEdgeId h = start;
    for (;;) {
        if (ring.halfedges.size() >= topology.halfedge_count()) return std::unexpected(TopologyError::Corruption);
        ring.halfedges.push_back(h);
        const auto next = topology.next_ring_halfedge(h);
        if (!next) return std::unexpected(next.error());
        if (*next == kNone) return ring;
        if (*next == start) {
            ring.is_closed = true;
            return ring;
        }
        h = *next;
    }
}

}  // namespace internal

TopologyResult<HalfEdgeId> Topology::next_ring_halfedge(HalfEdgeId h) const {
    if (!is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
    if (hcon[h].face == kNone) return kNone;
    HalfEdgeId c = h;
    std::uint32_t size = 0;
    for (;;) {
        c = hcon[c].next;
        if (!is_halfedge(c)) return std::unexpected(TopologyError::InvalidHandle);
        ++size;
        if (c == h) break;
        if (size >= kFaceWalkLimit) return std::unexpected(TopologyError::Corruption);
    }
    if (size != 4) return kNone;
    const HalfEdgeId opposite = twin(hcon[hcon[h].next].next);
    if (!is_halfedge(opposite)) return std::unexpected(TopologyError::InvalidHandle);
    return opposite;
}

TopologyStatus Mesh::insert_edge_loop(HalfEdgeId a, float t) {
    // Every write goes through the insertions, which log it.
    note_logged_change();
    Topology& topo = topology;
    if (!topo.is_halfedge(a) || !topo.is_halfedge(twin(a))) return std::unexpected(TopologyError::InvalidHandle);
    // Also refuses NaN. Outside [0, 1] the new vertices would leave their
    // edges and fold the cut quads.
    if (!(t >= 0.0f && t <= 1.0f)) return std::unexpected(TopologyError::InvalidArguments);

    // The start h0: the back end of an open ring, or a half-edge after a quad
    // crossed once on a closed one.
    const auto back = internal::collect_ring(topo, twin(a));
    if (!back) return std::unexpected(back.error());
    HalfEdgeId h0 = kNone;
    if (back->is_closed) {
        const auto start = closed_ring_start(topo, a);
        if (!start) return std::unexpected(start.error());
        h0 = *start;
    } else {
        h0 = twin(back->halfedges.back());
    }

    // The ring ahead of h0, walked on the untouched mesh: a face too large to
    // walk is refused before anything changes, not halfway along the loop.
    const auto ahead = internal::collect_ring(topo, h0);
    if (!ahead) return std::unexpected(ahead.error());
    // h0 must lie in a quad.
    if (!ahead->is_closed && ahead->halfedges.size() < 2) return std::unexpected(TopologyError::InvalidArguments);
    // A closed ring of two quads would need two edges between the same two
    // new vertices, one across each quad.
    if (ahead->is_closed && ahead->halfedges.size() == 2) return std::unexpected(TopologyError::InvalidArguments);
    // Each ring edge after h0 takes one step, and each self-crossing one more
    // (the second pass through a quad splits the cut of the first). A quad
    // is passed at most twice, once along each pair of sides, so twice the
    // ring's length is never reached on a sound mesh.
    const std::size_t step_limit = 2 * ahead->halfedges.size();

    HalfEdgeId r = twin(topo.hcon[topo.hcon[h0].next].next);
    // The face behind h0 gains q0 with the first split. A ring that comes
    // back to it must end there: a triangle at both ends of an open ring is
    // a quad by then, and walking on would follow the new cut round and
    // round. (A closed ring's last quad is a pentagon by then and ends
    // anyway.)
    const FaceId face_behind = topo.hcon[twin(h0)].face;
    const VertexId q0 = append_vertex();
    if (const auto split = split_edge(h0, q0, t); !split) return std::unexpected(split.error());

    // From here on an error leaves a partial loop; only a damaged mesh gets
    // here with one.
    HalfEdgeId p = h0;  // the last ring half-edge split; it ends at `last`
    VertexId last = q0;
    bool is_finished = false;
    for (std::size_t step = 1; step < step_limit && !is_finished; ++step) {
        auto after = topo.next_ring_halfedge(r);
        if (!after) return std::unexpected(after.error());
        if (face_behind != kNone && topo.hcon[r].face == face_behind) *after = kNone;
        const VertexId q = append_vertex();
        const auto o = split_edge(r, q, t);
        if (!o) return std::unexpected(o.error());
        if (const auto diagonal = insert_diagonal(p, *o); !diagonal) return std::unexpected(diagonal.error());
        p = r;
        last = q;
        if (*after == kNone) {
            is_finished = true;
        } else {
            r = *after;
        }
    }
    if (!is_finished) return std::unexpected(TopologyError::Corruption);

    // A closed ring ends in the quad the first split opened: it holds q0.
    // When q0 and the last vertex are joined already (a strip of one quad
    // whose two ends lie on the same face), the loop is complete and a second
    // edge between them is not allowed. The cut starts at the last vertex so
    // that, as in every other cut quad, the old face keeps p's side, the one
    // towards a's origin.
    const FaceId f = topo.hcon[p].face;
    if (f != kNone && topo.is_face(f) && face_has_vertex(topo, f, q0) && !topo.find_edge(q0, last).has_value()) {
        if (const auto closing = split_face_at_vertices(f, last, q0); !closing) {
            return std::unexpected(closing.error());
        }
    }
    return {};
}

}  // namespace tv::editmesh
