#pragma once

// The one face-loop walk behind every loop collector: start, next(start), ...
// up to the half-edge before start comes back. An id out of range is output
// last and ends the walk; a walk that has not come back after
// halfedge_count() outputs is cut there.

#include <cstdint>

#include "editmesh/topology.h"

namespace tv::editmesh::internal {

// Appends the loop to `out` (anything with push_back). True when the loop
// came back to `start`.
template <class Out>
bool collect_face_loop(const Topology& t, HalfEdgeId start, Out& out) {
    out.push_back(start);
    HalfEdgeId h = start;
    for (std::uint32_t outputs = 1; outputs < t.halfedge_count(); ++outputs) {
        if (!t.is_halfedge(h)) return false;
        h = t.hcon[h].next;
        if (h == start) return true;
        out.push_back(h);
    }
    // A loop of every half-edge closes on the step after the last output.
    return t.is_halfedge(h) && t.hcon[h].next == start;
}

}  // namespace tv::editmesh::internal
