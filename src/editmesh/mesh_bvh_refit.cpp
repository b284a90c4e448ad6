// MeshBvh::refit: new boxes for a tree of the same shape after positions
// moved in place. A rebuild of a large triangle copy (millions of triangles
// in a subdivided preview) costs hundreds of milliseconds while one vertex
// move touches a few dozen triangles; the refit costs those triangles, their
// leaves and the paths from them to the root. The boxes stay tight (every
// box is the union of what lies below it), so queries find the same nearest
// points and hits as a rebuild would; only the tree's split choices are the
// ones made for the old positions.
//
// MeshBvh::update: the same after an edit that wrote triangles again or
// appended some. A rewritten triangle may lie far from its leaf, and an
// appended one has none; refitting the first would stretch boxes across
// the mesh. Those go to a side hierarchy over just them, built again with
// each update (a few thousand triangles); the queries walk both. Its size
// is the caller's guard: past its limit a whole build is due.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "base/assert.h"
#include "base/index_loop.h"
#include "base/sort_unique.h"
#include "editmesh/internal/bvh_corners.h"
#include "editmesh/internal/bvh_walk_layouts.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh::internal {

// Where each triangle, node and box of a MeshBvh lies, for its refits.
struct RefitIndex {
    std::unique_ptr<std::uint32_t[]> entry_of_triangle;  // triangle -> order entry
    // The leaves in the order of their entries, and their first entries.
    std::vector<std::uint32_t> leaves;
    std::vector<std::uint32_t> leaf_starts;
    std::vector<std::uint32_t> parent;        // node -> parent node (kNone for the root and unused slots)
    std::vector<std::uint32_t> walk_of;       // node -> its node in the depth-first copy
    std::vector<std::uint32_t> wide_lane_of;  // node -> wide node · kWideLanes + lane, or kNoWideLane
    // The sum of the leaves' half areas when indexed and now (MeshBvh::wear).
    double leaf_area_indexed = 0.0;
    double leaf_area = 0.0;
};

}  // namespace tv::editmesh::internal

