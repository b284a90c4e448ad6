#pragma once

// Proposed vertices moved onto the guides the user drew: a patch side that
// should run along a guide lies on it, not beside it or past it.

#include "inference/segmentation/segmentation.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch {

// New vertices within a few pixels of a guide move onto it. A new vertex on
// the proposal's border between two such vertices lies on the same guide
// too, however far the patch laid it off: the border there runs along the
// guide, and a vertex past it would show the proposal outside the guide.
void snap_to_guides(solver::SolutionTopology& solution, const segmentation::SegmentationView& view);

}  // namespace tv::inference::patch
