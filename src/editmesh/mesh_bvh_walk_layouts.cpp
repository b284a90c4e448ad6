// The walk layouts of a MeshBvh (internal/bvh_walk_layouts.h).
//
// The wide form is collapsed from the binary tree by WidePlan below.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include "base/assert.h"
#include "editmesh/internal/bvh_storage.h"
#include "editmesh/internal/bvh_walk_layouts.h"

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

// How the wide form spends its lanes, chosen for the least summed surface
// area of the wide nodes' boxes, which is what a ray's expected number of
// wide-node tests grows with (the leaves, and so their tests, are the
// binary tree's whatever the choice). Bottom-up over the binary tree, as in
// Ylitie, Karras and Laine, "Efficient Incoherent Ray Traversal on GPUs
// Through Compressed Wide BVHs" (HPG 2017): cost(n, b) is the least cost of
// n's subtree when at most b lanes of the wide node above hold it. One lane
// makes an inner n a wide node of its own (its area plus its best eight
// lanes); more lanes may open n into its two children instead. Opening the
// largest child first, one node at a time, fills every node but may open
// one whose subtree would have done better as a wide node of its own:
// on the benchmark's million-triangle torus it gives a
// summed area 2.7 % larger, and random rays miss a cache of 8 MB 5 % more
// often.
class WidePlan {
public:
    // The top levels of a large tree on the pool when `parallel`: the same
    // plan.
    WidePlan(std::span<const BvhNode> nodes, bool parallel)
        : nodes_(nodes), split_(std::make_unique_for_overwrite<std::uint8_t[]>(nodes.size() * kWideLanes)) {
        if (nodes.empty() || nodes[0].count != 0) return;
        solve(0, parallel && nodes.size() >= kParallelPlanNodes ? 0 : kPlanTopDepth);
    }

    // The binary nodes that become the lanes of inner node `binary`, in the
    // order of a walk down first children first; returns how many (at least
    // two).
    std::size_t open(std::uint32_t binary, std::uint32_t (&lanes)[kWideLanes]) const {
        TV_ASSERT(nodes_[binary].count == 0);
        struct Step {
            std::uint32_t node;
            std::uint8_t budget;
        };
        Step stack[kWideLanes];
        std::size_t depth = 0;
        std::size_t used = 0;
        stack[depth++] = {binary, static_cast<std::uint8_t>(kWideLanes)};
        while (depth > 0) {
            const Step step = stack[--depth];
            const bool leaf = nodes_[step.node].count != 0 || step.budget == 1;
            const std::uint8_t j = leaf ? 0 : split_[step.node * kWideLanes + step.budget - 1];
            if (j == 0) {
                lanes[used++] = step.node;
                continue;
            }
            const std::uint32_t first = nodes_[step.node].first;
            stack[depth++] = {first + 1, static_cast<std::uint8_t>(step.budget - j)};
            stack[depth++] = {first, j};
        }
        return used;
    }

private:
    // cost(n, b) for b = 1 .. kWideLanes; zero for a leaf.
    using Costs = std::array<float, kWideLanes>;
    static constexpr std::size_t kParallelPlanNodes = std::size_t{1} << 15;
    static constexpr std::uint32_t kPlanTopDepth = 9;

    // Inner node n's costs from its children's; writes its splits.
    Costs combine(std::size_t n, const Costs& left, const Costs& right) {
        // Without branches: which split wins is data that no branch
        // predictor learns. NaN never wins.
        float open[kWideLanes + 1];
        std::uint8_t best_split[kWideLanes + 1];
        for (std::size_t b = 2; b <= kWideLanes; ++b) {
            open[b] = left[0] + right[b - 2];
            best_split[b] = 1;
            for (std::size_t j = 2; j < b; ++j) {
                const float c = left[j - 1] + right[b - j - 1];
                const bool better = c < open[b];
                open[b] = better ? c : open[b];
                best_split[b] = better ? static_cast<std::uint8_t>(j) : best_split[b];
            }
        }
        Costs out;
        std::uint8_t* const split = &split_[n * kWideLanes];
        const float lane = half_area(nodes_[n]) + open[kWideLanes];
        out[0] = lane;
        split[0] = 0;
        for (std::size_t b = 2; b <= kWideLanes; ++b) {
            // Ties (and NaN areas) open the node.
            const bool opens = !(open[b] > lane);
            out[b - 1] = opens ? open[b] : lane;
            split[b - 1] = opens ? best_split[b] : 0;
        }
        return out;
    }

