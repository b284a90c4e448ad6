// Refined connectivity of one subdivision level: the flat tables read from
// the old mesh and the half-edge records of the new one.
//
// Every new half-edge is written exactly once: the halves of an old
// half-edge with a face and all inner half-edges by the sub-face that owns
// them, the halves of an old boundary half-edge by the boundary pass. So the
// sub-face loop can run per face in parallel without locks. The handles of
// old vertices are the lowest first half among their outgoing half-edges,
// then overridden by a boundary half-edge where there is one.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "base/fresh_pages.h"
#include "base/index_loop.h"
#include "editmesh/subdivision.h"

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kParallelFaces = 4096;      // spans in parallel above 4095 faces
constexpr std::uint32_t kParallelHalfedges = 8192;  // edge records from 8192 half-edges on
constexpr std::uint32_t kParallelCorners = 4096;    // sub-faces from 4096 corners on
constexpr std::uint32_t kGrain = 1024;

// Whether every face loop closes after exactly four steps. Workers stop as
// soon as one of them finds a face that does not.
bool all_faces_are_quads(const Topology& t) {
    std::atomic<bool> all_quads{true};
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, t.face_count(), kGrain),
                      [&](const tbb::blocked_range<std::uint32_t>& r) {
                          for (FaceId f = r.begin(); f != r.end(); ++f) {
                              if (!all_quads.load(std::memory_order_relaxed)) return;
                              const HalfEdgeId h0 = t.fcon[f];
                              HalfEdgeId h = h0;
                              for (int k = 0; k < 4; ++k) h = t.hcon[h].next;
                              const bool closes = h == h0 && t.hcon[h0].next != h0 &&
                                                  t.hcon[t.hcon[h0].next].next != h0 &&
                                                  t.hcon[t.hcon[t.hcon[h0].next].next].next != h0;
                              if (!closes) {
                                  all_quads.store(false, std::memory_order_relaxed);
                                  return;
                              }
                          }
                      });
    return all_quads.load();
}

void build_spans_serial(const Topology& t, RefinementTables& tables) {
    const std::uint32_t faces = t.face_count();
    tables.face_spans.resize(faces);
    tables.corner_halfedges.reserve(std::size_t{faces} * 4);
    tables.corner_vertices.reserve(std::size_t{faces} * 4);
    for (FaceId f = 0; f < faces; ++f) {
        const auto first = static_cast<std::uint32_t>(tables.corner_halfedges.size());
        const HalfEdgeId start = t.fcon[f];
        HalfEdgeId h = start;
        do {
            const VertexId v = t.hcon[h].vertex;
            tables.corner_halfedges.push_back(h);
            tables.corner_vertices.push_back(v);
            ++tables.vertex_corner_counts[v];
            h = t.hcon[h].next;
        } while (h != start);
        tables.face_spans[f] = {first, static_cast<std::uint32_t>(tables.corner_halfedges.size()) - first, f};
    }
}

void build_quad_spans_parallel(const Topology& t, RefinementTables& tables) {
    const std::uint32_t faces = t.face_count();
    tables.face_spans.resize(faces);
    tables.corner_halfedges.resize(std::size_t{faces} * 4);
    tables.corner_vertices.resize(std::size_t{faces} * 4);
    base::for_each_index(base::Execution::Parallel, faces, kGrain, [&](FaceId f) {
        HalfEdgeId h = t.fcon[f];
        for (std::uint32_t k = 0; k < 4; ++k) {
            tables.corner_halfedges[4 * f + k] = h;
            tables.corner_vertices[4 * f + k] = t.hcon[h].vertex;
            h = t.hcon[h].next;
        }
        tables.face_spans[f] = {4 * f, 4, f};
    });
    // Sums of ones: atomic increments in any order end the same.
    base::for_each_index(base::Execution::Parallel, static_cast<std::uint32_t>(tables.corner_vertices.size()),
                         4 * kGrain, [&](std::uint32_t c) {
                             std::atomic_ref<std::uint32_t>(tables.vertex_corner_counts[tables.corner_vertices[c]])
                                 .fetch_add(1, std::memory_order_relaxed);
                         });
}