namespace tv::editmesh {

namespace {

using internal::RefitIndex;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// How much a leaf's box may grow, in area, by a rewritten triangle that
// stays in it; one that would grow it more goes to the side hierarchy.
constexpr float kLeafGrowth = 1.25f;
// From this many triangles on the leaves are indexed on the pool.
constexpr std::size_t kParallelEntries = std::size_t{1} << 16;

// The build's box rule: a NaN operand is passed over and on a tie the value
// already held stays.
void grow(BvhNode& box, Vec3 lo, Vec3 hi) {
    box.bounds_min.x = lo.x < box.bounds_min.x ? lo.x : box.bounds_min.x;
    box.bounds_min.y = lo.y < box.bounds_min.y ? lo.y : box.bounds_min.y;
    box.bounds_min.z = lo.z < box.bounds_min.z ? lo.z : box.bounds_min.z;
    box.bounds_max.x = hi.x > box.bounds_max.x ? hi.x : box.bounds_max.x;
    box.bounds_max.y = hi.y > box.bounds_max.y ? hi.y : box.bounds_max.y;
    box.bounds_max.z = hi.z > box.bounds_max.z ? hi.z : box.bounds_max.z;
}

void empty_bounds(BvhNode& box) {
    box.bounds_min = {kInfinity, kInfinity, kInfinity};
    box.bounds_max = {-kInfinity, -kInfinity, -kInfinity};
}

bool same_bounds(const BvhNode& a, const BvhNode& b) {
    return std::memcmp(&a.bounds_min, &b.bounds_min, sizeof a.bounds_min) == 0 &&
           std::memcmp(&a.bounds_max, &b.bounds_max, sizeof a.bounds_max) == 0;
}

// Half the surface area of a box, the cost of entering it; zero for an
// empty box.
double box_area(const BvhNode& box) {
    const Vec3 d = box.bounds_max - box.bounds_min;
    if (!(d.x >= 0.0f && d.y >= 0.0f && d.z >= 0.0f)) return 0.0;
    return double{d.x} * d.y + double{d.y} * d.z + double{d.z} * d.x;
}

std::shared_ptr<RefitIndex> index_tree(std::span<const BvhNode> nodes, std::span<const std::uint32_t> order,
                                       std::span<const BvhNode> walk, std::span<const internal::WideNode> wide) {
    auto index = std::make_shared<RefitIndex>();
    // Every entry is written below: no fill first.
    index->entry_of_triangle = std::make_unique_for_overwrite<std::uint32_t[]>(order.size());
    index->parent.assign(nodes.size(), kNone);
    index->walk_of.assign(nodes.size(), kNone);
    index->wide_lane_of.resize(nodes.size());
    internal::find_wide_lanes(nodes, wide, index->wide_lane_of);
    struct Step {
        std::uint32_t node;
        std::uint32_t walk;
    };
    std::vector<Step> stack{{0, 0}};
    std::vector<std::uint32_t>& leaves = index->leaves;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        index->walk_of[step.node] = step.walk;
        const BvhNode& node = nodes[step.node];
        if (node.count != 0) {
            leaves.push_back(step.node);
            continue;
        }
        // Right first, so that the left subtree's leaves come out first:
        // the leaves are met in the order of their entries.
        const std::uint32_t pair = walk[step.walk].first;
        for (std::uint32_t side = 2; side-- > 0;) {
            index->parent[node.first + side] = step.node;
            stack.push_back({node.first + side, pair + side});
        }
    }
    // Each leaf writes only its own entries.
    const auto leaf_count = static_cast<std::uint32_t>(leaves.size());
    const base::Execution pass = base::resolve(base::Execution::Automatic, order.size() >= kParallelEntries);
    base::for_each_index(pass, leaf_count, std::uint32_t{1024}, [&](std::uint32_t i) {
        const BvhNode& leaf = nodes[leaves[i]];
        for (std::uint32_t k = leaf.first; k < leaf.first + leaf.count; ++k) index->entry_of_triangle[order[k] / 3] = k;
    });
    index->leaf_starts.resize(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        index->leaf_starts[i] = nodes[leaves[i]].first;
        index->leaf_area += box_area(nodes[leaves[i]]);
    }
    index->leaf_area_indexed = index->leaf_area;
    TV_ASSERT(std::is_sorted(index->leaf_starts.begin(), index->leaf_starts.end()));
    return index;
}

// The leaf holding order entry k.
std::uint32_t leaf_of_entry(const RefitIndex& index, std::uint32_t k) {
    const auto after = std::upper_bound(index.leaf_starts.begin(), index.leaf_starts.end(), k);
    return index.leaves[static_cast<std::size_t>(after - index.leaf_starts.begin()) - 1];
}

}  // namespace

void MeshBvh::index_for_refit() {
    if (!nodes_ || refit_index_) return;
    refit_index_ = index_tree(nodes(), triangle_order(), {walk_nodes_.get(), walk_node_count_},
                              {wide_nodes_.get(), wide_node_count_});
}

bool MeshBvh::arrays_unshared() const {
    // The arrays were made writable and are handed out as const; they may
    // be written only while no other hierarchy shares them.
    return nodes_.use_count() == 1 && walk_nodes_.use_count() == 1 && wide_nodes_.use_count() == 1 &&
           corners_.use_count() == 1 && (!side_ || side_.use_count() == 1);
}

bool MeshBvh::in_side(std::uint32_t triangle) const {
    return std::binary_search(side_triangles_.begin(), side_triangles_.end(), triangle);
}

float MeshBvh::wear() const {
    if (!refit_index_ || !(refit_index_->leaf_area_indexed > 0.0)) return 1.0f;
    return static_cast<float>(refit_index_->leaf_area / refit_index_->leaf_area_indexed);
}

bool MeshBvh::refit(std::span<const std::uint32_t> triangles) {
    if (!nodes_ || normals_ || !arrays_unshared()) return false;
    if (side_triangles_.empty()) {
        refit_tree(triangles, {});
        return true;
    }
    std::vector<std::uint32_t> in_tree, in_side;
    for (const std::uint32_t t : triangles) {
        const auto at = std::lower_bound(side_triangles_.begin(), side_triangles_.end(), t);
        if (at != side_triangles_.end() && *at == t) {
            in_side.push_back(static_cast<std::uint32_t>(at - side_triangles_.begin()));
        } else {
            in_tree.push_back(t);
        }
    }
    refit_tree(in_tree, {});
    if (!in_side.empty()) {
        const bool done = side_->refit(in_side);
        TV_ASSERT(done);  // made by build_side, shared with nobody
    }
    return true;
}

