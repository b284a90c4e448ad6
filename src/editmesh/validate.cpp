// Whole-topology validation.
//
// The checks run in a fixed order and the first failure is the answer:
// half-edge count parity, vertex handles, every half-edge record, face
// handles, duplicate edges, every face loop. The per-record and per-face
// passes split over the TBB pool on large meshes. Each chunk scans its ids in
// order and stops at its first failure or as soon as a lower failing id is
// known elsewhere; the lowest failing id wins. So the parallel pass reports
// exactly what the serial scan reports, whatever the scheduling.
//
// The half-edge records are most of the data, so they are read once for
// four checks: the record pass also notes each edge's endpoints
// (for the duplicate search, which the serial pass skips when filing them
// met no repeat), whether every half-edge is linked
// consistently with its successor, and how many face handles name their
// half-edge. The last two facts prove every face loop closed without
// walking the loops (see loops_are_closed); only when they fail are the
// loops walked one face at a time to name the first fault.

#include "editmesh/topology.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/index_loop.h"
#include "editmesh/internal/validation.h"

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kParallelHalfedges = 16384;
constexpr std::uint32_t kHalfedgeGrain = 2048;
constexpr std::uint32_t kParallelFaces = 4096;
constexpr std::uint32_t kFaceGrain = 1024;
// The record pass works on blocks of this many edges (1 KiB of records).
constexpr std::uint32_t kBlockEdges = 32;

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
std::uint32_t smallest_repeat(std::span<const std::uint32_t> values) {
    std::uint32_t smallest = kNone;
    if (values.size() <= 16) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            for (std::size_t j = i + 1; j < values.size(); ++j) {
                if (values[i] == values[j] && values[i] < smallest) smallest = values[i];
            }
        }
        return smallest;
    }
    thread_local std::vector<std::uint32_t> scratch;
    scratch.assign(values.begin(), values.end());
    std::sort(scratch.begin(), scratch.end());
    const auto repeat = std::adjacent_find(scratch.begin(), scratch.end());
    return repeat == scratch.end() ? kNone : *repeat;
}

// Four ids or flags side by side (GCC vector extensions).
using Lanes = std::uint32_t __attribute__((vector_size(16)));

// The endpoints of one edge, the lower vertex id first.
struct EdgeEnds {
    VertexId low;
    VertexId high;
};

// The arrays and counts the record pass reads, copied into locals: the
// writes of the endpoints could alias the topology's vectors for all the
// compiler knows, which would make it reload them after every write.
struct RecordView {
    const HalfEdge* hcon;
    const HalfEdgeId* fcon;
    std::uint32_t faces;
    std::uint32_t vertices;
    std::uint32_t halfedges;

    explicit RecordView(const Topology& t)
        : hcon(t.hcon.data()),
          fcon(t.fcon.data()),
          faces(t.face_count()),
          vertices(t.vertex_count()),
          halfedges(t.halfedge_count()) {}

    // Whether every id `r` holds is in range, as is_record_in_range says,
    // without branches: kNone + 1 wraps to 0, so "no face" passes.
    bool in_range(const HalfEdge& r) const {
        return (r.face + 1u <= faces) & (r.vertex < vertices) & (r.prev < halfedges) & (r.next < halfedges);
    }

    // Whether the records [begin, end) are all in_range: the four ids of a
    // record are compared at once, as a vector (GCC vector extensions).
    bool all_in_range(HalfEdgeId begin, HalfEdgeId end) const {
        using Ids = std::uint32_t __attribute__((vector_size(16)));
        static_assert(sizeof(HalfEdge) == sizeof(Ids));
        const Ids shift = {1, 0, 0, 0};
        const Ids limits = {faces + 1, vertices, halfedges, halfedges};
        Ids below = {~0u, ~0u, ~0u, ~0u};
        for (HalfEdgeId h = begin; h < end; ++h) {
            Ids ids;
            std::memcpy(&ids, &hcon[h], sizeof(ids));
            below &= reinterpret_cast<Ids>(ids + shift < limits);
        }
        return (below[0] & below[1] & below[2] & below[3]) != 0;
    }
};

