// Detach: cutting the mesh open along marked interior edges, and the pairing
// costs of "Bridge Edges".
//
// A cut never removes anything. An edge that is cut gains a twin edge (both
// then lie on the boundary) and the vertices along the cut gain copies, one
// per side; a copy takes over the corners of the faces on its side, and the
// new half-edge that takes a face corner over from an old one takes its
// corner data too, so UVs and normals stay where they were.
//
// Three cuts build "Detach Edges": detach_edge_at_boundary cuts an edge away
// from an end that lies on the boundary; detach_edges_at_vertex opens a slit
// along two marked edges meeting at an interior vertex (open_slit); and
// split_boundary_fans separates a vertex whose boundary fans are no longer
// joined by any face into one vertex per fan.
//
// Every write goes through an UndoLog. A cut may find out only after it has
// started re-targeting that a fan is too long or broken, and its follow-up
// split of the far end may fail too; the log then puts back every record it
// changed and cuts the arrays to their old lengths, so a failed cut leaves
// the mesh, the markers and the pair list exactly as they were. The log costs
// only the records the cut touches, not a copy of the mesh.

#include "editmesh/detach.h"

#include <cstdint>
#include <span>
#include <vector>

#include "base/assert.h"
#include "base/vec_length.h"
#include "editmesh/internal/loop_walk.h"
#include "editmesh/internal/records.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

// The longest fan walk of detach_edge_at_boundary, in half-edges.
constexpr std::uint32_t kFanStepLimit = 101;

// Writes to the topology, the markers and the pair list, remembering what
// each write replaced so that rollback() can restore it. New elements are
// only appended; rollback cuts every array back to its length at creation.
class UndoLog {
public:
    UndoLog(Mesh& mesh, std::span<std::uint8_t> markers, std::vector<VertexPair>& pairs)
        : mesh_(mesh),
          markers_(markers),
          pairs_(pairs),
          vertices_(mesh.vertex_count()),
          halfedges_(mesh.halfedge_count()),
          edge_flags_(mesh.edata.flags.size()),
          pairs_size_(pairs.size()) {}

    Mesh& mesh() { return mesh_; }
    const Topology& topology() const { return mesh_.topology; }

    void set_next(HalfEdgeId h, HalfEdgeId n) { record(h).next = n; }
    void set_prev(HalfEdgeId h, HalfEdgeId p) { record(h).prev = p; }
    void set_vertex(HalfEdgeId h, VertexId v) { record(h).vertex = v; }
    void set_face(HalfEdgeId h, FaceId f) { record(h).face = f; }
    // next(a) = b, prev(b) = a.
    void link(HalfEdgeId a, HalfEdgeId b) {
        set_next(a, b);
        set_prev(b, a);
    }

    void set_handle(VertexId v, HalfEdgeId h) {
        if (v < vertices_) saved_vcon_.push_back({v, mesh_.topology.vcon[v]});
        mesh_.topology.vcon[v] = h;
    }
    void set_face_handle(FaceId f, HalfEdgeId h) {
        if (f == kNone) return;
        saved_fcon_.push_back({f, mesh_.topology.fcon[f]});
        mesh_.topology.fcon[f] = h;
    }

    bool is_marked(EdgeId e) const { return e < markers_.size() && (markers_[e] & 1u) != 0; }
    void clear_marker(EdgeId e) {
        if (e >= markers_.size()) return;
        saved_markers_.push_back({e, markers_[e]});
        markers_[e] = static_cast<std::uint8_t>(markers_[e] & ~1u);
    }

    // A copy of v with its position, cage offset and flags and no edges,
    // recorded as (v, copy).
    VertexId copy_vertex(VertexId v) {
        const VertexId copy = mesh_.append_vertex();
        mesh_.vdata.copy_element(v, copy);
        pairs_.push_back({v, copy});
        return copy;
    }

