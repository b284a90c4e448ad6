// Build and queries of the occlusion ray index (see the header). The split
// cost is the surface-area heuristic over 16 centroid bins per axis (Wald,
// "On fast Construction of SAH-based Bounding Volume Hierarchies", 2007);
// the triangle test is Möller–Trumbore ("Fast, Minimum Storage
// Ray/Triangle Intersection", 1997) on records that carry both edges.

#include "bake/occlusion_ray_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <tbb/parallel_for.h>

#include "base/assert.h"
#include "bake/internal/occlusion_any_hit.h"

namespace tv::bake {

namespace {

using base::Vec3;

using internal::kEpsilon;
// A ray counts as parallel to a triangle when |det| = |d . (e1 x e2)| is
// below this fraction of |d| |e1 x e2|: a test on the angle alone, so that
// a scene answers alike at any scale (an absolute bound misses every
// triangle with legs under about 3e-4 units).
constexpr float kParallel = 1e-7f;
// Sixteen bins give 15 possible split boundaries on each axis.
constexpr std::uint32_t kBins = 16;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Starts inverted, with min at +inf and max at -inf, so the first point grown into it becomes both
// corners without a special case.
struct Box {
    Vec3 min{kInf, kInf, kInf};
    Vec3 max{-kInf, -kInf, -kInf};

