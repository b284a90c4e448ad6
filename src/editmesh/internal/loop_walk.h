#pragma once

// The one face-loop walk behind every loop collector: start, next(start), ...
// up to the half-edge before start comes back. An id out of range is output
// last and ends the walk; a walk that has not come back after
// halfedge_count() outputs is cut there. Beside it, the one bounded walk
// around a vertex that edits use before they relink anything.

#include <cstdint>

#include "editmesh/internal/records.h"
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

// The steps round a vertex, each way: over its outgoing half-edges
// (NextOfTwin, TwinOfPrev) or over its incoming ones (TwinOfNext,
// PrevOfTwin).
enum class Rotation : std::uint8_t { NextOfTwin, TwinOfPrev, TwinOfNext, PrevOfTwin };

inline HalfEdgeId rotate(const Topology& t, HalfEdgeId h, Rotation rotation) {
    switch (rotation) {
        case Rotation::NextOfTwin: return t.hcon[twin(h)].next;
        case Rotation::TwinOfPrev: return twin(t.hcon[h].prev);
        case Rotation::TwinOfNext: return twin(t.hcon[h].next);
        case Rotation::PrevOfTwin: return t.hcon[twin(h)].prev;
    }
    return kNone;
}

// Visits the half-edges round one vertex from `start`, calling visit(h) on
// each until it returns false (the result is that h) or the walk is back at
// `start` (kNone). Each half-edge is checked with records_in_range before it
// is visited: InvalidHandle for one that is not. `budget` is the number of
// visits left; walks of one edit share it so that together they stay
// bounded. Corruption once it runs out.
template <class Visit>
TopologyResult<HalfEdgeId> walk_rotation(const Topology& t, HalfEdgeId start, Rotation rotation, std::uint32_t& budget,
                                         Visit&& visit) {
    HalfEdgeId h = start;
    for (;;) {
        if (budget == 0) return std::unexpected(TopologyError::Corruption);
        --budget;
        if (!records_in_range(t, h)) return std::unexpected(TopologyError::InvalidHandle);
        if (!visit(h)) return h;
        h = rotate(t, h, rotation);
        if (h == start) return kNone;
    }
}

}  // namespace tv::editmesh::internal
