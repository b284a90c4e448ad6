// Ray queries on a MeshBvh (closest points: mesh_bvh_closest.cpp).
//
// Based on:
//   Woop, Benthin, Wald, "Watertight Ray/Triangle Intersection", JCGT 2(1),
//   2013 (single-precision variant, both facings).
//   Ize, "Robust BVH Ray Traversal", JCGT 2(2), 2013 (conservative slab
//   exit).
//
// The traversals keep their stacks inline for 64 entries, which covers any
// tree this build makes for meshes of realistic size; deeper trees spill to
// the heap rather than fail.
//
// Answers depend on the order of visits: the reference walk takes the
// second child first and a leaf's entries in order, skips a box that it
// enters at or beyond the best hit so far and keeps the first of equal hits.
// Computed box entries and hit distances may disagree by a few ulps (a ray
// aimed at a vertex or along an edge), so that walk can skip the box of a
// hit that is in fact nearer; which hit it reports is part of the answer.
// The ray query reaches the same answer faster: it enters the nearer child
// first and notes every leaf whose nearest hit lies within a small margin of
// the best one (a margin far above any rounding of the box and triangle
// tests), then replays the reference walk's rule over those leaves alone, in
// the reference order. That order is descending order of the leaves' first
// entries, as a split gives its second child the upper part of the range.
// Leaves further away cannot change what the replay picks; nor can the
// order in which the noted leaves were met, so the member ray query walks
// the wide form of the tree (internal/bvh_walk_layouts.h), four child
// boxes per vector slab test, where the static one walks the binary nodes
// three axes at a time. The member queries read each leaf's corners from
// one contiguous copy instead of through the order and the index list,
// testing four triangles at once. On a CPU with AVX2 the member ray walk
// runs in a version compiled for it (editmesh/ray_walk_isa.h): a wide
// node's eight boxes in one test, a leaf's corner blocks eight entries at a
// time, the same operations per lane and no fused multiply-add, so the same
// bits; the nearest-hit walk of a ray with a finite inverse has a version
// per octant of the inverse's signs (internal::OctantSlabs8).
// All of it computes the same floats in the same operations as the plain
// form.

#include "editmesh/mesh_bvh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "base/assert.h"
#include "base/small_vector.h"
#include "editmesh/internal/bvh_corner_sources.h"
#include "editmesh/internal/bvh_corners.h"
#include "editmesh/internal/bvh_ray_blocks.h"
#include "editmesh/internal/bvh_ray_walk.h"
#include "editmesh/internal/bvh_walk_layouts.h"
#include "editmesh/internal/bvh_walk_stack.h"
#include "editmesh/ray_walk_isa.h"
#include "editmesh/wide_lanes.h"

namespace tv::editmesh {

namespace {

using internal::RaySetup;
using internal::entered_limit;
using internal::kInfinity;
using internal::kSlabExitScale;
using internal::nan_safe_slab_interval;
using internal::noted_limit;
using internal::set_up_ray;
using internal::WideSlabs;
#if defined(__x86_64__)
using internal::WideSlabs8;
#endif
#if defined(__x86_64__)
using internal::WholeBlockRay;
using internal::WholeBlockHits;
using internal::intersect_whole_block;
#endif


// The slab box test, three axes at once (the fourth lane unused): per axis
// the two slab parameters (bound − origin) · inverse, entry = the largest
// near value, exit = the smallest far value. With a zero direction component
// the inverse is infinite, and an origin exactly on a slab plane gives 0 · ∞ =
// NaN: the ray then runs inside that plane, which belongs to the closed box,
// so NaN means "no limit" on that side.
struct WideRay {
    V4 origin;
    V4 inverse;

    // The fourth lane runs 0 · ∞ = NaN, which the NaN rule below turns into
    // "no limit", so it never decides entry or exit.
    explicit WideRay(const RaySetup& ray)
        : origin{ray.origin.x, ray.origin.y, ray.origin.z, 0.0f},
          inverse{ray.inverse.x, ray.inverse.y, ray.inverse.z, kInfinity} {}

