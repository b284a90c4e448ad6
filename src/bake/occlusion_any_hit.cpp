// The occlusion ray index's any-hit query and the layouts it walks: the
// leaves' triangles four to a block, and the tree collapsed to eight
// children per node (editmesh/wide_lanes.h), tested four at a time, or all
// eight at once in the walk compiled for AVX2 (editmesh/ray_walk_isa.h).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bake/internal/occlusion_any_hit.h"
#include "base/assert.h"
#include "editmesh/ray_walk_isa.h"
#include "editmesh/wide_lanes.h"

namespace tv::bake {

namespace {

using base::Vec3;
using editmesh::lane_mask;
using editmesh::V4;
using editmesh::V4i;

constexpr float kInf = std::numeric_limits<float>::infinity();
// Lanes of a wide node, and of a vector: a node's lanes are tested four at
// a time.
constexpr std::size_t kLanes = OcclusionWideNode::kLanes;
constexpr std::size_t kVectorLanes = 4;

inline V4 splat(float v) { return V4{v, v, v, v}; }

inline V4 load(const float* lanes) {
    V4 v;
    std::memcpy(&v, lanes, sizeof v);
    return v;
}

// The scalar triangle test (occlusion_ray_index.cpp) on the four lanes of a
// block: per lane the very operations in the same order (no fused
// multiply-add on the baseline target), so a lane hits exactly when its
// triangle does. True when some lane hits at 1e-7 < t < 1.
inline bool block_hits(const OcclusionBlock& b, Vec3 o, Vec3 d, float length) {
    const V4 e1x = load(b.e1[0]), e1y = load(b.e1[1]), e1z = load(b.e1[2]);
    const V4 e2x = load(b.e2[0]), e2y = load(b.e2[1]), e2z = load(b.e2[2]);
    // p = d x e2
    const V4 px = splat(d.y) * e2z - splat(d.z) * e2y;
    const V4 py = splat(d.z) * e2x - splat(d.x) * e2z;
    const V4 pz = splat(d.x) * e2y - splat(d.y) * e2x;
    const V4 det = e1x * px + e1y * py + e1z * pz;
    const V4 abs_det = det < splat(0.0f) ? -det : det;
    const V4 inv = splat(1.0f) / det;
    // s = o - p0
    const V4 sx = splat(o.x) - load(b.p0[0]), sy = splat(o.y) - load(b.p0[1]), sz = splat(o.z) - load(b.p0[2]);
    const V4 u = (sx * px + sy * py + sz * pz) * inv;
    // q = s x e1
    const V4 qx = sy * e1z - sz * e1y;
    const V4 qy = sz * e1x - sx * e1z;
    const V4 qz = sx * e1y - sy * e1x;
    const V4 v = (splat(d.x) * qx + splat(d.y) * qy + splat(d.z) * qz) * inv;
    const V4 t = (e2x * qx + e2y * qy + e2z * qz) * inv;
    const V4 zero = splat(0.0f), one = splat(1.0f);
    const V4i ok = (abs_det >= load(b.parallel) * splat(length)) & (det != zero) & (u >= zero) & (u <= one) &
                   (v >= zero) & (u + v <= one) & (t > splat(internal::kEpsilon)) & (t < one);
    return (ok[0] | ok[1] | ok[2] | ok[3]) != 0;
}

// The scalar slab test (enter_box in occlusion_ray_index.cpp) on the four
// lanes of a wide node, for a ray with at least one finite reciprocal
// component: that axis's slab values are numbers, so the entry and exit
// over the axes are never NaN, and a lane decides as enter_box does (its
// entry may differ only in the sign of a zero, which no comparison sees).
struct WideSlabs {
    V4 origin[3];
    V4 inverse[3];

    WideSlabs(Vec3 o, Vec3 inv)
        : origin{splat(o.x), splat(o.y), splat(o.z)}, inverse{splat(inv.x), splat(inv.y), splat(inv.z)} {}

