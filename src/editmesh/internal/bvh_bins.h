#pragma once

// The bins of MeshBvh::build's surface-area sweep and the binning of a run
// of records into them, in the baseline instruction set and, on x86-64,
// with AVX2. Both give the same counts and boxes, bit for bit: a bin's box
// is a union, which ignores NaN and keeps the earlier of equal values, and
// so does not depend on how the records were grouped (but for the sign of a
// zero bound, which the builder rescans; see mesh_bvh_build_tree.cpp).

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "editmesh/internal/bvh_build_records.h"

namespace tv::editmesh::internal::bvh_build {

// Runs this long bin into two interleaved sets of bins: neighbouring
// records mostly fall into the same bins, and with one set each update
// would wait for the previous one.
inline constexpr std::uint32_t kTwoBinSetRange = 64;
// With AVX2 (whose updates are quicker, so that the wait shows more) runs
// this long bin into four.
inline constexpr std::uint32_t kFourBinSetRange = 1024;

// B bins per axis: counts per bin with the axes in the lanes, so that the
// sweep reads a bin's three counts as one vector; boxes per axis and bin.
template <std::uint32_t B>
struct Bins {
    V4i counts[B];
    Box boxes[3][B];

    Bins() { std::memset(counts, 0, sizeof counts); }
    void add(const Record& r, V4 low, V4 scale) {
        const V4i k = bins_of<B>(r.c(), low, scale);
        for (int a = 0; a < 3; ++a) {
            ++counts[k[a]][a];
            boxes[a][k[a]].grow(r.lo, r.hi);
        }
    }
    void merge(const Bins& o) {
        for (std::uint32_t k = 0; k < B; ++k) counts[k] += o.counts[k];
        for (int a = 0; a < 3; ++a) {
            for (std::uint32_t k = 0; k < B; ++k) boxes[a][k].grow(o.boxes[a][k]);
        }
    }
};

template <std::uint32_t B>
void add_records_baseline(Bins<B>& acc, const Record* rec, std::uint32_t n, V4 low, V4 scale) {
    if (n < kTwoBinSetRange) {
        for (std::uint32_t i = 0; i < n; ++i) acc.add(rec[i], low, scale);
        return;
    }
    Bins<B> odd;
    std::uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
        acc.add(rec[i], low, scale);
        odd.add(rec[i + 1], low, scale);
    }
    if (i < n) acc.add(rec[i], low, scale);
    acc.merge(odd);
}

#if defined(__x86_64__)
// With AVX2 a bin holds its box as one eight-lane vector, the minimum and
// then the negated maximum, so that a record updates it with one min
// instead of a min and a max on two halves (and one store instead of two).
// Negation turns "larger wins, NaN and ties keep the accumulator" into the
// same rule for min, zero signs included, so the boxes come out as the
// baseline's.
template <std::uint32_t B>
struct WideBins {
    using V8 = float __attribute__((vector_size(32)));
    using V8i = std::int32_t __attribute__((vector_size(32)));

    [[gnu::target("avx2"), gnu::always_inline]] static inline void add(V8 (&boxes)[3][B], V4i* counts, const Record& r,
                                                                       V4 low, V4 scale) {
        const V8i flip = {0, 0, 0, 0, INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        V8 x;
        std::memcpy(&x, &r, sizeof x);
        x = reinterpret_cast<V8>(reinterpret_cast<V8i>(x) ^ flip);
        const V4i k = bins_of<B>(r.c(), low, scale);
        for (int a = 0; a < 3; ++a) {
            V8& box = boxes[a][k[a]];
            box = x < box ? x : box;
            ++counts[k[a]][a];
        }
    }

    // S interleaved sets, each with its own counts: consecutive records of
    // one set are S records apart, which hides most of the wait of an
    // update on the one before it in the same bin.
    template <int S>
    [[gnu::target("avx2")]] static void add_sets(Bins<B>& acc, const Record* rec, std::uint32_t n, V4 low, V4 scale) {
        const V8 empty = {kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity};
        V8 boxes[S][3][B];
        V4i counts[S][B];
        std::memset(counts, 0, sizeof counts);
        for (int s = 0; s < S; ++s)
            for (int a = 0; a < 3; ++a)
                for (std::uint32_t k = 0; k < B; ++k) boxes[s][a][k] = empty;
        std::uint32_t i = 0;
        for (; i + S <= n; i += S)
            for (int s = 0; s < S; ++s) add(boxes[s], counts[s], rec[i + s], low, scale);
        for (int s = 0; i < n; ++i, ++s) add(boxes[s], counts[s], rec[i], low, scale);
        const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int s = 0; s < S; ++s) {
            for (std::uint32_t k = 0; k < B; ++k) acc.counts[k] += counts[s][k];
            for (int a = 0; a < 3; ++a) {
                for (std::uint32_t k = 0; k < B; ++k) {
                    const V8 box = boxes[s][a][k];
                    const V4 lo = {box[0], box[1], box[2], box[3]};
                    const V4 negated_hi = {box[4], box[5], box[6], box[7]};
                    acc.boxes[a][k].grow(lo, zero - negated_hi);
                }
            }
        }
    }

    [[gnu::target("avx2")]] static void add_records(Bins<B>& acc, const Record* rec, std::uint32_t n, V4 low,
                                                    V4 scale) {
        if (n < kTwoBinSetRange) return add_sets<1>(acc, rec, n, low, scale);
        if (n < kFourBinSetRange) return add_sets<2>(acc, rec, n, low, scale);
        add_sets<4>(acc, rec, n, low, scale);
    }
};

// Chosen once: whether this CPU runs the AVX2 binning (tests may switch it
// off to compare the two).
inline std::atomic<bool>& wide_binning() {
    static std::atomic<bool> on{[] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }()};
    return on;
}
#endif

// Adds records [0, n) of `rec` to `acc`.
template <std::uint32_t B>
void add_records(Bins<B>& acc, const Record* rec, std::uint32_t n, V4 low, V4 scale) {
#if defined(__x86_64__)
    if (wide_binning().load(std::memory_order_relaxed)) return WideBins<B>::add_records(acc, rec, n, low, scale);
#endif
    add_records_baseline(acc, rec, n, low, scale);
}

}  // namespace tv::editmesh::internal::bvh_build
