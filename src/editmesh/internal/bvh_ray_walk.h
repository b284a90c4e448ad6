#pragma once

// The per-ray set-up and the box tests of MeshBvh's ray walks, shared by the
// single-ray queries (mesh_bvh_query.cpp) and the ray batches
// (mesh_bvh_ray_batch.cpp): the same operations in the same order, so both
// decide every box alike.

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/vec.h"
#include "editmesh/internal/bvh_ray_blocks.h"
#include "editmesh/internal/bvh_walk_layouts.h"
#include "editmesh/wide_lanes.h"

namespace tv::editmesh::internal {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Ize's bound: the computed slab exit times (1 + 2γ₃) is never below the
// exact one, so a ray that grazes a box edge or corner still enters it.
constexpr float kSlabExitScale = 1.0000004f;

// The entry and exit parameters of a slab from its two plane parameters. A
// NaN (a plane through the origin of a ray parallel to it) counts as -inf for
// the entry and +inf for the exit, so it never decides either.
// Four or eight lanes (V4, V8), `inf` +inf in every lane; by reference, as
// eight-lane helpers must be.
template <class V>
[[gnu::always_inline]] inline void nan_safe_slab_interval(const V& t0, const V& t1, const V& inf, V& near, V& far) {
    const V near0 = t0 == t0 ? t0 : -inf;
    const V near1 = t1 == t1 ? t1 : -inf;
    const V far0 = t0 == t0 ? t0 : inf;
    const V far1 = t1 == t1 ? t1 : inf;
    near = near0 < near1 ? near0 : near1;
    far = far0 > far1 ? far0 : far1;
}
[[gnu::always_inline]] inline void nan_safe_slab_interval(V4 t0, V4 t1, V4& near, V4& far) {
    const V4 inf = {kInfinity, kInfinity, kInfinity, kInfinity};
    nan_safe_slab_interval(t0, t1, inf, near, far);
}

// Lanes 0-2 of v with the sign cleared, lane 3 zero.
[[gnu::always_inline]] inline V4 abs_xyz(V4 v) {
    const V4i magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0};
    return reinterpret_cast<V4>(reinterpret_cast<V4i>(v) & magnitude);
}

// The watertight test's axes and shear (RaySetup's kx, ky, kz, sx, sy, sz)
// of a direction that set_up_slabs accepted. Apart from set_up_slabs, since
// only rays that reach a leaf need them, and most rays that miss reach none.
[[gnu::always_inline]] inline void set_up_shear(Vec3 direction, RaySetup& ray) {
    const V4 d = {direction.x, direction.y, direction.z, 0.0f};
    const V4 abs_d = abs_xyz(d);
    // Ties go to the later axis.
    int kz = 0;
    if (abs_d[1] >= abs_d[kz]) kz = 1;
    if (abs_d[2] >= abs_d[kz]) kz = 2;
    const float dz = d[kz];
    // The next axes after kz, cyclically; written without the modulo, which
    // the compiler left as two dependent integer divisions.
    int kx = kz == 2 ? 0 : kz + 1;
    int ky = kx == 2 ? 0 : kx + 1;
    if (dz < 0.0f) std::swap(kx, ky);
    const V4 shear = V4{d[kx], d[ky], 1.0f, 1.0f} / V4{dz, dz, dz, dz};
    ray.kx = kx;
    ray.ky = ky;
    ray.kz = kz;
    ray.sx = shear[0];
    ray.sy = shear[1];
    ray.sz = shear[2];
}