    void grow(Vec3 p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    // An empty box (an unused bin) adds nothing; growing by its inverted
    // corners would make the box infinite.
    void grow(const Box& b) {
        if (b.empty()) return;
        grow(b.min);
        grow(b.max);
    }
    // Looking at x is enough for finite points, because grow moves all three axes together. The
    // negated comparison also counts a NaN as empty.
    bool empty() const { return !(min.x <= max.x); }
    // Surface area of a filled box: sides 1, 2 and 3 give 2 * (2 + 6 + 3) = 22. An empty box gives
    // infinity, so callers must check their counts before multiplying.
    float area() const {
        const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
        return 2.0f * (dx * dy + dy * dz + dz * dx);
    }
};

float component(Vec3 v, std::uint32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Triangle, bounds and centroid travel as one record, so reordering during the build cannot
// separate them.
struct BuildRecord {
    OcclusionTriangle triangle;
    Box box;
    Vec3 centroid;
};

// A node still to be decided, with its half-open range [begin, end) in the record array.
struct Range {
    std::uint32_t node = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t depth = 0;
};

// What decide() hands back to the serial part of the build. middle counts from the start of the
// node's own range, not from the start of all records.
struct Decision {
    Box box;
    bool split = false;
    std::uint32_t middle = 0;
    Box left_box;
    Box right_box;
};

BuildRecord make_record(Vec3 p0, Vec3 p1, Vec3 p2) {
    BuildRecord r;
    const Vec3 e1 = p1 - p0, e2 = p2 - p0;
    r.triangle.p0 = {p0.x, p0.y, p0.z, p0.z};
    const Vec3 n = base::cross(e1, e2);
    const float length = std::sqrt(base::dot(n, n));
    // A triangle without area gives an infinite inverse, and an overflowing cross product gives
    // zero. Both fail the test below and get a zero normal rather than NaN lanes.
    const float inv = 1.0f / length;
    // The fourth lane of e1 holds the parallel bound for a unit direction.
    r.triangle.e1 = {e1.x, e1.y, e1.z, std::isfinite(length) ? kParallel * length : 0.0f};
    r.triangle.e2 = {e2.x, e2.y, e2.z, 0.0f};
    r.triangle.n = (inv > 0.0f && std::isfinite(inv)) ? std::array<float, 4>{n.x * inv, n.y * inv, n.z * inv, 0.0f}
                                                      : std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
    r.box.grow(p0);
    r.box.grow(p1);
    r.box.grow(p2);
    r.centroid = (p0 + p1 + p2) * (1.0f / 3.0f);
    return r;
}

// Maps a centroid coordinate to a bin; extent must be positive. With cmin 0 and extent 4, c = 1
// falls in bin 4, while c = 4 computes to 16 and is clamped to 15.
std::uint32_t bin_of(float c, float cmin, float extent) {
    const float b = std::floor(static_cast<float>(kBins) * (c - cmin) / extent);
    return static_cast<std::uint32_t>(std::clamp(b, 0.0f, static_cast<float>(kBins - 1)));
}

Box range_box(std::span<const BuildRecord> records) {
    Box box;
    for (const BuildRecord& r : records) box.grow(r.box);
    return box;
}

// Chooses between leaf and split for one node, and on a split reorders the records so that the
// left child's come first. It touches nothing outside its own span, which lets build() run it in
// parallel over the disjoint ranges of a level.
Decision decide(std::span<BuildRecord> records, std::uint32_t depth, std::uint32_t max_depth) {
    Decision d;
    d.box = range_box(records);
    const std::uint32_t n = static_cast<std::uint32_t>(records.size());
    if (n <= OcclusionRayIndex::kLeafSize || depth >= max_depth) return d;
    Box centroids;
    for (const BuildRecord& r : records) centroids.grow(r.centroid);
    const float node_area = d.box.area();
    float best_cost = kInf;
    std::uint32_t best_axis = 0, best_boundary = 0;
    bool found = false;
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        const float cmin = component(centroids.min, axis);
        const float extent = component(centroids.max, axis) - cmin;
        // A flat axis cannot separate the centroids and would divide by zero in bin_of. If all
        // three are flat, no split is found and the node becomes a leaf, however many triangles it
        // holds.
        if (!(extent > 0.0f)) continue;
        std::array<Box, kBins> boxes;
        std::array<std::uint32_t, kBins> counts{};
        for (const BuildRecord& r : records) {
            const std::uint32_t b = bin_of(component(r.centroid, axis), cmin, extent);
            boxes[b].grow(r.box);
            ++counts[b];
        }
        std::array<float, kBins> right_area{};
        std::array<std::uint32_t, kBins> right_count{};
        Box right;
        std::uint32_t count = 0;
        // Sweeps from the right, so that right_area[b] and right_count[b] describe bins b to 15.
        // Boundary k below then pairs bins 0 to k with entry k + 1.
        for (std::uint32_t b = kBins - 1; b > 0; --b) {
            right.grow(boxes[b]);
            count += counts[b];
            right_area[b] = right.area();
            right_count[b] = count;
        }
        Box left;
        std::uint32_t left_count = 0;
        for (std::uint32_t boundary = 0; boundary + 1 < kBins; ++boundary) {
            left.grow(boxes[boundary]);
            left_count += counts[boundary];
            // An empty side has an inverted box; its count of zero makes its
            // term vanish only if the area is finite, so skip it explicitly.
            const float left_term = left_count == 0 ? 0.0f : left.area() * static_cast<float>(left_count);
            const float right_term = right_count[boundary + 1] == 0
                                         ? 0.0f
                                         : right_area[boundary + 1] * static_cast<float>(right_count[boundary + 1]);
            const float cost = left_term + right_term;
            // The strict comparison keeps the first of equal costs and passes over a NaN cost.
            if (cost < best_cost) {
                best_cost = cost;
                best_axis = axis;
                best_boundary = boundary;
                found = true;
            }
        }
    }
    const float fn = static_cast<float>(n);
    // Costs are scaled by the node's area, with visiting a node priced like one triangle test. For
    // area 10 and 20 triangles a leaf costs 200: a best_cost of 180 gives 190 and splits, 195
    // gives 205 and does not. Above 32 triangles any split found is taken.
    if (!found || !(n > 32 || node_area * fn > node_area + best_cost)) return d;

    const float cmin = component(centroids.min, best_axis);
    const float extent = component(centroids.max, best_axis) - cmin;
    // Computes the bins again with the same cmin and extent as the search, so the left side holds
    // the triangles that the chosen cost counted there.
    auto mid = std::stable_partition(records.begin(), records.end(), [&](const BuildRecord& r) {
        return bin_of(component(r.centroid, best_axis), cmin, extent) <= best_boundary;
    });
    // Both children need at least one triangle, since a node with count 0 is read as an inner
    // node. Splitting at the median position guarantees this.
    if (mid == records.begin() || mid == records.end()) {
        mid = records.begin() + n / 2;
        std::nth_element(records.begin(), mid, records.end(), [&](const BuildRecord& a, const BuildRecord& b) {
            return component(a.centroid, best_axis) < component(b.centroid, best_axis);
        });
    }
    d.split = true;
    d.middle = static_cast<std::uint32_t>(mid - records.begin());
    d.left_box = range_box(records.first(d.middle));
    d.right_box = range_box(records.subspan(d.middle));
    return d;
}

// Fills in the bounds alone; build() sets index and count once the node has been decided.
OcclusionNode make_node(const Box& box) {
    OcclusionNode node;
    node.min = {box.min.x, box.min.y, box.min.z, 0.0f};
    node.max = {box.max.x, box.max.y, box.max.z, 0.0f};
    return node;
}

// Slab test; the box is entered when tnear < max_t and tnear <= tfar.
// A NaN from 0 * inf drops out of the min/max (std::fmin/fmax ignore it).
inline bool enter_box(const OcclusionNode& node, Vec3 origin, Vec3 inv, float max_t, float& tnear_out) {
    const float tx0 = (node.min[0] - origin.x) * inv.x, tx1 = (node.max[0] - origin.x) * inv.x;
    const float ty0 = (node.min[1] - origin.y) * inv.y, ty1 = (node.max[1] - origin.y) * inv.y;
    const float tz0 = (node.min[2] - origin.z) * inv.z, tz1 = (node.max[2] - origin.z) * inv.z;
    float tnear = std::fmax(std::fmax(std::fmin(tx0, tx1), std::fmin(ty0, ty1)), std::fmin(tz0, tz1));
    const float tfar = std::fmin(std::fmin(std::fmax(tx0, tx1), std::fmax(ty0, ty1)), std::fmax(tz0, tz1));
    // Clamping to the ray's start handles boxes around or behind the origin. A slab interval of -1
    // to 2 is entered at 0, while -3 to -1 fails because 0 exceeds tfar.
    tnear = std::fmax(tnear, 0.0f);
    tnear_out = tnear;
    return tnear < max_t && tnear <= tfar;
}

// Möller–Trumbore; the distance when 1e-7 < t < max_t.
inline std::optional<float> hit_triangle(const OcclusionTriangle& tri, Vec3 origin, Vec3 dir, float max_t) {
    const Vec3 e1{tri.e1[0], tri.e1[1], tri.e1[2]};
    const Vec3 e2{tri.e2[0], tri.e2[1], tri.e2[2]};
    const Vec3 p = base::cross(dir, e2);
    const float det = base::dot(e1, p);
    // The stored bound is for a unit direction, hence the factor |dir|. Zero is tested separately
    // because the bound itself can be 0, and det is divided by next. The negated comparison
    // rejects NaN, and fabs accepts hits from either side of the triangle.
    if (!(std::fabs(det) >= tri.e1[3] * std::sqrt(base::dot(dir, dir))) || det == 0.0f) return std::nullopt;
    const float inv = 1.0f / det;
    const Vec3 s = origin - Vec3{tri.p0[0], tri.p0[1], tri.p0[2]};
    const float u = base::dot(s, p) * inv;
    if (!(u >= 0.0f && u <= 1.0f)) return std::nullopt;
    const Vec3 q = base::cross(s, e1);
    const float v = base::dot(dir, q) * inv;
    // u and v are barycentric coordinates: u = 0.6 with v = 0.5 sums to 1.1 and lies beyond the
    // third edge.
    if (!(v >= 0.0f && u + v <= 1.0f)) return std::nullopt;
    const float t = base::dot(e2, q) * inv;
    // The lower limit keeps a ray from hitting the surface it starts on. t is measured in lengths
    // of dir, which need not be a unit vector.
    if (!(t > kEpsilon && t < max_t)) return std::nullopt;
    return t;
}

// A zero component becomes an infinity of the same sign, which enter_box is written to handle.
Vec3 reciprocal(Vec3 d) { return {1.0f / d.x, 1.0f / d.y, 1.0f / d.z}; }

// Triangle i of a leaf whose blocks start at `first`: its record's values.
OcclusionTriangle leaf_triangle(const OcclusionBlock* first, std::uint32_t i) {
    // Blocks hold four triangles, one per lane: i = 5 is lane 1 of the leaf's second block.
    const OcclusionBlock& b = first[i / 4];
    const std::uint32_t lane = i % 4;
    OcclusionTriangle tri;
    tri.p0 = {b.p0[0][lane], b.p0[1][lane], b.p0[2][lane], 0.0f};
    tri.e1 = {b.e1[0][lane], b.e1[1][lane], b.e1[2][lane], b.parallel[lane]};
    tri.e2 = {b.e2[0][lane], b.e2[1][lane], b.e2[2][lane], 0.0f};
    tri.n = {b.n[0][lane], b.n[1][lane], b.n[2][lane], 0.0f};
    return tri;
}

}  // namespace

// Builds the tree breadth first, reordering the records in place until each leaf owns a contiguous
// range, then packs the triangles for the queries. If no visible triangle remains, the index has
// no nodes, which the queries test for first.
OcclusionRayIndex OcclusionRayIndex::build(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                                           const target::BitVec& hidden, std::uint32_t max_depth) {
    // The traversal stacks have a fixed size, so a caller's larger depth must not get through.
    max_depth = std::min(max_depth, kMaxDepth);
    std::vector<BuildRecord> records;
    const std::size_t triangle_count = indices.size() / 3;
    records.reserve(triangle_count);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        // The mask may be shorter than the triangle list; triangles past its end count as visible.
        if (t < hidden.size && hidden.get(t)) continue;
        const std::uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        TV_ASSERT(a < positions.size() && b < positions.size() && c < positions.size());
        records.push_back(make_record(positions[a], positions[b], positions[c]));
    }
    OcclusionRayIndex index;
    if (records.empty()) return index;

