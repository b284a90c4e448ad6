#pragma once

// The check that lets per-face passes run on the pool: when it holds, the
// faces' loops are disjoint and a face reaches a neighbour across an edge
// exactly when the neighbour reaches it back.

#include "editmesh/topology.h"

namespace tv::editmesh::internal {

// Whether every face loop closes within the walk's step limit and holds
// exactly the half-edges that name its face (circulators.cpp). On the pool.
bool face_loops_are_whole(const Topology& topology);

}  // namespace tv::editmesh::internal
