// Vertex merge: u is retired and every reference of it moves onto w.
//
// One operation serves two situations. When u and w are joined by an edge J
// the edge collapses: the corners before and after J are linked on both
// sides (splice_corner), so the faces there lose their corner at u. When
// both lie on the boundary without a common edge, their boundary fans are
// joined at w by exchanging the successors of the two boundary half-edges
// that arrive at them. A link that would close a loop of two half-edges
// (u and w are the two ends of a boundary path u -> a -> w, or J borders a
// triangular hole) folds that loop away instead, which zips two edges into
// one.
//
// Nothing is compacted here. Retired elements are marked in a RemovalSet and
// unlinked from every surviving loop and rotation, so a chain of merges (the
// symmetry weld, the merge gestures) walks only live elements and ends with
// one Mesh::apply_removals.
//
// check_vertex_merge decides every refusal before merge_vertices writes, and
// it also verifies that the records around u and w are in range, so a merge
// that passed the check cannot stop half-way.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "base/small_vector.h"
#include "editmesh/circulators.h"
#include "editmesh/internal/loop_walk.h"
#include "editmesh/internal/records.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

using FaceList = SmallVector<FaceId, 8>;
using VertexList = SmallVector<VertexId, 8>;

bool vertex_marked(const RemovalSet* set, VertexId v) { return set != nullptr && set->is_vertex_marked(v); }
bool face_marked(const RemovalSet* set, FaceId f) { return set != nullptr && set->is_face_marked(f); }
bool edge_marked(const RemovalSet* set, EdgeId e) { return set != nullptr && set->is_edge_marked(e); }

// Visits v's outgoing half-edges in rotation from its handle, checking on the
// way every record a merge around v reads or links: each half-edge, its twin,
// both their prev/next links and targets. `visit` returns false to stop.
// InvalidHandle for a record out of range; Corruption when the rotation has
// not closed after edge_count() steps.
template <class Visit>
TopologyStatus walk_outgoing(const Topology& t, VertexId v, Visit&& visit) {
    std::uint32_t budget = t.edge_count() + 1;
    auto walked = internal::walk_rotation(t, t.vcon[v], internal::Rotation::NextOfTwin, budget, visit);
    if (!walked) return std::unexpected(walked.error());
    return {};
}

// The half-edge from u to w among u's outgoing half-edges, or kNone.
TopologyResult<HalfEdgeId> find_halfedge_between(const Topology& t, VertexId u, VertexId w) {
    HalfEdgeId found = kNone;
    auto walked = walk_outgoing(t, u, [&](HalfEdgeId h) {
        if (t.hcon[h].vertex != w) return true;
        found = h;
        return false;
    });
    if (!walked) return std::unexpected(walked.error());
    return found;
}

// The faces around v in rotation, boundary gaps skipped, each once.
FaceList faces_around(const Topology& t, VertexId v) {
    FaceList faces;
    VertexFaceCirculator around(t, t.vcon[v]);
    while (auto f = around.next()) faces.push_back(*f);
    return faces;
}

