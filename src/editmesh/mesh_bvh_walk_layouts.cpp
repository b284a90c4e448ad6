// The walk layouts of a MeshBvh (internal/bvh_walk_layouts.h).
//
// The wide form is collapsed from the binary tree by open_wide_lanes
// (editmesh/wide_lanes.h).

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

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

// Unused lanes get an empty box (minimum +inf, maximum -inf), which a walk
// that picks each axis's near plane by the ray's direction never enters.
void clear(WideNode& out) {
    std::memset(&out, 0, sizeof out);
    for (std::size_t lane = 0; lane < kWideLanes; ++lane) {
        for (std::size_t a = 0; a < 3; ++a) {
            out.bounds[a][lane] = std::numeric_limits<float>::infinity();
            out.bounds[a + 3][lane] = -std::numeric_limits<float>::infinity();
        }
    }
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


// Trees of at least this many binary nodes get their layouts on the pool,
// below kCopyTopDepth binary or kWideTopDepth wide levels (up to 512
// subtrees either way).
constexpr std::size_t kParallelLayoutNodes = std::size_t{1} << 15;
constexpr std::uint32_t kCopyTopDepth = 9;
constexpr std::uint32_t kWideTopDepth = 3;

// A subtree of a layout made on the pool: its root's binary node, where
// that root goes, the first number its descendants take and how many they
// take.
struct Subtree {
    std::uint32_t from;
    std::uint32_t to;
    std::size_t next;
    std::size_t size;
};

// The depth-first copy of the subtree of binary node `from`, whose own copy
// is already at `out[to]`: its pairs take the numbers from `next` on, in the
// order of a walk down left children first. Returns the number after its
// last pair. Without kWrite it only counts (`out` unused).
template <bool kWrite>
std::size_t copy_subtree(std::span<const BvhNode> nodes, BvhNode* out, std::uint32_t from, std::uint32_t to,
                         std::size_t next) {
    struct Step {
        std::uint32_t from;
        std::uint32_t to;
    };
    std::vector<Step> stack{{from, to}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const BvhNode& node = nodes[step.from];
        if (node.count != 0) continue;
        const auto pair = static_cast<std::uint32_t>(next);
        next += 2;
        if constexpr (kWrite) {
            out[step.to].first = pair;
            out[pair] = nodes[node.first];
            out[pair + 1] = nodes[node.first + 1];
        }
        stack.push_back({node.first + 1, pair + 1});
        stack.push_back({node.first, pair});
    }
    return next;
}

// Writes wide node `wide` for inner binary node `binary`: its lanes, leaves
// as they are and inner lanes numbered from `next` in lane order. Gives the
// lanes' binary nodes and the inner lanes' numbers (kWideUnused for a leaf)
// and returns how many lanes are used.
std::size_t write_wide_node(std::span<const BvhNode> nodes, std::span<WideNode> out, std::uint32_t binary,
                            std::uint32_t wide, std::size_t next, std::uint32_t (&lanes)[kWideLanes],
                            std::uint32_t (&slots)[kWideLanes]) {
    const std::size_t used = open_lanes(nodes, binary, lanes);
    WideNode& node = out[wide];
    clear(node);
    for (std::size_t i = 0; i < used; ++i) {
        const BvhNode& child = nodes[lanes[i]];
        set_wide_lane_box(node, i, child);
        slots[i] = kWideUnused;
        if (child.count != 0) {
            node.first[i] = child.first;
            node.count[i] = child.count;
            continue;
        }
        TV_ASSERT(next < out.size());
        slots[i] = static_cast<std::uint32_t>(next++);
        node.first[i] = slots[i];
    }
    return used;
}

// The wide form of the subtree of inner binary node `binary`, its root in
// wide node `wide` and the inner lanes' nodes numbered from `next` on: a
// node's inner lanes take consecutive numbers, then each lane's subtree
// follows in lane order, depth first. Returns the number after the last.
// Without kWrite it only counts (`out` unused).
template <bool kWrite>
std::size_t collapse_subtree(std::span<const BvhNode> nodes, std::span<WideNode> out, std::uint32_t binary,
                             std::uint32_t wide, std::size_t next) {
    struct Step {
        std::uint32_t binary;
        std::uint32_t wide;
    };
    std::vector<Step> stack{{binary, wide}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        std::uint32_t lanes[kWideLanes];
        std::uint32_t slots[kWideLanes];
        std::size_t used = 0;
        if constexpr (kWrite) {
            used = write_wide_node(nodes, out, step.binary, step.wide, next, lanes, slots);
        } else {
            used = open_lanes(nodes, step.binary, lanes);
            for (std::size_t i = 0; i < used; ++i) slots[i] = nodes[lanes[i]].count == 0 ? 0 : kWideUnused;
        }
        // The inner lanes' subtrees follow in lane order.
        for (std::size_t i = used; i-- > 0;) {
            if (slots[i] == kWideUnused) continue;
            ++next;
            stack.push_back({lanes[i], slots[i]});
        }
    }
    return next;
}

// Nodes that are not leaves (unreferenced empty slots among them): a pass
// over the whole level-order array, which on one thread held up both
// layouts.
std::size_t inner_node_count(std::span<const BvhNode> nodes, bool parallel) {
    const auto count = [&](std::size_t begin, std::size_t end) {
        std::size_t inner = 0;
        for (std::size_t i = begin; i < end; ++i) inner += nodes[i].count == 0 ? 1 : 0;
        return inner;
    };
    if (!parallel || nodes.size() < kParallelLayoutNodes) return count(0, nodes.size());
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, nodes.size(), 16384), std::size_t{0},
        [&](const tbb::blocked_range<std::size_t>& r, std::size_t inner) { return inner + count(r.begin(), r.end()); },
        [](std::size_t a, std::size_t b) { return a + b; });
}

}  // namespace

