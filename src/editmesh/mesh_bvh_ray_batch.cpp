// MeshBvh::any_hits: many any-hit rays from one origin walked together.
//
// One ray at a time, each ray reads its own path of boxes and leaves, and
// where rays are few against the triangles (a vertex's ray per few hundred
// triangles) nearly every node and leaf it reads is a cache miss, one
// after the other. A batch walks the wide form of the tree once, depth
// first: at each node every ray of the batch that reached it takes the
// slab test of the one-ray walk, and each child is visited with the rays
// that enter it. A node is read once for all its rays, and the walk reads
// the tree in its memory order (wide nodes and leaves are laid out depth
// first), which the prefetchers follow.
//
// Until it has a hit the one-ray any-hit walk enters every box whose test
// passes with the limit max_t, and tests every triangle of the leaves it
// reaches; it stops at its first hit. The batch runs the same tests on the
// same boxes and triangles, in another order, and drops a ray at its first
// hit: so it finds a hit for exactly the rays the one-ray walk does.
// Children are visited nearest to the origin first, so that most rays are
// answered on the side of the target facing them, as one by one.

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>
#include <vector>

#include "editmesh/internal/bvh_corner_sources.h"
#include "editmesh/internal/bvh_corners.h"
#include "editmesh/internal/bvh_ray_walk.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/ray_walk_isa.h"

namespace tv::editmesh {

namespace {

using internal::OrderedCorners;
using internal::RaySetup;
using internal::WideNode;

struct BatchRay {
    RaySetup setup;
    float max_t = 0.0f;
    std::uint32_t index = 0;  // into the caller's spans
    bool finite_inverse = true;
};

constexpr float kNoHit = std::numeric_limits<float>::quiet_NaN();

// Squared distance from p to the box of lane `lane` of `node`.
[[gnu::always_inline]] inline float lane_distance_squared(const WideNode& node, std::size_t lane, Vec3 p) {
    const float at[3] = {p.x, p.y, p.z};
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float below = node.bounds[a][lane] - at[a];
        const float above = at[a] - node.bounds[a + 3][lane];
        const float gap = std::max({below, above, 0.0f});
        sum += gap * gap;
    }
    return sum;
}

// The nearest hit among the leaf's triangles within (0, max_t) as the
// one-ray walk's leaf test finds them, or NaN.
template <bool kWholeBlocks>
[[gnu::always_inline]] inline float leaf_hit(const OrderedCorners& corners, const RaySetup& ray, float max_t,
                                             std::uint32_t first, std::uint32_t count) {
    const std::size_t end = std::min<std::size_t>(std::size_t{first} + count, corners.size());
    float best = kNoHit;
    const auto take = [&](unsigned lanes, const auto& t) __attribute__((always_inline)) {
        for (; lanes != 0; lanes &= lanes - 1) {
            const float hit = t[__builtin_ctz(lanes)];
            if (!(best <= hit)) best = hit;
        }
    };
    std::size_t base = first & ~std::size_t{3};
#if defined(__x86_64__)
    if constexpr (kWholeBlocks) {
        internal::WholeBlockRay whole_block_ray;
        whole_block_ray.set(ray);
        V8 zero = {}, max_ts;
        splat8(max_t, max_ts);
        // Whole blocks, from the one that holds the leaf's first entry.
        for (base = first & ~(internal::kCornerBlockEntries - 1); base < end; base += internal::kCornerBlockEntries) {
            const std::size_t low = first > base ? first - base : 0;
            const std::size_t high = std::min<std::size_t>(end - base, 8);
            const unsigned in_leaf = ((1u << high) - 1) & ~((1u << low) - 1);
            internal::WholeBlockHits hits;
            if (internal::intersect_whole_block(whole_block_ray, corners.whole_block(base), in_leaf, hits) == 0)
                continue;
            take(lane_mask8(hits.hits & (hits.t > zero) & (hits.t < max_ts)) & in_leaf, hits.t);
        }
    }
#else
    static_assert(!kWholeBlocks);
#endif
    if (base >= end) return best;  // all of it in whole blocks
    internal::BlockRay block_ray;
    block_ray.set(ray);
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f}, max_ts = {max_t, max_t, max_t, max_t};
    for (; base < end; base += 4) {
        const std::size_t low = first > base ? first - base : 0;
        const std::size_t high = std::min<std::size_t>(end - base, 4);
        const unsigned in_leaf = ((1u << high) - 1) & ~((1u << low) - 1);
        internal::BlockHits block;
        if (internal::intersect_block(block_ray, corners.block(base), in_leaf, block) == 0) continue;
        take(lane_mask(block.hits & (block.t > zero) & (block.t < max_ts)) & in_leaf, block.t);
    }
    return best;
}