// What the slab tests read of a ray (origin, inverse, whether it is
// finite); false for a ray with a component that is not finite or a zero
// direction, which no walk follows. Per lane the same divisions as one per
// component, so the same floats; in vectors, since this runs once per ray
// and a ray that misses costs not much more than it.
[[gnu::always_inline]] inline bool set_up_slabs(Vec3 origin, Vec3 direction, RaySetup& ray) {
    const V4 o = {origin.x, origin.y, origin.z, 0.0f};
    const V4 d = {direction.x, direction.y, direction.z, 0.0f};
    const V4 abs_d = abs_xyz(d);
    const float largest = std::numeric_limits<float>::max();
    const V4 finite_limit = {largest, largest, largest, largest};
    // NaN fails the comparison as infinity does.
    if (lane_mask((abs_xyz(o) <= finite_limit) & (abs_d <= finite_limit)) != 0xf) return false;
    // A zero direction: its largest component, the shear's divisor, is zero.
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    if (lane_mask(abs_d == zero) == 0xf) return false;
    const V4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const V4 inverse = one / d;
    ray.origin = origin;
    ray.inverse = {inverse[0], inverse[1], inverse[2]};
    ray.finite_inverse = lane_mask(abs_xyz(inverse) <= finite_limit) == 0xf;
    ray.negative_axes = lane_mask(inverse < zero) & 7u;
    return true;
}

// The whole set-up: the slab tests' values and the shear.
[[gnu::always_inline]] inline bool set_up_ray(Vec3 origin, Vec3 direction, RaySetup& ray) {
    if (!set_up_slabs(origin, direction, ray)) return false;
    set_up_shear(direction, ray);
    return true;
}

// A distance a little beyond `best`: hits up to it are noted, boxes up to
// the wider one entered. +∞ stays +∞.
inline float noted_limit(float best) { return best + std::fabs(best) * 0x1p-14f; }
inline float entered_limit(float best) { return best + std::fabs(best) * 0x1p-13f; }

// The slab test of the binary walk (WideRay, mesh_bvh_query.cpp) on the lanes of a wide node: per lane the
// same operations in the same order, so the same entry parameters and the
// same decisions. Returns the lanes entered (-1) and their entries.
struct WideSlabs {
    V4 origin[3];
    V4 inverse[3];

    explicit WideSlabs(const RaySetup& ray) {
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const float inv[3] = {ray.inverse.x, ray.inverse.y, ray.inverse.z};
        for (int a = 0; a < 3; ++a) {
            origin[a] = V4{o[a], o[a], o[a], o[a]};
            inverse[a] = V4{inv[a], inv[a], inv[a], inv[a]};
        }
    }

    // One axis's near and far slab parameters of the four lanes from lane
    // `half` on. kMayBeNaN: whether a slab value can be NaN, which needs an
    // infinite inverse (a zero or denormal direction component). Without one
    // the NaN rule changes nothing, so it is left out. kRelative: the node's
    // bounds are already less the ray's origin (relative_to_origin), which
    // rays from one origin share.
    template <bool kMayBeNaN, bool kRelative>
    [[gnu::always_inline]] void axis(const internal::WideNode& node, std::size_t half, int a, V4& near, V4& far) const {
        V4 low, high;
        std::memcpy(&low, node.bounds[a] + half, sizeof low);
        std::memcpy(&high, node.bounds[a + 3] + half, sizeof high);
        if constexpr (!kRelative) {
            low -= origin[a];
            high -= origin[a];
        }
        const V4 t0 = low * inverse[a];
        const V4 t1 = high * inverse[a];
        if constexpr (kMayBeNaN) {
            nan_safe_slab_interval(t0, t1, near, far);
        } else {
            near = t0 < t1 ? t0 : t1;
            far = t0 > t1 ? t0 : t1;
        }
    }

    // The four lanes from lane `half` on. The axes written out rather than
    // looped over: as a loop the compiler kept the running entry and exit in
    // memory and branched per axis.
    template <bool kMayBeNaN, bool kRelative>
    [[gnu::always_inline]] V4i enter(const internal::WideNode& node, std::size_t half, float limit, V4& entry) const {
        const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        V4 near_x, far_x, near_y, far_y, near_z, far_z;
        axis<kMayBeNaN, kRelative>(node, half, 0, near_x, far_x);
        axis<kMayBeNaN, kRelative>(node, half, 1, near_y, far_y);
        axis<kMayBeNaN, kRelative>(node, half, 2, near_z, far_z);
        const V4 entry_xy = near_y > near_x ? near_y : near_x;
        const V4 exit_xy = far_y < far_x ? far_y : far_x;
        entry = near_z > entry_xy ? near_z : entry_xy;
        V4 exit = far_z < exit_xy ? far_z : exit_xy;
        exit *= V4{kSlabExitScale, kSlabExitScale, kSlabExitScale, kSlabExitScale};
        V4i used;
        std::memcpy(&used, node.first + half, sizeof used);
        const V4i unused = {-1, -1, -1, -1};
        const V4 limits = {limit, limit, limit, limit};
        return (entry <= limits) & (exit >= (entry > zero ? entry : zero)) & (used != unused);
    }