    // Four floats at `bytes`, the fourth cleared (it holds the next field of
    // the node, which must not reach the arithmetic as a denormal).
    static V4 load(const unsigned char* bytes) {
        V4 x;
        std::memcpy(&x, bytes, sizeof x);
        const V4i keep = {-1, -1, -1, 0};
        return reinterpret_cast<V4>(reinterpret_cast<V4i>(x) & keep);
    }

    // Per axis the near and far slab parameters of the box (the fourth lane
    // −∞ and +∞).
    [[gnu::always_inline]] void slabs(const BvhNode& node, V4& near, V4& far) const {
        static_assert(offsetof(BvhNode, bounds_min) == 0 && offsetof(BvhNode, bounds_max) == 12);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&node);
        const V4 t0 = (load(bytes) - origin) * inverse;
        const V4 t1 = (load(bytes + 12) - origin) * inverse;
        nan_safe_slab_interval(t0, t1, near, far);
    }

    static float decide(float entry, float exit, float limit) {
        exit *= kSlabExitScale;
        const bool hits = entry <= limit && exit >= (entry > 0.0f ? entry : 0.0f);
        return hits ? entry : std::numeric_limits<float>::quiet_NaN();
    }

    // The box's entry parameter, or NaN when the ray misses the box or
    // enters it beyond `limit`.
    [[gnu::always_inline]] float enter(const BvhNode& node, float limit) const {
        V4 near, far;
        slabs(node, near, far);
        // No NaN is left: the largest near and smallest far value over the
        // lanes, in registers.
        const V4 near_a = __builtin_shufflevector(near, near, 2, 3, 0, 1);
        const V4 far_a = __builtin_shufflevector(far, far, 2, 3, 0, 1);
        const V4 near_b = near_a > near ? near_a : near;
        const V4 far_b = far_a < far ? far_a : far;
        const V4 near_c = __builtin_shufflevector(near_b, near_b, 1, 0, 3, 2);
        const V4 far_c = __builtin_shufflevector(far_b, far_b, 1, 0, 3, 2);
        const float entry = near_c[0] > near_b[0] ? near_c[0] : near_b[0];
        const float exit = far_c[0] < far_b[0] ? far_c[0] : far_b[0];
        return decide(entry, exit, limit);
    }