#if defined(__x86_64__)
// For each set of eight lanes (bit per lane) the numbers of its lanes in
// order, then zeros.
constexpr auto kCompressedLanes = [] {
    std::array<std::array<std::uint8_t, 8>, 256> lanes{};
    for (std::size_t set = 0; set < lanes.size(); ++set) {
        std::size_t n = 0;
        for (std::uint8_t lane = 0; lane < 8; ++lane)
            if ((set >> lane & 1u) != 0) lanes[set][n++] = lane;
    }
    return lanes;
}();

// Eight bytes at `bytes` widened to 32-bit lanes: one vpmovzxbd, written
// as assembly because its intrinsic may not appear in a helper compiled
// without AVX2 (this is only inlined into AVX2 code); the generic
// conversion took two dozen instructions. Given by reference, as the
// eight-lane helpers of editmesh/wide_lanes.h.
[[gnu::always_inline]] inline void widen_bytes(const std::uint8_t* bytes, V8i& wide) {
    using Low = std::uint64_t __attribute__((vector_size(16)));
    std::uint64_t eight;
    std::memcpy(&eight, bytes, sizeof eight);
    const Low low = {eight, 0};
    asm("vpmovzxbd %1, %0" : "=x"(wide) : "x"(low));
}

// walk_rays' filter of a child's rays from its parent's, eight rays at a
// time (AVX2 code only): the same rays in the same order, without the
// scalar loop's dozen instructions per ray and lane. Filters whole groups
// of eight from `next` on, advancing it past them, and returns how many
// went on. A group's store writes eight entries from the first free one,
// so never beyond the group's own place. `live` is read four bytes at a
// time at a ray's entry (a gather of 32-bit lanes), so it holds three bytes
// more.
[[gnu::always_inline]] inline std::size_t filter_eight_at_a_time(const std::uint32_t* parent,
                                                                 const std::uint8_t* parent_masks, std::size_t count,
                                                                 const std::uint8_t* live, std::uint32_t lane,
                                                                 std::uint32_t* child, std::size_t& next) {
    std::size_t kept = 0;
    for (; next + 8 <= count; next += 8) {
        V8i ids;
        std::memcpy(&ids, parent + next, sizeof ids);
        V8i alive;
        V8i all = V8i{} - 1;
        asm("vpgatherdd %1, (%2,%3,1), %0" : "=&x"(alive), "+&x"(all) : "r"(live), "x"(ids) : "memory");
        V8i masks, order;
        widen_bytes(parent_masks + next, masks);
        const V8i goes_on = ((masks >> static_cast<int>(lane)) & alive & 1) != 0;
        const unsigned set = lane_mask8(goes_on);
        widen_bytes(kCompressedLanes[set].data(), order);
        const V8i packed = __builtin_shuffle(ids, order);
        std::memcpy(child + kept, &packed, sizeof packed);
        kept += static_cast<std::size_t>(__builtin_popcount(set));
    }
    return kept;
}
#endif

// The lanes of a wide node that some ray of a batch entered, nearest to the
// origin first, and each listed ray's entered lanes there.
struct BatchFrame {
    std::uint32_t wide = 0;
    std::size_t begin = 0;  // the node's rays: members[begin, end)
    std::size_t end = 0;
    std::size_t masks_at = 0;  // their lanes: masks[masks_at, masks_at + end - begin)
    std::uint32_t lanes[internal::kWideLanes];
    std::uint32_t used = 0;
    std::uint32_t next = 0;  // the next of `lanes` to visit
};