    // The new half-edge towards b; its twin runs towards a. Both unlinked.
    HalfEdgeId new_edge(VertexId a, VertexId b) { return mesh_.new_edge(a, b); }

    void rollback() {
        Topology& t = mesh_.topology;
        for (auto it = saved_halfedges_.rbegin(); it != saved_halfedges_.rend(); ++it) t.hcon[it->id] = it->record;
        for (auto it = saved_vcon_.rbegin(); it != saved_vcon_.rend(); ++it) t.vcon[it->id] = it->handle;
        for (auto it = saved_fcon_.rbegin(); it != saved_fcon_.rend(); ++it) t.fcon[it->id] = it->handle;
        for (auto it = saved_markers_.rbegin(); it != saved_markers_.rend(); ++it) markers_[it->edge] = it->value;
        t.vcon.resize(vertices_);
        mesh_.vdata.resize(vertices_);
        t.hcon.resize(halfedges_);
        mesh_.hdata.resize(halfedges_);
        mesh_.edata.flags.resize(edge_flags_);
        pairs_.resize(pairs_size_);
    }

private:
    struct SavedHalfedge {
        HalfEdgeId id;
        HalfEdge record;
    };
    struct SavedHandle {
        std::uint32_t id;
        HalfEdgeId handle;
    };
    struct SavedMarker {
        EdgeId edge;
        std::uint8_t value;
    };

    // Half-edges appended since the log began are cut off by rollback and
    // need no record. Never keep the reference across new_edge.
    HalfEdge& record(HalfEdgeId h) {
        if (h < halfedges_) saved_halfedges_.push_back({h, mesh_.topology.hcon[h]});
        return mesh_.topology.hcon[h];
    }

    Mesh& mesh_;
    std::span<std::uint8_t> markers_;
    std::vector<VertexPair>& pairs_;
    const std::uint32_t vertices_;
    const std::uint32_t halfedges_;
    const std::size_t edge_flags_;
    const std::size_t pairs_size_;
    std::vector<SavedHalfedge> saved_halfedges_;
    std::vector<SavedHandle> saved_vcon_;
    std::vector<SavedHandle> saved_fcon_;
    std::vector<SavedMarker> saved_markers_;
};

// Runs `cut` against a fresh log; on an error puts everything back.
template <class T, class Cut>
TopologyResult<T> all_or_nothing(Mesh& mesh, std::span<std::uint8_t> markers, std::vector<VertexPair>& pairs,
                                 Cut&& cut) {
    UndoLog log(mesh, markers, pairs);
    TopologyResult<T> result = cut(log);
    if (!result) log.rollback();
    return result;
}

bool has_face(const Topology& t, HalfEdgeId h) { return t.hcon[h].face != kNone; }

using internal::records_in_range;

TopologyStatus split_fans(UndoLog& log, VertexId v, HalfEdgeId h) {
    const Topology& t = log.topology();
    if (!t.is_vertex(v) || !records_in_range(t, h)) return std::unexpected(TopologyError::InvalidHandle);
    if (has_face(t, h) || t.hcon[twin(h)].vertex != v) return std::unexpected(TopologyError::InvalidArguments);
    const HalfEdgeId last = t.hcon[h].prev;  // the boundary half-edge arriving at v before h

    // Walks the incoming half-edges of one fan from `first` (each step: the
    // twin of the next half-edge) to the fan's boundary half-edge, calling
    // `visit` on each, that one included. The walks of all fans together
    // never take more steps than there are edges.
    std::uint32_t steps_left = t.edge_count() + 1;
    const auto walk_fan = [&](HalfEdgeId first, auto&& visit) -> TopologyResult<HalfEdgeId> {
        auto end = internal::walk_rotation(t, first, internal::Rotation::TwinOfNext, steps_left, [&](HalfEdgeId k) {
            visit(k);
            return has_face(t, k);
        });
        // A fan that closes without reaching the boundary cannot end at h.
        if (end && *end == kNone) return std::unexpected(TopologyError::Corruption);
        return end;
    };

    const auto end = walk_fan(twin(h), [](HalfEdgeId) {});
    if (!end) return std::unexpected(end.error());
    HalfEdgeId further = t.hcon[*end].next;  // the start of the next fan, before relinking
    log.link(*end, h);
    if (*end != last) {
        for (;;) {
            const VertexId copy = log.copy_vertex(v);
            const auto fan_end = walk_fan(twin(further), [&](HalfEdgeId k) { log.set_vertex(k, copy); });
            if (!fan_end) return std::unexpected(fan_end.error());
            log.set_handle(copy, further);
            const HalfEdgeId next_further = t.hcon[*fan_end].next;
            log.link(*fan_end, further);
            if (*fan_end == last) break;
            further = next_further;
        }
    }
    log.set_handle(v, h);
    return {};
}