    std::vector<OcclusionNode> nodes;
    nodes.reserve(2 * (records.size() / kLeafSize + 1));
    nodes.push_back(make_node(range_box(records)));
    std::vector<Range> level{{0, 0, static_cast<std::uint32_t>(records.size()), 0}};
    std::vector<Decision> decisions;
    std::uint32_t depth = 0;
    // Each round decides a whole level in parallel, then appends the children serially. Node
    // numbers therefore follow from the level's order and not from thread timing.
    while (!level.empty()) {
        decisions.assign(level.size(), {});
        tbb::parallel_for(std::size_t{0}, level.size(), [&](std::size_t i) {
            const Range& r = level[i];
            decisions[i] = decide(std::span(records).subspan(r.begin, r.end - r.begin), r.depth, max_depth);
        });
        std::vector<Range> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const Range& r = level[i];
            const Decision& d = decisions[i];
            depth = std::max(depth, r.depth);
            if (!d.split) {
                // A leaf keeps its range of records, and its nonzero count is what marks it as a
                // leaf.
                nodes[r.node].index = r.begin;
                nodes[r.node].count = r.end - r.begin;
                continue;
            }
            // Siblings sit next to each other, so the parent stores the left one's number and
            // queries reach the right one as index + 1. The parent is addressed by number because
            // push_back may move the array.
            const auto child = static_cast<std::uint32_t>(nodes.size());
            nodes[r.node].index = child;
            nodes[r.node].count = 0;
            nodes.push_back(make_node(d.left_box));
            nodes.push_back(make_node(d.right_box));
            // middle is relative, so r.begin is added: range 100 to 140 with middle 15 gives 100
            // to 115 and 115 to 140.
            next.push_back({child, r.begin, r.begin + d.middle, r.depth + 1});
            next.push_back({child + 1, r.begin + d.middle, r.end, r.depth + 1});
        }
        level = std::move(next);
    }
    // Copied after the last split, when the record order is final and matches the ranges stored in
    // the leaves.
    std::vector<OcclusionTriangle> triangles(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) triangles[i] = records[i].triangle;
    // Has to run before nodes is moved from below. The loop above sets no node.block, which both
    // queries read to find a leaf's triangles.
    internal::AnyHitLayout layout = internal::make_any_hit_layout(nodes, triangles);
    // Held through shared pointers to const data, so copies of the index share one tree that
    // cannot be changed through them.
    index.blocks_ = std::make_shared<const std::vector<OcclusionBlock>>(std::move(layout.blocks));
    index.wide_nodes_ = std::make_shared<const std::vector<OcclusionWideNode>>(std::move(layout.nodes));
    index.nodes_ = std::make_shared<const std::vector<OcclusionNode>>(std::move(nodes));
    index.depth_ = depth;
    return index;
}

