#pragma once

// The instruction sets the member ray query's wide walk has a version of:
// the baseline one (four lanes at a time) and, on x86-64, AVX2 (eight).
// Both give the same bits. The walk takes the widest the CPU runs, chosen on
// first use; tests set each in turn to check the other against it.

namespace tv::editmesh::internal {

enum class RayWalkIsa { Baseline, Avx2 };

bool ray_walk_isa_supported(RayWalkIsa isa);
RayWalkIsa ray_walk_isa();
// For tests, between queries. Precondition: supported (asserted).
void set_ray_walk_isa(RayWalkIsa isa);

}  // namespace tv::editmesh::internal
