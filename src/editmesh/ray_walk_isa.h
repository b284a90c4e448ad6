#pragma once

// The instruction sets the wide ray walks (the mesh BVH's member ray query,
// the bake's occlusion rays) have a version of: the baseline one (four
// lanes at a time) and, on x86-64, AVX2 (eight). Both give the same
// answers, bit for bit. The walks take the widest the CPU runs, chosen at
// start-up; until then, and wherever AVX2 is missing, the baseline.

#include <atomic>

namespace tv::editmesh {

enum class RayWalkIsa { Baseline = 0, Avx2 = 1 };

bool ray_walk_isa_supported(RayWalkIsa isa);

namespace internal {
extern std::atomic<RayWalkIsa> chosen_ray_walk_isa;
}

inline RayWalkIsa ray_walk_isa() { return internal::chosen_ray_walk_isa.load(std::memory_order_relaxed); }

// For tests, between queries: each walk checked against the other.
// Precondition: supported (asserted).
void set_ray_walk_isa(RayWalkIsa isa);

}  // namespace tv::editmesh