// The tables of an all-quad mesh sized (zero-filled) on the pool side by
// side: filling tens of megabytes of fresh pages on one thread costs more
// than the passes that then write them.
void size_tables_side_by_side(const Topology& t, RefinementTables& tables) {
    const std::size_t corners = std::size_t{t.face_count()} * 4;
    tbb::parallel_invoke([&] { base::resize_faulted_in(tables.vertex_corner_counts, t.vertex_count()); },
                         [&] { base::resize_faulted_in(tables.face_spans, t.face_count()); },
                         [&] { base::resize_faulted_in(tables.corner_halfedges, corners); },
                         [&] { base::resize_faulted_in(tables.corner_vertices, corners); },
                         [&] { base::resize_faulted_in(tables.edge_records, t.edge_count()); });
}

// slot = min(slot, value), atomically: the minimum does not depend on the
// order the values come in.
void store_min(HalfEdgeId& slot, HalfEdgeId value) {
    std::atomic_ref<HalfEdgeId> ref(slot);
    HalfEdgeId seen = ref.load(std::memory_order_relaxed);
    while (value < seen && !ref.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace

RefinementTables RefinementTables::build(const Mesh& mesh, base::Execution execution) {
    const Topology& t = mesh.topology;
    RefinementTables tables;
    // The parallel layout needs every face to be a quad; otherwise serial.
    const bool quads_on_pool =
        base::resolve(execution, t.face_count() >= kParallelFaces) == base::Execution::Parallel &&
        all_faces_are_quads(t);
    const base::Execution edge_pass = base::resolve(execution, t.halfedge_count() >= kParallelHalfedges);
    if (quads_on_pool && edge_pass == base::Execution::Parallel) {
        size_tables_side_by_side(t, tables);
    } else {
        tables.vertex_corner_counts.assign(t.vertex_count(), 0);
    }

    if (quads_on_pool) {
        build_quad_spans_parallel(t, tables);
    } else {
        build_spans_serial(t, tables);
    }

    const std::uint32_t edges = t.edge_count();
    tables.edge_records.resize(edges);
    base::for_each_index(edge_pass, edges, kGrain, [&](EdgeId e) {
        const HalfEdge& even = t.hcon[2 * e];
        const HalfEdge& odd = t.hcon[2 * e + 1];
        tables.edge_records[e] = {even.face, odd.face, odd.vertex, even.vertex,
                                  even.face == kNone || odd.face == kNone};
    });
    return tables;
}

std::expected<RefinedCounts, MeshError> refined_counts(std::uint64_t vertices, std::uint64_t edges, std::uint64_t faces,
                                                       std::uint64_t corners) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Each operand is checked first, so the sums below cannot wrap in 64 bits.
    if (vertices > kMax || edges > kMax || faces > kMax || corners > kMax) {
        return std::unexpected(MeshError::element_count_overflow());
    }
    RefinedCounts counts;
    counts.vertices = vertices + edges + faces;
    counts.edges = 2 * edges + corners;
    counts.halfedges = 2 * counts.edges;
    counts.faces = corners;
    counts.corners = 4 * corners;
    if (counts.vertices > kMax || counts.halfedges > kMax) return std::unexpected(MeshError::element_count_overflow());
    return counts;
}

std::expected<Topology, MeshError> build_refined_topology(const Mesh& mesh, const RefinementTables& tables,
                                                          base::Execution execution) {
    return build_refined_topology(mesh, tables, execution, Topology{});
}

std::expected<Topology, MeshError> build_refined_topology(const Mesh& mesh, const RefinementTables& tables,
                                                          base::Execution execution, Topology storage) {
    const Topology& old = mesh.topology;
    const std::uint32_t V = old.vertex_count();
    const std::uint32_t E = old.edge_count();
    const std::uint32_t C = tables.corner_count();
    const auto counts = refined_counts(V, E, old.face_count(), C);
    if (!counts) return std::unexpected(counts.error());

    const auto first = [E](HalfEdgeId h) { return (h & 1u) == 0 ? h : h + 2 * E; };
    const auto second = [E](HalfEdgeId h) { return (h & 1u) == 0 ? h + 2 * E : h; };
    const auto edge_point = [V](HalfEdgeId h) { return V + edge_of(h); };

    Topology t = std::move(storage);
    t.vcon.clear();
    t.fcon.clear();
    t.hcon.clear();
    // A level without storage to reuse gets fresh pages: faulted in on the
    // pool rather than one at a time by the fill.
    const auto size_vertices = [&] {
        const auto n = static_cast<std::size_t>(counts->vertices);
        if (n > t.vcon.capacity()) {
            t.vcon.reserve(n);
            base::fault_in_pages(t.vcon.data(), n * sizeof(HalfEdgeId));
        }
        t.vcon.assign(n, kNone);
    };
    const auto size_faces = [&] { base::resize_faulted_in(t.fcon, C); };
    const auto size_halfedges = [&] { base::resize_faulted_in(t.hcon, static_cast<std::size_t>(counts->halfedges)); };
    // Large arrays are filled side by side: one thread would take as long
    // as the loops below.
    if (base::resolve(execution, C >= kParallelCorners) == base::Execution::Parallel) {
        tbb::parallel_invoke(size_vertices, size_faces, size_halfedges);
    } else {
        size_vertices();
        size_faces();
        size_halfedges();
    }

    // The handles of old vertices are minima, so the edges may be visited
    // in any order.
    std::atomic<bool> any_boundary{false};
    base::for_each_index(base::resolve(execution, C >= kParallelCorners), E, 4 * kGrain, [&](EdgeId b) {
        const EdgeRecord& record = tables.edge_records[b];
        store_min(t.vcon[record.odd_vertex], 2 * b);
        store_min(t.vcon[record.even_vertex], 2 * (E + b) + 1);
        t.vcon[V + b] = 2 * b + 1;
        if (record.is_boundary) any_boundary.store(true, std::memory_order_relaxed);
    });
    const bool has_boundary = any_boundary.load();

    const auto spans = static_cast<std::uint32_t>(tables.face_spans.size());
    base::for_each_index(base::resolve(execution, C >= kParallelCorners), spans, kGrain, [&](std::uint32_t s) {
        const FaceSpan& span = tables.face_spans[s];
        const std::uint32_t c0 = span.first_corner;
        const std::uint32_t n = span.corner_count;
        const VertexId face_point = V + E + span.face;
        t.vcon[face_point] = 2 * (2 * E + c0) + 1;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t c = c0 + k;
            const std::uint32_t c_next = c0 + (k + 1) % n;
            const HalfEdgeId hk = tables.corner_halfedges[c];
            const HalfEdgeId hk1 = tables.corner_halfedges[c_next];
            const HalfEdgeId out = first(hk1);
            const HalfEdgeId to_face_point = 2 * (2 * E + c_next);
            const HalfEdgeId from_face_point = 2 * (2 * E + c) + 1;
            const HalfEdgeId in = second(hk);
            t.fcon[c] = out;
            t.hcon[out] = {c, edge_point(hk1), in, to_face_point};
            t.hcon[to_face_point] = {c, face_point, out, from_face_point};
            t.hcon[from_face_point] = {c, edge_point(hk), to_face_point, in};
            t.hcon[in] = {c, old.hcon[hk].vertex, from_face_point, out};
        }
    });

    if (has_boundary) {
        for (HalfEdgeId d = 0; d < old.halfedge_count(); ++d) {
            const HalfEdge& r = old.hcon[d];
            if (r.face != kNone) continue;
            t.hcon[first(d)] = {kNone, edge_point(d), second(r.prev), second(d)};
            t.hcon[second(d)] = {kNone, r.vertex, first(d), first(r.next)};
            t.vcon[old.hcon[twin(d)].vertex] = first(d);
            t.vcon[edge_point(d)] = second(d);
        }
    }
    return t;
}

}  // namespace tv::editmesh