    // The subtree of n below the top levels: children before parents, with
    // the finished children's costs on a stack of their own, so that only
    // the splits cover the whole tree.
    Costs solve_serial(std::uint32_t root) {
        struct Step {
            std::uint32_t node;
            bool children_done;
        };
        std::vector<Step> steps{{root, false}};
        std::vector<Costs> done;
        while (!steps.empty()) {
            const Step step = steps.back();
            steps.pop_back();
            const BvhNode& node = nodes_[step.node];
            if (node.count != 0) {
                done.push_back(Costs{});
                continue;
            }
            if (!step.children_done) {
                TV_ASSERT(std::size_t{node.first} + 1 < nodes_.size());
                steps.push_back({step.node, true});
                steps.push_back({node.first + 1, false});
                steps.push_back({node.first, false});
                continue;
            }
            const Costs right = done.back();
            done.pop_back();
            const Costs left = done.back();
            done.back() = combine(step.node, left, right);
        }
        return done.back();
    }

    // The top levels split on the pool, each child's subtree a task.
    Costs solve(std::uint32_t n, std::uint32_t depth) {
        const BvhNode& node = nodes_[n];
        if (node.count != 0) return Costs{};
        if (depth >= kPlanTopDepth) return solve_serial(n);
        TV_ASSERT(std::size_t{node.first} + 1 < nodes_.size());
        Costs left, right;
        tbb::parallel_invoke([&] { left = solve(node.first, depth + 1); },
                             [&] { right = solve(node.first + 1, depth + 1); });
        return combine(n, left, right);
    }