// Walks the tree nearer child first, with best shrinking at each hit so that farther boxes and
// triangles drop out. A hit must lie strictly closer than max_distance, counted in lengths of
// direction.
std::optional<OcclusionHit> OcclusionRayIndex::nearest_hit(Vec3 origin, Vec3 direction, float max_distance) const {
    if (!nodes_) return std::nullopt;
    const OcclusionNode* nodes = nodes_->data();
    const OcclusionBlock* blocks = blocks_->data();
    const Vec3 inv = reciprocal(direction);
    float best = max_distance;
    std::optional<Vec3> best_normal;
    struct Entry {
        std::uint32_t node;
        float tnear;
    };
    // Depth is capped at kMaxDepth < kStackSize, and each level leaves at
    // most one entry behind, so the stack cannot overflow.
    std::array<Entry, kStackSize> stack;
    std::uint32_t top = 0;
    float tnear = 0.0f;
    if (!enter_box(nodes[0], origin, inv, best, tnear)) return std::nullopt;
    stack[top++] = {0, tnear};
    while (top > 0) {
        const Entry entry = stack[--top];
        // best may have shrunk since this entry was pushed: a box entered at 0.8 is skipped once a
        // hit at 0.5 is known.
        if (!(entry.tnear < best)) continue;
        const OcclusionNode& node = nodes[entry.node];
        if (node.count > 0) {
            for (std::uint32_t i = 0; i < node.count; ++i) {
                const OcclusionTriangle tri = leaf_triangle(blocks + node.block, i);
                // Passing best as the limit means that a later triangle at exactly the same
                // distance does not replace the earlier one.
                if (const auto t = hit_triangle(tri, origin, direction, best)) {
                    best = *t;
                    best_normal = Vec3{tri.n[0], tri.n[1], tri.n[2]};
                }
            }
            continue;
        }
        float ta = 0.0f, tb = 0.0f;
        const bool a = enter_box(nodes[node.index], origin, inv, best, ta);
        const bool b = enter_box(nodes[node.index + 1], origin, inv, best, tb);
        TV_ASSERT(top + 2 <= kStackSize);
        if (a && b) {
            // The farther first, so that the nearer is visited first.
            if (ta <= tb) {
                stack[top++] = {node.index + 1, tb};
                stack[top++] = {node.index, ta};
            } else {
                stack[top++] = {node.index, ta};
                stack[top++] = {node.index + 1, tb};
            }
        } else if (a) {
            stack[top++] = {node.index, ta};
        } else if (b) {
            stack[top++] = {node.index + 1, tb};
        }
    }
    // best_normal doubles as the hit flag, as best still holds max_distance after a miss. The
    // normal follows the triangle's winding and is not turned towards the ray.
    if (!best_normal) return std::nullopt;
    return OcclusionHit{best, origin + direction * best, *best_normal};
}

