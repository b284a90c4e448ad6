#pragma once

// How open to the outside each vertex of a mesh is: the share of rays over
// the hemisphere round its normal, cosine-weighted, that leave the mesh
// without meeting it. A vertex on a convex hull is near 1; one under a
// limb, in the armpit or inside an ear much less, so a seam there is seen
// less. The seam gate (tools/ml/eval, through mlcore) measures by it how
// visible the suggested seams are.

#include <span>
#include <vector>

#include "base/vec.h"
#include "editmesh/topology.h"

namespace tv::inference::seam {

// Rays cast from each vertex.
inline constexpr int kOpennessRays = 32;

// One value in [0, 1] per vertex of `topology`; 1 for a vertex with no
// face or no normal.
std::vector<float> vertex_openness(const editmesh::Topology& topology, std::span<const base::Vec3> positions);

}  // namespace tv::inference::seam
