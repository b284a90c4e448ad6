#pragma once

// Range checks on half-edge records, for code that must walk a mesh it has
// not validated without reading outside the arrays.

#include "editmesh/topology.h"

namespace tv::editmesh::internal {

// Whether every id the record holds is in range: its face (or none), its
// target vertex, prev and next.
inline bool is_record_in_range(const Topology& t, const HalfEdge& r) {
    return (r.face == kNone || t.is_face(r.face)) && t.is_vertex(r.vertex) && t.is_halfedge(r.prev) &&
           t.is_halfedge(r.next);
}

// Whether h and its twin are in range with every id their records hold, so
// that a walk may read through them.
inline bool records_in_range(const Topology& t, HalfEdgeId h) {
    return t.is_halfedge(h) && is_record_in_range(t, t.hcon[h]) && is_record_in_range(t, t.hcon[twin(h)]);
}

}  // namespace tv::editmesh::internal
