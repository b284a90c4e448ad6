// Dissolving: an interior edge goes and its two faces become one; a vertex
// left with two edges goes and its two edges become one; an edge loop goes
// edge by edge.
//
// The single-element operations only unlink and mark what they retire in a
// RemovalSet; the mesh stays walkable until Mesh::apply_removals compacts it.
// Each of them decides every refusal before its first write. The loop
// dissolve works on a copy of the mesh and only replaces the mesh once every
// edge has gone and the copy is compacted, so a loop that fails part-way
// leaves the mesh as it was.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "editmesh/internal/edge_loop.h"
#include "editmesh/internal/loop_walk.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

// Loop-walk queries look at one face beyond each loop vertex; a face of more
// corners than this means a damaged loop.
constexpr std::uint32_t kMaxFaceWalk = 999;

using FaceLoop = FaceHalfedges;

// Collects the loop through h and checks it: it closes, every id on it is in
// range, every half-edge on it names `face`, and prev agrees with next.
TopologyStatus collect_checked_loop(const Topology& t, HalfEdgeId h, FaceId face, FaceLoop& loop) {
    loop.clear();
    const bool closed = internal::collect_face_loop(t, h, loop);
    for (const HalfEdgeId x : loop) {
        if (!t.is_halfedge(x) || !t.is_halfedge(twin(x))) return std::unexpected(TopologyError::InvalidHandle);
        const HalfEdge& r = t.hcon[x];
        if (!t.is_halfedge(r.next) || !t.is_halfedge(r.prev) || !t.is_vertex(r.vertex)) {
            return std::unexpected(TopologyError::InvalidHandle);
        }
    }
    if (!closed) return std::unexpected(TopologyError::Corruption);
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const HalfEdgeId x = loop[i];
        if (t.hcon[x].face != face || t.hcon[t.hcon[x].next].prev != x) {
            return std::unexpected(TopologyError::Corruption);
        }
    }
    return {};
}

// The number of half-edges of the loop through h, or Corruption when it does
// not close within `limit` steps.
TopologyResult<std::uint32_t> loop_length(const Topology& t, HalfEdgeId h, std::uint32_t limit) {
    HalfEdgeId x = h;
    std::uint32_t count = 0;
    do {
        if (count >= limit) return std::unexpected(TopologyError::Corruption);
        x = t.hcon[x].next;
        if (!t.is_halfedge(x)) return std::unexpected(TopologyError::InvalidHandle);
        ++count;
    } while (x != h);
    return count;
}

}  // namespace

// --- Loop walk and unlinking -------------------------------------------------------

TopologyResult<HalfEdgeId> Topology::next_loop_halfedge(HalfEdgeId h) const {
    if (!is_halfedge(h) || !is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);
    const VertexId v = hcon[h].vertex;
    if (!is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);

    if (hcon[h].face == kNone) {
        // Along a boundary the loop passes vertices with one interior edge.
        const auto valence = vertex_valence(v);
        if (!valence) return std::unexpected(valence.error());
        if (*valence != 3) return kNone;
        const HalfEdgeId next = hcon[h].next;
        if (!is_halfedge(next)) return std::unexpected(TopologyError::InvalidHandle);
        return next;
    }

    const auto valence = vertex_valence(v);
    if (!valence) return std::unexpected(valence.error());
    const bool twin_is_boundary = hcon[twin(h)].face == kNone;
    if (*valence != (twin_is_boundary ? 3u : 4u)) return kNone;

    // The half-edge leaving v opposite h.
    const HalfEdgeId out = hcon[h].next;
    if (!is_halfedge(out) || !is_halfedge(twin(out))) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId c = hcon[twin(out)].next;
    if (!is_halfedge(c) || !is_halfedge(twin(c))) return std::unexpected(TopologyError::InvalidHandle);
    if ((hcon[twin(c)].face == kNone) != twin_is_boundary) return kNone;
    if (hcon[c].face == kNone) return kNone;

    const auto sides = loop_length(*this, c, kMaxFaceWalk);
    if (!sides) return std::unexpected(sides.error());
    if (*sides != 4) return kNone;
    return c;
}