    // All lanes of the node: the lanes entered (bit per lane) and their
    // entries.
    template <bool kMayBeNaN, bool kRelative = false>
    [[gnu::always_inline]] unsigned enter(const internal::WideNode& node, float limit,
                                          float (&entry)[internal::kWideLanes]) const {
        // Written out: as a loop the compiler kept it a loop.
        static_assert(internal::kWideLanes == 8);
        V4 low, high;
        const unsigned entered = lane_mask(enter<kMayBeNaN, kRelative>(node, 0, limit, low)) |
                                 lane_mask(enter<kMayBeNaN, kRelative>(node, 4, limit, high)) << 4;
        std::memcpy(entry, &low, sizeof low);
        std::memcpy(entry + 4, &high, sizeof high);
        return entered;
    }
};

// The node with `origin` subtracted from its bounds, the first step of
// every slab test of a ray from that origin: made once for a batch of rays
// from one origin and tested with kRelative, the same floats.
[[gnu::always_inline]] inline internal::WideNode relative_to_origin(const internal::WideNode& node, Vec3 origin) {
    internal::WideNode relative;
    const float o[3] = {origin.x, origin.y, origin.z};
    for (int b = 0; b < 6; ++b)
        for (std::size_t lane = 0; lane < internal::kWideLanes; ++lane)
            relative.bounds[b][lane] = node.bounds[b][lane] - o[b % 3];
    std::memcpy(relative.first, node.first, sizeof relative.first);
    std::memcpy(relative.count, node.count, sizeof relative.count);
    return relative;
}

#if defined(__x86_64__)
// WideSlabs on all eight lanes at once: the same operations per lane in
// the same order. Inlined only into functions compiled for AVX2 (eight-lane
// registers), which run on a CPU that has it; without fused multiply-add,
// which would round differently.

struct WideSlabs8 {
    V8 origin[3];
    V8 inverse[3];
    // Per axis, where in a node's bounds the plane the ray meets first (and
    // last) lies: the minimum for a positive inverse, else the maximum.
    std::size_t near_row[3];
    std::size_t far_row[3];

    [[gnu::always_inline]] explicit WideSlabs8(const RaySetup& ray) {
        splat8(ray.origin.x, origin[0]);
        splat8(ray.origin.y, origin[1]);
        splat8(ray.origin.z, origin[2]);
        splat8(ray.inverse.x, inverse[0]);
        splat8(ray.inverse.y, inverse[1]);
        splat8(ray.inverse.z, inverse[2]);
        const float inv[3] = {ray.inverse.x, ray.inverse.y, ray.inverse.z};
        for (std::size_t a = 0; a < 3; ++a) {
            const bool negative = inv[a] < 0.0f;
            near_row[a] = negative ? a + 3 : a;
            far_row[a] = negative ? a : a + 3;
        }
    }

    template <bool kMayBeNaN, bool kRelative>
    [[gnu::always_inline]] void axis(const internal::WideNode& node, int a, V8& near, V8& far) const {
        V8 low, high;
        if constexpr (!kMayBeNaN) {
            // Without NaN, (bound − origin) · inverse is monotone in the
            // bound, so the plane chosen by the inverse's sign gives the
            // smaller (larger) of the two slab values that a comparison
            // would pick: the same float but for the sign of a zero, which
            // no later comparison tells apart. A box that is empty (minimum
            // above maximum: an unused lane, or triangles without a finite
            // corner) gets near > far and is never entered; no hit lies in
            // it.
            std::memcpy(&low, node.bounds[near_row[a]], sizeof low);
            std::memcpy(&high, node.bounds[far_row[a]], sizeof high);
            if constexpr (!kRelative) {
                low -= origin[a];
                high -= origin[a];
            }
            near = low * inverse[a];
            far = high * inverse[a];
            return;
        }
        std::memcpy(&low, node.bounds[a], sizeof low);
        std::memcpy(&high, node.bounds[a + 3], sizeof high);
        if constexpr (!kRelative) {
            low -= origin[a];
            high -= origin[a];
        }
        const V8 t0 = low * inverse[a];
        const V8 t1 = high * inverse[a];
        V8 inf;
        splat8(kInfinity, inf);
        nan_safe_slab_interval(t0, t1, inf, near, far);
    }

