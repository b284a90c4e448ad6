#pragma once

// The layouts of a MeshBvh's tree that its member queries walk, made from
// the level-order nodes after the build:
//   - the depth-first copy (closest points): the same binary tree with its
//     sibling pairs in depth-first order;
//   - the wide form (rays): each node holds up to kWideLanes children of the
//     binary tree (its children, grandchildren and so on, opened where that
//     least adds to the summed area of the wide nodes' boxes), their boxes
//     side by side per bound and axis, so that vector
//     slab tests decide four at a time. The leaves and their boxes are those
//     of the binary tree, so a walk over this form notes the same leaves with
//     the same entry parameters. Eight lanes rather than four halve the
//     levels a ray goes down, and so the dependent cache misses of rays that
//     scatter over a large tree (random rays about a fifth faster on a
//     million triangles); rays that stay in cached nodes run about as fast.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "editmesh/mesh_bvh.h"

namespace tv::editmesh::internal {

inline constexpr std::size_t kWideLanes = 8;
// `first` of a lane that holds no child.
inline constexpr std::uint32_t kWideUnused = 0xffffffffu;

// 256 bytes: four cache lines, boxes in the first 192. A lane that holds no
// child has first = kWideUnused and an empty box (minimum +inf, maximum
// -inf).
struct alignas(64) WideNode {
    float bounds[6][kWideLanes];      // min x, y, z, then max x, y, z; one lane per child
    std::uint32_t first[kWideLanes];  // inner child: its wide node; leaf: its first order entry
    std::uint32_t count[kWideLanes];  // leaf: its triangle count; inner child or unused lane: 0
};
static_assert(sizeof(WideNode) == 32 * kWideLanes);

// Asks for all four lines of a wide node, written out: as a loop it cost
// about a dozen instructions per child, a tenth of a coherent ray's.
[[gnu::always_inline]] inline void prefetch_wide_node(const WideNode& node) {
    static_assert(sizeof(WideNode) == 4 * 64);
    const auto* bytes = reinterpret_cast<const char*>(&node);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
    __builtin_prefetch(bytes + 192);
}

// The hierarchy again with the sibling pairs in depth-first order, for the
// member closest-point query: the pairs of a subtree lie together, so a walk down one
// reads nearby lines instead of one far apart per level. The same boxes,
// leaves and child order; only the inner nodes' child numbers differ. A large
// tree is copied on the pool when `parallel`, into the same layout.
std::shared_ptr<const BvhNode[]> depth_first_copy(std::span<const BvhNode> nodes, std::size_t& count,
                                                  bool parallel = false);

// Wide nodes enough for the wide form of `nodes`, counted on the pool when
// `parallel`.
std::size_t wide_node_bound(std::span<const BvhNode> nodes, bool parallel = false);

// Writes the wide form of a binary tree whose node 0 is its root (any
// child numbering) into `out` (at least wide_node_bound(nodes) long) and
// returns its node count. Node 0 of the result is the root; a tree that is a
// single leaf gives a root with that one leaf. A large tree is collapsed on
// the pool when `parallel`, into the same nodes.
std::size_t collapse_to_wide(std::span<const BvhNode> nodes, std::span<WideNode> out, bool parallel = false);

// `kWideUnused` for a binary node without a lane of its own.
inline constexpr std::uint32_t kNoWideLane = 0xffffffffu;

// Where each node of `nodes` (children numbered after their parents, as in
// level order) has its lane in `wide`, its wide form as collapse_to_wide
// made it from these nodes, whose boxes may have moved since: wide node ·
// kWideLanes + lane, or kNoWideLane for the root of a tree with inner
// nodes, for inner nodes that were opened into their children and for
// unused slots.
void find_wide_lanes(std::span<const BvhNode> nodes, std::span<const WideNode> wide,
                     std::span<std::uint32_t> lane_of);

// Writes a box into lane `lane` of `out`.
void set_wide_lane_box(WideNode& out, std::size_t lane, const BvhNode& box);

}  // namespace tv::editmesh::internal
