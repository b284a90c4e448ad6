#pragma once

// Fill proposals kept off the faces the edit mesh already has.

#include <cstddef>

#include "inference/segmentation/segmentation.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch {

// Drops, whole, every patch of the proposal with a face that lies over a
// face of the edit mesh: in 3D, its centre nearer to the mesh's faces than
// half its distance from its own nearest side. A region the view found over faces that hide
// below a curved target, or one bounded by a guide the mesh has since
// filled, would otherwise be offered again over finished faces. The
// vertices only those patches used go with them. Gives the number of
// patches dropped.
std::size_t drop_patches_over_mesh(solver::SolutionTopology& solution, const segmentation::SegmentationView& view);

}  // namespace tv::inference::patch
