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
[[gnu::always_inline]] inline void nan_safe_slab_interval(V4 t0, V4 t1, V4& near, V4& far) {
    const V4 inf = {kInfinity, kInfinity, kInfinity, kInfinity};
    const V4 near0 = t0 == t0 ? t0 : -inf;
    const V4 near1 = t1 == t1 ? t1 : -inf;
    const V4 far0 = t0 == t0 ? t0 : inf;
    const V4 far1 = t1 == t1 ? t1 : inf;
    near = near0 < near1 ? near0 : near1;
    far = far0 > far1 ? far0 : far1;
}

inline float component(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline bool is_finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

[[gnu::always_inline]] inline bool set_up_ray(Vec3 origin, Vec3 direction, RaySetup& ray) {
    if (!is_finite(origin) || !is_finite(direction)) return false;
    const float abs_d[3] = {std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z)};
    // Ties go to the later axis.
    int kz = 0;
    if (abs_d[1] >= abs_d[kz]) kz = 1;
    if (abs_d[2] >= abs_d[kz]) kz = 2;
    const float dz = component(direction, kz);
    if (dz == 0.0f) return false;  // zero direction
    // The next axes after kz, cyclically; written without the modulo, which
    // the compiler left as two dependent integer divisions.
    int kx = kz == 2 ? 0 : kz + 1;
    int ky = kx == 2 ? 0 : kx + 1;
    if (dz < 0.0f) std::swap(kx, ky);
    ray.origin = origin;
    ray.inverse = {1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z};
    ray.kx = kx;
    ray.ky = ky;
    ray.kz = kz;
    ray.sx = component(direction, kx) / dz;
    ray.sy = component(direction, ky) / dz;
    ray.sz = 1.0f / dz;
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

    [[gnu::always_inline]] explicit WideSlabs8(const RaySetup& ray) {
        splat8(ray.origin.x, origin[0]);
        splat8(ray.origin.y, origin[1]);
        splat8(ray.origin.z, origin[2]);
        splat8(ray.inverse.x, inverse[0]);
        splat8(ray.inverse.y, inverse[1]);
        splat8(ray.inverse.z, inverse[2]);
    }

    template <bool kMayBeNaN, bool kRelative>
    [[gnu::always_inline]] void axis(const internal::WideNode& node, int a, V8& near, V8& far) const {
        V8 low, high;
        std::memcpy(&low, node.bounds[a], sizeof low);
        std::memcpy(&high, node.bounds[a + 3], sizeof high);
        if constexpr (!kRelative) {
            low -= origin[a];
            high -= origin[a];
        }
        const V8 t0 = low * inverse[a];
        const V8 t1 = high * inverse[a];
        if constexpr (kMayBeNaN) {
            V8 inf;
            splat8(kInfinity, inf);
            const V8 near0 = t0 == t0 ? t0 : -inf;
            const V8 near1 = t1 == t1 ? t1 : -inf;
            const V8 far0 = t0 == t0 ? t0 : inf;
            const V8 far1 = t1 == t1 ? t1 : inf;
            near = near0 < near1 ? near0 : near1;
            far = far0 > far1 ? far0 : far1;
        } else {
            near = t0 < t1 ? t0 : t1;
            far = t0 > t1 ? t0 : t1;
        }
    }

    template <bool kMayBeNaN, bool kRelative = false>
    [[gnu::always_inline]] unsigned enter(const internal::WideNode& node, float limit,
                                          float (&entry_out)[internal::kWideLanes]) const {
        static_assert(internal::kWideLanes == 8);
        const V8 zero = {};
        V8 near_x, far_x, near_y, far_y, near_z, far_z;
        axis<kMayBeNaN, kRelative>(node, 0, near_x, far_x);
        axis<kMayBeNaN, kRelative>(node, 1, near_y, far_y);
        axis<kMayBeNaN, kRelative>(node, 2, near_z, far_z);
        const V8 entry_xy = near_y > near_x ? near_y : near_x;
        const V8 exit_xy = far_y < far_x ? far_y : far_x;
        const V8 entry = near_z > entry_xy ? near_z : entry_xy;
        V8 exit = far_z < exit_xy ? far_z : exit_xy;
        V8 scale;
        splat8(kSlabExitScale, scale);
        exit *= scale;
        V8i used;
        std::memcpy(&used, node.first, sizeof used);
        const V8i unused = V8i{} - 1;
        V8 limits;
        splat8(limit, limits);
        const V8i entered = (entry <= limits) & (exit >= (entry > zero ? entry : zero)) & (used != unused);
        std::memcpy(entry_out, &entry, sizeof entry);
        return lane_mask8(entered);
    }
};
#endif

}  // namespace tv::editmesh::internal