// Tests the rays one by one, up to one length of their direction. occluded is both input and
// output: rays already marked are skipped and stay marked, the others receive their result. An
// empty index leaves the flags as they came.
void OcclusionRayIndex::any_hit_single(Vec3 origin, std::span<const Vec3> directions, std::span<bool> occluded) const {
    TV_ASSERT(directions.size() <= kMaxRays && occluded.size() == directions.size());
    if (!nodes_) return;
    const OcclusionNode* nodes = nodes_->data();
    const OcclusionBlock* blocks = blocks_->data();
    for (std::size_t r = 0; r < directions.size(); ++r) {
        if (occluded[r]) continue;
        const Vec3 dir = directions[r];
        const Vec3 inv = reciprocal(dir);
        std::array<std::uint32_t, kStackSize> stack;
        std::uint32_t top = 0;
        float tnear = 0.0f;
        if (!enter_box(nodes[0], origin, inv, 1.0f, tnear)) continue;
        stack[top++] = 0;
        bool hit = false;
        // The first hit settles the ray, so children are pushed without sorting and tnear merely
        // satisfies enter_box's signature.
        while (top > 0 && !hit) {
            const OcclusionNode& node = nodes[stack[--top]];
            if (node.count > 0) {
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    if (hit_triangle(leaf_triangle(blocks + node.block, i), origin, dir, 1.0f)) {
                        hit = true;
                        break;
                    }
                }
                continue;
            }
            // One node is popped before two may be pushed, so the stack grows by at most one entry
            // per level.
            TV_ASSERT(top + 2 <= kStackSize);
            if (enter_box(nodes[node.index], origin, inv, 1.0f, tnear)) stack[top++] = node.index;
            if (enter_box(nodes[node.index + 1], origin, inv, 1.0f, tnear)) stack[top++] = node.index + 1;
        }
        occluded[r] = hit;
    }
}

}  // namespace tv::bake