// The walk over the wide tree, its rays in `members` (one list per node on
// the way down, one after the other; the first `listed` entries). Without
// recursion, so that all of it is compiled into its caller, for AVX2 where
// that is. A child's list is filtered from its parent's without a branch per
// ray: every ray is written and the end moves past those that go on, the
// ones that enter the child's box and have no hit yet (`live`, one byte per
// ray of the batch rather than a look-up of its hit in the caller's span).
template <class Slabs, bool kWholeBlocks>
[[gnu::always_inline]] inline void walk_rays(std::span<const WideNode> nodes, const OrderedCorners& corners,
                                             Vec3 origin, std::span<const BatchRay> rays, std::span<float> hits) {
    std::vector<std::uint32_t> members(2 * rays.size());
    for (std::uint32_t i = 0; i < rays.size(); ++i) members[i] = i;
    std::size_t listed = rays.size();
    std::vector<std::uint8_t> live(rays.size() + 3, 1);  // three more: filter_eight_at_a_time
    std::vector<std::uint8_t> masks;
    std::vector<BatchFrame> frames;
#if defined(__x86_64__)
    std::vector<internal::FiniteBatchRay8> finite_rays;
    if constexpr (kWholeBlocks) {
        finite_rays.reserve(rays.size());
        for (const BatchRay& ray : rays) finite_rays.emplace_back(ray.setup, internal::entered_limit(ray.max_t));
    }
#endif
    // The lanes of `relative` (a node less the origin) that ray r enters.
    const auto enter_ray = [&](std::uint32_t r, const WideNode& relative) __attribute__((always_inline)) {
#if defined(__x86_64__)
        if constexpr (kWholeBlocks) {
            if (finite_rays[r].finite) return finite_rays[r].enter(relative);
        }
#endif
        const BatchRay& ray = rays[r];
        const Slabs slabs(ray.setup);
        float entry[internal::kWideLanes];
        const float limit = internal::entered_limit(ray.max_t);
        return ray.finite_inverse ? slabs.template enter<false, true>(relative, limit, entry)
                                  : slabs.template enter<true, true>(relative, limit, entry);
    };
    const auto open = [&](std::uint32_t wide, std::size_t begin, std::size_t end) __attribute__((always_inline)) {
        const WideNode& node = nodes[wide];
        BatchFrame frame{.wide = wide, .begin = begin, .end = end, .masks_at = masks.size()};
        unsigned any = 0;
        const WideNode relative = internal::relative_to_origin(node, origin);
        // Written through a pointer: push_back kept the vector's end in
        // memory, a load and a store per ray.
        masks.resize(frame.masks_at + (end - begin));
        std::uint8_t* ray_masks = masks.data() + frame.masks_at;
        for (std::size_t m = begin; m < end; ++m) {
            const unsigned entered = enter_ray(members[m], relative);
            ray_masks[m - begin] = static_cast<std::uint8_t>(entered);
            any |= entered;
        }
        float distances[internal::kWideLanes];
        for (; any != 0; any &= any - 1) {
            const auto lane = static_cast<std::uint32_t>(__builtin_ctz(any));
            const float distance = lane_distance_squared(node, lane, origin);
            std::uint32_t at = frame.used++;
            for (; at > 0 && distances[at - 1] > distance; --at) {
                frame.lanes[at] = frame.lanes[at - 1];
                distances[at] = distances[at - 1];
            }
            frame.lanes[at] = lane;
            distances[at] = distance;
            // Every child some ray enters is read soon: all of them asked
            // for at once, rather than each when its turn comes.
            if (node.count[lane] == 0) {
                internal::prefetch_wide_node(nodes.data()[node.first[lane]]);
            } else {
                corners.prefetch_leaf(node.first[lane], node.count[lane]);
            }
        }
        frames.push_back(frame);
    };
    open(0, 0, listed);
    while (!frames.empty()) {
        BatchFrame& frame = frames.back();
        if (frame.next == frame.used) {
            listed = frame.begin;
            masks.resize(frame.masks_at);
            frames.pop_back();
            continue;
        }
        const std::uint32_t lane = frame.lanes[frame.next++];
        const WideNode& node = nodes[frame.wide];
        const std::size_t child_begin = listed;
        const std::size_t parent_count = frame.end - frame.begin;
        if (members.size() < child_begin + parent_count) members.resize(2 * (child_begin + parent_count));
        const std::uint32_t* parent = members.data() + frame.begin;
        const std::uint8_t* parent_masks = masks.data() + frame.masks_at;
        std::uint32_t* child = members.data() + child_begin;
        std::size_t child_count = 0;
        std::size_t i = 0;
#if defined(__x86_64__)
        if constexpr (kWholeBlocks)
            child_count = filter_eight_at_a_time(parent, parent_masks, parent_count, live.data(), lane, child, i);
#endif
        for (; i < parent_count; ++i) {
            const std::uint32_t r = parent[i];
            child[child_count] = r;
            child_count += (parent_masks[i] >> lane & 1u) & live[r];
        }
        const std::size_t child_end = child_begin + child_count;
        listed = child_end;
        if (child_end == child_begin) continue;
        if (node.count[lane] == 0) {
            open(node.first[lane], child_begin, child_end);  // `frame` is not used after this
            continue;
        }
        for (std::size_t m = child_begin; m < child_end; ++m) {
            const std::uint32_t r = members[m];
            const BatchRay& ray = rays[r];
            const float hit = leaf_hit<kWholeBlocks>(corners, ray.setup, ray.max_t, node.first[lane], node.count[lane]);
            hits[ray.index] = hit;
            live[r] = hit != hit;
        }
        listed = child_begin;
    }
}