    // The lanes' entry and (widened) exit parameters from their slab values.
    [[gnu::always_inline]] static void entry_and_exit(const V8& near_x, const V8& far_x, const V8& near_y,
                                                      const V8& far_y, const V8& near_z, const V8& far_z, V8& entry,
                                                      V8& exit) {
        const V8 entry_xy = near_y > near_x ? near_y : near_x;
        const V8 exit_xy = far_y < far_x ? far_y : far_x;
        entry = near_z > entry_xy ? near_z : entry_xy;
        exit = far_z < exit_xy ? far_z : exit_xy;
        V8 scale;
        splat8(kSlabExitScale, scale);
        exit *= scale;
    }
    // entry <= limit and exit >= max(entry, 0), as enter's NaN case: with a
    // positive limit the first is max(entry, 0) <= limit. Unused lanes hold
    // empty boxes.
    [[gnu::always_inline]] static unsigned entered_without_nan(const V8& entry, const V8& exit, const V8& limits) {
        const V8 zero = {};
        const V8 from = entry > zero ? entry : zero;
        const V8 until = exit < limits ? exit : limits;
        return lane_mask8(from <= until);
    }
    // `limit` is positive (a walk's limit is at least its positive max_t).
    template <bool kMayBeNaN, bool kRelative = false>
    [[gnu::always_inline]] unsigned enter(const internal::WideNode& node, float limit,
                                          float (&entry_out)[internal::kWideLanes]) const {
        static_assert(internal::kWideLanes == 8);
        const V8 zero = {};
        V8 near_x, far_x, near_y, far_y, near_z, far_z;
        axis<kMayBeNaN, kRelative>(node, 0, near_x, far_x);
        axis<kMayBeNaN, kRelative>(node, 1, near_y, far_y);
        axis<kMayBeNaN, kRelative>(node, 2, near_z, far_z);
        V8 entry, exit;
        entry_and_exit(near_x, far_x, near_y, far_y, near_z, far_z, entry, exit);
        V8 limits;
        splat8(limit, limits);
        std::memcpy(entry_out, &entry, sizeof entry);
        if constexpr (!kMayBeNaN) return entered_without_nan(entry, exit, limits);
        const V8 from = entry > zero ? entry : zero;
        V8i used;
        std::memcpy(&used, node.first, sizeof used);
        const V8i unused = V8i{} - 1;
        const V8i entered = (entry <= limits) & (exit >= from) & (used != unused);
        return lane_mask8(entered);
    }
};

// WideSlabs8 without the NaN rule for rays whose inverse has the signs
// `kNegative` (bit a set: axis a's inverse below zero): the near and far
// rows are constants, so a node's planes load at fixed offsets instead of
// through the row numbers, which the walk kept on the stack. The same
// floats and lanes as WideSlabs8::enter<false>.
//
// Each slab value is computed as (origin − bound) · (−inverse): IEEE
// subtraction and multiplication are symmetric in sign, so this is
// (bound − origin) · inverse exactly but for the sign of a zero, and the
// node's bound is the second operand of the subtraction, which takes it
// straight from memory.
template <unsigned kNegative>
struct OctantSlabs8 {
    V8 origin[3];
    V8 negated_inverse[3];
    V8 limits;  // the walk's limit (set_limit) in every lane