    // enter() on two boxes, with the lane reductions of both shared: the
    // largest and smallest of the same values, so the same results.
    [[gnu::always_inline]] void enter_pair(const BvhNode& a, const BvhNode& b, float limit, float& ea,
                                           float& eb) const {
        V4 near_a, far_a, near_b, far_b;
        slabs(a, near_a, far_a);
        slabs(b, near_b, far_b);
        const V4 near_low = __builtin_shufflevector(near_a, near_b, 0, 1, 4, 5);
        const V4 near_high = __builtin_shufflevector(near_a, near_b, 2, 3, 6, 7);
        const V4 far_low = __builtin_shufflevector(far_a, far_b, 0, 1, 4, 5);
        const V4 far_high = __builtin_shufflevector(far_a, far_b, 2, 3, 6, 7);
        const V4 near = near_high > near_low ? near_high : near_low;
        const V4 far = far_high < far_low ? far_high : far_low;
        const V4 near_swapped = __builtin_shufflevector(near, near, 1, 0, 3, 2);
        const V4 far_swapped = __builtin_shufflevector(far, far, 1, 0, 3, 2);
        const V4 entry = near_swapped > near ? near_swapped : near;
        const V4 exit = far_swapped < far ? far_swapped : far;
        ea = decide(entry[0], exit[0], limit);
        eb = decide(entry[2], exit[2], limit);
    }
};

struct TriangleHit {
    float t;
    float det;
    float v;
    float w;
};

// The watertight test. Each corner's sheared coordinates depend only on the
// corner and the ray, so two triangles sharing an edge compute that edge's
// function with exactly opposite signs: a ray through the edge satisfies
// both sign tests on it, and the zero case counts as inside for both.
// The caller decides which distances count.
[[gnu::always_inline]] inline bool intersect_triangle(const RaySetup& ray, Vec3 p0, Vec3 p1, Vec3 p2,
                                                      TriangleHit& hit) {
    const Vec3 d0 = p0 - ray.origin;
    const Vec3 d1 = p1 - ray.origin;
    const Vec3 d2 = p2 - ray.origin;
    const float a[3] = {d0.x, d0.y, d0.z};
    const float b[3] = {d1.x, d1.y, d1.z};
    const float c[3] = {d2.x, d2.y, d2.z};
    const float az = a[ray.kz], bz = b[ray.kz], cz = c[ray.kz];
    const float ax = a[ray.kx] - ray.sx * az;
    const float ay = a[ray.ky] - ray.sy * az;
    const float bx = b[ray.kx] - ray.sx * bz;
    const float by = b[ray.ky] - ray.sy * bz;
    const float cx = c[ray.kx] - ray.sx * cz;
    const float cy = c[ray.ky] - ray.sy * cz;
    const float u = cx * by - cy * bx;
    const float v = ax * cy - ay * cx;
    const float w = bx * ay - by * ax;
    const bool all_non_negative = u >= 0.0f && v >= 0.0f && w >= 0.0f;
    const bool all_non_positive = u <= 0.0f && v <= 0.0f && w <= 0.0f;
    if (!all_non_negative && !all_non_positive) return false;
    const float det = u + v + w;
    if (det == 0.0f || std::isnan(det)) return false;
    const float t = ray.sz * (u * az + v * bz + w * cz) / det;
    hit = TriangleHit{t, det, v, w};
    return true;
}


using internal::BlockHits;
using internal::BlockRay;
using internal::intersect_block;
using internal::IndexedCorners;
using internal::OrderedCorners;


// A leaf the walk entered and its nearest hit (the first of equal ones).
struct LeafHit {
    std::uint32_t first;  // the leaf's first order entry: its place in the reference order
    float entry;          // the leaf box's entry parameter
    std::uint32_t k;      // order entry of the hit
    TriangleHit hit;
};

// The reference walk's rule over the leaves it would meet that hold a hit:
// a leaf counts when its box is entered before the best hit so far and its
// hit lies before it.
const LeafHit* replay_reference_order(std::span<LeafHit> leaves, float max_t) {
    // Most rays note a single leaf.
    if (leaves.size() > 1)
        std::sort(leaves.begin(), leaves.end(), [](const LeafHit& a, const LeafHit& b) { return a.first > b.first; });
    const LeafHit* chosen = nullptr;
    float best = max_t;
    for (const LeafHit& leaf : leaves) {
        if (leaf.entry < best && leaf.hit.t < best) {
            best = leaf.hit.t;
            chosen = &leaf;
        }
    }
    return chosen;
}

// Pops the nearest pending subtree whose box is entered within `limit`
// (entered_limit of the best hit so far: it can still hold a noted hit)
// into `next`; false when none is left.
template <class Pending>
[[gnu::always_inline]] inline bool pop_enterable_within(internal::WalkStack<Pending>& stack, Pending& next,
                                                       float limit) {
    while (!stack.empty()) {
        next = stack.pop();
        if (next.entry <= limit) return true;
    }
    return false;
}
template <class Pending>
[[gnu::always_inline]] inline bool pop_enterable(internal::WalkStack<Pending>& stack, Pending& next, float best) {
    return pop_enterable_within(stack, next, entered_limit(best));
}

// LeafNotes' whole-block test where there is none.
struct NoWholeBlocks {
    void set(const RaySetup&) {}
};

// The leaves a walk notes and the nearest hit among them so far (`best`,
// or the limit while there is none). kWholeBlocks (AVX2 code only): a leaf's
// corner blocks are tested whole, eight entries at a time.
template <class Corners, bool kWholeBlocks = false>
struct LeafNotes {
    // A constructor rather than aggregate initialisation, which would
    // value-initialise `noted` and so clear its inline storage on every ray.
    [[gnu::always_inline]] LeafNotes(RaySetup& ray_, Vec3 direction_, const Corners& corners_, float max_t_)
        : ray(ray_), direction(direction_), corners(corners_), max_t(max_t_), best(max_t_) {}

