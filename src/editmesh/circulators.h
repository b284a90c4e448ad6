#pragma once

// Walks over the neighbourhood of one element, as small iterators with
// explicit state: every caller visits the same elements in the same order.
// None of them allocates. They hold a reference to the topology, which must
// outlive them and must not change while they are used.
//
// Every walk ends on an id out of range, and walks that could spin on a
// damaged mesh stop after edge_count() rotation steps (no vertex has more
// edges than that) or, along a face loop, halfedge_count() half-edges.
//
// Usage:
//   VertexFaceCirculator faces(mesh.topology, mesh.topology.vcon[v]);
//   while (auto f = faces.next()) use(*f);

#include <cstdint>
#include <optional>

#include "editmesh/topology.h"

namespace tv::editmesh {

// The faces of the half-edges leaving a vertex, in rotation order from the
// start half-edge (normally the vertex's handle), each once; boundary gaps
// are skipped. A start of kNone or out of range yields nothing.
class VertexFaceCirculator {
public:
    VertexFaceCirculator(const Topology& topology, HalfEdgeId start);

    std::optional<FaceId> next();

private:
    bool step();  // current_ = next(twin(current_)); false when the walk ends

    const Topology* topology_;
    HalfEdgeId start_;
    HalfEdgeId current_;
    std::uint32_t steps_left_;
    bool active_ = true;
};

// The half-edges leaving a vertex, in rotation order (h -> next(twin(h)))
// from the start half-edge, each once, boundary ones included.
class VertexHalfedgeCirculator {
public:
    VertexHalfedgeCirculator(const Topology& topology, HalfEdgeId start);

    std::optional<HalfEdgeId> next();

private:
    const Topology* topology_;
    HalfEdgeId start_;
    HalfEdgeId current_;
    std::uint32_t steps_left_;
    bool active_ = true;
};

// The faces of `corner_count` consecutive corners around a vertex, starting
// at `first_corner` (a half-edge entering the vertex) and rotating by
// c -> twin(next(c)): the faces of one UV vertex. A corner without face is
// skipped but still uses up one of the steps.
class VertexFacesIter {
public:
    VertexFacesIter(const Topology& topology, HalfEdgeId first_corner, std::uint32_t corner_count);

    std::optional<FaceId> next();

private:
    const Topology* topology_;
    HalfEdgeId current_;
    std::uint32_t remaining_;
    bool started_ = false;
};

// The half-edges of a face loop: start, next(start), ... up to the one before
// start comes back. An invalid start yields nothing; an id out of range met
// on the way is yielded last and ends the walk.
// Defined here so that the per-face loops (normals, islands, triangles)
// inline the step.
class FaceLoopWalk {
public:
    FaceLoopWalk(const Topology& topology, HalfEdgeId start)
        : topology_(&topology),
          start_(start),
          current_(start),
          steps_left_(topology.halfedge_count()),
          valid_(topology.is_halfedge(start)) {}

    std::optional<HalfEdgeId> next() {
        if (!valid_) return std::nullopt;
        const Topology& t = *topology_;
        const HalfEdgeId h = current_;
        if (!t.is_halfedge(h) || steps_left_ <= 1) {
            valid_ = false;  // an id out of range is still output, last
            return h;
        }
        --steps_left_;
        current_ = t.hcon[h].next;
        if (current_ == start_) valid_ = false;
        return h;
    }

private:
    const Topology* topology_;
    HalfEdgeId start_;
    HalfEdgeId current_;
    std::uint32_t steps_left_;
    bool valid_;
};

// Checked walks for passes that must tell a whole neighbourhood from a
// damaged one (and fall back to a whole rebuild on the latter).

// Calls visit(h) for every half-edge h leaving v, in rotation order
// (h -> next(twin(h))) from v's handle. False when a half-edge on the way is
// out of range or does not leave v, or the rotation does not come back to
// its start within halfedge_count() steps. A vertex without edges, or out of
// range, is whole and visits nothing.
template <class Visit>
bool for_each_leaving_checked(const Topology& t, VertexId v, Visit&& visit) {
    const HalfEdgeId start = v < t.vcon.size() ? t.vcon[v] : kNone;
    if (start == kNone) return true;
    HalfEdgeId h = start;
    for (std::size_t steps = 0; steps < t.halfedge_count(); ++steps) {
        if (h >= t.halfedge_count() || t.hcon[twin(h)].vertex != v) return false;
        visit(h);
        h = t.hcon[twin(h)].next;
        if (h == start) return true;
    }
    return false;
}

// Calls visit(h) for every half-edge of face f's loop from its handle.
// False when a half-edge on the way is out of range or belongs to another
// face, or the loop does not close within halfedge_count() steps. A face
// without a handle is whole and visits nothing.
template <class Visit>
bool for_each_face_halfedge_checked(const Topology& t, FaceId f, Visit&& visit) {
    const HalfEdgeId start = t.fcon[f];
    if (start == kNone) return true;
    HalfEdgeId h = start;
    for (std::size_t steps = 0; steps < t.halfedge_count(); ++steps) {
        if (h >= t.halfedge_count() || t.hcon[h].face != f) return false;
        visit(h);
        h = t.hcon[h].next;
        if (h == start) return true;
    }
    return false;
}

}  // namespace tv::editmesh
