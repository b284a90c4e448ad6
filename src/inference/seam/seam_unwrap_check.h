#pragma once

// Whether the program's own island unwrap (4 iterations, as the Unwrap
// action) lays the charts of a seam piece under a cut flat without mirrored
// triangles (none beyond the solve's rounding): the check a suggestion must
// pass before the panel offers it.

#include <atomic>
#include <span>

#include "inference/seam/seam_graph.h"

namespace tv::inference::seam {

// False also when an island cannot be built or solved. `cut` holds one
// byte per piece edge; the user's seams cut as well.
bool unwraps_without_folds(const SeamMesh& mesh, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel);

}  // namespace tv::inference::seam
