// The four-wide form of a MeshBvh (internal/bvh_wide.h), collapsed from the
// binary tree as in Wald, Benthin and Boulos, "Getting Rid of Packets:
// Efficient SIMD Single-Ray Traversal using Multi-branching BVHs" (RT 2008).
// Each inner node takes its two children, then replaces the inner child of
// largest surface area by that child's two children, until four lanes are
// full or only leaves are left: the largest box is the one a ray is
// likeliest to enter, so opening it saves the most node visits.

#include <cstring>
#include <vector>

#include "base/assert.h"
#include "editmesh/internal/bvh_wide.h"

namespace tv::editmesh::internal {

namespace {

float half_area(const BvhNode& node) {
    const Vec3 d = node.bounds_max - node.bounds_min;
    return d.x * d.y + d.x * d.z + d.y * d.z;
}

void set_lane(WideNode& out, std::size_t lane, const BvhNode& child) {
    const float values[6] = {child.bounds_min.x, child.bounds_min.y, child.bounds_min.z,
                             child.bounds_max.x, child.bounds_max.y, child.bounds_max.z};
    for (std::size_t v = 0; v < 6; ++v) out.bounds[v][lane] = values[v];
}

void clear(WideNode& out) {
    std::memset(&out, 0, sizeof out);
    for (std::uint32_t& first : out.first) first = kWideUnused;
}

}  // namespace

std::shared_ptr<const WideNode[]> collapse_to_wide(std::span<const BvhNode> nodes, std::size_t& count) {
    count = 0;
    if (nodes.empty()) return nullptr;
    // Every wide node stands for at least one binary inner node.
    std::size_t inner = 0;
    for (const BvhNode& node : nodes) inner += node.count == 0 ? 1 : 0;
    std::shared_ptr<WideNode[]> wide(new WideNode[inner + 1]);
    clear(wide[0]);
    count = 1;
    if (nodes[0].count != 0) {
        set_lane(wide[0], 0, nodes[0]);
        wide[0].first[0] = nodes[0].first;
        wide[0].count[0] = nodes[0].count;
        return wide;
    }

    struct Step {
        std::uint32_t binary;
        std::uint32_t wide;
    };
    std::vector<Step> stack{{0, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const BvhNode& node = nodes[step.binary];
        TV_ASSERT(std::size_t{node.first} + 1 < nodes.size());
        std::uint32_t lanes[kWideLanes] = {node.first, node.first + 1};
        std::size_t used = 2;
        while (used < kWideLanes) {
            std::size_t open = kWideLanes;
            float largest = -1.0f;
            for (std::size_t i = 0; i < used; ++i) {
                const BvhNode& child = nodes[lanes[i]];
                if (child.count != 0) continue;
                const float area = half_area(child);
                if (open == kWideLanes || area > largest) {
                    open = i;
                    largest = area;
                }
            }
            if (open == kWideLanes) break;
            const std::uint32_t opened = lanes[open];
            TV_ASSERT(std::size_t{nodes[opened].first} + 1 < nodes.size());
            lanes[open] = nodes[opened].first;
            lanes[used++] = nodes[opened].first + 1;
        }
        WideNode& out = wide[step.wide];
        clear(out);
        // Inner lanes are laid out in lane order, depth first.
        Step pending[kWideLanes];
        std::size_t pending_count = 0;
        for (std::size_t i = 0; i < used; ++i) {
            const BvhNode& child = nodes[lanes[i]];
            set_lane(out, i, child);
            if (child.count != 0) {
                out.first[i] = child.first;
                out.count[i] = child.count;
                continue;
            }
            const auto slot = static_cast<std::uint32_t>(count++);
            TV_ASSERT(slot <= inner);
            out.first[i] = slot;
            pending[pending_count++] = {lanes[i], slot};
        }
        while (pending_count > 0) stack.push_back(pending[--pending_count]);
    }
    return wide;
}

}  // namespace tv::editmesh::internal