// One pass over the records of edges [begin, end), in id order. Returns the
// first half-edge whose record holds an id out of range (kNone when there is
// none, or when `stop` says a lower one is known elsewhere). On the way:
// each edge's endpoints go to `file_edge(edge, low, high)`, and
// `maybe_repeats` is set when it returns lanes not all 0; `links_agree`
// is cleared when a half-edge and its successor disagree (see
// loops_are_closed); `handles_met` grows by the face half-edges that their
// face's handle names (see handles_agree). Past the returned half-edge,
// these are incomplete.
template <class FileEdge, class Stop>
HalfEdgeId scan_records(const RecordView& t, EdgeId begin, EdgeId end, const FileEdge& file_edge, bool& links_agree,
                        bool& maybe_repeats, std::uint32_t& handles_met, const Stop& stop) {
    // Blocks of edges: a branch-free range check over a block's records,
    // then the work that may trust them.
    bool agree = true;
    // Ored as lanes and reduced once at the end: one instruction per edge.
    Lanes repeats = {0, 0, 0, 0};
    // Only for a record whose ids are in range. Boundary half-edges are held
    // to the same rule, which sound meshes keep and which saves a test per
    // record: a boundary that breaks it only sends the search to the loop
    // walk, which looks at faces alone and so finds the same answer.
    const auto links = [&t](HalfEdgeId h, const HalfEdge& r) {
        const HalfEdge& n = t.hcon[r.next];
        return (n.face == r.face) & (n.prev == h) & (r.next != h) & (n.next != h);
    };
    std::uint32_t met = 0;
    // The face handles are read in about the order of the half-edges, so
    // this costs far less than reading the record each handle names.
    const auto meets_handle = [&t](HalfEdgeId h, const HalfEdge& r) {
        return r.face != kNone && t.fcon[r.face] == h;
    };
    for (EdgeId block = begin; block < end; block += kBlockEdges) {
        if (stop(2 * block)) break;
        const EdgeId block_end = std::min(end - block, kBlockEdges) + block;
        if (!t.all_in_range(2 * block, 2 * block_end)) {
            for (HalfEdgeId h = 2 * block;; ++h) {
                if (!t.in_range(t.hcon[h])) return h;
            }
        }
        // Successors often lie a mesh row away: ask for the next block's
        // early so that the misses overlap. The address is formed as an
        // integer: a damaged id is only a useless hint, never a read.
        const EdgeId ahead_end = std::min(end - block_end, kBlockEdges) + block_end;
        for (HalfEdgeId h = 2 * block_end; h < 2 * ahead_end; ++h) {
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(t.hcon) +
                                                             std::uintptr_t{t.hcon[h].next} * sizeof(HalfEdge)));
        }
        for (EdgeId e = block; e < block_end; ++e) {
            const HalfEdge& r0 = t.hcon[2 * e];
            const HalfEdge& r1 = t.hcon[2 * e + 1];
            agree = agree & links(2 * e, r0) & links(2 * e + 1, r1);
            met += static_cast<std::uint32_t>(meets_handle(2 * e, r0)) + meets_handle(2 * e + 1, r1);
            repeats |= file_edge(e, std::min(r0.vertex, r1.vertex), std::max(r0.vertex, r1.vertex));
        }
    }
    links_agree = links_agree && agree;
    maybe_repeats = maybe_repeats || (repeats[0] | repeats[1] | repeats[2] | repeats[3]) != 0;
    handles_met += met;
    return kNone;
}

// Whether every face loop passes check_face, proved from facts gathered in
// linear passes. When each half-edge's successor has the same face and
// names it as its predecessor (`links_agree`, which asks this of boundary
// half-edges too, more than needed), `next` is one-to-one on the
// face half-edges, so from any of them it cycles back through half-edges of
// the same face only, and no cycle is shorter than three. When also every
// face's handle names the face (`handles_agree`), each face's walk is such a
// cycle. False means only that the loops must be walked.
bool loops_are_closed(bool links_agree, bool handles_agree) { return links_agree && handles_agree; }

// Whether every face's handle names a half-edge of that face, from the count
// of face half-edges h with fcon[face of h] == h: each face adds at most one
// (its handle, when that names it), so the count reaches the face count
// exactly when every handle agrees.
bool handles_agree(std::uint32_t handles_met, std::uint32_t faces) { return handles_met == faces; }

