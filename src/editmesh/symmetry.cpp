// Symmetry mirror, append and the weld along the symmetry plane.
//
// The weld retires each border vertex of the modelled half into its mirror
// copy with the midpoint option: the two positions are exact negatives in
// the plane coordinate, so the kept vertex lands exactly on the plane. The
// vertex merge is all or nothing (Mesh::merge_vertex_pairs), so a refused
// weld leaves both halves as they were, and then no seam is marked: seams
// only make sense where the halves are joined.

#include "editmesh/symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "base/log.h"
#include "editmesh/internal/face_loop_reversal.h"
#include "editmesh/internal/symmetry_weld.h"

namespace tv::editmesh {
namespace {

// Makes a whole mesh from a modelled half, one axis at a time. For each enabled axis,
// apply_symmetry_traced clones the mesh, mirrors the clone, adjusts its UVs and appends it, so the
// copy of vertex v has id v + n, where n is the vertex count before the append. weld_plane depends
// on that offset to pair border vertices without a search. All of this happens in the symmetry
// frame, because the plane tests only compare one coordinate with 0. A trace, when given, records
// the position-based decisions and does not change them.
constexpr float kOnPlane = 1e-4f;

float coordinate(Vec3 p, std::uint32_t axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

using internal::total_order_key;
using internal::WeldCandidate;

std::vector<WeldCandidate> weld_candidates(const Mesh& mesh, std::uint32_t axis, VertexId n, float distance) {
    std::vector<WeldCandidate> candidates;
    internal::append_weld_candidates(mesh, axis, n, distance, 0, mesh.topology.edge_count(), candidates);
    return candidates;
}

// Works from positions alone, over every edge of the mesh, so an edge the weld never touched is
// marked too if it lies on the plane. Other flag bits are kept, and existing seams are not
// cleared.
void mark_plane_seams(Mesh& mesh, std::uint32_t axis) {
    const Topology& t = mesh.topology;
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        // Edge e owns half-edges 2e and 2e + 1, and their targets are its two ends.
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        if (a == b) continue;
        if (lies_on_plane(mesh.vdata.positions[a], mesh.vdata.positions[b], axis)) {
            mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | kEdgeSeam);
        }
    }
}

}  // namespace

// The comparison is strict: with distance 0.02 an end at 0.015 passes and one at 0.02 does not,
// and distance 0 yields no candidates even for ends exactly on the plane.
bool is_weld_candidate(Vec3 a, Vec3 b, std::uint32_t axis, float distance) {
    return a != b && std::fabs(coordinate(a, axis)) < distance && std::fabs(coordinate(b, axis)) < distance;
}

void internal::append_weld_candidates(const Mesh& mesh, std::uint32_t axis, VertexId n, float distance, EdgeId first,
                                      EdgeId end, std::vector<WeldCandidate>& out) {
    const Topology& t = mesh.topology;
    for (EdgeId e = first; e < end; ++e) {
        // Only an edge with a face on both sides is interior. One with a face on a single side, or
        // on neither, counts as border.
        if (t.hcon[2 * e].face != kNone && t.hcon[2 * e + 1].face != kNone) continue;
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        // Ids from n up belong to the appended copy. They must be skipped, since their partner v +
        // n would lie past the copy's range.
        if (a >= n || b >= n) continue;
        const Vec3 pa = mesh.vdata.positions[a];
        const Vec3 pb = mesh.vdata.positions[b];
        if (is_weld_candidate(pa, pb, axis, distance)) {
            const Vec3 d = pb - pa;
            // The length is only used for sorting, so its square is enough.
            out.push_back({dot(d, d), a, b});
        }
    }
}

bool lies_on_plane(Vec3 a, Vec3 b, std::uint32_t axis) {
    return std::fabs(coordinate(a, axis)) < kOnPlane && std::fabs(coordinate(b, axis)) < kOnPlane;
}