TopologyResult<bool> detach_at_boundary(UndoLog& log, EdgeId e, std::uint32_t side) {
    const Topology& t = log.topology();
    if (side > 1) return std::unexpected(TopologyError::InvalidArguments);
    if (e >= t.edge_count()) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId i = 2 * e + side;  // c -> b
    const HalfEdgeId ti = twin(i);
    if (!records_in_range(t, i)) return std::unexpected(TopologyError::InvalidHandle);
    const VertexId b = t.hcon[i].vertex;
    const VertexId c = t.hcon[ti].vertex;
    const HalfEdgeId b_handle = t.vcon[b];
    if (b_handle != kNone && !t.is_halfedge(b_handle)) return std::unexpected(TopologyError::InvalidHandle);
    if (b_handle != kNone && has_face(t, b_handle)) return false;  // b is interior
    if (!has_face(t, i) || !has_face(t, ti)) return std::unexpected(TopologyError::InvalidArguments);
    log.clear_marker(e);

    // g: the boundary half-edge leaving b at the end of the fan on twin(i)'s
    // side, which stays with b.
    std::uint32_t budget = kFanStepLimit;
    const auto g = internal::walk_rotation(t, twin(t.hcon[ti].prev), internal::Rotation::TwinOfPrev, budget,
                                           [&](HalfEdgeId k) { return has_face(t, k); });
    if (!g) return std::unexpected(g.error());
    if (*g == kNone) return std::unexpected(TopologyError::Corruption);

    const HalfEdgeId before_i = t.hcon[i].prev;
    const HalfEdgeId after_i = t.hcon[i].next;
    const HalfEdgeId before_ti = t.hcon[ti].prev;
    const FaceId face_i = t.hcon[i].face;
    const FaceId face_ti = t.hcon[ti].face;
    const VertexId b_copy = log.copy_vertex(b);
    const HalfEdgeId m = log.new_edge(b_copy, c);  // b' -> c, on the new boundary
    const HalfEdgeId o = twin(m);                  // c -> b', takes i's place in i's face

    // The fan on i's side moves to b', up to its boundary half-edge u.
    budget = kFanStepLimit;
    const auto fan_end =
        internal::walk_rotation(t, twin(after_i), internal::Rotation::TwinOfNext, budget, [&](HalfEdgeId k) {
            log.set_vertex(k, b_copy);
            return has_face(t, k);
        });
    if (!fan_end) return std::unexpected(fan_end.error());
    if (*fan_end == kNone) return std::unexpected(TopologyError::Corruption);
    const HalfEdgeId u = *fan_end;
    // Where the boundary went on after u. On a vertex with one boundary gap
    // that is g; where b has further fans it is the next fan's start, and i
    // must hand over to it so that those fans stay linked.
    const HalfEdgeId after_u = t.hcon[u].next;

    log.link(before_i, o);
    log.link(o, after_i);
    log.set_face(o, face_i);
    log.mesh().hdata.copy_element(i, o);
    log.link(u, m);
    log.link(m, i);
    log.set_face(i, kNone);
    log.link(i, after_u);

    log.set_handle(c, i);
    log.set_handle(b, *g);
    log.set_handle(b_copy, m);
    log.set_face_handle(face_ti, before_ti);
    log.set_face_handle(face_i, after_i);

    if (auto split = split_fans(log, c, i); !split) return std::unexpected(split.error());
    return true;
}

