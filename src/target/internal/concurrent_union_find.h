#pragma once

// Union-find over n elements (u32 indices) that threads of the TBB pool may
// unite at once. A root is always linked under the smaller of the two
// roots, so the root of every set is its smallest element, whatever the
// order of the unions; paths are halved as they are walked.

#include <atomic>
#include <cstdint>
#include <memory>

#include "target/internal/parallel_chunks.h"

namespace tv::target::internal {

class ConcurrentUnionFind {
public:
    explicit ConcurrentUnionFind(std::size_t n) : parent_(std::make_unique_for_overwrite<std::uint32_t[]>(n)) {
        for_each_chunk(n, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) parent_[i] = std::uint32_t(i);
        });
    }

    std::uint32_t find(std::uint32_t x) const {
        for (;;) {
            const std::uint32_t p = parent(x);
            if (p == x) return x;
            const std::uint32_t grand = parent(p);
            // Any ancestor of x may replace its parent; a lost race only
            // leaves the path longer.
            std::uint32_t expected = p;
            if (grand != p) ref(x).compare_exchange_weak(expected, grand, std::memory_order_relaxed);
            x = grand;
        }
    }

    void unite(std::uint32_t a, std::uint32_t b) {
        for (;;) {
            a = find(a);
            b = find(b);
            if (a == b) return;
            if (a > b) std::swap(a, b);
            std::uint32_t expected = b;
            if (ref(b).compare_exchange_strong(expected, a, std::memory_order_acq_rel)) return;
        }
    }

    // Only meaningful once no unite runs.
    bool is_root(std::uint32_t x) const { return parent_[x] == x; }

private:
    std::atomic_ref<std::uint32_t> ref(std::uint32_t x) const { return std::atomic_ref<std::uint32_t>(parent_[x]); }
    std::uint32_t parent(std::uint32_t x) const { return ref(x).load(std::memory_order_acquire); }

    std::unique_ptr<std::uint32_t[]> parent_;
};

}  // namespace tv::target::internal