// The distinct vertex ids of f's loop with u replaced by w and marked
// vertices left out, sorted.
VertexList merged_face_vertices(const Topology& t, FaceId f, VertexId u, VertexId w, const RemovalSet* set) {
    VertexList vertices;
    for (const HalfEdgeId h : t.face_halfedges(t.fcon[f])) {
        if (!t.is_halfedge(h)) break;
        const VertexId v = t.hcon[h].vertex;
        if (vertex_marked(set, v)) continue;
        vertices.push_back(v == u ? w : v);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.resize(static_cast<std::size_t>(std::unique(vertices.begin(), vertices.end()) - vertices.begin()));
    return vertices;
}

bool contains(std::span<const VertexId> list, VertexId v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Whether face f of the edge u -> w is a triangle whose two other edges are
// both on the boundary: collapsing the edge would leave it dangling.
bool is_dangling_triangle(const Topology& t, FaceId f, HalfEdgeId j, const RemovalSet* set) {
    const auto loop = t.face_halfedges(t.fcon[f]);
    if (loop.size() != 3) return false;
    std::uint32_t on_boundary = 0;
    for (const HalfEdgeId h : loop) {
        if (!t.is_halfedge(h) || edge_of(h) == edge_of(j) || edge_marked(set, edge_of(h))) continue;
        if (t.hcon[h].face == kNone || t.hcon[twin(h)].face == kNone) ++on_boundary;
    }
    return on_boundary == 2;
}

// Whether some face around u would keep fewer than three distinct vertices
// once u becomes w.
bool folds_a_face(const Topology& t, VertexId u, VertexId w, const RemovalSet* set) {
    VertexFaceCirculator around(t, t.vcon[u]);
    while (auto f = around.next()) {
        if (face_marked(set, *f)) continue;
        if (merged_face_vertices(t, *f, u, w, set).size() < 3) return true;
    }
    return false;
}

// The far ends of v's live edges, other than `except`.
TopologyResult<SmallVector<VertexId, 16>> neighbours(const Topology& t, VertexId v, VertexId except,
                                                     const RemovalSet* set) {
    SmallVector<VertexId, 16> out;
    auto walked = walk_outgoing(t, v, [&](HalfEdgeId h) {
        const VertexId far = t.hcon[h].vertex;
        if (far != except && !edge_marked(set, edge_of(h))) out.push_back(far);
        return true;
    });
    if (!walked) return std::unexpected(walked.error());
    return out;
}

// When next(y) = x, linking x to y closes a loop of two half-edges, which
// splice_corner folds away: the edges of x and y become one. The far end of
// such a fold, or kNone.
VertexId zipped_neighbour(const Topology& t, HalfEdgeId x, HalfEdgeId y) {
    return t.hcon[y].next == x ? t.hcon[y].vertex : kNone;
}

// After a merge, w's edges to the common neighbours of u and w must be
// single again: each such neighbour must be the far end of a fold that zips
// the two edges into one. Otherwise the merge would leave two edges between
// the same two vertices.
TopologyStatus check_no_double_edges(const Topology& t, VertexId u, VertexId w, std::span<const VertexId> zipped,
                                     const RemovalSet* set) {
    const auto of_u = neighbours(t, u, w, set);
    if (!of_u) return std::unexpected(of_u.error());
    const auto of_w = neighbours(t, w, u, set);
    if (!of_w) return std::unexpected(of_w.error());
    for (const VertexId a : *of_u) {
        if (contains(*of_w, a) && !contains(zipped, a)) return std::unexpected(TopologyError::MergeUnsupported);
    }
    return {};
}

TopologyStatus check_adjacent_merge(const Topology& t, VertexId u, VertexId w, HalfEdgeId j, const RemovalSet* set) {
    const HalfEdgeId tj = twin(j);
    const FaceId sides[2] = {t.hcon[j].face, t.hcon[tj].face};
    const auto is_live = [&](FaceId f) { return f != kNone && !face_marked(set, f); };

    for (const FaceId f : sides) {
        if (is_live(f) && is_dangling_triangle(t, f, j, set)) return std::unexpected(TopologyError::MergeUnsupported);
    }
    for (const FaceId f : sides) {
        if (!is_live(f)) continue;
        VertexList corners;
        for (const HalfEdgeId h : t.face_halfedges(t.fcon[f])) {
            if (t.is_halfedge(h) && !vertex_marked(set, t.hcon[h].vertex)) corners.push_back(t.hcon[h].vertex);
        }
        const bool has_third =
            std::any_of(corners.begin(), corners.end(), [&](VertexId v) { return v != u && v != w; });
        // A triangle on the edge is itself around u and always folds, so an
        // edge bordering a live triangle is refused here.
        if (corners.size() == 3 && has_third && folds_a_face(t, u, w, set)) {
            return std::unexpected(TopologyError::MergeUnsupported);
        }
    }

    FaceList of_u = faces_around(t, u);
    std::sort(of_u.begin(), of_u.end());
    for (const FaceId f : faces_around(t, w)) {
        if (std::binary_search(of_u.begin(), of_u.end(), f) && f != sides[0] && f != sides[1]) {
            return std::unexpected(TopologyError::MergeUnsupported);
        }
    }

    const VertexId zipped[2] = {zipped_neighbour(t, t.hcon[j].prev, t.hcon[j].next),
                                zipped_neighbour(t, t.hcon[tj].prev, t.hcon[tj].next)};
    return check_no_double_edges(t, u, w, zipped, set);
}

TopologyStatus check_boundary_merge(const Topology& t, VertexId u, VertexId w, const RemovalSet* set) {
    const HalfEdgeId e = t.vcon[u];
    const HalfEdgeId f = t.vcon[w];
    if (t.hcon[e].face != kNone || t.hcon[f].face != kNone) return std::unexpected(TopologyError::MergeUnsupported);

    const FaceList of_u = faces_around(t, u);
    const FaceList of_w = faces_around(t, w);
    for (const FaceId face : of_w) {
        if (std::find(of_u.begin(), of_u.end(), face) != of_u.end()) {
            return std::unexpected(TopologyError::MergeUnsupported);
        }
    }
    // Two faces over the same vertex set would be one face twice.
    std::vector<VertexList> seen;
    for (const FaceList* list : {&of_u, &of_w}) {
        for (const FaceId face : *list) {
            if (face_marked(set, face)) continue;
            VertexList vertices = merged_face_vertices(t, face, u, w, set);
            if (vertices.empty()) continue;
            if (std::find(seen.begin(), seen.end(), vertices) != seen.end()) {
                return std::unexpected(TopologyError::MergeUnsupported);
            }
            seen.push_back(std::move(vertices));
        }
    }

    const VertexId zipped[2] = {zipped_neighbour(t, t.hcon[f].prev, e), zipped_neighbour(t, t.hcon[e].prev, f)};
    return check_no_double_edges(t, u, w, zipped, set);
}

// Makes the first outgoing half-edge of v that is on a live edge and has no
// face v's handle; keeps the handle when there is none.
void adjust_outgoing_halfedge_unremoved(Topology& t, VertexId v, const RemovalSet& set) {
    const HalfEdgeId start = t.vcon[v];
    HalfEdgeId h = start;
    for (std::uint32_t step = 0; step <= t.edge_count(); ++step) {
        if (!t.is_halfedge(h)) return;
        if (t.hcon[h].face == kNone && !set.is_edge_marked(edge_of(h))) {
            t.vcon[v] = h;
            return;
        }
        h = t.hcon[twin(h)].next;
        if (h == start) return;
    }
}

}  // namespace

TopologyStatus Mesh::check_vertex_merge(VertexId u, VertexId w, const RemovalSet* removals) const {
    const Topology& t = topology;
    if (!t.is_vertex(u) || !t.is_vertex(w)) return std::unexpected(TopologyError::InvalidHandle);
    if (u == w) return std::unexpected(TopologyError::InvalidArguments);
    if (vertex_marked(removals, u) || vertex_marked(removals, w)) return std::unexpected(TopologyError::InvalidHandle);
    if (t.vcon[u] == kNone || t.vcon[w] == kNone) return std::unexpected(TopologyError::InvalidArguments);

    // Also checks every record the merge will touch around u.
    const auto j = find_halfedge_between(t, u, w);
    if (!j) return std::unexpected(j.error());
    if (auto around_w = walk_outgoing(t, w, [](HalfEdgeId) { return true; }); !around_w) return around_w;

    if (*j != kNone) return check_adjacent_merge(t, u, w, *j, removals);
    return check_boundary_merge(t, u, w, removals);
}

TopologyResult<VertexId> Mesh::splice_corner(HalfEdgeId x, HalfEdgeId y, VertexId w, RemovalSet& removals) {
    note_change();
    Topology& t = topology;
    if (!t.is_halfedge(x) || !t.is_halfedge(y) || !t.is_vertex(w)) return std::unexpected(TopologyError::InvalidHandle);
    HalfEdge* r = t.hcon.data();

    if (r[y].next == x) {
        // x -> y would close a face of two sides: fold it, x replacing
        // twin(y) in the loop on y's far side.
        const HalfEdgeId ty = twin(y);
        const HalfEdgeId p = r[ty].prev;
        const FaceId far_face = r[ty].face;
        const HalfEdgeId x_next = r[x].next;
        HalfEdgeId n = r[ty].next;
        if (!t.is_halfedge(p) || !t.is_halfedge(n) || !t.is_halfedge(x_next) ||
            (far_face != kNone && !t.is_face(far_face))) {
            return std::unexpected(TopologyError::InvalidHandle);
        }
        // twin(y) may be followed by the half-edge that this merge is
        // collapsing; it leaves the loop as well.
        if (n == twin(x_next)) {
            n = r[n].next;
            if (!t.is_halfedge(n)) return std::unexpected(TopologyError::InvalidHandle);
        }
        const VertexId origin = r[twin(x)].vertex;
        r[x].next = n;
        r[n].prev = x;
        r[p].next = x;
        r[x].prev = p;
        r[x].face = far_face;
        if (far_face != kNone) t.fcon[far_face] = x;
        hdata.swap(x, ty);

        removals.mark_edge(edge_of(y));
        t.vcon[origin] = x;
        t.vcon[w] = n;
        if (r[y].face != kNone) removals.mark_face(r[y].face);
        return origin;
    }

    if (removals.is_edge_marked(edge_of(x)) || removals.is_edge_marked(edge_of(y))) return kNone;
    r[x].next = y;
    r[y].prev = x;
    if (r[y].face != kNone) t.fcon[r[y].face] = y;
    t.vcon[w] = y;
    return kNone;
}

TopologyStatus Mesh::merge_vertices(VertexId u, VertexId w, bool midpoint, RemovalSet& removals) {
    note_change();
    TV_ASSERT_MSG(removals.vertex_count() == vertex_count() && removals.face_count() == face_count() &&
                      removals.edge_count() == edge_count(),
                  "make the RemovalSet from this mesh's current counts");
    if (auto checked = check_vertex_merge(u, w, &removals); !checked) return checked;
    Topology& t = topology;
    const auto found = find_halfedge_between(t, u, w);
    TV_ASSERT(found.has_value());
    const HalfEdgeId j = *found;

    // Read before anything moves: the boundary links at u and w.
    const HalfEdgeId e = t.vcon[u];
    const HalfEdgeId f = t.vcon[w];
    const HalfEdgeId before_e = t.hcon[e].prev;
    const HalfEdgeId before_f = t.hcon[f].prev;

    SmallVector<HalfEdgeId, 16> arriving;
    const auto walked = walk_outgoing(t, u, [&](HalfEdgeId h) {
        if (h != j) arriving.push_back(twin(h));
        return true;
    });
    TV_ASSERT(walked.has_value());
    for (const HalfEdgeId h : arriving) t.hcon[h].vertex = w;

    SmallVector<VertexId, 2> moved;
    const auto splice = [&](HalfEdgeId x, HalfEdgeId y) -> TopologyStatus {
        const auto origin = splice_corner(x, y, w, removals);
        if (!origin) return std::unexpected(origin.error());
        if (*origin != kNone) moved.push_back(*origin);
        return {};
    };
    if (j != kNone) {
        if (auto s = splice(t.hcon[j].prev, t.hcon[j].next); !s) return s;
        const HalfEdgeId tj = twin(j);
        if (auto s = splice(t.hcon[tj].prev, t.hcon[tj].next); !s) return s;
        removals.mark_edge(edge_of(j));
    } else {
        if (auto s = splice(before_f, e); !s) return s;
        if (auto s = splice(before_e, f); !s) return s;
    }
    removals.mark_vertex(u);

    if (midpoint) vdata.interpolate(u, w, w, 0.5f);

    adjust_outgoing_halfedge_unremoved(t, w, removals);
    for (const VertexId v : moved) {
        if (!removals.is_vertex_marked(v)) adjust_outgoing_halfedge_unremoved(t, v, removals);
    }
    return {};
}

TopologyStatus Mesh::merge_vertex_pairs(std::span<const VertexPair> pairs, bool midpoint) {
    note_change();
    if (pairs.empty()) return {};
    Mesh merged = clone();
    RemovalSet removals(merged.vertex_count(), merged.face_count(), merged.edge_count());
    for (const auto& [retired, kept] : pairs) {
        if (auto done = merged.merge_vertices(retired, kept, midpoint, removals); !done) return done;
    }
    if (!merged.apply_removals(std::move(removals))) return std::unexpected(TopologyError::InvalidHandle);
    *this = std::move(merged);
    return {};
}

}  // namespace tv::editmesh