TopologyStatus slit(UndoLog& log, HalfEdgeId h1, HalfEdgeId h2) {
    const Topology& t = log.topology();
    if (!records_in_range(t, h1) || !records_in_range(t, h2)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId th1 = twin(h1);
    const HalfEdgeId th2 = twin(h2);
    const VertexId v = t.hcon[th1].vertex;
    const VertexId c = t.hcon[h1].vertex;
    const VertexId d = t.hcon[h2].vertex;
    if (h1 == h2 || t.hcon[th2].vertex != v || c == d) return std::unexpected(TopologyError::InvalidArguments);
    if (!has_face(t, h1) || !has_face(t, th1) || !has_face(t, h2) || !has_face(t, th2)) {
        return std::unexpected(TopologyError::InvalidArguments);
    }

    const VertexId v_copy = log.copy_vertex(v);
    const HalfEdgeId p = log.new_edge(c, v_copy);  // c -> v', takes th1's place
    const HalfEdgeId q = log.new_edge(d, v);       // d -> v, takes th2's place

    // The corners from h2's face round to th1's face move to v'; the walk
    // crosses the edge of each incoming half-edge in turn, away from h2.
    std::uint32_t budget = t.edge_count() + 1;
    const auto end =
        internal::walk_rotation(t, t.hcon[h2].prev, internal::Rotation::PrevOfTwin, budget, [&](HalfEdgeId k) {
            if (k == th1 || k == th2) return false;
            log.set_vertex(k, v_copy);
            return true;
        });
    if (!end) return std::unexpected(end.error());
    if (*end != th1) return std::unexpected(TopologyError::Corruption);
    log.set_vertex(th2, v_copy);

    const FaceId face_h1 = t.hcon[h1].face;
    const FaceId face_h2 = t.hcon[h2].face;
    const FaceId face_th1 = t.hcon[th1].face;
    const FaceId face_th2 = t.hcon[th2].face;
    const HalfEdgeId before_th1 = t.hcon[th1].prev;
    const HalfEdgeId after_th1 = t.hcon[th1].next;
    const HalfEdgeId before_th2 = t.hcon[th2].prev;
    const HalfEdgeId after_th2 = t.hcon[th2].next;

    log.link(before_th1, p);
    log.link(p, after_th1);
    log.set_face(p, face_th1);
    log.mesh().hdata.copy_element(th1, p);
    log.link(before_th2, q);
    log.link(q, after_th2);
    log.set_face(q, face_th2);
    log.mesh().hdata.copy_element(th2, q);

    // The slit: c -> v -> d -> v' -> c.
    log.set_face(th1, kNone);
    log.set_face(th2, kNone);
    log.link(th1, twin(q));
    log.link(twin(q), th2);
    log.link(th2, twin(p));
    log.link(twin(p), th1);

    log.set_handle(c, th1);
    log.set_handle(d, th2);
    log.set_handle(v, twin(q));
    log.set_handle(v_copy, twin(p));
    log.set_face_handle(face_th1, p);
    log.set_face_handle(face_th2, q);
    log.set_face_handle(face_h1, h1);
    log.set_face_handle(face_h2, h2);

    if (auto split = split_fans(log, c, th1); !split) return split;
    return split_fans(log, d, th2);
}

TopologyResult<bool> detach_at_vertex(UndoLog& log, EdgeId e, std::uint32_t side) {
    const Topology& t = log.topology();
    if (side > 1) return std::unexpected(TopologyError::InvalidArguments);
    if (e >= t.edge_count()) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId i = 2 * e + side;
    const VertexId v = t.hcon[i].vertex;
    if (!t.is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId start = t.vcon[v];
    if (start == kNone) return std::unexpected(TopologyError::InvalidArguments);

    // Only an interior edge can be the slit's other side.
    const auto is_other_side = [&](HalfEdgeId h) {
        const EdgeId f = edge_of(h);
        return f != e && log.is_marked(f) && has_face(t, h) && has_face(t, twin(h));
    };
    std::uint32_t budget = t.edge_count() + 1;
    const auto h = internal::walk_rotation(t, start, internal::Rotation::NextOfTwin, budget,
                                           [&](HalfEdgeId k) { return !is_other_side(k); });
    if (!h) return std::unexpected(h.error());
    if (*h == kNone) return false;
    log.clear_marker(e);
    log.clear_marker(edge_of(*h));
    if (auto opened = slit(log, twin(i), *h); !opened) return std::unexpected(opened.error());
    return true;
}

Vec3 position_or_origin(std::span<const Vec3> positions, VertexId v) {
    return v < positions.size() ? positions[v] : Vec3{};
}

Vec3 midpoint(std::span<const Vec3> positions, const ChainEdge& edge) {
    return (position_or_origin(positions, edge[0]) + position_or_origin(positions, edge[1])) * 0.5f;
}

template <class PickB>
float bridge_cost(std::span<const Vec3> positions, std::span<const ChainEdge> chain_a,
                  std::span<const ChainEdge> chain_b, PickB&& pick_b) {
    TV_ASSERT(chain_a.size() == chain_b.size());
    float sum = 0.0f;
    for (std::size_t i = 0; i < chain_a.size(); ++i) {
        sum += base::squared_distance(midpoint(positions, chain_a[i]), midpoint(positions, chain_b[pick_b(i)]));
    }
    return sum;
}

}  // namespace

TopologyResult<bool> Mesh::detach_edge_at_boundary(std::span<std::uint8_t> markers, EdgeId e, std::uint32_t side,
                                                   std::vector<VertexPair>& pairs) {
    note_change();
    return all_or_nothing<bool>(*this, markers, pairs, [&](UndoLog& log) { return detach_at_boundary(log, e, side); });
}

TopologyResult<bool> Mesh::detach_edges_at_vertex(std::span<std::uint8_t> markers, EdgeId e, std::uint32_t side,
                                                  std::vector<VertexPair>& pairs) {
    note_change();
    return all_or_nothing<bool>(*this, markers, pairs, [&](UndoLog& log) { return detach_at_vertex(log, e, side); });
}

TopologyStatus Mesh::open_slit(HalfEdgeId h1, HalfEdgeId h2, std::vector<VertexPair>& pairs) {
    note_change();
    return all_or_nothing<void>(*this, {}, pairs, [&](UndoLog& log) { return slit(log, h1, h2); });
}

TopologyStatus Mesh::split_boundary_fans(VertexId v, HalfEdgeId h, std::vector<VertexPair>& pairs) {
    note_change();
    return all_or_nothing<void>(*this, {}, pairs, [&](UndoLog& log) { return split_fans(log, v, h); });
}

float bridge_loop_cost_forward(std::span<const Vec3> positions, std::span<const ChainEdge> chain_a,
                               std::span<const ChainEdge> chain_b, std::uint32_t offset) {
    const std::size_t n = chain_a.size();
    return bridge_cost(positions, chain_a, chain_b, [&](std::size_t i) { return (offset + i) % n; });
}

float bridge_loop_cost_reversed(std::span<const Vec3> positions, std::span<const ChainEdge> chain_a,
                                std::span<const ChainEdge> chain_b, std::uint32_t offset) {
    const std::size_t n = chain_a.size();
    return bridge_cost(positions, chain_a, chain_b, [&](std::size_t i) { return n - ((offset + i) % n) - 1; });
}

}  // namespace tv::editmesh