namespace {

// Every loop that the reversal walks closes: the links are in range and
// next and prev are inverse, so next is a permutation of the half-edges.
TopologyStatus check_loops_close(const Topology& t) {
    for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
        const HalfEdge& r = t.hcon[h];
        // The range test has to come first, because the prev test below indexes hcon with r.next.
        if (!t.is_halfedge(r.next) || !t.is_halfedge(r.prev) || !t.is_vertex(r.vertex)) {
            return std::unexpected(TopologyError::InvalidHandle);
        }
        if (t.hcon[r.next].prev != h) return std::unexpected(TopologyError::Corruption);
    }
    for (const HalfEdgeId h : t.fcon) {
        if (!t.is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
    }
    return {};
}

}  // namespace

TopologyStatus Mesh::mirror(std::uint32_t axis) {
    note_change();
    TV_ASSERT_MSG(axis < 3, "pass axis 0 (x), 1 (y) or 2 (z)");
    TV_ASSERT(hdata.uvs.size() == halfedge_count() && hdata.normal.size() == halfedge_count() &&
              hdata.flags.size() == halfedge_count());
    // Runs before any position is negated, so a mesh refused here keeps its geometry and loops.
    if (auto closed = check_loops_close(topology); !closed) return closed;
    for (Vec3& p : vdata.positions) {
        float& c = axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
        c = -c;
    }
    internal::reverse_face_loops(*this, base::Execution::Automatic);

    // A boundary loop next to a face now runs the same way as that face's
    // half-edge on the shared edge; reversing it makes the pair consistent
    // again, after which the test no longer matches for its other edges.
    internal::LoopScratch scratch;
    for (FaceId f = 0; f < face_count(); ++f) {
        const HalfEdgeId start = topology.fcon[f];
        HalfEdgeId h = start;
        do {
            const HalfEdgeId outside = twin(h);
            // Twins normally have opposite targets. Take an edge between vertices 4 and 7 whose
            // face half-edge targeted 7 and whose twin targets 4: after the face reversal both
            // target 4, and that equality is what this test detects.
            if (topology.hcon[outside].face == kNone && topology.hcon[outside].vertex == topology.hcon[h].vertex) {
                internal::reverse_loop(*this, outside, scratch);
            }
            h = topology.hcon[h].next;
        } while (h != start);
    }
    return {};
}

void Mesh::append(const Mesh& other) {
    note_change();
    // Reading from the arrays while pushing onto them would invalidate the iterators, so a
    // self-append goes through a copy.
    if (&other == this) {
        const Mesh copy = clone();
        append(copy);
        return;
    }
    // Taken before any array grows, since these counts are the offsets added to every appended id.
    const std::uint32_t V0 = vertex_count();
    const std::uint32_t F0 = face_count();
    const std::uint32_t H0 = halfedge_count();
    // The sums are widened to 64 bits so they cannot wrap, and they stay below kNone so that no
    // real id equals the null marker.
    TV_ASSERT_MSG(std::uint64_t{V0} + other.vertex_count() < kNone && std::uint64_t{F0} + other.face_count() < kNone &&
                      std::uint64_t{H0} + other.halfedge_count() < kNone,
                  "the joined mesh would run out of 32-bit ids; append less");

    topology.vcon.reserve(std::size_t{V0} + other.vertex_count());
    topology.fcon.reserve(std::size_t{F0} + other.face_count());
    topology.hcon.reserve(std::size_t{H0} + other.halfedge_count());
    // A vertex without a half-edge keeps kNone; adding H0 would turn the marker into a bogus
    // handle. With H0 = 24, handle 5 becomes 29.
    for (const HalfEdgeId h : other.topology.vcon) topology.vcon.push_back(h == kNone ? kNone : h + H0);
    for (const HalfEdgeId h : other.topology.fcon) topology.fcon.push_back(h + H0);
    for (const HalfEdge& r : other.topology.hcon) {
        // Half-edges come in pairs, so H0 is even and twins stay twins: edge e becomes H0 / 2 + e,
        // the slot its flags get when edata.flags is extended below.
        topology.hcon.push_back({r.face == kNone ? kNone : r.face + F0, r.vertex + V0, r.prev + H0, r.next + H0});
    }
    const auto extend = [](auto& into, const auto& from) { into.insert(into.end(), from.begin(), from.end()); };
    extend(vdata.positions, other.vdata.positions);
    extend(vdata.flags, other.vdata.flags);
    extend(vdata.cage_offsets, other.vdata.cage_offsets);
    extend(fdata.loop_tags, other.fdata.loop_tags);
    extend(fdata.uv_islands, other.fdata.uv_islands);
    extend(fdata.flags, other.fdata.flags);
    extend(hdata.uvs, other.hdata.uvs);
    extend(hdata.normal, other.hdata.normal);
    extend(hdata.flags, other.hdata.flags);
    extend(edata.flags, other.edata.flags);
}