    // The four lanes from lane `from` on that are entered within (0, 1)
    // (-1), and their entries. kMayBeNaN: whether a slab value can be NaN
    // (0 * inf), which needs an infinite reciprocal; the bounds are finite,
    // so with finite reciprocals the NaN rules are left out.
    template <bool kMayBeNaN>
    V4i enter(const OcclusionWideNode& node, std::size_t from, V4& entry) const {
        const V4 inf = splat(kInf);
        V4 exit = inf;
        entry = -inf;
        for (std::size_t a = 0; a < 3; ++a) {
            const V4 t0 = (load(node.bounds[a] + from) - origin[a]) * inverse[a];
            const V4 t1 = (load(node.bounds[a + 3] + from) - origin[a]) * inverse[a];
            V4 near = t0 < t1 ? t0 : t1;
            V4 far = t0 > t1 ? t0 : t1;
            if constexpr (kMayBeNaN) {
                // fmin and fmax of the pair: a NaN yields to the other value.
                near = t0 != t0 ? t1 : (t1 != t1 ? t0 : near);
                far = t0 != t0 ? t1 : (t1 != t1 ? t0 : far);
            }
            // Across the axes a NaN (both values NaN) drops out, as in fmax
            // and fmin; not every axis can be NaN here.
            entry = near > entry ? near : entry;
            exit = far < exit ? far : exit;
        }
        entry = entry > splat(0.0f) ? entry : splat(0.0f);
        V4i child;
        std::memcpy(&child, node.child + from, sizeof child);
        const V4i unused = {-1, -1, -1, -1};
        return (entry < splat(1.0f)) & (entry <= exit) & (child != unused);
    }

    // All lanes: a bit per lane entered, and the entries.
    template <bool kMayBeNaN>
    unsigned enter(const OcclusionWideNode& node, float (&entry)[kLanes]) const {
        // Written out: as a loop the compiler kept it a loop.
        static_assert(kLanes == 2 * kVectorLanes);
        V4 low, high;
        const unsigned entered =
            lane_mask(enter<kMayBeNaN>(node, 0, low)) | lane_mask(enter<kMayBeNaN>(node, kVectorLanes, high)) << 4;
        std::memcpy(entry, &low, sizeof low);
        std::memcpy(entry + kVectorLanes, &high, sizeof high);
        return entered;
    }
};

#if defined(__x86_64__)
using editmesh::lane_mask8;
using editmesh::splat8;
using editmesh::V8;
using editmesh::V8i;

// WideSlabs on all eight lanes at once, for the walk compiled for AVX2:
// per lane the same operations in the same order.
struct WideSlabs8 {
    V8 origin[3];
    V8 inverse[3];

    [[gnu::always_inline]] WideSlabs8(Vec3 o, Vec3 inv) {
        splat8(o.x, origin[0]);
        splat8(o.y, origin[1]);
        splat8(o.z, origin[2]);
        splat8(inv.x, inverse[0]);
        splat8(inv.y, inverse[1]);
        splat8(inv.z, inverse[2]);
    }

    template <bool kMayBeNaN>
    [[gnu::always_inline]] unsigned enter(const OcclusionWideNode& node, float (&entry_out)[kLanes]) const {
        static_assert(kLanes == 8);
        V8 inf, zero, one;
        splat8(kInf, inf);
        splat8(0.0f, zero);
        splat8(1.0f, one);
        V8 exit = inf;
        V8 entry = -inf;
        for (std::size_t a = 0; a < 3; ++a) {
            V8 low, high;
            std::memcpy(&low, node.bounds[a], sizeof low);
            std::memcpy(&high, node.bounds[a + 3], sizeof high);
            const V8 t0 = (low - origin[a]) * inverse[a];
            const V8 t1 = (high - origin[a]) * inverse[a];
            V8 near = t0 < t1 ? t0 : t1;
            V8 far = t0 > t1 ? t0 : t1;
            if constexpr (kMayBeNaN) {
                near = t0 != t0 ? t1 : (t1 != t1 ? t0 : near);
                far = t0 != t0 ? t1 : (t1 != t1 ? t0 : far);
            }
            entry = near > entry ? near : entry;
            exit = far < exit ? far : exit;
        }
        entry = entry > zero ? entry : zero;
        V8i child;
        std::memcpy(&child, node.child, sizeof child);
        const V8i unused = {-1, -1, -1, -1, -1, -1, -1, -1};
        std::memcpy(entry_out, &entry, sizeof entry);
        return lane_mask8((entry < one) & (entry <= exit) & (child != unused));
    }
};
#endif

float half_area(const OcclusionNode& node) {
    const float dx = node.max[0] - node.min[0], dy = node.max[1] - node.min[1], dz = node.max[2] - node.min[2];
    return dx * dy + dy * dz + dz * dx;
}

std::uint32_t blocks_of(std::uint32_t triangles) { return (triangles + 3) / 4; }

std::vector<OcclusionBlock> make_blocks(std::vector<OcclusionNode>& nodes,
                                        std::span<const OcclusionTriangle> triangles) {
    std::uint32_t count = 0;
    for (OcclusionNode& node : nodes) {
        if (node.count == 0) continue;
        node.block = count;
        count += blocks_of(node.count);
    }
    // Lanes past a leaf's end stay zero: a zero determinant, never a hit.
    std::vector<OcclusionBlock> blocks(count);
    for (const OcclusionNode& node : nodes) {
        for (std::uint32_t i = 0; i < node.count; ++i) {
            OcclusionBlock& b = blocks[node.block + i / 4];
            const OcclusionTriangle& tri = triangles[node.index + i];
            const std::uint32_t lane = i % 4;
            for (std::size_t axis = 0; axis < 3; ++axis) {
                b.p0[axis][lane] = tri.p0[axis];
                b.e1[axis][lane] = tri.e1[axis];
                b.e2[axis][lane] = tri.e2[axis];
            }
            b.parallel[lane] = tri.e1[3];
            for (std::size_t axis = 0; axis < 3; ++axis) b.n[axis][lane] = tri.n[axis];
        }
    }
    return blocks;
}

// The binary nodes that become the lanes of inner node `binary`.
std::size_t open_lanes(std::span<const OcclusionNode> nodes, std::uint32_t binary, std::uint32_t (&lanes)[kLanes]) {
    return editmesh::open_wide_lanes(
        nodes[binary].index, lanes, [&](std::uint32_t n) { return nodes[n].count == 0; },
        [&](std::uint32_t n) { return nodes[n].index; }, [&](std::uint32_t n) { return half_area(nodes[n]); });
}

OcclusionWideNode empty_wide_node() {
    OcclusionWideNode node{};
    std::fill(std::begin(node.child), std::end(node.child), OcclusionWideNode::kUnused);
    return node;
}

void set_lane(OcclusionWideNode& out, std::size_t lane, const OcclusionNode& child) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        out.bounds[axis][lane] = child.min[axis];
        out.bounds[axis + 3][lane] = child.max[axis];
    }
    out.child[lane] = child.block;
    out.count[lane] = child.count == 0 ? 0 : blocks_of(child.count);
}

