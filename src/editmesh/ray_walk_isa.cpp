#include "editmesh/ray_walk_isa.h"

#include "base/assert.h"

namespace tv::editmesh {

bool ray_walk_isa_supported(RayWalkIsa isa) {
    if (isa == RayWalkIsa::Baseline) return true;
#if defined(__x86_64__)
    // Also called from a static initialiser, which may run before the
    // compiler runtime has read the CPU's features on its own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Zero (the baseline) until this initialiser has run.
std::atomic<RayWalkIsa> internal::chosen_ray_walk_isa{ray_walk_isa_supported(RayWalkIsa::Avx2) ? RayWalkIsa::Avx2
                                                                                               : RayWalkIsa::Baseline};

void set_ray_walk_isa(RayWalkIsa isa) {
    TV_ASSERT_MSG(ray_walk_isa_supported(isa), "set an instruction set this CPU runs");
    internal::chosen_ray_walk_isa.store(isa, std::memory_order_relaxed);
}

}  // namespace tv::editmesh