    // Its shear is made when the ray reaches its first leaf (set_up_shear)
    // where the walk set up only the slab tests' values.
    RaySetup& ray;
    Vec3 direction;
    const Corners& corners;
    float max_t;
    float best;
    SmallVector<LeafHit, 8> noted;
    bool leaf_rays_set = false;
    BlockRay block_ray;
#if defined(__x86_64__)
    [[no_unique_address]] std::conditional_t<kWholeBlocks, WholeBlockRay, NoWholeBlocks> whole_block_ray;
#else
    static_assert(!kWholeBlocks);
    [[no_unique_address]] NoWholeBlocks whole_block_ray;
#endif

    // Tests the leaf's triangles and notes its nearest hit within
    // noted_limit(best). Inlined: left to the compiler it became a call,
    // which made coherent rays about a fifth slower.
    [[gnu::always_inline]] void note(std::uint32_t first, std::uint32_t count, float entry) {
        const std::size_t end = std::min<std::size_t>(std::size_t{first} + count, corners.size());
        const float limit = noted_limit(best);
        LeafHit nearest{first, entry, 0, {}};
        bool found = false;
        const auto consider = [&](std::size_t k, const TriangleHit& hit) {
            if (!(hit.t > 0.0f && hit.t < max_t && hit.t <= limit)) return;
            if (found && !(hit.t < nearest.hit.t)) return;
            nearest.k = static_cast<std::uint32_t>(k);
            nearest.hit = hit;
            found = true;
        };
        if constexpr (requires { corners.block(0); }) {
            if (!leaf_rays_set) {
                internal::set_up_shear(direction, ray);
                if constexpr (kWholeBlocks) {
                    whole_block_ray.set(ray);
                } else {
                    block_ray.set(ray);
                }
                leaf_rays_set = true;
            }
            std::size_t base = first & ~std::size_t{3};
#if defined(__x86_64__)
            if constexpr (kWholeBlocks) {
                const V8 zero = {};
                V8 max_ts, limits;
                splat8(max_t, max_ts);
                splat8(limit, limits);
                // Whole blocks, each a row a load, from the one that holds
                // the leaf's first entry: no entry is left to the loop of
                // half blocks below.
                for (base = first & ~(internal::kCornerBlockEntries - 1); base < end;
                     base += internal::kCornerBlockEntries) {
                    const std::size_t low = first > base ? first - base : 0;
                    const std::size_t high = std::min<std::size_t>(end - base, 8);
                    WholeBlockHits hits;
                    const unsigned in_leaf = ((1u << high) - 1) & ~((1u << low) - 1);
                    if (intersect_whole_block(whole_block_ray, corners.whole_block(base), in_leaf, hits) == 0) continue;
                    const V8i counted = hits.hits & (hits.t > zero) & (hits.t < max_ts) & (hits.t <= limits);
                    unsigned lanes = lane_mask8(counted) & in_leaf;
                    while (lanes != 0) {
                        const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
                        lanes &= lanes - 1;
                        consider(base + lane, TriangleHit{hits.t[lane], hits.det[lane], hits.v[lane], hits.w[lane]});
                    }
                }
            }
#endif
            const auto splat = [](float x) { return V4{x, x, x, x}; };
            const V4 zero = splat(0.0f), max_ts = splat(max_t), limits = splat(limit);
            for (; base < end; base += 4) {
                const std::size_t low = first > base ? first - base : 0;
                const std::size_t high = std::min<std::size_t>(end - base, 4);
                BlockHits block;
                const unsigned in_leaf = ((1u << high) - 1) & ~((1u << low) - 1);
                if (intersect_block(block_ray, corners.block(base), in_leaf, block) == 0) continue;
                // The lanes consider() would not pass over, within the leaf.
                const V4i counted = block.hits & (block.t > zero) & (block.t < max_ts) & (block.t <= limits);
                unsigned lanes = lane_mask(counted) & in_leaf;
                while (lanes != 0) {
                    const auto lane = static_cast<unsigned>(__builtin_ctz(lanes));
                    lanes &= lanes - 1;
                    consider(base + lane, TriangleHit{block.t[lane], block.det[lane], block.v[lane], block.w[lane]});
                }
            }
        } else {
            for (std::size_t k = first; k < end; ++k) {
                Vec3 p0, p1, p2;
                TriangleHit hit;
                if (corners.get(k, p0, p1, p2) && intersect_triangle(ray, p0, p1, p2, hit)) consider(k, hit);
            }
        }
        if (!found) return;
        noted.push_back(nearest);
        best = std::min(best, nearest.hit.t);
    }