TopologyStatus Topology::unlink_halfedge(HalfEdgeId h) {
    if (!is_halfedge(h) || !is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId t = twin(h);
    const FaceId face = hcon[h].face;
    if (face == kNone) return std::unexpected(TopologyError::InvalidArguments);
    const VertexId origin = hcon[t].vertex;
    const HalfEdgeId next = hcon[h].next;
    const HalfEdgeId before = hcon[t].prev;
    if (!is_face(face) || !is_vertex(origin) || !is_halfedge(next) || !is_halfedge(before) ||
        !is_halfedge(hcon[t].next)) {
        return std::unexpected(TopologyError::InvalidHandle);
    }

    if (vcon[origin] == h) vcon[origin] = hcon[t].next;
    if (fcon[face] == h) fcon[face] = next;
    hcon[before].next = next;
    hcon[next].prev = before;
    return {};
}

// --- Vertex dissolve ------------------------------------------------------------------

TopologyStatus Mesh::dissolve_vertex(RemovalSet& set, VertexId v) {
    note_change();
    Topology& t = topology;
    if (!t.is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    // Its links were rewritten when it was dissolved; they no longer lead
    // around it.
    if (set.is_vertex_marked(v)) return {};
    if (t.vcon[v] == kNone) return std::unexpected(TopologyError::InvalidArguments);
    const auto valence = t.vertex_valence(v);
    if (!valence) return std::unexpected(valence.error());
    if (*valence != 2) return {};

    // o: v -> w, the edge that stays. c: u -> v before it on o's side, the
    // edge that goes. i = twin(o) and twin(c) on the other side.
    const HalfEdgeId o = t.vcon[v];
    const HalfEdgeId i = twin(o);
    const HalfEdgeId c = t.hcon[o].prev;
    if (!t.is_halfedge(c) || !t.is_halfedge(twin(c))) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId tc = twin(c);
    const HalfEdgeId before = t.hcon[c].prev;
    const HalfEdgeId after = t.hcon[tc].next;
    const VertexId u = t.hcon[tc].vertex;
    const VertexId w = t.hcon[o].vertex;
    if (!t.is_halfedge(before) || !t.is_halfedge(after) || !t.is_vertex(u) || !t.is_vertex(w)) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    if (t.hcon[c].vertex != v || t.hcon[i].vertex != v || t.hcon[i].next != tc || edge_of(c) == edge_of(o)) {
        return std::unexpected(TopologyError::Corruption);
    }
    if (v >= set.vertex_count() || edge_of(c) >= set.edge_count()) {
        return std::unexpected(TopologyError::InvalidHandle);
    }

    // Refuse what would leave the mesh invalid: a face of fewer than three
    // corners, or a second edge between u and w (a triangle at v, a dangling
    // edge, or a chord u-w elsewhere).
    if (u == w || before == tc || after == o || t.find_edge(u, w).has_value()) {
        return std::unexpected(TopologyError::InvalidArguments);
    }
    const FaceId face_o = t.hcon[o].face;
    const FaceId face_i = t.hcon[i].face;
    for (const HalfEdgeId side : {o, i}) {
        const FaceId face = t.hcon[side].face;
        if (face == kNone) continue;
        if (!t.is_face(face)) return std::unexpected(TopologyError::InvalidHandle);
        const auto corners = loop_length(t, side, t.halfedge_count());
        if (!corners) return std::unexpected(corners.error());
        const std::uint32_t lost = face_o == face_i ? 2 : 1;
        if (*corners < 3 + lost) return std::unexpected(TopologyError::InvalidArguments);
    }

    set.mark_vertex(v);
    set.mark_edge(edge_of(c));
    t.hcon[before].next = o;
    t.hcon[o].prev = before;
    t.hcon[i].next = after;
    t.hcon[after].prev = i;
    if (face_o != kNone) t.fcon[face_o] = o;
    if (face_i != kNone) t.fcon[face_i] = i;
    t.hcon[i].vertex = u;
    if (t.vcon[u] == c) t.vcon[u] = o;
    // v is gone from every loop; a handle would lead into u's rotation.
    t.vcon[v] = kNone;
    // i took the place of twin(c) as the corner at u.
    hdata.copy_element(tc, i);
    return {};
}

// --- Edge dissolve ------------------------------------------------------------------------

TopologyStatus Mesh::dissolve_edge(RemovalSet& set, EdgeId e, bool with_vertices) {
    note_change();
    if (set.is_edge_marked(e)) return {};
    Topology& t = topology;
    if (e >= t.edge_count() || e >= set.edge_count()) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId h0 = 2 * e;
    const HalfEdgeId h1 = h0 + 1;
    const FaceId f1 = t.hcon[h0].face;
    const FaceId f2 = t.hcon[h1].face;
    if (f1 == kNone || f2 == kNone) return std::unexpected(TopologyError::InvalidArguments);
    if (!t.is_face(f1) || !t.is_face(f2) || f2 >= set.face_count()) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    // One face on both sides: unlinking would cut its loop in two.
    if (f1 == f2) return std::unexpected(TopologyError::InvalidArguments);

    const VertexId c = t.hcon[h0].vertex;
    const VertexId d = t.hcon[h1].vertex;
    const auto valence_d = t.vertex_valence(d);
    if (!valence_d) return std::unexpected(valence_d.error());
    const auto valence_c = t.vertex_valence(c);
    if (!valence_c) return std::unexpected(valence_c.error());
    if (*valence_d < 3 || *valence_c < 3) return std::unexpected(TopologyError::InvalidArguments);

    FaceLoop loop1;
    FaceLoop loop2;
    if (auto checked = collect_checked_loop(t, h0, f1, loop1); !checked) return checked;
    if (auto checked = collect_checked_loop(t, h1, f2, loop2); !checked) return checked;
    // Faces that also meet at a third vertex would join into a face that
    // passes that vertex twice.
    std::vector<VertexId> corners1;
    corners1.reserve(loop1.size());
    for (const HalfEdgeId x : loop1) corners1.push_back(t.hcon[x].vertex);
    std::sort(corners1.begin(), corners1.end());
    for (const HalfEdgeId x : loop2) {
        const VertexId corner = t.hcon[x].vertex;
        if (corner != c && corner != d && std::binary_search(corners1.begin(), corners1.end(), corner)) {
            return std::unexpected(TopologyError::InvalidArguments);
        }
    }

    const bool unlinked = t.unlink_halfedge(h0).has_value() && t.unlink_halfedge(h1).has_value();
    TV_ASSERT(unlinked);
    for (const HalfEdgeId x : loop2) {
        if (x != h1) t.hcon[x].face = f1;
    }
    set.mark_face(f2);
    set.mark_edge(e);

    if (!with_vertices) return {};
    // Both ends lost one edge. An end left with two edges goes too, unless
    // the joined face would drop below three corners. A vertex whose
    // dissolve would damage the mesh elsewhere (a triangle on its other side,
    // an existing edge between its neighbours, a damaged neighbouring loop)
    // is refused by dissolve_vertex before it writes and simply stays: the
    // edge itself is gone either way.
    const auto after_d = t.vertex_valence(d);
    const auto after_c = t.vertex_valence(c);
    if (!after_d || !after_c) return {};
    const auto joined = static_cast<std::uint32_t>(loop1.size() + loop2.size() - 2);
    const std::uint32_t needed = 3 + (*after_d == 2 ? 1 : 0) + (*after_c == 2 ? 1 : 0);
    if (joined >= needed) {
        (void)dissolve_vertex(set, d);
        (void)dissolve_vertex(set, c);
    }
    return {};
}

// --- Edge loop dissolve --------------------------------------------------------------------

TopologyStatus Mesh::dissolve_edge_loop(EdgeId e) {
    note_change();
    const Topology& t = topology;
    if (e >= t.edge_count()) return std::unexpected(TopologyError::InvalidHandle);

    // One end of the loop (or, for a closed loop, the half-edge before the
    // start).
    const auto end = internal::find_edge_loop_end(t, 2 * e + 1);
    if (!end) return std::unexpected(end.error());

    // The loop from that end in the other direction.
    std::vector<HalfEdgeId> loop;
    const auto walked = internal::walk_edge_loop(t, twin(end->last), [&](HalfEdgeId h) -> TopologyStatus {
        loop.push_back(h);
        return {};
    });
    if (!walked) return std::unexpected(walked.error());

    // Each dissolve rewrites links that later ones read, so a failure can only
    // be found part-way. Work on a copy and keep it only when all went.
    Mesh work = clone();
    RemovalSet set(work.vertex_count(), work.face_count(), work.edge_count());
    for (const HalfEdgeId x : loop) {
        if (auto dissolved = work.dissolve_edge(set, edge_of(x), /*with_vertices=*/true); !dissolved) {
            return dissolved;
        }
    }
    if (auto compacted = work.apply_removals(std::move(set)); !compacted) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    *this = std::move(work);
    return {};
}

}  // namespace tv::editmesh