std::vector<OcclusionWideNode> collapse_to_wide(std::span<const OcclusionNode> nodes) {
    std::vector<OcclusionWideNode> out{empty_wide_node()};
    if (nodes[0].count != 0) {
        set_lane(out[0], 0, nodes[0]);
        return out;
    }
    struct Step {
        std::uint32_t binary;
        std::uint32_t wide;
    };
    std::vector<Step> stack{{0, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        std::uint32_t lanes[kLanes] = {};
        const std::size_t used = open_lanes(nodes, step.binary, lanes);
        for (std::size_t i = 0; i < used; ++i) {
            const OcclusionNode& child = nodes[lanes[i]];
            set_lane(out[step.wide], i, child);
            if (child.count != 0) continue;
            const auto slot = static_cast<std::uint32_t>(out.size());
            out[step.wide].child[i] = slot;
            out.push_back(empty_wide_node());
            stack.push_back({lanes[i], slot});
        }
    }
    return out;
}

Vec3 reciprocal(Vec3 d) { return {1.0f / d.x, 1.0f / d.y, 1.0f / d.z}; }

// Whether the ray from `origin` along `dir` (reciprocal `inv`, with at least
// one finite component) hits a triangle at 1e-7 < t < 1.
template <bool kMayBeNaN, class Slabs>
[[gnu::always_inline]] inline bool walk_any_hit(std::span<const OcclusionWideNode> nodes,
                                                std::span<const OcclusionBlock> blocks, Vec3 origin, Vec3 dir,
                                                Vec3 inv) {
    const Slabs slabs(origin, inv);
    const float length = std::sqrt(base::dot(dir, dir));
    // A wide node (count 0) or a leaf's blocks. Each wide level stands for
    // at least one binary level and leaves at most kLanes - 1 entries
    // behind.
    struct Pending {
        std::uint32_t child;
        std::uint32_t count;
    };
    std::array<Pending, (kLanes - 1) * OcclusionRayIndex::kMaxDepth + kLanes> stack;
    std::size_t top = 0;
    stack[top++] = {0, 0};
    while (top > 0) {
        const Pending next = stack[--top];
        if (next.count != 0) {
            for (std::uint32_t b = next.child; b < next.child + next.count; ++b)
                if (block_hits(blocks[b], origin, dir, length)) return true;
            continue;
        }
        const OcclusionWideNode& node = nodes[next.child];
        float entry[kLanes];
        const unsigned entered = slabs.template enter<kMayBeNaN>(node, entry);
        if (entered == 0) continue;
        // The nearest on top (occluders near the origin end the ray
        // early; the first of equal ones), the others in lane order below
        // it.
        auto top_lane = static_cast<unsigned>(__builtin_ctz(entered));
        for (unsigned lanes = entered & (entered - 1); lanes != 0; lanes &= lanes - 1) {
            const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
            if (entry[lane] < entry[top_lane]) top_lane = lane;
        }
        for (unsigned lanes = entered; lanes != 0; lanes &= lanes - 1) {
            // What each entered child reads first is fetched while the
            // nearest is walked, a leaf's blocks all at once.
            const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
            const bool inner = node.count[lane] == 0;
            const void* const first =
                inner ? static_cast<const void*>(&nodes[node.child[lane]]) : &blocks[node.child[lane]];
            const std::size_t bytes = inner ? sizeof(OcclusionWideNode) : node.count[lane] * sizeof(OcclusionBlock);
            for (std::size_t line = 0; line < bytes; line += 64)
                __builtin_prefetch(static_cast<const char*>(first) + line);
        }
        for (unsigned lanes = entered & ~(1u << top_lane); lanes != 0; lanes &= lanes - 1) {
            const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
            stack[top++] = {node.child[lane], node.count[lane]};
        }
        stack[top++] = {node.child[top_lane], node.count[top_lane]};
        TV_ASSERT(top <= stack.size());
    }
    return false;
}

// The walk per instruction set (editmesh/ray_walk_isa.h), over the rays
// from `first` on that are not occluded yet; a ray without a finite
// reciprocal component is left to the plain walk.
template <class Slabs>
[[gnu::always_inline]] inline void walk_rays(std::span<const OcclusionWideNode> nodes,
                                             std::span<const OcclusionBlock> blocks, Vec3 origin,
                                             std::span<const Vec3> directions, std::span<bool> occluded,
                                             std::span<bool> unwalked) {
    for (std::size_t r = 0; r < directions.size(); ++r) {
        if (occluded[r]) continue;
        const Vec3 dir = directions[r];
        const Vec3 inv = reciprocal(dir);
        const int finite = int(std::isfinite(inv.x)) + int(std::isfinite(inv.y)) + int(std::isfinite(inv.z));
        if (finite == 3) {
            occluded[r] = walk_any_hit<false, Slabs>(nodes, blocks, origin, dir, inv);
        } else if (finite > 0) {
            occluded[r] = walk_any_hit<true, Slabs>(nodes, blocks, origin, dir, inv);
        } else {
            unwalked[r] = true;
        }
    }
}

void walk_rays_baseline(std::span<const OcclusionWideNode> nodes, std::span<const OcclusionBlock> blocks, Vec3 origin,
                        std::span<const Vec3> directions, std::span<bool> occluded, std::span<bool> unwalked) {
    walk_rays<WideSlabs>(nodes, blocks, origin, directions, occluded, unwalked);
}

#if defined(__x86_64__)
TV_AVX2_TARGET void walk_rays_avx2(std::span<const OcclusionWideNode> nodes, std::span<const OcclusionBlock> blocks,
                                   Vec3 origin, std::span<const Vec3> directions, std::span<bool> occluded,
                                   std::span<bool> unwalked) {
    walk_rays<WideSlabs8>(nodes, blocks, origin, directions, occluded, unwalked);
}
#endif

}  // namespace