// Each edge's higher endpoint, filed under its lower one: in the lower
// vertex's row of `slots` while it has at most kTableSlots such edges; a
// vertex with more (which is rare) has all of them in `overflow` instead,
// gathered by a second pass over the edges only when one occurs. Filing is
// one write near the last, so the record pass does it in passing, and it
// calls nothing, which keeps the pass's values in registers.
constexpr std::uint32_t kTableSlots = 4;

struct EdgeTable {
    std::vector<std::uint32_t> counts;  // edges per lower endpoint
    // Uninitialised on purpose: a row is read only once its vertex's first
    // edge has filled it (see TableFiler).
    std::unique_ptr<std::uint32_t[]> slots;
    std::vector<EdgeEnds> overflow;

    explicit EdgeTable(std::uint32_t vertices)
        : counts(vertices, 0),
          slots(std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{vertices} * kTableSlots)) {}

    // Gathers the edges of the vertices whose rows overflowed, sorted by
    // lower endpoint; call once every edge is filed. Nothing to do unless
    // filing reported a repeat or an overflow.
    void gather_overflow(const Topology& t) {
        for (EdgeId e = 0; e < t.edge_count(); ++e) {
            const VertexId a = t.hcon[2 * e].vertex;
            const VertexId b = t.hcon[2 * e + 1].vertex;
            const VertexId low = std::min(a, b);
            if (counts[low] > kTableSlots) overflow.push_back({low, std::max(a, b)});
        }
        std::stable_sort(overflow.begin(), overflow.end(),
                         [](const EdgeEnds& a, const EdgeEnds& b) { return a.low < b.low; });
    }

    std::uint32_t size(VertexId v) const { return counts[v]; }
    // The row of `v`, which holds its first kTableSlots higher endpoints.
    const std::uint32_t* first(VertexId v) const { return slots.get() + std::size_t{v} * kTableSlots; }

    // The higher endpoints of the edges whose lower endpoint is `v`; from
    // the overflow, gathered into `scratch`.
    std::span<const std::uint32_t> highers(VertexId v, std::vector<std::uint32_t>& scratch) const {
        const std::uint32_t* row = slots.get() + std::size_t{v} * kTableSlots;
        if (counts[v] <= kTableSlots) return {row, counts[v]};
        scratch.clear();
        const auto [first, last] = std::equal_range(overflow.begin(), overflow.end(), EdgeEnds{v, 0},
                                                    [](const EdgeEnds& a, const EdgeEnds& b) { return a.low < b.low; });
        for (auto it = first; it != last; ++it) scratch.push_back(it->high);
        return scratch;
    }
};

// Files edges into an EdgeTable from local copies of its pointers, which
// the compiler need not reload after each write.
//
// Filing also looks for a repeat in the row it writes, which is in cache
// then: a vertex's first edge fills its whole row, so that the row's four
// entries are always edges already filed (the unused ones copies of the
// first) and one four-wide compare tells whether the new higher endpoint is
// among them. Filing returns lanes not all 0 when the row repeats or
// overflows; when no filing does, the edges have no duplicates and the search after the
// pass is skipped, otherwise that search names the pair.
struct TableFiler {
    std::uint32_t* counts;
    std::uint32_t* slots;

    explicit TableFiler(EdgeTable& table) : counts(table.counts.data()), slots(table.slots.get()) {}

    Lanes operator()(EdgeId, VertexId low, VertexId high) const {
        using Row = Lanes;
        static_assert(sizeof(Row) == kTableSlots * sizeof(std::uint32_t));
        const std::uint32_t slot = counts[low]++;
        std::uint32_t* row = slots + std::size_t{low} * kTableSlots;
        if (slot == 0) {
            const Row first = {high, high, high, high};
            std::memcpy(row, &first, sizeof(first));
            return Lanes{0, 0, 0, 0};
        }
        if (slot < kTableSlots) [[likely]] {
            Row filed;
            std::memcpy(&filed, row, sizeof(filed));
            row[slot] = high;
            return reinterpret_cast<Lanes>(filed == high);  // all ones where an entry matches
        }
        return Lanes{1, 1, 1, 1};  // overflowed: gathered after the pass
    }
};

// The endpoint pairs bucketed by their lower vertex (a counting sort, linear
// in the mesh size): bucket v is higher[start[v] .. start[v + 1]). The
// pooled record pass notes the endpoints in edge order and they are
// bucketed afterwards: filing into an EdgeTable would be one more serial
// pass, and its allocation one more set of page faults.
struct EdgeBuckets {
    std::vector<std::uint32_t> start;
    std::unique_ptr<std::uint32_t[]> higher;