    // The reference walk's answer among the noted leaves.
    std::optional<RayHit> answer(Vec3 origin, Vec3 direction) {
        // Most rays note no leaf or one: the replay's rule for a single
        // leaf is written out here, which saves a call.
        if (noted.empty()) return std::nullopt;
        const LeafHit* chosen = nullptr;
        if (noted.size() == 1) {
            if (noted[0].entry < max_t && noted[0].hit.t < max_t) chosen = &noted[0];
        } else {
            chosen = replay_reference_order(noted, max_t);
        }
        if (chosen == nullptr) return std::nullopt;
        return hit_of(*chosen, origin, direction);
    }

    // The ray hit of a noted leaf's hit.
    RayHit hit_of(const LeafHit& leaf, Vec3 origin, Vec3 direction) const {
        const TriangleHit& hit = leaf.hit;
        RayHit r;
        r.point = origin + direction * hit.t;
        r.triangle = corners.triangle(leaf.k);
        r.w1 = hit.v / hit.det;
        r.w2 = hit.w / hit.det;
        r.w0 = 1.0f - r.w1 - r.w2;
        r.t = hit.t;
        r.entry = leaf.k;
        return r;
    }
};

template <class Corners>
std::optional<RayHit> traverse(std::span<const BvhNode> nodes, const Corners& corners, Vec3 origin, Vec3 direction,
                               float max_t) {
    if (nodes.empty() || !(max_t > 0.0f)) return std::nullopt;
    RaySetup ray;
    if (!set_up_ray(origin, direction, ray)) return std::nullopt;
    const WideRay wide(ray);

    struct Pending {
        std::uint32_t node;
        float entry;
    };
    internal::WalkStack<Pending> stack;
    LeafNotes<Corners> notes{ray, direction, corners, max_t};
    const std::size_t node_count = nodes.size();
    const auto enter = [&](std::uint32_t index) {
        return index < node_count ? wide.enter(nodes[index], entered_limit(notes.best))
                                  : std::numeric_limits<float>::quiet_NaN();
    };
    const auto resume = [&](Pending& next) { return pop_enterable(stack, next, notes.best); };

    Pending current{0, enter(0)};
    if (current.entry != current.entry) return std::nullopt;
    for (;;) {
        const BvhNode& node = nodes[current.node];
        if (node.count == 0) {
            const std::uint32_t a = node.first;
            const std::uint32_t b = node.first + 1;
            float ea, eb;
            if (b < node_count) {
                // What either child reads next is fetched while the boxes
                // are tested.
                corners.prefetch(nodes[a], nodes);
                corners.prefetch(nodes[b], nodes);
                wide.enter_pair(nodes[a], nodes[b], entered_limit(notes.best), ea, eb);
            } else {
                ea = enter(a);
                eb = enter(b);
            }
            const bool enters_a = ea == ea;
            const bool enters_b = eb == eb;
            if (enters_a && enters_b) {
                const bool a_first = ea < eb;
                stack.push_back(a_first ? Pending{b, eb} : Pending{a, ea});
                current = a_first ? Pending{a, ea} : Pending{b, eb};
                continue;
            }
            if (enters_a || enters_b) {
                current = enters_a ? Pending{a, ea} : Pending{b, eb};
                continue;
            }
        } else {
            notes.note(node.first, node.count, current.entry);
        }
        if (!resume(current)) break;
    }
    return notes.answer(origin, direction);
}


#if defined(__x86_64__)
// The AVX2 walks' leaf test, one function rather than inlined into each
// walk: inlined, it left the walk's loop values (the ray's vectors, the
// subtree) on the stack, and a walk visits about six nodes per leaf.
template <class Notes>
[[gnu::noinline]] TV_AVX2_TARGET void note_out_of_line(Notes& notes, std::uint32_t first, std::uint32_t count,
                                                       float entry) {
    notes.note(first, count, entry);
}
#endif

// traverse on the wide form: the same leaves noted with the same
// entries (a lane's box test is the binary walk's), so the same answer.
// kAnyHit: the walk stops at the first leaf holding a hit before max_t and
// answers its nearest hit there. Until then it enters every box that the
// nearest-hit walk would (the best hit is still max_t) and tests every
// triangle the same way, so it finds a hit wherever that walk does.
template <bool kMayBeNaN, class Slabs, bool kWholeBlocks, bool kAnyHit>
[[gnu::always_inline]] inline std::optional<RayHit> walk_wide(std::span<const internal::WideNode> nodes,
                                                              const OrderedCorners& corners, RaySetup& ray, Vec3 origin,
                                                              Vec3 direction, float max_t) {
    Slabs slabs(ray);

    // A wide node (count 0) or a leaf, and the entry of its box.
    struct Pending {
        std::uint32_t first;
        std::uint32_t count;
        float entry;
    };
    internal::WalkStack<Pending> stack;
    LeafNotes<OrderedCorners, kWholeBlocks> notes{ray, direction, corners, max_t};

    // The subtree being walked: a wide node (count 0) or a leaf, and the
    // entry of its box. Three scalars rather than a Pending, which the
    // compiler kept in memory, a store and a load on the way to every node.
    // The root's own box is not tested: its children's boxes decide.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    float entry_of_current = -kInfinity;
    const auto go_to = [&](const Pending& next) {
        first = next.first;
        count = next.count;
        entry_of_current = next.entry;
    };
    // entered_limit(notes.best), made again only when a leaf may have
    // lowered the best hit.
    float box_limit = entered_limit(notes.best);
    // Slab tests that keep the limit in a vector take it when it changes.
    const auto limit_changed = [&] {
        if constexpr (requires { slabs.set_limit(box_limit); }) slabs.set_limit(box_limit);
    };
    limit_changed();
    const auto resume = [&] {
        Pending next;
        if (!pop_enterable_within(stack, next, box_limit)) return false;
        go_to(next);
        return true;
    };
    for (;;) {
        if (count != 0) {
#if defined(__x86_64__)
            if constexpr (kWholeBlocks) {
                note_out_of_line(notes, first, count, entry_of_current);
            } else {
                notes.note(first, count, entry_of_current);
            }
#else
            notes.note(first, count, entry_of_current);
#endif
            if constexpr (kAnyHit) {
                if (!notes.noted.empty()) return notes.hit_of(notes.noted[0], origin, direction);
            }
            box_limit = entered_limit(notes.best);
            limit_changed();
            if (!resume()) break;
            continue;
        }
        const internal::WideNode& node = nodes[first];
        float entry[internal::kWideLanes];
        unsigned entered = slabs.template enter<kMayBeNaN>(node, box_limit, entry);
        if (entered == 0) {
            if (!resume()) break;
            continue;
        }
        const auto pending = [&](unsigned lane) { return Pending{node.first[lane], node.count[lane], entry[lane]}; };
        // What every entered child reads is asked for at once: random rays
        // wait on these loads, even on the one the walk goes to next (its
        // child numbers are read only after its boxes are tested).
        const auto fetch = [&](const Pending& child) {
            if (child.count == 0) {
                internal::prefetch_wide_node(nodes.data()[child.first]);
            } else {
                corners.prefetch_leaf(child.first, child.count);
            }
        };
        const auto push = [&](const Pending& later) {
            fetch(later);
            stack.push_back(later);
        };
        const auto descend = [&](const Pending& next) {
            fetch(next);
            go_to(next);
        };
        // One or two boxes entered, most nodes' case, without the sort; the
        // same order as the sort's.
        const auto lane_a = static_cast<unsigned>(__builtin_ctz(entered));
        entered &= entered - 1;
        if (entered == 0) {
            descend(pending(lane_a));
            continue;
        }
        const auto lane_b = static_cast<unsigned>(__builtin_ctz(entered));
        entered &= entered - 1;
        const Pending a = pending(lane_a);
        const Pending b = pending(lane_b);
        if (entered == 0) {
            const bool a_first = a.entry < b.entry;
            push(a_first ? b : a);
            descend(a_first ? a : b);
            continue;
        }
        // Farthest first, so that the nearest ends up on top.
        // Left uninitialised: a braced initialiser would clear the six
        // other entries on every such node.
        Pending hits[internal::kWideLanes];
        hits[0] = a.entry < b.entry ? b : a;
        hits[1] = a.entry < b.entry ? a : b;
        std::size_t n = 2;
        while (entered != 0) {
            const Pending hit = pending(static_cast<unsigned>(__builtin_ctz(entered)));
            entered &= entered - 1;
            std::size_t at = n++;
            for (; at > 0 && hits[at - 1].entry < hit.entry; --at) hits[at] = hits[at - 1];
            hits[at] = hit;
        }
        for (std::size_t i = 0; i + 1 < n; ++i) push(hits[i]);
        descend(hits[n - 1]);
    }
    return notes.answer(origin, direction);
}

template <bool kMayBeNaN, bool kAnyHit>
std::optional<RayHit> traverse_wide(std::span<const internal::WideNode> nodes, const OrderedCorners& corners,
                                    RaySetup& ray, Vec3 origin, Vec3 direction, float max_t) {
    return walk_wide<kMayBeNaN, WideSlabs, false, kAnyHit>(nodes, corners, ray, origin, direction, max_t);
}

#if defined(__x86_64__)
template <bool kMayBeNaN, bool kAnyHit>
TV_AVX2_TARGET std::optional<RayHit> traverse_wide_avx2(std::span<const internal::WideNode> nodes,
                                                        const OrderedCorners& corners, RaySetup& ray, Vec3 origin,
                                                        Vec3 direction, float max_t) {
    return walk_wide<kMayBeNaN, WideSlabs8, true, kAnyHit>(nodes, corners, ray, origin, direction, max_t);
}

// The nearest-hit walk of a ray with a finite inverse, its slab rows fixed
// by the signs of its inverse.
template <unsigned kNegative>
TV_AVX2_TARGET std::optional<RayHit> traverse_octant_avx2(std::span<const internal::WideNode> nodes,
                                                          const OrderedCorners& corners, RaySetup& ray,
                                                          Vec3 origin, Vec3 direction, float max_t) {
    return walk_wide<false, internal::OctantSlabs8<kNegative>, true, false>(nodes, corners, ray, origin, direction,
                                                                            max_t);
}

std::optional<RayHit> traverse_finite_avx2(std::span<const internal::WideNode> nodes, const OrderedCorners& corners,
                                           RaySetup& ray, Vec3 origin, Vec3 direction, float max_t) {
    using Walk = std::optional<RayHit> (*)(std::span<const internal::WideNode>, const OrderedCorners&,
                                           RaySetup&, Vec3, Vec3, float);
    static constexpr Walk kWalks[8] = {traverse_octant_avx2<0>, traverse_octant_avx2<1>, traverse_octant_avx2<2>,
                                       traverse_octant_avx2<3>, traverse_octant_avx2<4>, traverse_octant_avx2<5>,
                                       traverse_octant_avx2<6>, traverse_octant_avx2<7>};
    return kWalks[ray.negative_axes](nodes, corners, ray, origin, direction, max_t);
}
#endif


// `root` is the binary tree's root, whose box holds every lane's box.
template <bool kAnyHit>
std::optional<RayHit> traverse_wide(std::span<const internal::WideNode> nodes, const BvhNode& root,
                                    const OrderedCorners& corners, Vec3 origin, Vec3 direction, float max_t) {
    if (nodes.empty() || !(max_t > 0.0f)) return std::nullopt;
    RaySetup ray;
    // The shear waits for the first leaf (LeafNotes::note).
    if (!internal::set_up_slabs(origin, direction, ray)) return std::nullopt;
    // The root's box first, as the binary walk tests it: a ray that misses
    // it misses every box inside (the same slab arithmetic is monotone in
    // the bounds), and most rays that miss everything miss it, so they skip
    // the walk's own set-up and its first eight-box test.
    const float root_entry = WideRay(ray).enter(root, entered_limit(max_t));
    if (root_entry != root_entry) return std::nullopt;
    const bool finite = ray.finite_inverse;
#if defined(__x86_64__)
    if (ray_walk_isa() == RayWalkIsa::Avx2) {
        if constexpr (!kAnyHit) {
            if (finite) return traverse_finite_avx2(nodes, corners, ray, origin, direction, max_t);
        }
        return finite ? traverse_wide_avx2<false, kAnyHit>(nodes, corners, ray, origin, direction, max_t)
                      : traverse_wide_avx2<true, kAnyHit>(nodes, corners, ray, origin, direction, max_t);
    }
#endif
    return finite ? traverse_wide<false, kAnyHit>(nodes, corners, ray, origin, direction, max_t)
                  : traverse_wide<true, kAnyHit>(nodes, corners, ray, origin, direction, max_t);
}


}  // namespace