    std::span<const BvhNode> nodes_;
    // Per inner node and budget b, at [n * kWideLanes + b - 1]: 0 when n
    // takes one lane, else how many of the b lanes its first child may take
    // (the second child may take the rest). Leaves' rows are never written.
    std::unique_ptr<std::uint8_t[]> split_;
};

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
std::size_t write_wide_node(const WidePlan& plan, std::span<const BvhNode> nodes, std::span<WideNode> out,
                            std::uint32_t binary, std::uint32_t wide, std::size_t next,
                            std::uint32_t (&lanes)[kWideLanes], std::uint32_t (&slots)[kWideLanes]) {
    const std::size_t used = plan.open(binary, lanes);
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
std::size_t collapse_subtree(const WidePlan& plan, std::span<const BvhNode> nodes, std::span<WideNode> out,
                             std::uint32_t binary, std::uint32_t wide, std::size_t next) {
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
            used = write_wide_node(plan, nodes, out, step.binary, step.wide, next, lanes, slots);
        } else {
            used = plan.open(step.binary, lanes);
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

// The order entries a subtree covers, [begin, end).
struct EntryRun {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    friend bool operator==(const EntryRun&, const EntryRun&) = default;
};

// Each binary node's run, from the back: children are numbered after their
// parents. Unreferenced empty slots (zeros) get an empty run.
std::vector<EntryRun> runs_of(std::span<const BvhNode> nodes) {
    std::vector<EntryRun> runs(nodes.size());
    for (std::size_t n = nodes.size(); n-- > 0;) {
        const BvhNode& node = nodes[n];
        if (node.count != 0) {
            runs[n] = {node.first, node.first + node.count};
        } else if (node.first > n) {
            TV_ASSERT(std::size_t{node.first} + 1 < nodes.size());
            runs[n] = {runs[node.first].begin, runs[node.first + 1].end};
        }
    }
    return runs;
}

// Each wide node's run, from the back as well (its inner lanes' nodes come
// after it).
std::vector<EntryRun> runs_of(std::span<const WideNode> wide) {
    std::vector<EntryRun> runs(wide.size());
    for (std::size_t w = wide.size(); w-- > 0;) {
        EntryRun run{std::numeric_limits<std::uint32_t>::max(), 0};
        for (std::size_t lane = 0; lane < kWideLanes; ++lane) {
            const std::uint32_t first = wide[w].first[lane];
            if (first == kWideUnused) continue;
            EntryRun lane_run{first, first + wide[w].count[lane]};
            if (wide[w].count[lane] == 0) {
                TV_ASSERT(first > w && first < wide.size());
                lane_run = runs[first];
            }
            run.begin = std::min(run.begin, lane_run.begin);
            run.end = std::max(run.end, lane_run.end);
        }
        runs[w] = run;
    }
    return runs;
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
    const WidePlan plan(nodes, parallel);
    if (!parallel || nodes.size() < kParallelLayoutNodes) return collapse_subtree<true>(plan, nodes, out, 0, 0, 1);
    // As in depth_first_copy: the top wide levels here, the subtrees below
    // them counted and then written on the pool.
    std::vector<Subtree> subtrees;
    const auto collect = [&](const auto& self, std::uint32_t binary, std::uint32_t depth) -> void {
        if (depth == kWideTopDepth) {
            subtrees.push_back({binary, 0, 0, 0});
            return;
        }
        std::uint32_t lanes[kWideLanes];
        const std::size_t used = plan.open(binary, lanes);
        for (std::size_t i = 0; i < used; ++i)
            if (nodes[lanes[i]].count == 0) self(self, lanes[i], depth + 1);
    };
    collect(collect, 0, 0);
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
        subtrees[i].size = collapse_subtree<false>(plan, nodes, {}, subtrees[i].from, 0, 0);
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
        const std::size_t used = write_wide_node(plan, nodes, out, binary, wide, next, lanes, slots);
        for (std::size_t i = 0; i < used; ++i) next += slots[i] != kWideUnused ? 1 : 0;
        for (std::size_t i = 0; i < used; ++i)
            if (slots[i] != kWideUnused) next = self(self, lanes[i], slots[i], next, depth + 1);
        return next;
    };
    const std::size_t count = place(place, 0, 0, 1, 0);
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
        const Subtree& subtree = subtrees[i];
        collapse_subtree<true>(plan, nodes, out, subtree.from, subtree.to, subtree.next);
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
    // A subtree covers a contiguous run of order entries, and no two nodes
    // the same one (every leaf holds an entry): a binary node has the lane
    // of the wide node above it that covers its run, if one does.
    const std::vector<EntryRun> binary_runs = runs_of(nodes);
    const std::vector<EntryRun> wide_runs = runs_of(wide);
    const auto lane_run = [&](const WideNode& node, std::size_t lane) {
        if (node.count[lane] != 0) return EntryRun{node.first[lane], node.first[lane] + node.count[lane]};
        return wide_runs[node.first[lane]];
    };
    struct Step {
        std::uint32_t binary;
        std::uint32_t wide;
    };
    std::vector<Step> stack;
    std::vector<std::uint32_t> below;
    stack.push_back({0, 0});
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const WideNode& node = wide[step.wide];
        below.assign({nodes[step.binary].first, nodes[step.binary].first + 1});
        while (!below.empty()) {
            const std::uint32_t n = below.back();
            below.pop_back();
            std::size_t lane = 0;
            while (lane < kWideLanes && (node.first[lane] == kWideUnused || lane_run(node, lane) != binary_runs[n]))
                ++lane;
            if (lane < kWideLanes) {
                lane_of[n] = static_cast<std::uint32_t>(step.wide * kWideLanes + lane);
                if (nodes[n].count == 0) stack.push_back({n, node.first[lane]});
                continue;
            }
            // Opened into the wide node: its children are lanes or opened.
            TV_ASSERT(nodes[n].count == 0);
            below.push_back(nodes[n].first);
            below.push_back(nodes[n].first + 1);
        }
    }
}

}  // namespace tv::editmesh::internal
