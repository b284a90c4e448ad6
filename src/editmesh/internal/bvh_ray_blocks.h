#pragma once

// The ray's set-up and the triangle test on MeshBvh's corner blocks
// (internal/bvh_corners.h), four entries (half a block) or eight (a whole
// block) at once. Each lane runs
// the scalar watertight test's operations in the same order, so its floats
// equal that test's (mesh_bvh_query.cpp).

#include <cstring>

#include "base/vec.h"
#include "editmesh/internal/bvh_corners.h"
#include "editmesh/wide_lanes.h"

namespace tv::editmesh::internal {

struct RaySetup {
    Vec3 origin;
    Vec3 inverse;
    // The watertight test's axes and shear, written by set_up_shear (which
    // the wide walks call only once a ray reaches a leaf); without default
    // values, which every ray would store for nothing.
    int kx, ky, kz;
    float sx, sy, sz;
    // No component of `inverse` is infinite (nor NaN): no slab value can be
    // NaN, so the walks may leave out the NaN rule.
    bool finite_inverse = false;
    // Bit a set where axis a of `inverse` is below zero: the octant of the
    // walk's slab rows (OctantSlabs8).
    unsigned negative_axes = 0;
};

// intersect_triangle on the four entries of a corner block at once: the
// same operations in the same order per lane, so each lane's floats equal
// the scalar test's. Returns the lanes that hit (-1) and their t, det, v, w.
struct BlockHits {
    V4i hits;
    V4 t, det, v, w;
};

// The ray's values that intersect_block splats, made once per ray when it
// reaches its first leaf (most rays that miss reach none): the origin per
// sheared axis (x, y, z = kx, ky, kz) and the shear.
struct BlockRay {
    int row[3];  // corner value row of the sheared x, y, z axis
    V4 origin[3];
    V4 sx, sy, sz;

    [[gnu::always_inline]] void set(const RaySetup& ray) {
        row[0] = ray.kx;
        row[1] = ray.ky;
        row[2] = ray.kz;
        const auto splat = [](float x) { return V4{x, x, x, x}; };
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        origin[0] = splat(o[ray.kx]);
        origin[1] = splat(o[ray.ky]);
        origin[2] = splat(o[ray.kz]);
        sx = splat(ray.sx);
        sy = splat(ray.sy);
        sz = splat(ray.sz);
    }
};

// Only the lanes in `wanted` count: when none of them passes the sign
// tests, the rest (the division for t) is skipped and the answer is 0.
// Otherwise the lanes of `out.hits` among `wanted`, with `out` complete.
[[gnu::always_inline]] inline unsigned intersect_block(const BlockRay& ray, const float* block, unsigned wanted,
                                                       BlockHits& out) {
    // Corner `corner`'s values on sheared axis `a`, relative to the origin.
    const auto lane = [&](int corner, int a) {
        V4 x;
        std::memcpy(&x, block + kCornerRowFloats * (3 * corner + ray.row[a]), sizeof x);
        return x - ray.origin[a];
    };
    const V4 az = lane(0, 2), bz = lane(1, 2), cz = lane(2, 2);
    const V4 ax = lane(0, 0) - ray.sx * az;
    const V4 ay = lane(0, 1) - ray.sy * az;
    const V4 bx = lane(1, 0) - ray.sx * bz;
    const V4 by = lane(1, 1) - ray.sy * bz;
    const V4 cx = lane(2, 0) - ray.sx * cz;
    const V4 cy = lane(2, 1) - ray.sy * cz;
    const V4 u = cx * by - cy * bx;
    out.v = ax * cy - ay * cx;
    out.w = bx * ay - by * ax;
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const V4i all_non_negative = (u >= zero) & (out.v >= zero) & (out.w >= zero);
    const V4i all_non_positive = (u <= zero) & (out.v <= zero) & (out.w <= zero);
    out.det = u + out.v + out.w;
    out.hits = (all_non_negative | all_non_positive) & (out.det != zero) & (out.det == out.det);
    const unsigned lanes = lane_mask(out.hits) & wanted;
    if (lanes == 0) return 0;
    out.t = ray.sz * (u * az + out.v * bz + out.w * cz) / out.det;
    return lanes;
}

#if defined(__x86_64__)
// BlockRay for a whole corner block at once.
struct WholeBlockRay {
    int row[3];
    V8 origin[3];
    V8 sx, sy, sz;

    [[gnu::always_inline]] void set(const RaySetup& ray) {
        row[0] = ray.kx;
        row[1] = ray.ky;
        row[2] = ray.kz;
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        splat8(o[ray.kx], origin[0]);
        splat8(o[ray.ky], origin[1]);
        splat8(o[ray.kz], origin[2]);
        splat8(ray.sx, sx);
        splat8(ray.sy, sy);
        splat8(ray.sz, sz);
    }

    // Corner `corner`'s values on sheared axis `a` in the block, relative
    // to the origin: one row.
    [[gnu::always_inline]] void load(const float* block, int corner, int a, V8& out) const {
        std::memcpy(&out, block + kCornerRowFloats * (3 * corner + row[a]), sizeof out);
        out -= origin[a];
    }
};

struct WholeBlockHits {
    V8i hits;
    V8 t, det, v, w;
};

// intersect_block on the eight entries of a whole block (`block` its start,
// OrderedCorners::whole_block): the same operations per lane in the same
// order.
[[gnu::always_inline]] inline unsigned intersect_whole_block(const WholeBlockRay& ray, const float* block,
                                                             unsigned wanted, WholeBlockHits& out) {
    V8 az, bz, cz, ax, ay, bx, by, cx, cy;
    ray.load(block, 0, 2, az);
    ray.load(block, 1, 2, bz);
    ray.load(block, 2, 2, cz);
    ray.load(block, 0, 0, ax);
    ray.load(block, 0, 1, ay);
    ray.load(block, 1, 0, bx);
    ray.load(block, 1, 1, by);
    ray.load(block, 2, 0, cx);
    ray.load(block, 2, 1, cy);
    ax = ax - ray.sx * az;
    ay = ay - ray.sy * az;
    bx = bx - ray.sx * bz;
    by = by - ray.sy * bz;
    cx = cx - ray.sx * cz;
    cy = cy - ray.sy * cz;
    const V8 u = cx * by - cy * bx;
    out.v = ax * cy - ay * cx;
    out.w = bx * ay - by * ax;
    const V8 zero = {};
    const V8i all_non_negative = (u >= zero) & (out.v >= zero) & (out.w >= zero);
    const V8i all_non_positive = (u <= zero) & (out.v <= zero) & (out.w <= zero);
    out.det = u + out.v + out.w;
    out.hits = (all_non_negative | all_non_positive) & (out.det != zero) & (out.det == out.det);
    const unsigned lanes = lane_mask8(out.hits) & wanted;
    if (lanes == 0) return 0;
    out.t = ray.sz * (u * az + out.v * bz + out.w * cz) / out.det;
    return lanes;
}
#endif

}  // namespace tv::editmesh::internal
