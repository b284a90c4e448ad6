// Whole-topology validation.
//
// The checks run in a fixed order and the first failure is the answer:
// half-edge count parity, vertex handles, every half-edge record, face
// handles, duplicate edges, every face loop. The per-record and per-face
// passes split over the TBB pool on large meshes. Each chunk scans its ids in
// order and stops at its first failure or as soon as a lower failing id is
// known elsewhere; the lowest failing id wins. So the parallel pass reports
// exactly what the serial scan reports, whatever the scheduling.

#include "editmesh/topology.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/index_loop.h"
#include "editmesh/internal/records.h"
#include "editmesh/internal/validation.h"

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kParallelHalfedges = 16384;
constexpr std::uint32_t kHalfedgeGrain = 2048;
constexpr std::uint32_t kParallelFaces = 4096;
constexpr std::uint32_t kFaceGrain = 1024;

enum class FaceFault : std::uint8_t {
    None,
    InvalidFace,
    InvalidHandle,
    NonClosed,
    HalfedgeOutOfRange,
    ForeignHalfedge,
    TooFew,
};

struct FaceCheck {
    FaceFault fault = FaceFault::None;
    std::uint32_t halfedge = 0;  // the offending half-edge, or the handle
    std::uint32_t value = 0;     // face of the half-edge, or the count
};

FaceCheck check_face(const Topology& t, FaceId f) {
    if (!t.is_face(f)) return {FaceFault::InvalidFace, 0, 0};
    const HalfEdgeId start = t.fcon[f];
    if (!t.is_halfedge(start)) return {FaceFault::InvalidHandle, start, 0};
    const std::uint64_t limit = std::uint64_t{t.halfedge_count()} + 1;
    std::uint64_t count = 0;
    HalfEdgeId h = start;
    for (;;) {
        ++count;
        if (count > limit) return {FaceFault::NonClosed, h, 0};
        if (!t.is_halfedge(h)) return {FaceFault::HalfedgeOutOfRange, h, 0};
        const HalfEdge& r = t.hcon[h];
        if (r.face != f) return {FaceFault::ForeignHalfedge, h, r.face};
        h = r.next;
        if (h == start) {
            if (count > 2) return {};
            return {FaceFault::TooFew, h, static_cast<std::uint32_t>(count)};
        }
    }
}

std::string face_text(FaceId f, const FaceCheck& c) {
    switch (c.fault) {
        case FaceFault::None: return {};
        case FaceFault::InvalidFace: return fmt::format("Face {} has invalid halfedge reference", f);
        case FaceFault::InvalidHandle: return fmt::format("Face {} points to invalid halfedge {}", f, c.halfedge);
        case FaceFault::NonClosed: return fmt::format("Face {} has non-closed loop (possible cycle)", f);
        case FaceFault::HalfedgeOutOfRange:
            return fmt::format("Failed to get face for halfedge {} in face {}", c.halfedge, f);
        case FaceFault::ForeignHalfedge:
            if (c.value == kNone) {
                return fmt::format("Face {} contains halfedge {} which belongs to face None", f, c.halfedge);
            }
            return fmt::format("Face {} contains halfedge {} which belongs to face Some({})", f, c.halfedge, c.value);
        case FaceFault::TooFew: return fmt::format("Face {} has fewer than 3 halfedges ({})", f, c.value);
    }
    return {};
}

// The lowest id in [0, n) for which `fails` is true, or kNone.
template <class Fails>
std::uint32_t first_failure(std::uint32_t n, base::Execution execution, std::uint32_t grain, const Fails& fails) {
    if (execution == base::Execution::Serial) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (fails(i)) return i;
        }
        return kNone;
    }
    std::atomic<std::uint32_t> lowest{kNone};
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, n, grain), [&](const tbb::blocked_range<std::uint32_t>& r) {
        for (std::uint32_t i = r.begin(); i != r.end(); ++i) {
            // Everything from here on is above a failure already found.
            if (i >= lowest.load(std::memory_order_relaxed)) return;
            if (fails(i)) {
                std::uint32_t seen = lowest.load(std::memory_order_relaxed);
                while (i < seen && !lowest.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                }
                return;
            }
        }
    });
    return lowest.load();
}

// The smallest value that occurs twice in `values`, or kNone. Buckets are
// the few edges around one vertex: pairwise below a handful, sorted above.
std::uint32_t smallest_repeat(std::span<const std::uint32_t> values, std::vector<std::uint32_t>& scratch) {
    std::uint32_t smallest = kNone;
    if (values.size() <= 16) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            for (std::size_t j = i + 1; j < values.size(); ++j) {
                if (values[i] == values[j] && values[i] < smallest) smallest = values[i];
            }
        }
        return smallest;
    }
    scratch.assign(values.begin(), values.end());
    std::sort(scratch.begin(), scratch.end());
    const auto repeat = std::adjacent_find(scratch.begin(), scratch.end());
    return repeat == scratch.end() ? kNone : *repeat;
}