void MeshBvh::refit_tree(std::span<const std::uint32_t> triangles, std::span<const std::uint32_t> taken_out) {
    index_for_refit();
    RefitIndex& index = *refit_index_;
    double& leaf_area = index.leaf_area;
    auto* const nodes = const_cast<BvhNode*>(nodes_.get());
    auto* const walk = const_cast<BvhNode*>(walk_nodes_.get());
    auto* const wide = const_cast<internal::WideNode*>(wide_nodes_.get());
    auto* const corners = const_cast<float*>(corners_.get());
    const std::span<const Vec3> points = positions();
    const std::span<const std::uint32_t> corner_ids = indices();

    std::vector<std::uint32_t> leaves;
    leaves.reserve(triangles.size() + taken_out.size());
    const auto note_leaf = [&](std::uint32_t k) { leaves.push_back(leaf_of_entry(index, k)); };
    for (const std::uint32_t t : triangles) {
        TV_ASSERT(t < order_count_);
        const std::uint32_t k = index.entry_of_triangle[t];
        for (std::uint32_t j = 0; j < 3; ++j) {
            const Vec3 p = points[corner_ids[3 * std::size_t{t} + j]];
            corners[internal::corner_index(k, 3 * j)] = p.x;
            corners[internal::corner_index(k, 3 * j + 1)] = p.y;
            corners[internal::corner_index(k, 3 * j + 2)] = p.z;
        }
        note_leaf(k);
    }
    for (const std::uint32_t t : taken_out) {
        TV_ASSERT(t < order_count_);
        const std::uint32_t k = index.entry_of_triangle[t];
        for (std::uint32_t c = 0; c < 9; ++c) corners[internal::corner_index(k, c)] = kNaN;
        note_leaf(k);
    }
    std::sort(leaves.begin(), leaves.end());
    leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());

    std::vector<std::uint32_t> changed;
    const auto set_bounds = [&](std::uint32_t n, const BvhNode& box) {
        nodes[n].bounds_min = box.bounds_min;
        nodes[n].bounds_max = box.bounds_max;
        changed.push_back(n);
    };
    for (const std::uint32_t leaf : leaves) {
        BvhNode box;
        empty_bounds(box);
        for (std::uint32_t k = nodes[leaf].first; k < nodes[leaf].first + nodes[leaf].count; ++k) {
            for (std::uint32_t j = 0; j < 3; ++j) {
                const Vec3 p{corners[internal::corner_index(k, 3 * j)], corners[internal::corner_index(k, 3 * j + 1)],
                             corners[internal::corner_index(k, 3 * j + 2)]};
                grow(box, p, p);
            }
        }
        if (same_bounds(box, nodes[leaf])) continue;
        leaf_area += box_area(box) - box_area(nodes[leaf]);
        set_bounds(leaf, box);
        // Up the path while boxes change. A parent is redone from both of
        // its children: a sibling leaf still to come fixes its own path.
        for (std::uint32_t n = index.parent[leaf]; n != kNone; n = index.parent[n]) {
            BvhNode joined;
            empty_bounds(joined);
            grow(joined, nodes[nodes[n].first].bounds_min, nodes[nodes[n].first].bounds_max);
            grow(joined, nodes[nodes[n].first + 1].bounds_min, nodes[nodes[n].first + 1].bounds_max);
            if (same_bounds(joined, nodes[n])) break;
            set_bounds(n, joined);
        }
    }
    for (const std::uint32_t n : changed) {
        BvhNode& copy = walk[index.walk_of[n]];
        copy.bounds_min = nodes[n].bounds_min;
        copy.bounds_max = nodes[n].bounds_max;
        const std::uint32_t lane = index.wide_lane_of[n];
        if (lane != internal::kNoWideLane)
            internal::set_wide_lane_box(wide[lane / internal::kWideLanes], lane % internal::kWideLanes, nodes[n]);
    }
}

