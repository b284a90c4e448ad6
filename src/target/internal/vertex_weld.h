#pragma once

// The weld of target creation: vertices at the same position (and of the
// same colour) become the first of them; the kept vertices stay in their
// order, and the indices follow. A NaN coordinate never welds; -0.0 welds
// with 0.0 (the first vertex's bits stay).

#include "target/mesh_arrays.h"

namespace tv::target::internal {

void weld_coincident_vertices(MeshArrays& mesh);

}  // namespace tv::target::internal
