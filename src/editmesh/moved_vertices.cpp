/*
 * Finds the vertices whose stored positions changed and collects the half-edges that enter a
 * vertex. The full search marks differing blocks first, possibly in parallel, and then scans just
 * those blocks in order; the candidate search compares the listed vertices and sorts the result.
 * Entering half-edges are counted by a pass over the whole half-edge array, which does not depend
 * on connectivity, so the count can expose a rotation that misses some.
 */
#include "editmesh/moved_vertices.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/index_loop.h"
#include "editmesh/circulators.h"

namespace tv::editmesh {

namespace {

constexpr std::size_t kBlock = 4096;  // vertices per compared block
// From this many half-edges the entering counts are taken on the pool.
constexpr std::uint32_t kParallelHalfedges = 1u << 18;

bool same_bytes(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

}  // namespace

void find_moved_vertices(std::span<const Vec3> before, std::span<const Vec3> now, std::vector<std::uint8_t>& differs,
                         std::vector<VertexId>& moved) {
    const std::size_t count = std::min(before.size(), now.size());
    // Rounds up, so 4097 vertices make two blocks, the second holding one vertex.
    const auto blocks = static_cast<std::uint32_t>((count + kBlock - 1) / kBlock);
    differs.assign(blocks, 0);
    base::for_each_index(base::resolve(base::Execution::Automatic, blocks > 8), blocks, std::uint32_t{16},
                         [&](std::uint32_t b) {
                             const std::size_t first = b * kBlock;
                             const std::size_t n = std::min(kBlock, count - first);
                             // Each task writes its own byte, so neighbouring blocks do not race.
                             differs[b] = std::memcmp(before.data() + first, now.data() + first, n * sizeof(Vec3)) != 0;
                         });
    moved.clear();
    for (std::uint32_t b = 0; b < blocks; ++b) {
        if (!differs[b]) continue;
        const std::size_t last = std::min(count, (b + 1) * kBlock);
        for (std::size_t v = b * kBlock; v < last; ++v)
            if (!same_bytes(before[v], now[v])) moved.push_back(static_cast<VertexId>(v));
    }
}

std::vector<VertexId> find_moved_vertices(std::span<const Vec3> before, std::span<const Vec3> now) {
    std::vector<std::uint8_t> differs;
    std::vector<VertexId> moved;
    find_moved_vertices(before, now, differs, moved);
    return moved;
}

std::vector<VertexId> find_moved_among(std::span<const Vec3> before, std::span<const Vec3> now,
                                       std::span<const VertexId> candidates) {
    const std::size_t count = std::min(before.size(), now.size());
    std::vector<VertexId> moved;
    // The range test comes first because it guards both array reads.
    for (const VertexId v : candidates)
        if (v < count && !same_bytes(before[v], now[v])) moved.push_back(v);
    // unique removes only adjacent repeats, so the sort has to come before it.
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    return moved;
}

std::vector<VertexId> find_moved(std::span<const Vec3> before, std::span<const Vec3> now,
                                 std::optional<std::span<const VertexId>> candidates) {
    return candidates ? find_moved_among(before, now, *candidates) : find_moved_vertices(before, now);
}

void count_entering_halfedges(const Topology& t, std::vector<std::uint32_t>& counts) {
    counts.assign(t.vertex_count(), 0);
    if (t.halfedge_count() < kParallelHalfedges) {
        for (const HalfEdge& h : t.hcon)
            if (h.vertex < t.vertex_count()) ++counts[h.vertex];
        return;
    }
    // Counts are sums of ones: atomic increments in any order end the same.
    base::for_each_index(base::Execution::Parallel, t.halfedge_count(), HalfEdgeId{16384}, [&](HalfEdgeId i) {
        const VertexId v = t.hcon[i].vertex;
        if (v < t.vertex_count()) std::atomic_ref<std::uint32_t>(counts[v]).fetch_add(1, std::memory_order_relaxed);
    });
}

// Rotates over the half-edges leaving v and takes their twins. The result is appended without
// clearing entering, and what was found stays there even on false: with 6 expected and 4 found,
// the 4 remain. A v outside the mesh finds none, so it passes only when 0 is expected.
bool collect_entering_halfedges(const Topology& t, VertexId v, std::uint32_t expected,
                                std::vector<HalfEdgeId>& entering) {
    std::uint32_t found = 0;
    if (v < t.vertex_count()) {
        VertexHalfedgeCirculator leaving(t, t.vcon[v]);
        while (const auto h = leaving.next()) {
            const HalfEdgeId corner = twin(*h);
            // A twin that is out of range or does not end at v is left out of the count, and the
            // rotation goes on.
            if (corner >= t.halfedge_count() || t.hcon[corner].vertex != v) continue;
            ++found;
            entering.push_back(corner);
        }
    }
    return found == expected;
}

}  // namespace tv::editmesh