// Whether triangle t, at the corners its indices name now, may stay in its
// leaf: the leaf's box grows by at most a quarter of its area. A triangle
// without box (a corner NaN, a dead slot) always may.
bool MeshBvh::stays_in_leaf(std::uint32_t t) const {
    BvhNode box;
    empty_bounds(box);
    bool finite = true;
    for (std::uint32_t j = 0; j < 3; ++j) {
        const Vec3 p = positions()[indices()[3 * std::size_t{t} + j]];
        finite = finite && p.x == p.x && p.y == p.y && p.z == p.z;
        grow(box, p, p);
    }
    if (!finite) return true;
    const BvhNode& leaf = nodes_[leaf_of_entry(*refit_index_, refit_index_->entry_of_triangle[t])];
    if (!(leaf.bounds_min.x <= leaf.bounds_max.x)) return false;  // every entry taken out
    const double before = box_area(leaf);
    grow(box, leaf.bounds_min, leaf.bounds_max);
    return box_area(box) <= kLeafGrowth * before;
}

bool MeshBvh::update(std::span<const std::uint32_t> triangles, std::size_t side_limit) {
    if (!nodes_ || normals_ || !arrays_unshared()) return false;
    const std::size_t count = indices().size() / 3;
    // Triangles that went away would leave the tree's entries or the
    // side's past the indices.
    if (count < order_count_ || (!side_triangles_.empty() && side_triangles_.back() >= count)) return false;
    index_for_refit();
    std::vector<std::uint32_t> changed(triangles.begin(), triangles.end());
    base::sort_unique(changed);
    std::vector<std::uint32_t> stay, taken_out;
    bool side_changed = false;
    for (const std::uint32_t t : changed) {
        TV_ASSERT(t < count);
        if (t >= order_count_ || in_side(t)) {
            side_changed = true;
            continue;
        }
        (stays_in_leaf(t) ? stay : taken_out).push_back(t);
    }
    // Both sorted, and apart: taken_out holds none of the side's. The side
    // already holds every triangle appended up to its last one.
    std::vector<std::uint32_t> side;
    side.reserve(side_triangles_.size() + taken_out.size() + (count - order_count_));
    std::merge(side_triangles_.begin(), side_triangles_.end(), taken_out.begin(), taken_out.end(),
               std::back_inserter(side));
    const bool appended_before = !side_triangles_.empty() && side_triangles_.back() >= order_count_;
    for (auto t = appended_before ? side_triangles_.back() + 1 : static_cast<std::uint32_t>(order_count_); t < count;
         ++t)
        side.push_back(t);
    if (side.size() > side_limit) return false;
    refit_tree(stay, taken_out);
    if (!side_changed && side.size() == side_triangles_.size()) return true;
    side_triangles_ = std::move(side);
    build_side();
    return true;
}

std::optional<BvhNode> MeshBvh::bounds() const {
    if (!nodes_) return std::nullopt;
    BvhNode box;
    empty_bounds(box);
    grow(box, nodes_[0].bounds_min, nodes_[0].bounds_max);
    if (side_ && side_->nodes_) grow(box, side_->nodes_[0].bounds_min, side_->nodes_[0].bounds_max);
    return box;
}

void MeshBvh::build_side() {
    if (side_triangles_.empty()) {
        side_.reset();
        return;
    }
    auto side_indices = std::make_shared<std::vector<std::uint32_t>>();
    side_indices->reserve(3 * side_triangles_.size());
    for (const std::uint32_t t : side_triangles_)
        side_indices->insert(side_indices->end(), indices().begin() + 3 * std::size_t{t},
                             indices().begin() + 3 * std::size_t{t} + 3);
    MeshBvhInput input;
    // Not an owner: this hierarchy keeps the positions alive as long as
    // the side one, and the copy's holders count owners to know that they
    // alone write the positions.
    input.positions = std::shared_ptr<const std::vector<Vec3>>(std::shared_ptr<void>{}, positions_.get());
    input.indices = std::move(side_indices);
    input.leaf_size = leaf_size_;
    input.coarse_leaves = coarse_leaves_;
    side_ = std::make_shared<MeshBvh>(MeshBvh::build(std::move(input)));
}

}  // namespace tv::editmesh
