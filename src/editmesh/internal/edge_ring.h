#pragma once

// The walk along the quad ring of an edge (Topology::next_ring_halfedge),
// shared by edge loop insertion and the ring mark. Defined in
// loop_insert.cpp.

#include <vector>

#include "editmesh/topology.h"

namespace tv::editmesh::internal {

// The ring half-edges from `start` on: start, next_ring(start), ... The list
// ends with the first half-edge whose face is none or not a quad (it is
// listed: its edge is the last edge of the ring), or, for a closed ring, just
// before start comes back. Walked from twin(a), the list runs backwards
// along a's ring. Errors of next_ring_halfedge are passed on; a ring longer
// than the half-edge count is Corruption.
struct Ring {
    std::vector<HalfEdgeId> halfedges;
    bool is_closed = false;
};
TopologyResult<Ring> collect_ring(const Topology& topology, HalfEdgeId start);

}  // namespace tv::editmesh::internal