std::optional<RayHit> MeshBvh::traverse_ray(std::span<const BvhNode> nodes, std::span<const std::uint32_t> order,
                                            std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                                            Vec3 origin, Vec3 direction, float max_t) {
    return traverse(nodes, IndexedCorners{order, positions, indices}, origin, direction, max_t);
}


std::optional<RayHit> MeshBvh::traverse_ray(Vec3 origin, Vec3 direction, float max_t) const {
    std::optional<RayHit> hit =
        corners_ && corner_count_ == triangle_order().size() && wide_nodes_ && node_count_ > 0
            ? traverse_wide<false>(std::span(wide_nodes_.get(), wide_node_count_), nodes_[0],
                                   OrderedCorners{triangle_order(), corners_.get()}, origin, direction, max_t)
            : traverse_ray(nodes(), triangle_order(), positions(), indices(), origin, direction, max_t);
    // Only a nearer hit replaces the tree's: at equal t the tree's stays.
    if (side_) [[unlikely]]
        if (const auto nearer = side_->traverse_ray(origin, direction, hit ? hit->t : max_t)) hit = from_side(*nearer);
    return hit;
}

std::optional<RayHit> MeshBvh::any_hit(Vec3 origin, Vec3 direction, float max_t) const {
    // Without the wide form the nearest hit is a hit.
    std::optional<RayHit> hit =
        corners_ && corner_count_ == triangle_order().size() && wide_nodes_ && node_count_ > 0
            ? traverse_wide<true>(std::span(wide_nodes_.get(), wide_node_count_), nodes_[0],
                                  OrderedCorners{triangle_order(), corners_.get()}, origin, direction, max_t)
            : traverse_ray(nodes(), triangle_order(), positions(), indices(), origin, direction, max_t);
    if (!hit && side_) [[unlikely]]
        if (const auto found = side_->any_hit(origin, direction, max_t)) hit = from_side(*found);
    return hit;
}

RayHit MeshBvh::from_side(RayHit hit) const {
    TV_ASSERT(hit.triangle < side_triangles_.size());
    hit.triangle = side_triangles_[hit.triangle];
    hit.entry += static_cast<std::uint32_t>(order_count_);
    return hit;
}

std::array<Vec3, 3> MeshBvh::hit_corners(const RayHit& hit) const {
    if (side_ && hit.entry >= order_count_) {
        RayHit local = hit;
        local.entry -= static_cast<std::uint32_t>(order_count_);
        return side_->hit_corners(local);
    }
    std::array<Vec3, 3> corners;
    bool found = false;
    if (corners_ && corner_count_ == triangle_order().size()) {
        TV_ASSERT(hit.entry < corner_count_);
        found = OrderedCorners{triangle_order(), corners_.get()}.get(hit.entry, corners[0], corners[1], corners[2]);
    } else {
        TV_ASSERT(hit.entry < triangle_order().size());
        found =
            IndexedCorners{triangle_order(), positions(), indices()}.get(hit.entry, corners[0], corners[1], corners[2]);
    }
    TV_ASSERT_MSG(found, "pass a hit of this hierarchy's traverse_ray");
    return corners;
}


}  // namespace tv::editmesh