namespace {

// Applies the same border and id filters as append_weld_candidates, and the two must stay in step.
// Rejected edges are recorded as well, because moving a vertex can later turn one into a
// candidate.
void trace_border_edges(const Mesh& mesh, std::uint32_t axis, VertexId n, float distance, SymmetryAxisTrace& trace) {
    const Topology& t = mesh.topology;
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        if (t.hcon[2 * e].face != kNone && t.hcon[2 * e + 1].face != kNone) continue;
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        if (a >= n || b >= n) continue;
        const bool candidate = is_weld_candidate(mesh.vdata.positions[a], mesh.vdata.positions[b], axis, distance);
        trace.border_edges.emplace_back(a, b);
        trace.candidate.push_back(candidate ? 1 : 0);
    }
}

void trace_plane_edges(const Mesh& mesh, std::uint32_t axis, SymmetryAxisTrace& trace) {
    const Topology& t = mesh.topology;
    trace.edges.reserve(t.edge_count());
    trace.on_plane.reserve(t.edge_count());
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        const bool on_plane = a != b && lies_on_plane(mesh.vdata.positions[a], mesh.vdata.positions[b], axis);
        trace.edges.emplace_back(a, b);
        trace.on_plane.push_back(on_plane ? 1 : 0);
    }
}

bool weld_plane(Mesh& mesh, std::uint32_t axis, VertexId n, float snap_threshold, SymmetryAxisTrace* trace) {
    // Must run before the merges, while the copy of v is still v + n.
    if (trace != nullptr) trace_border_edges(mesh, axis, n, 2.0f * snap_threshold, *trace);
    std::vector<WeldCandidate> candidates = weld_candidates(mesh, axis, n, 2.0f * snap_threshold);
    // Having nothing to weld counts as success, and edges already on the plane still become seams.
    if (candidates.empty()) {
        mark_plane_seams(mesh, axis);
        if (trace != nullptr) {
            trace->welded = true;
            trace_plane_edges(mesh, axis, *trace);
        }
        return true;
    }

    // Neighbouring border edges share ends, and a vertex may be retired only once. With n = 10,
    // candidates (1, 2) and (2, 3) give the pairs (1, 11), (2, 12), (3, 13).
    std::vector<bool> taken(n, false);
    std::vector<VertexPair> pairs;
    for (const WeldCandidate& c : candidates) {
        for (const VertexId v : {c.a, c.b}) {
            if (taken[v]) continue;
            taken[v] = true;
            pairs.emplace_back(v, v + n);
        }
    }
    auto welded = mesh.merge_vertex_pairs(pairs, true);

    // The retry can reuse the same mesh and candidates because the refused merge changed nothing.
    // Any other error goes straight to the failure return.
    if (!welded && welded.error() == TopologyError::MergeUnsupported) {
        // Shortest border edges first, and never two that share a vertex:
        // fewer, independent merges are more often accepted.
        if (trace != nullptr) trace->retried = true;
        // The stable sort leaves edges of equal length in edge order, so the pairing is
        // repeatable.
        std::stable_sort(candidates.begin(), candidates.end(), [](const WeldCandidate& l, const WeldCandidate& r) {
            return total_order_key(l.squared_length) < total_order_key(r.squared_length);
        });
        std::fill(taken.begin(), taken.end(), false);
        pairs.clear();
        for (const WeldCandidate& c : candidates) {
            // If (2, 3) is shorter than (1, 2), it is taken first and gives (2, 12) and (3, 13).
            // Edge (1, 2) is then dropped because 2 is taken, and vertex 1 stays unmerged unless
            // another edge brings it in.
            if (taken[c.a] || taken[c.b]) continue;
            taken[c.a] = taken[c.b] = true;
            pairs.emplace_back(c.a, c.a + n);
            pairs.emplace_back(c.b, c.b + n);
        }
        welded = mesh.merge_vertex_pairs(pairs, true);
    }
    if (!welded) return false;
    mark_plane_seams(mesh, axis);
    if (trace != nullptr) {
        trace->welded = true;
        trace->pairs = std::move(pairs);
        // Runs after the merges, so these ids are the welded mesh's, while the recorded pairs hold
        // ids from before them.
        trace_plane_edges(mesh, axis, *trace);
    }
    return true;
}

}  // namespace

