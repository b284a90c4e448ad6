#pragma once

// The pieces of MeshBvh::build that its files share: the per-triangle work
// record, boxes of four-lane vectors, the bin rule, the depth-first build's
// node records, and the pooled partition and level-order numbering that
// mesh_bvh_build_tree.cpp calls.

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "editmesh/mesh_bvh.h"

namespace tv::editmesh::internal::bvh_build {

using V4 = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Most bins of a surface-area sweep.
inline constexpr std::uint32_t kBinCount = 16;
// Ranges below kFewBinRange records sweep 8 bins, below kFewestBinRange 4:
// near the leaves the sweep's cost per node, not the binning, is most of a
// split, and there most of sixteen bins stay empty. The trees lose almost
// nothing (the surface-area cost of the benchmark's height field rises by
// 0.02 %).
inline constexpr std::uint32_t kFewBinRange = 128;
inline constexpr std::uint32_t kFewestBinRange = 16;

inline constexpr std::uint32_t sah_bin_count(std::uint64_t n) {
    return n < kFewestBinRange ? 4 : (n < kFewBinRange ? 8 : kBinCount);
}
// Records per chunk of a pooled pass; chunk results merge in chunk order.
inline constexpr std::uint32_t kChunk = 1u << 13;

// min/max into an accumulator that never holds NaN: a NaN operand fails the
// comparison and is passed over; on a tie the accumulator (the earlier
// value) stays.
inline V4 vmin(V4 acc, V4 x) { return x < acc ? x : acc; }
inline V4 vmax(V4 acc, V4 x) { return x > acc ? x : acc; }

struct Box {
    V4 lo = {kInfinity, kInfinity, kInfinity, kInfinity};
    V4 hi = {-kInfinity, -kInfinity, -kInfinity, -kInfinity};

    void grow(V4 l, V4 h) {
        lo = vmin(lo, l);
        hi = vmax(hi, h);
    }
    void grow(const Box& b) { grow(b.lo, b.hi); }
    bool has_zero_bound() const {
        return lo[0] == 0.0f || lo[1] == 0.0f || lo[2] == 0.0f || hi[0] == 0.0f || hi[1] == 0.0f || hi[2] == 0.0f;
    }
};

// Same arithmetic, in the same order, as the per-node split.
inline float surface_area(const Box& box) {
    const float dx = box.hi[0] - box.lo[0];
    const float dy = box.hi[1] - box.lo[1];
    const float dz = box.hi[2] - box.lo[2];
    return 2.0f * (dx * dy + dx * dz + dy * dz);
}

// One triangle: its box, lane 3 of lo holding the bits of the triangle
// index (min/max carry it along harmlessly, and no result reads lane 3) and
// lane 3 of hi zero. The triangle's centroid for the splits is the sum of
// the box's corners, twice the box centre: no third array to stream through
// every level, and the bins only see it relative to the range's centroid
// box.
struct alignas(16) Record {
    V4 lo;
    V4 hi;

    std::uint32_t triangle() const {
        std::uint32_t t;
        const float f = lo[3];
        std::memcpy(&t, &f, sizeof t);
        return t;
    }
    // Lane 3 zero: the index bits are masked off before the sum, as they
    // would be a denormal to add.
    V4 c() const {
        const V4i xyz = {-1, -1, -1, 0};
        return reinterpret_cast<V4>(reinterpret_cast<V4i>(lo) & xyz) + hi;
    }
    // The same sum on one axis.
    float c(std::uint32_t axis) const { return lo[axis] + hi[axis]; }
};
static_assert(sizeof(Record) == 32);

// The bin rule of the per-node split with B bins, min(max(trunc(scale · d),
// 0), B - 1) with NaN in bin 0, for three axes at once.
template <std::uint32_t B>
inline V4i bins_of(V4 c, V4 low, V4 scale) {
    V4 f = scale * (c - low);
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    constexpr float kLast = static_cast<float>(B - 1);
    const V4 last = {kLast, kLast, kLast, kLast};
    f = f > zero ? f : zero;  // NaN goes to 0 as well
    f = f < last ? f : last;
    return __builtin_convertvector(f, V4i);
}

// The cut of a binned split: a record goes behind the cut when its
// centroid's bin on `axis` lies past `bin`. As the cut lies below the last
// bin, that is when scale · d >= bin + 1, whatever the bin count: a
// scale · d that is NaN or at most zero is in bin 0 and fails, one in or
// past the last bin passes, and in between the bin is the truncation.
struct BinCut {
    std::uint32_t axis;
    float low;
    float scale;
    std::uint32_t bin;

    bool goes_back(const Record& r) const { return scale * (r.c(axis) - low) >= static_cast<float>(bin + 1); }
};

// Node records of the depth-first build, numbered in level order at the end.
// Plain data without initialisers: the pool is allocated untouched, and only
// the slots in use are ever written.
struct TempNode {
    float min[3];
    std::uint32_t split;  // absolute split position; 0 = leaf
    float max[3];
    std::uint32_t children;  // pool index of the left child; the right one follows
};
static_assert(sizeof(TempNode) == 32 && std::is_trivially_default_constructible_v<TempNode>);

// The in-place swap partition of [0, n) of `records` by `cut`, as the
// serial pass leaves it, made on the pool; returns how many records stay in
// front and collects each side's centroid box.
std::uint32_t parallel_partition(Record* records, std::uint32_t n, const BinCut& cut, Box& front_centroids,
                                 Box& back_centroids);

// Writes the depth-first build's nodes (`pool`, root in `root_slot`) over n
// triangles with leaves of at most `leaf_size` into `nodes` in level order.
void number_in_level_order(const TempNode* pool, std::uint32_t root_slot, std::uint32_t n, std::uint32_t leaf_size,
                           std::span<BvhNode> nodes, bool parallel);

}  // namespace tv::editmesh::internal::bvh_build
