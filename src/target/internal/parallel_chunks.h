#pragma once

// Fixed-size chunks of an index range run on the TBB pool. The chunking
// depends only on the range's length, so a pass that numbers items chunk by
// chunk (counts first, then offsets in chunk order) numbers them as a
// single pass from the front would.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tbb/parallel_for.h>

namespace tv::target::internal {

inline constexpr std::size_t kChunk = std::size_t{1} << 16;

inline std::size_t chunk_count(std::size_t n) { return (n + kChunk - 1) / kChunk; }

// f(chunk, begin, end) for every chunk of [0, n), on the pool.
template <class F>
void for_each_chunk(std::size_t n, F&& f) {
    const std::size_t chunks = chunk_count(n);
    if (chunks <= 1) {
        if (n > 0) f(std::size_t{0}, std::size_t{0}, n);
        return;
    }
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) { f(c, c * kChunk, std::min(n, (c + 1) * kChunk)); });
}

// Exclusive prefix sums of per-chunk counts, in place; returns the total.
inline std::uint64_t chunk_offsets(std::vector<std::uint64_t>& counts) {
    std::uint64_t total = 0;
    for (std::uint64_t& c : counts) {
        const std::uint64_t here = c;
        c = total;
        total += here;
    }
    return total;
}

}  // namespace tv::target::internal
