// MeshBvh::build's partition of a large range on the pool.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/assert.h"
#include "editmesh/internal/bvh_build_records.h"

namespace tv::editmesh::internal::bvh_build {

// The arrangement of the serial swap partition (Builder::partition in
// mesh_bvh_build_tree.cpp), made on the pool. The swap partition sends the
// first record that goes back to the end, pulls the last unexamined one into
// its place and examines that one next, so its outcome is fixed by which
// records go back: with m records staying in front, the k-th record that
// goes back from [0, m) trades places with the k-th from the end of those
// that stay in [m, n); then [m, n) is cut before every record that stays
// there (and at m), and each piece turns left by one, its first record
// moving to its end. Each step runs in chunks that touch disjoint records;
// the centroid boxes merge in chunk order (their zero signs never matter,
// see the notes at the top of mesh_bvh_build_tree.cpp).
std::uint32_t parallel_partition(Record* records, std::uint32_t n, const BinCut& cut, Box& front_centroids,
                                 Box& back_centroids) {
    Record* const a = records;
    const auto chunks_of = [](std::uint32_t length) { return (length + kChunk - 1) / kChunk; };
    // Isolated, as the builder's pooled binning: the waiting thread takes
    // no other subtree's task, which would hold up this range's split.
    const auto pool_for = [](std::uint32_t count, auto&& body) {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, 1),
                              [&](const tbb::blocked_range<std::uint32_t>& r) {
                                  for (std::uint32_t c = r.begin(); c < r.end(); ++c) body(c);
                              });
        });
    };
    const auto back = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    struct Scan {
        std::uint32_t fronts = 0;
        Box front;
        Box back;
    };
    std::vector<Scan> scans(chunks_of(n));
    pool_for(chunks_of(n), [&](std::uint32_t c) {
        Scan& scan = scans[c];
        for (std::uint32_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
            const bool b = cut.goes_back(a[i]);
            back[i] = b;
            if (b) {
                scan.back.grow(a[i].c(), a[i].c());
            } else {
                scan.front.grow(a[i].c(), a[i].c());
                ++scan.fronts;
            }
        }
    });
    std::uint32_t m = 0;
    for (const Scan& scan : scans) {
        front_centroids.grow(scan.front.lo, scan.front.hi);
        back_centroids.grow(scan.back.lo, scan.back.hi);
        m += scan.fronts;
    }

    // Trades: chunks of [0, m) from the front, of [m, n) from the end,
    // each with the number of its traders before it.
    const std::uint32_t left_chunks = chunks_of(m);
    const std::uint32_t right_chunks = chunks_of(n - m);
    std::vector<std::uint32_t> left_rank(left_chunks + 1, 0);
    std::vector<std::uint32_t> right_rank(right_chunks + 1, 0);
    const auto right_low = [&](std::uint32_t j) { return n - m > (j + 1) * kChunk ? n - (j + 1) * kChunk : m; };
    pool_for(left_chunks + right_chunks, [&](std::uint32_t c) {
        std::uint32_t count = 0;
        if (c < left_chunks) {
            for (std::uint32_t i = c * kChunk; i < std::min(m, (c + 1) * kChunk); ++i) count += back[i];
            left_rank[c + 1] = count;
        } else {
            const std::uint32_t j = c - left_chunks;
            for (std::uint32_t x = right_low(j); x < n - j * kChunk; ++x) count += !back[x];
            right_rank[j + 1] = count;
        }
    });
    for (std::uint32_t c = 0; c < left_chunks; ++c) left_rank[c + 1] += left_rank[c];
    for (std::uint32_t j = 0; j < right_chunks; ++j) right_rank[j + 1] += right_rank[j];
    TV_ASSERT(left_rank[left_chunks] == right_rank[right_chunks]);
    pool_for(left_chunks, [&](std::uint32_t c) {
        std::uint32_t rank = left_rank[c];
        if (left_rank[c + 1] == rank) return;
        const auto j = static_cast<std::uint32_t>(std::upper_bound(right_rank.begin(), right_rank.end(), rank) -
                                                  right_rank.begin() - 1);
        std::uint32_t x = n - j * kChunk - 1;
        for (std::uint32_t skip = rank - right_rank[j];; --x) {
            if (back[x]) continue;
            if (skip == 0) break;
            --skip;
        }
        for (std::uint32_t i = c * kChunk; i < std::min(m, (c + 1) * kChunk); ++i) {
            if (!back[i]) continue;
            while (back[x]) --x;
            std::swap(a[i], a[x]);
            --x;
        }
    });

    // Turns: each chunk of [m, n) needs the record after its end and,
    // when it begins inside a piece, that piece's first record, both
    // read before any chunk writes.
    const auto starts_piece = [&](std::uint32_t x) { return x == m || !back[x]; };
    const std::uint32_t turn_chunks = chunks_of(n - m);
    std::vector<std::uint32_t> last_start(turn_chunks, n);
    std::vector<Record> after(turn_chunks);
    std::vector<Record> carried(turn_chunks);
    pool_for(turn_chunks, [&](std::uint32_t c) {
        const std::uint32_t c0 = m + c * kChunk, c1 = std::min(n, c0 + kChunk);
        for (std::uint32_t x = c0; x < c1; ++x)
            if (starts_piece(x)) last_start[c] = x;
        if (c1 < n) after[c] = a[c1];
    });
    std::uint32_t open = n;
    for (std::uint32_t c = 0; c < turn_chunks; ++c) {
        if (!starts_piece(m + c * kChunk)) carried[c] = a[open];
        if (last_start[c] != n) open = last_start[c];
    }
    pool_for(turn_chunks, [&](std::uint32_t c) {
        const std::uint32_t c0 = m + c * kChunk, c1 = std::min(n, c0 + kChunk);
        Record first = carried[c];
        for (std::uint32_t x = c0; x < c1; ++x) {
            if (starts_piece(x)) first = a[x];
            const std::uint32_t next = x + 1;
            a[x] = next == n || starts_piece(next) ? first : next < c1 ? a[next] : after[c];
        }
    });
    return m;
}

}  // namespace tv::editmesh::internal::bvh_build
