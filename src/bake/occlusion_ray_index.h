#pragma once

// OcclusionRayIndex: a binary BVH over a target's visible triangles with
// precomputed Möller–Trumbore records in its leaves, for the many short
// rays of the occlusion bake (nearest hits to find the surface a texel sees,
// any-hits for the occlusion rays).
//
// Build: binned SAH (16 bins, three axes) level by level, ranges of at most
// 16 records become leaves; a split that leaves one side empty falls back
// to the median. Depth is capped at kMaxDepth (a range there becomes a leaf
// whatever its size), so the fixed traversal stack can never overflow, even
// on pathological inputs whose splits peel off one triangle at a time. The
// tree depends only on the input, not on the thread count.
//
// Thread safety: immutable after build; queries may run from any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "target/bit_vec.h"

namespace tv::bake {

// 64 bytes: the corner p0, the edges e1 = p1 - p0 and e2 = p2 - p0, and the
// unit normal (zero for a degenerate triangle); each padded to four floats.
// e1's fourth float is the bound below which |det| of a unit-length ray
// counts as parallel: a fixed fraction of |e1 x e2|, so the test is the
// same at any scale.
struct alignas(16) OcclusionTriangle {
    std::array<float, 4> p0;
    std::array<float, 4> e1;
    std::array<float, 4> e2;
    std::array<float, 4> n;
};
static_assert(sizeof(OcclusionTriangle) == 64 && std::is_trivially_copyable_v<OcclusionTriangle>);

// 48 bytes. count > 0: a leaf over triangles index .. index + count - 1
// (in build order), held in the blocks from `block` on, four a block;
// count = 0: an inner node with children index and index + 1.
struct alignas(16) OcclusionNode {
    std::array<float, 4> min;
    std::array<float, 4> max;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    std::uint32_t block = 0;
    std::uint32_t pad = 0;
};
static_assert(sizeof(OcclusionNode) == 48 && std::is_trivially_copyable_v<OcclusionNode>);

// Four triangle records side by side, one lane each (p0, e1 and e2 per axis,
// e1's parallel bound, then the unit normal per axis), so that one ray tests
// four triangles of a leaf at once. The index keeps its triangles only in
// these blocks. Each leaf starts a block; lanes past its end are zero, which
// no ray hits (their determinant is zero).
struct alignas(16) OcclusionBlock {
    float p0[3][4];
    float e1[3][4];
    float e2[3][4];
    float parallel[4];
    float n[3][4];
};
static_assert(sizeof(OcclusionBlock) == 208 && std::is_trivially_copyable_v<OcclusionBlock>);

// 256 bytes: up to eight children of the binary tree side by side (a node's
// children, grandchildren and so on, opened largest first), their boxes per
// bound and axis so that vector slab tests decide four at a time.
// count > 0: a leaf whose blocks are child .. child + count - 1; count = 0
// and child below kUnused: the wide node `child`; child = kUnused: no child.
struct alignas(64) OcclusionWideNode {
    static constexpr std::uint32_t kUnused = 0xffffffffu;
    static constexpr std::size_t kLanes = 8;
    float bounds[6][kLanes];  // min x, y, z, then max x, y, z; one lane per child
    std::uint32_t child[kLanes];
    std::uint32_t count[kLanes];
};
static_assert(sizeof(OcclusionWideNode) == 256 && std::is_trivially_copyable_v<OcclusionWideNode>);

struct OcclusionHit {
    float t = 0.0f;
    base::Vec3 point;   // origin + t * direction
    base::Vec3 normal;  // of the triangle record
};

class OcclusionRayIndex {
public:
    static constexpr std::uint32_t kLeafSize = 16;
    static constexpr std::uint32_t kMaxDepth = 60;
    static constexpr std::uint32_t kStackSize = 64;
    // A traversal holds at most one entry per level plus the one it pops.
    static_assert(kMaxDepth + 2 <= kStackSize);
    // Rays per any_hit call.
    static constexpr std::uint32_t kMaxRays = 8;

    // Every query misses.
    OcclusionRayIndex() = default;

    // Over the triangles of `indices` (three per triangle, each below the
    // position count, asserted) whose bit in `hidden` is clear; `hidden`
    // may be shorter than the triangle count (missing bits are clear).
    // Ranges at `max_depth` (at most kMaxDepth) become leaves.
    static OcclusionRayIndex build(std::span<const base::Vec3> positions, std::span<const std::uint32_t> indices,
                                   const target::BitVec& hidden, std::uint32_t max_depth = kMaxDepth);

    // The nearest hit with 1e-7 < t < max_distance.
    std::optional<OcclusionHit> nearest_hit(base::Vec3 origin, base::Vec3 direction, float max_distance) const;

    // For each of directions (at most kMaxRays) whose `occluded` entry is
    // false: sets it when some triangle lies at 1e-7 < t < 1 from origin.
    // Each ray walks the eight-wide form of the tree on its own, nearer
    // children first, and tests a leaf's triangles four at a time on their
    // blocks. The answers are those of any_hit_single, which walks the binary
    // tree and tests the triangles one by one in the same arithmetic: a box
    // contains its descendants' boxes exactly, and the slab test is monotone
    // in the bounds, so a ray that enters a leaf's box enters every box above
    // it, and skipping some of them changes nothing.
    void any_hit(base::Vec3 origin, std::span<const base::Vec3> directions, std::span<bool> occluded) const;
    void any_hit_single(base::Vec3 origin, std::span<const base::Vec3> directions, std::span<bool> occluded) const;

    std::span<const OcclusionNode> nodes() const { return nodes_ ? *nodes_ : std::span<const OcclusionNode>{}; }
    // Longest root-to-leaf path in edges.
    std::uint32_t depth() const { return depth_; }

private:
    std::shared_ptr<const std::vector<OcclusionNode>> nodes_;
    std::shared_ptr<const std::vector<OcclusionBlock>> blocks_;
    std::shared_ptr<const std::vector<OcclusionWideNode>> wide_nodes_;
    std::uint32_t depth_ = 0;
};

}  // namespace tv::bake