void walk_batch(std::span<const WideNode> nodes, const OrderedCorners& corners, Vec3 origin,
                std::span<const BatchRay> rays, std::span<float> hits) {
    walk_rays<internal::WideSlabs, false>(nodes, corners, origin, rays, hits);
}

#if defined(__x86_64__)
TV_AVX2_TARGET void walk_batch_avx2(std::span<const WideNode> nodes, const OrderedCorners& corners, Vec3 origin,
                                    std::span<const BatchRay> rays, std::span<float> hits) {
    walk_rays<internal::WideSlabs8, true>(nodes, corners, origin, rays, hits);
}
#endif

}  // namespace

void MeshBvh::any_hits(Vec3 origin, std::span<const Vec3> directions, std::span<const float> max_ts,
                       std::span<float> first_hits) const {
    const std::size_t count = std::min({directions.size(), max_ts.size(), first_hits.size()});
    const bool wide = corners_ && corner_count_ == triangle_order().size() && wide_nodes_ && wide_node_count_ > 0;
    std::vector<BatchRay> rays;
    for (std::size_t i = 0; i < count; ++i) {
        if (first_hits[i] == first_hits[i]) continue;  // answered before
        if (!wide) {
            if (const auto hit = any_hit(origin, directions[i], max_ts[i])) first_hits[i] = hit->t;
            continue;
        }
        BatchRay ray;
        if (!(max_ts[i] > 0.0f) || !internal::set_up_ray(origin, directions[i], ray.setup)) continue;
        ray.max_t = max_ts[i];
        ray.index = static_cast<std::uint32_t>(i);
        ray.finite_inverse = ray.setup.finite_inverse;
        rays.push_back(ray);
    }
    if (rays.empty()) return;
    const std::span nodes(wide_nodes_.get(), wide_node_count_);
    const OrderedCorners corners{triangle_order(), corners_.get()};
#if defined(__x86_64__)
    if (ray_walk_isa() == RayWalkIsa::Avx2) {
        walk_batch_avx2(nodes, corners, origin, rays, first_hits);
    } else {
        walk_batch(nodes, corners, origin, rays, first_hits);
    }
#else
    walk_batch(nodes, corners, origin, rays, first_hits);
#endif
    // The side hierarchy answers the rays the tree left unanswered.
    if (side_) side_->any_hits(origin, directions, max_ts, first_hits);
}

}  // namespace tv::editmesh