// Two edges with the same endpoints. Reported: the smallest such endpoint
// pair (lower vertex first, then the higher), between the two lowest edge
// ids that have it. The edges are bucketed by their lower endpoint (a
// counting sort, linear in the mesh size), so the first bucket holding a
// repeated higher endpoint gives the pair.
ValidationResult duplicate_edges(const Topology& t, base::Execution execution) {
    const std::uint32_t edges = t.edge_count();
    if (edges < 2) return {};
    const std::uint32_t vertices = t.vertex_count();
    // The half-edge records are checked first, so every endpoint is a vertex.
    std::vector<std::uint32_t> start(std::size_t{vertices} + 1, 0);
    for (EdgeId e = 0; e < edges; ++e) {
        ++start[std::min(t.hcon[2 * e].vertex, t.hcon[2 * e + 1].vertex)];
    }
    std::uint32_t sum = 0;
    for (std::uint32_t& s : start) {
        const std::uint32_t count = s;
        s = sum;
        sum += count;
    }
    std::vector<std::uint32_t> higher(edges);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (EdgeId e = 0; e < edges; ++e) {
            const VertexId a = t.hcon[2 * e].vertex;
            const VertexId b = t.hcon[2 * e + 1].vertex;
            higher[fill[std::min(a, b)]++] = std::max(a, b);
        }
    }
    const auto bucket = [&](VertexId v) {
        return std::span<const std::uint32_t>(higher).subspan(start[v], start[v + 1] - start[v]);
    };
    const VertexId low = first_failure(vertices, execution, kHalfedgeGrain, [&](VertexId v) {
        if (start[v + 1] - start[v] < 2) return false;
        thread_local std::vector<std::uint32_t> scratch;
        return smallest_repeat(bucket(v), scratch) != kNone;
    });
    if (low == kNone) return {};
    std::vector<std::uint32_t> scratch;
    const VertexId high = smallest_repeat(bucket(low), scratch);
    const auto has_endpoints = [&](EdgeId e) {
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        return std::min(a, b) == low && std::max(a, b) == high;
    };
    EdgeId i = 0;
    while (!has_endpoints(i)) ++i;
    EdgeId j = i + 1;
    while (!has_endpoints(j)) ++j;
    return std::unexpected(fmt::format("Edges {} and {} have duplicate endpoints {} and {}", i, j, t.hcon[2 * j].vertex,
                                       t.hcon[2 * j + 1].vertex));
}

}  // namespace

ValidationResult Topology::validate_halfedge(HalfEdgeId h, const HalfEdge& r) const {
    if (r.face != kNone && !is_face(r.face)) {
        return std::unexpected(fmt::format("Halfedge {} points to invalid face {}", h, r.face));
    }
    if (!is_vertex(r.vertex)) {
        return std::unexpected(fmt::format("Halfedge {} points to invalid vertex {}", h, r.vertex));
    }
    if (!is_halfedge(r.prev)) return std::unexpected(fmt::format("Halfedge {} has invalid prev {}", h, r.prev));
    if (!is_halfedge(r.next)) return std::unexpected(fmt::format("Halfedge {} has invalid next {}", h, r.next));
    return {};
}

ValidationResult Topology::validate_face(FaceId f) const {
    const FaceCheck check = check_face(*this, f);
    if (check.fault == FaceFault::None) return {};
    return std::unexpected(face_text(f, check));
}

ValidationResult Topology::validate() const { return internal::validate(*this, base::Execution::Automatic); }

namespace internal {

ValidationResult validate(const Topology& t, base::Execution execution) {
    const std::uint32_t halfedges = t.halfedge_count();
    const std::uint32_t faces = t.face_count();
    const base::Execution halfedge_pass = base::resolve(execution, halfedges >= kParallelHalfedges);
    const base::Execution face_pass = base::resolve(execution, faces >= kParallelFaces);

    if (halfedges % 2 != 0) return std::unexpected(fmt::format("Mesh has odd number of halfedges: {}", halfedges));

    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        const HalfEdgeId h = t.vcon[v];
        if (h != kNone && h >= halfedges) {
            return std::unexpected(fmt::format("Vertex {} points to invalid halfedge {}", v, h));
        }
    }

    const HalfEdgeId bad_halfedge = first_failure(halfedges, halfedge_pass, kHalfedgeGrain, [&t](HalfEdgeId h) {
        return !internal::is_record_in_range(t, t.hcon[h]);
    });
    if (bad_halfedge != kNone) return t.validate_halfedge(bad_halfedge, t.hcon[bad_halfedge]);

    for (FaceId f = 0; f < faces; ++f) {
        const HalfEdgeId h = t.fcon[f];
        if (h >= halfedges) return std::unexpected(fmt::format("Face {} points to invalid halfedge {}", f, h));
    }

    if (auto duplicates = duplicate_edges(t, halfedge_pass); !duplicates) return duplicates;

    const FaceId bad_face = first_failure(faces, face_pass, kFaceGrain,
                                          [&t](FaceId f) { return check_face(t, f).fault != FaceFault::None; });
    if (bad_face != kNone) return t.validate_face(bad_face);
    return {};
}

}  // namespace internal
}  // namespace tv::editmesh
