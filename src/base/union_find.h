#pragma once

// Union-find over n elements (u32 indices): a sequential one, and one that
// threads of the TBB pool may unite at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tv::base {

// Union by rank with path compression. Which element ends as a root is not
// part of the contract: callers use the partition (find, dense_labels).
class UnionFind {
public:
    explicit UnionFind(std::size_t n = 0) { reset(n); }

    // n single sets again, keeping the storage.
    void reset(std::size_t n) {
        parent_.resize(n);
        std::iota(parent_.begin(), parent_.end(), 0u);
        rank_.assign(n, 0);
    }

    std::size_t size() const { return parent_.size(); }

    std::uint32_t find(std::uint32_t x) {
        std::uint32_t root = x;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[x] != root) x = std::exchange(parent_[x], root);
        return root;
    }

    // Answers whether a and b were in different sets.
    bool unite(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        if (rank_[a] < rank_[b]) std::swap(a, b);
        parent_[b] = a;
        if (rank_[a] == rank_[b]) ++rank_[a];
        return true;
    }

    // Dense numbers of the sets in order of their first element, into
    // `labels` (one per element); answers the number of sets.
    std::uint32_t dense_labels(std::vector<std::uint32_t>& labels) {
        constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
        root_label_.assign(parent_.size(), kUnset);
        labels.resize(parent_.size());
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < parent_.size(); ++i) {
            const std::uint32_t root = find(i);
            if (root_label_[root] == kUnset) root_label_[root] = count++;
            labels[i] = root_label_[root];
        }
        return count;
    }

private:
    std::vector<std::uint32_t> parent_;
    std::vector<std::uint8_t> rank_;
    std::vector<std::uint32_t> root_label_;  // kept for the next dense_labels
};

// A root is always linked under the smaller of the two roots, so the root of
// every set is its smallest element, whatever the order of the unions; paths
// are halved as they are walked.
class ConcurrentUnionFind {
public:
    explicit ConcurrentUnionFind(std::size_t n) : parent_(std::make_unique_for_overwrite<std::uint32_t[]>(n)) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, std::size_t{1} << 16), [&](const auto& range) {
            for (std::size_t i = range.begin(); i < range.end(); ++i) parent_[i] = std::uint32_t(i);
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

}  // namespace tv::base
