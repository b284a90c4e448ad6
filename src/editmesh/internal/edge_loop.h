#pragma once

// The walk along an edge loop (Topology::next_loop_halfedge), shared by the
// loop dissolve and the edge loop slide.

#include <cstdint>
#include <expected>

#include "editmesh/topology.h"

namespace tv::editmesh::internal {

struct EdgeLoopEnd {
    HalfEdgeId last = kNone;  // the last half-edge visited
    bool is_closed = false;   // next_loop_halfedge(last) is the start again
};

// Calls visit(h) for h = start, next_loop_halfedge(start), ... up to the
// last half-edge of the loop: the one after which the loop ends (kNone) or
// comes back to start. visit returns a TopologyStatus; its first error ends
// the walk and is passed on, as are errors of next_loop_halfedge. A walk of
// more steps than the mesh has edges is Corruption. Walked from twin(h), the
// walk runs backwards along h's loop.
template <class Visit>
TopologyResult<EdgeLoopEnd> walk_edge_loop(const Topology& t, HalfEdgeId start, Visit&& visit) {
    const std::uint32_t max_steps = t.edge_count() + 1;
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps >= max_steps) return std::unexpected(TopologyError::Corruption);
        if (auto visited = visit(h); !visited) return std::unexpected(visited.error());
        const auto next = t.next_loop_halfedge(h);
        if (!next) return std::unexpected(next.error());
        if (*next == kNone) return EdgeLoopEnd{h, false};
        if (*next == start) return EdgeLoopEnd{h, true};
        h = *next;
    }
}

// The last half-edge of the loop from start, as walk_edge_loop finds it.
inline TopologyResult<EdgeLoopEnd> find_edge_loop_end(const Topology& t, HalfEdgeId start) {
    return walk_edge_loop(t, start, [](HalfEdgeId) -> TopologyStatus { return {}; });
}

}  // namespace tv::editmesh::internal