    [[gnu::always_inline]] explicit OctantSlabs8(const RaySetup& ray) {
        splat8(ray.origin.x, origin[0]);
        splat8(ray.origin.y, origin[1]);
        splat8(ray.origin.z, origin[2]);
        splat8(-ray.inverse.x, negated_inverse[0]);
        splat8(-ray.inverse.y, negated_inverse[1]);
        splat8(-ray.inverse.z, negated_inverse[2]);
        splat8(kInfinity, limits);
    }

    // Kept for every node up to the next change, rather than made for each.
    [[gnu::always_inline]] void set_limit(float limit) { splat8(limit, limits); }

    template <std::size_t kAxis>
    [[gnu::always_inline]] void axis(const internal::WideNode& node, V8& near, V8& far) const {
        constexpr bool kFlip = ((kNegative >> kAxis) & 1u) != 0;
        V8 low, high;
        std::memcpy(&low, node.bounds[kFlip ? kAxis + 3 : kAxis], sizeof low);
        std::memcpy(&high, node.bounds[kFlip ? kAxis : kAxis + 3], sizeof high);
        near = (origin[kAxis] - low) * negated_inverse[kAxis];
        far = (origin[kAxis] - high) * negated_inverse[kAxis];
    }

    // `limit` is the one set_limit was last given (positive), which is used.
    template <bool kMayBeNaN>
    [[gnu::always_inline]] unsigned enter(const internal::WideNode& node, [[maybe_unused]] float limit,
                                          float (&entry_out)[internal::kWideLanes]) const {
        static_assert(!kMayBeNaN, "rays with an infinite inverse take WideSlabs8");
        V8 near_x, far_x, near_y, far_y, near_z, far_z;
        axis<0>(node, near_x, far_x);
        axis<1>(node, near_y, far_y);
        axis<2>(node, near_z, far_z);
        V8 entry, exit;
        WideSlabs8::entry_and_exit(near_x, far_x, near_y, far_y, near_z, far_z, entry, exit);
        std::memcpy(entry_out, &entry, sizeof entry);
        return WideSlabs8::entered_without_nan(entry, exit, limits);
    }
};

// What WideSlabs8 reads of a ray whose inverse is finite, set up once for
// all the nodes a batch's ray reaches: its inverse, its entry limit and
// where its near and far planes lie in a node's bounds (rows). A batch
// tests each of its rays on a few nodes, and building WideSlabs8 per ray
// and node (splats, the rows from the signs, the ray's whole record read
// for its flag) was about a third of a test. Rays with an infinite inverse
// (`finite` false) take WideSlabs8's NaN rule instead.
struct FiniteBatchRay8 {
    float inverse[3];
    float limit = 0.0f;
    std::uint8_t near_row[3];
    std::uint8_t far_row[3];
    bool finite = false;

    FiniteBatchRay8() = default;
    FiniteBatchRay8(const RaySetup& ray, float entry_limit) : limit(entry_limit), finite(ray.finite_inverse) {
        const float inv[3] = {ray.inverse.x, ray.inverse.y, ray.inverse.z};
        for (std::size_t a = 0; a < 3; ++a) {
            inverse[a] = inv[a];
            const bool negative = inv[a] < 0.0f;
            near_row[a] = static_cast<std::uint8_t>(negative ? a + 3 : a);
            far_row[a] = static_cast<std::uint8_t>(negative ? a : a + 3);
        }
    }

    // WideSlabs8::enter<false, true> on a node relative to the ray's origin:
    // the same floats and lanes (entries left out).
    [[gnu::always_inline]] unsigned enter(const internal::WideNode& relative) const {
        V8 near[3], far[3];
        for (std::size_t a = 0; a < 3; ++a) {
            V8 low, high, inv;
            std::memcpy(&low, relative.bounds[near_row[a]], sizeof low);
            std::memcpy(&high, relative.bounds[far_row[a]], sizeof high);
            splat8(inverse[a], inv);
            near[a] = low * inv;
            far[a] = high * inv;
        }
        V8 entry, exit, limits;
        WideSlabs8::entry_and_exit(near[0], far[0], near[1], far[1], near[2], far[2], entry, exit);
        splat8(limit, limits);
        return WideSlabs8::entered_without_nan(entry, exit, limits);
    }
};
#endif

}  // namespace tv::editmesh::internal