    std::uint32_t size(VertexId v) const { return start[v + 1] - start[v]; }
    const std::uint32_t* first(VertexId v) const { return higher.get() + start[v]; }

    std::span<const std::uint32_t> highers(VertexId v, std::vector<std::uint32_t>&) const {
        return {higher.get() + start[v], start[v + 1] - start[v]};
    }
};

EdgeBuckets bucket_edges(std::span<const EdgeEnds> ends, std::uint32_t vertices) {
    EdgeBuckets b{std::vector<std::uint32_t>(std::size_t{vertices} + 1, 0),
                  std::make_unique_for_overwrite<std::uint32_t[]>(ends.size())};
    for (const EdgeEnds& e : ends) ++b.start[e.low];
    // Each bucket's end; filling back to front leaves each bucket's start.
    std::uint32_t sum = 0;
    for (std::uint32_t& s : b.start) {
        sum += s;
        s = sum;
    }
    for (const EdgeEnds& e : ends) b.higher[--b.start[e.low]] = e.high;
    return b;
}

// Two edges with the same endpoints. Reported: the smallest such endpoint
// pair (lower vertex first, then the higher), between the two lowest edge
// ids that have it: the first vertex whose higher endpoints repeat one
// gives the pair.
// `Edges` is an EdgeTable or EdgeBuckets.
template <class Edges>
ValidationResult duplicate_edges(const Topology& t, const Edges& edges, base::Execution execution) {
    if (t.edge_count() < 2) return {};
    const VertexId low = first_failure(t.vertex_count(), execution, kHalfedgeGrain, [&](VertexId v) {
        // Most vertices have two edges or fewer to higher ones.
        const std::uint32_t size = edges.size(v);
        if (size < 2) return false;
        if (size == 2) return edges.first(v)[0] == edges.first(v)[1];
        thread_local std::vector<std::uint32_t> scratch;
        return smallest_repeat(edges.highers(v, scratch)) != kNone;
    });
    if (low == kNone) return {};
    std::vector<std::uint32_t> scratch;
    const VertexId high = smallest_repeat(edges.highers(low, scratch));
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

// What the record pass found: the lowest half-edge with an id out of range
// (kNone when there is none), and otherwise every edge filed by its
// endpoints, whether the face half-edges agree with their successors and
// how many face handles name their half-edge.
struct RecordScan {
    HalfEdgeId bad = kNone;
    bool maybe_repeats = true;           // false: no two edges have the same endpoints
    std::optional<EdgeTable> table;      // from the serial pass
    std::optional<EdgeBuckets> buckets;  // from the pooled one
    bool links_agree = true;
    std::uint32_t handles_met = 0;
};

// The record pass over every edge; on the pool in chunks when `execution`
// says so, with the same answer.
RecordScan scan_all_records(const Topology& t, base::Execution execution) {
    const EdgeId edges = t.edge_count();
    const RecordView view(t);
    RecordScan scan;
    if (execution == base::Execution::Serial) {
        scan.table.emplace(t.vertex_count());
        scan.maybe_repeats = false;
        scan.bad = scan_records(view, 0, edges, TableFiler(*scan.table), scan.links_agree, scan.maybe_repeats,
                                scan.handles_met, [](HalfEdgeId) { return false; });
        if (scan.bad == kNone && scan.maybe_repeats) scan.table->gather_overflow(t);
        return scan;
    }
    // Uninitialised on purpose: every entry is written before it is read.
    const auto ends = std::make_unique_for_overwrite<EdgeEnds[]>(edges);
    // Repeats are left to the search after the pass.
    const auto note_ends = [ends = ends.get()](EdgeId e, VertexId low, VertexId high) {
        ends[e] = {low, high};
        return Lanes{0, 0, 0, 0};
    };
    std::atomic<HalfEdgeId> lowest{kNone};
    std::atomic<bool> links_agree{true};
    std::atomic<std::uint32_t> handles_met{0};
    tbb::parallel_for(tbb::blocked_range<EdgeId>(0, edges, kHalfedgeGrain / 2),
                      [&](const tbb::blocked_range<EdgeId>& r) {
                          bool agree = true;
                          bool repeats = false;  // note_ends finds none
                          std::uint32_t met = 0;
                          const HalfEdgeId bad = scan_records(
                              view, r.begin(), r.end(), note_ends, agree, repeats, met, [&](HalfEdgeId h) {
                                  // Everything from here on is above a failure already found.
                                  return h >= lowest.load(std::memory_order_relaxed);
                              });
                          if (!agree) links_agree.store(false, std::memory_order_relaxed);
                          handles_met.fetch_add(met, std::memory_order_relaxed);
                          if (bad == kNone) return;
                          HalfEdgeId seen = lowest.load(std::memory_order_relaxed);
                          while (bad < seen && !lowest.compare_exchange_weak(seen, bad, std::memory_order_relaxed)) {
                          }
                      });
    scan.bad = lowest.load();
    scan.links_agree = links_agree.load();
    scan.handles_met = handles_met.load();
    if (scan.bad != kNone) return scan;
    scan.buckets = bucket_edges({ends.get(), edges}, t.vertex_count());
    return scan;
}

// The lowest face whose handle is out of range, or kNone: a branch-free
// scan of the handles first, since faults are rare.
FaceId first_bad_face_handle(const Topology& t) {
    const std::uint32_t halfedges = t.halfedge_count();
    const HalfEdgeId* handles = t.fcon.data();
    const FaceId faces = t.face_count();
    HalfEdgeId highest = 0;
    for (FaceId f = 0; f < faces; ++f) highest = std::max(highest, handles[f]);
    if (faces == 0 || highest < halfedges) return kNone;
    FaceId f = 0;
    while (handles[f] < halfedges) ++f;
    return f;
}

// The lowest vertex whose handle is neither kNone nor in range, or kNone:
// a branch-free scan first, where kNone + 1 wraps to 0 and so passes.
VertexId first_bad_vertex_handle(const Topology& t) {
    const std::uint32_t halfedges = t.halfedge_count();
    const HalfEdgeId* handles = t.vcon.data();
    const VertexId vertices = t.vertex_count();
    // Four handles at a time: the compiler leaves the plain loop scalar.
    const Lanes one = {1, 1, 1, 1};
    const Lanes limit = {halfedges, halfedges, halfedges, halfedges};
    Lanes beyond_lanes = {0, 0, 0, 0};
    VertexId v4 = 0;
    for (; v4 + 4 <= vertices; v4 += 4) {
        Lanes ids;
        std::memcpy(&ids, handles + v4, sizeof(ids));
        beyond_lanes |= reinterpret_cast<Lanes>(ids + one > limit);
    }
    std::uint32_t beyond = beyond_lanes[0] | beyond_lanes[1] | beyond_lanes[2] | beyond_lanes[3];
    for (; v4 < vertices; ++v4) beyond |= static_cast<std::uint32_t>(handles[v4] + 1u > halfedges);
    if (beyond == 0) return kNone;
    VertexId v = 0;
    while (handles[v] + 1u <= halfedges) ++v;
    return v;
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

    if (const VertexId v = first_bad_vertex_handle(t); v != kNone) {
        return std::unexpected(fmt::format("Vertex {} points to invalid halfedge {}", v, t.vcon[v]));
    }

    RecordScan scan = scan_all_records(t, halfedge_pass);
    if (scan.bad != kNone) return t.validate_halfedge(scan.bad, t.hcon[scan.bad]);

    // When every handle names a half-edge of its face, all are in range.
    const bool handles_in_agreement = handles_agree(scan.handles_met, faces);
    if (const FaceId f = handles_in_agreement ? kNone : first_bad_face_handle(t); f != kNone) {
        return std::unexpected(fmt::format("Face {} points to invalid halfedge {}", f, t.fcon[f]));
    }

    if (scan.maybe_repeats) {
        auto duplicates = scan.table ? duplicate_edges(t, *scan.table, halfedge_pass)
                                     : duplicate_edges(t, *scan.buckets, halfedge_pass);
        if (!duplicates) return duplicates;
    }

    if (loops_are_closed(scan.links_agree, handles_in_agreement)) return {};
    const FaceId bad_face = first_failure(faces, face_pass, kFaceGrain,
                                          [&t](FaceId f) { return check_face(t, f).fault != FaceFault::None; });
    if (bad_face != kNone) return t.validate_face(bad_face);
    return {};
}

}  // namespace internal
}  // namespace tv::editmesh
