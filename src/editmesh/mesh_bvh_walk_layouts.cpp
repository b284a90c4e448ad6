// The walk layouts of a MeshBvh (internal/bvh_walk_layouts.h).
//
// The wide form is collapsed from the binary tree by open_wide_lanes
// (editmesh/wide_lanes.h).

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/assert.h"
#include "editmesh/internal/bvh_storage.h"
#include "editmesh/internal/bvh_walk_layouts.h"
#include "editmesh/wide_lanes.h"

namespace tv::editmesh::internal {

namespace {

float half_area(const BvhNode& node) {
    const Vec3 d = node.bounds_max - node.bounds_min;
    return d.x * d.y + d.x * d.z + d.y * d.z;
}

void clear(WideNode& out) {
    std::memset(&out, 0, sizeof out);
    for (std::uint32_t& first : out.first) first = kWideUnused;
}

// The binary nodes that become the lanes of inner node `binary`.
std::size_t open_lanes(std::span<const BvhNode> nodes, std::uint32_t binary, std::uint32_t (&lanes)[kWideLanes]) {
    const BvhNode& node = nodes[binary];
    TV_ASSERT(std::size_t{node.first} + 1 < nodes.size());
    return open_wide_lanes(
        node.first, lanes, [&](std::uint32_t n) { return nodes[n].count == 0; },
        [&](std::uint32_t n) {
            TV_ASSERT(std::size_t{nodes[n].first} + 1 < nodes.size());
            return nodes[n].first;
        },
        [&](std::uint32_t n) { return half_area(nodes[n]); });
}

}  // namespace

void set_wide_lane_box(WideNode& out, std::size_t lane, const BvhNode& box) {
    const float values[6] = {box.bounds_min.x, box.bounds_min.y, box.bounds_min.z,
                             box.bounds_max.x, box.bounds_max.y, box.bounds_max.z};
    for (std::size_t v = 0; v < 6; ++v) out.bounds[v][lane] = values[v];
}

std::shared_ptr<const BvhNode[]> depth_first_copy(std::span<const BvhNode> nodes, std::size_t& count) {
    std::size_t inner = 0;
    for (const BvhNode& node : nodes) inner += node.count == 0 ? 1 : 0;
    // Unreferenced empty slots count as inner nodes here: a bound, not the
    // count.
    NodeStorage storage(1 + 2 * inner);
    BvhNode* const out = storage.nodes();
    out[0] = nodes[0];
    std::size_t next = 1;
    struct Step {
        std::uint32_t from;
        std::uint32_t to;
    };
    std::vector<Step> stack{{0, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const BvhNode& node = nodes[step.from];
        if (node.count != 0) continue;
        const auto pair = static_cast<std::uint32_t>(next);
        next += 2;
        out[step.to].first = pair;
        out[pair] = nodes[node.first];
        out[pair + 1] = nodes[node.first + 1];
        stack.push_back({node.first + 1, pair + 1});
        stack.push_back({node.first, pair});
    }
    count = next;
    return std::move(storage).release();
}

std::size_t wide_node_bound(std::span<const BvhNode> nodes) {
    // Every wide node stands for one binary inner node, or is the root.
    std::size_t inner = 0;
    for (const BvhNode& node : nodes) inner += node.count == 0 ? 1 : 0;
    return inner + 1;
}

std::size_t collapse_to_wide(std::span<const BvhNode> nodes, std::span<WideNode> out) {
    if (nodes.empty()) return 0;
    TV_ASSERT(!out.empty());
    clear(out[0]);
    if (nodes[0].count != 0) {
        set_wide_lane_box(out[0], 0, nodes[0]);
        out[0].first[0] = nodes[0].first;
        out[0].count[0] = nodes[0].count;
        return 1;
    }

    struct Step {
        std::uint32_t binary;
        std::uint32_t wide;
    };
    std::size_t count = 1;
    std::vector<Step> stack{{0, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        std::uint32_t lanes[kWideLanes];
        const std::size_t used = open_lanes(nodes, step.binary, lanes);
        WideNode& node = out[step.wide];
        clear(node);
        // The inner lanes' nodes follow in lane order, each subtree depth
        // first.
        Step pending[kWideLanes];
        std::size_t pending_count = 0;
        for (std::size_t i = 0; i < used; ++i) {
            const BvhNode& child = nodes[lanes[i]];
            set_wide_lane_box(node, i, child);
            if (child.count != 0) {
                node.first[i] = child.first;
                node.count[i] = child.count;
                continue;
            }
            TV_ASSERT(count < out.size());
            const auto slot = static_cast<std::uint32_t>(count++);
            node.first[i] = slot;
            pending[pending_count++] = {lanes[i], slot};
        }
        while (pending_count > 0) stack.push_back(pending[--pending_count]);
    }
    return count;
}

void find_wide_lanes(std::span<const BvhNode> nodes, std::span<const WideNode> wide,
                     std::span<std::uint32_t> lane_of) {
    TV_ASSERT(lane_of.size() == nodes.size());
    std::fill(lane_of.begin(), lane_of.end(), kNoWideLane);
    if (nodes.empty() || wide.empty()) return;
    if (nodes[0].count != 0) {
        lane_of[0] = 0;
        return;
    }
    // The same walk as collapse_to_wide: the lanes opened from the same
    // boxes are the ones it wrote.
    struct Step {
        std::uint32_t binary;
        std::uint32_t wide;
    };
    std::vector<Step> stack{{0, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        std::uint32_t lanes[kWideLanes];
        const std::size_t used = open_lanes(nodes, step.binary, lanes);
        for (std::size_t i = 0; i < used; ++i) {
            lane_of[lanes[i]] = static_cast<std::uint32_t>(step.wide * kWideLanes + i);
            if (nodes[lanes[i]].count == 0) stack.push_back({lanes[i], wide[step.wide].first[i]});
        }
    }
}

}  // namespace tv::editmesh::internal