// Expects the layout that append leaves, with the mesh already in the symmetry frame.
bool weld_symmetry_plane(Mesh& mesh, std::uint32_t axis, VertexId n, float snap_threshold) {
    mesh.note_change();
    return weld_plane(mesh, axis, n, snap_threshold, nullptr);
}

TopologyStatus Mesh::apply_symmetry(const Symmetry& symmetry, bool weld) {
    note_change();
    return apply_symmetry_traced(*this, symmetry, weld, nullptr);
}

TopologyStatus apply_symmetry_traced(Mesh& self, const Symmetry& symmetry, bool weld, SymmetryTrace* trace) {
    self.note_change();
    const auto& enabled = symmetry.axis_enabled;
    if (!enabled[0] && !enabled[1] && !enabled[2]) return {};

    // Skipping an identity frame spares the positions a needless transform.
    const bool framed = symmetry.local_space_inv != kIdentityColumns;
    if (framed) {
        for (Vec3& p : self.vdata.positions) p = transform_point(symmetry.local_space_inv, p);
    }
    // Grows only on axes that shift. With x and y both shifting, u = 0.25 gives 0.25 and 1.25
    // after x, and the y copy adds 2 to both, giving 2.25 and 3.25.
    float shift = 1.0f;
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        if (!enabled[axis]) continue;
        Mesh copy = self.clone();
        if (auto mirrored = copy.mirror(axis); !mirrored) return mirrored;
        switch (symmetry.uv_policy[axis]) {
            case SymmetryUVPolicy::Overlap: break;
            case SymmetryUVPolicy::SymmetryX:
                for (Vec2& uv : copy.hdata.uvs) uv.x = 1.0f - uv.x;
                break;
            case SymmetryUVPolicy::SymmetryY:
                for (Vec2& uv : copy.hdata.uvs) uv.y = 1.0f - uv.y;
                break;
            case SymmetryUVPolicy::ShiftSpace:
                for (Vec2& uv : copy.hdata.uvs) uv.x = uv.x + shift;
                shift += 1.0f;
                break;
        }
        // Read before the append, because afterwards the count includes the copy.
        const VertexId n = self.vertex_count();
        self.append(copy);
        SymmetryAxisTrace* axis_trace = nullptr;
        if (trace != nullptr) {
            // A later emplace_back may move the elements, so this pointer is used only within the
            // current axis.
            axis_trace = &trace->axes.emplace_back();
            axis_trace->axis = axis;
            axis_trace->n = n;
            axis_trace->welding = weld;
        }
        // A refused weld does not fail the call: the halves stay appended but separate, and the
        // next axis mirrors them as they are.
        if (weld && !weld_plane(self, axis, n, symmetry.snap_threshold, axis_trace)) {
            base::log_error("Symmetrical boundary merge failed");
        }
    }
    // Left until every axis is done, since each mirror and plane test needs the frame's
    // coordinates.
    if (framed) {
        for (Vec3& p : self.vdata.positions) p = transform_point(symmetry.local_space, p);
    }
    return {};
}

}  // namespace tv::editmesh
