#pragma once

// Choosing the children of a wide BVH node from a binary tree, as in Wald,
// Benthin and Boulos, "Getting Rid of Packets: Efficient SIMD Single-Ray
// Traversal using Multi-branching BVHs" (RT 2008): take the binary node's
// two children, then replace the inner child of largest surface area by its
// two children, until the lanes are full or only leaves are left. The
// largest box is the one a ray is likeliest to enter, so opening it saves
// the most node visits. The bake's occlusion index collapses its tree so;
// the mesh BVH's wide form chooses by summed area instead
// (mesh_bvh_walk_layouts.cpp), which this rule only approximates.

#include <cstddef>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tv::editmesh {

// Four lanes of a wide node's boxes, in GCC's vector extensions; a
// comparison gives -1 in the lanes where it holds.
using V4 = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

// Bit i set when lane i of `v` is (-1).
inline unsigned lane_mask(V4i v) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(v)));
#else
    return (v[0] & 1u) | (v[1] & 2u) | (v[2] & 4u) | (v[3] & 8u);
#endif
}

#if defined(__x86_64__)
// Eight lanes, for the walks' versions compiled for AVX2 (TV_AVX2_TARGET),
// which run on a CPU that has it (editmesh/ray_walk_isa.h). Helpers on
// eight-lane values take and give them by reference only and are always
// inlined, so that eight-lane arithmetic is only ever compiled into those
// functions. No fused multiply-add: it would round differently.
#define TV_AVX2_TARGET __attribute__((target("avx2")))
using V8 = float __attribute__((vector_size(32)));
using V8i = std::int32_t __attribute__((vector_size(32)));

// All eight lanes `x` (x + a zero vector would turn -0 into +0). One
// vbroadcastss, from a register or straight from memory, written as
// assembly: the compiler built an eight-lane initialiser lane by lane (five
// instructions), and a shuffle of a four-lane one as three.
[[gnu::always_inline]] inline void splat8(float x, V8& out) { asm("vbroadcastss %1, %0" : "=x"(out) : "xm"(x)); }

// Bit i set when lane i of `v` is (-1). One vmovmskps, written as
// assembly: its intrinsic may not appear in a helper compiled without AVX,
// and through the four-lane halves it took five instructions.
[[gnu::always_inline]] inline unsigned lane_mask8(const V8i& v) {
    unsigned mask;
    asm("vmovmskps %1, %0" : "=r"(mask) : "x"(v));
    return mask;
}
#endif

// Fills `lanes` with binary node numbers, starting from the children
// `first` and `first + 1`, and returns how many it used (at least two).
// For a binary node n: is_inner(n) tells an inner node from a leaf,
// first_child(n) gives an inner node's first child (its second follows it),
// half_area(n) its box's half surface area. Ties go to the earlier lane.
template <std::size_t kLanes, class IsInner, class FirstChild, class HalfArea>
std::size_t open_wide_lanes(std::uint32_t first, std::uint32_t (&lanes)[kLanes], const IsInner& is_inner,
                            const FirstChild& first_child, const HalfArea& half_area) {
    static_assert(kLanes >= 2);
    lanes[0] = first;
    lanes[1] = first + 1;
    std::size_t used = 2;
    while (used < kLanes) {
        std::size_t open = kLanes;
        float largest = -1.0f;
        for (std::size_t i = 0; i < used; ++i) {
            if (!is_inner(lanes[i])) continue;
            const float area = half_area(lanes[i]);
            if (open == kLanes || area > largest) {
                open = i;
                largest = area;
            }
        }
        if (open == kLanes) break;
        const std::uint32_t opened = first_child(lanes[open]);
        lanes[open] = opened;
        lanes[used++] = opened + 1;
    }
    return used;
}

}  // namespace tv::editmesh
