#pragma once

#include "solver/layout.h"
#include "solver/topology.h"

namespace tv::solver::internal {

// Moves new border vertices within the mirror tolerance of an enabled
// mirror plane onto it, when the view shows the same surface component on
// the plane's other side close by.
void mirror_snap(BuildMesh& mesh, const LayoutInput& in, const PatchInferenceParams& params);

}  // namespace tv::solver::internal
