#pragma once

// A fill proposal welded to the edit mesh where its border runs along one
// of the mesh's open edges but stops short of the edge's end.

#include "inference/segmentation/segmentation.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch {

// A region's border that follows an open edge of the edit mesh part of the
// way (a guide crossing the edge cuts the region there) gives the proposal
// a new vertex on that edge, beside the edge's far end: accepted, the fill
// would overlap the mesh face along a sliver and meet it at one vertex
// only. Such a vertex, next along the border to the edge's near end and
// within a few pixels of the edge, becomes the edge's far end, so that the
// proposal shares the whole edge.
void weld_to_mesh_border(solver::SolutionTopology& solution, const segmentation::SegmentationView& view);

}  // namespace tv::inference::patch