namespace internal {

AnyHitLayout make_any_hit_layout(std::vector<OcclusionNode>& nodes, std::span<const OcclusionTriangle> triangles) {
    AnyHitLayout layout;
    if (nodes.empty()) return layout;
    layout.blocks = make_blocks(nodes, triangles);
    layout.nodes = collapse_to_wide(nodes);
    return layout;
}

}  // namespace internal

void OcclusionRayIndex::any_hit(Vec3 origin, std::span<const Vec3> directions, std::span<bool> occluded) const {
    TV_ASSERT(directions.size() <= kMaxRays && occluded.size() == directions.size());
    if (!nodes_) return;
    const std::span<const OcclusionWideNode> nodes = *wide_nodes_;
    const std::span<const OcclusionBlock> blocks = *blocks_;
    bool unwalked[kMaxRays] = {};
    const std::span<bool> left(unwalked, directions.size());
#if defined(__x86_64__)
    if (editmesh::ray_walk_isa() == editmesh::RayWalkIsa::Avx2)
        walk_rays_avx2(nodes, blocks, origin, directions, occluded, left);
    else
#endif
        walk_rays_baseline(nodes, blocks, origin, directions, occluded, left);
    // No direction to speak of: the plain walk's rules.
    for (std::size_t r = 0; r < directions.size(); ++r)
        if (left[r]) any_hit_single(origin, directions.subspan(r, 1), occluded.subspan(r, 1));
}

}  // namespace tv::bake