void set_wide_lane_box(WideNode& out, std::size_t lane, const BvhNode& box) {
    const float values[6] = {box.bounds_min.x, box.bounds_min.y, box.bounds_min.z,
                             box.bounds_max.x, box.bounds_max.y, box.bounds_max.z};
    for (std::size_t v = 0; v < 6; ++v) out.bounds[v][lane] = values[v];
}

std::shared_ptr<const BvhNode[]> depth_first_copy(std::span<const BvhNode> nodes, std::size_t& count, bool parallel) {
    const std::size_t inner = inner_node_count(nodes, parallel);
    // Unreferenced empty slots count as inner nodes here: a bound, not the
    // count.
    NodeStorage storage(1 + 2 * inner);
    BvhNode* const out = storage.nodes();
    out[0] = nodes[0];
    if (!parallel || nodes.size() < kParallelLayoutNodes) {
        count = copy_subtree<true>(nodes, out, 0, 0, 1);
        return std::move(storage).release();
    }
    // The top levels here, the subtrees below them on the pool: each
    // subtree's pairs take the numbers after those of the subtrees before
    // it in depth-first order, so they are counted first.
    std::vector<Subtree> subtrees;
    const auto collect = [&](const auto& self, std::uint32_t from, std::uint32_t depth) -> void {
        if (nodes[from].count != 0) return;
        if (depth == kCopyTopDepth) {
            subtrees.push_back({from, 0, 0, 0});
            return;
        }
        self(self, nodes[from].first, depth + 1);
        self(self, nodes[from].first + 1, depth + 1);
    };
    collect(collect, 0, 0);
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
        subtrees[i].size = copy_subtree<false>(nodes, nullptr, subtrees[i].from, 0, 0);
    });
    std::size_t next_subtree = 0;
    const auto place = [&](const auto& self, std::uint32_t from, std::uint32_t to, std::size_t next,
                           std::uint32_t depth) -> std::size_t {
        const BvhNode& node = nodes[from];
        if (node.count != 0) return next;
        if (depth == kCopyTopDepth) {
            Subtree& subtree = subtrees[next_subtree++];
            subtree.to = to;
            subtree.next = next;
            return next + subtree.size;
        }
        const auto pair = static_cast<std::uint32_t>(next);
        out[to].first = pair;
        out[pair] = nodes[node.first];
        out[pair + 1] = nodes[node.first + 1];
        const std::size_t after_left = self(self, node.first, pair, next + 2, depth + 1);
        return self(self, node.first + 1, pair + 1, after_left, depth + 1);
    };
    count = place(place, 0, 0, 1, 0);
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
        const Subtree& subtree = subtrees[i];
        copy_subtree<true>(nodes, out, subtree.from, subtree.to, subtree.next);
    });
    return std::move(storage).release();
}

std::size_t wide_node_bound(std::span<const BvhNode> nodes, bool parallel) {
    // Every wide node stands for one binary inner node, or is the root.
    return inner_node_count(nodes, parallel) + 1;
}

std::size_t collapse_to_wide(std::span<const BvhNode> nodes, std::span<WideNode> out, bool parallel) {
    if (nodes.empty()) return 0;
    TV_ASSERT(!out.empty());
    clear(out[0]);
    if (nodes[0].count != 0) {
        set_wide_lane_box(out[0], 0, nodes[0]);
        out[0].first[0] = nodes[0].first;
        out[0].count[0] = nodes[0].count;
        return 1;
    }
    if (!parallel || nodes.size() < kParallelLayoutNodes) return collapse_subtree<true>(nodes, out, 0, 0, 1);
    // As in depth_first_copy: the top wide levels here, the subtrees below
    // them counted and then written on the pool.
    std::vector<Subtree> subtrees;
    const auto collect = [&](const auto& self, std::uint32_t binary, std::uint32_t depth) -> void {
        if (depth == kWideTopDepth) {
            subtrees.push_back({binary, 0, 0, 0});
            return;
        }
        std::uint32_t lanes[kWideLanes];
        const std::size_t used = open_lanes(nodes, binary, lanes);
        for (std::size_t i = 0; i < used; ++i)
            if (nodes[lanes[i]].count == 0) self(self, lanes[i], depth + 1);
    };
    collect(collect, 0, 0);
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
        subtrees[i].size = collapse_subtree<false>(nodes, {}, subtrees[i].from, 0, 0);
    });
    std::size_t next_subtree = 0;
    const auto place = [&](const auto& self, std::uint32_t binary, std::uint32_t wide, std::size_t next,
                           std::uint32_t depth) -> std::size_t {
        if (depth == kWideTopDepth) {
            Subtree& subtree = subtrees[next_subtree++];
            subtree.to = wide;
            subtree.next = next;
            return next + subtree.size;
        }
        std::uint32_t lanes[kWideLanes];
        std::uint32_t slots[kWideLanes];
        const std::size_t used = write_wide_node(nodes, out, binary, wide, next, lanes, slots);
        for (std::size_t i = 0; i < used; ++i) next += slots[i] != kWideUnused ? 1 : 0;
        for (std::size_t i = 0; i < used; ++i)
            if (slots[i] != kWideUnused) next = self(self, lanes[i], slots[i], next, depth + 1);
        return next;
    };
    const std::size_t count = place(place, 0, 0, 1, 0);
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
        const Subtree& subtree = subtrees[i];
        collapse_subtree<true>(nodes, out, subtree.from, subtree.to, subtree.next);
    });
    return count;
}

void find_wide_lanes(std::span<const BvhNode> nodes, std::span<const WideNode> wide, std::span<std::uint32_t> lane_of) {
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
