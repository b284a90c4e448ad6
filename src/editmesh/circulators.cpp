#include "editmesh/circulators.h"

namespace tv::editmesh {

VertexFaceCirculator::VertexFaceCirculator(const Topology& topology, HalfEdgeId start)
    : topology_(&topology), start_(start), current_(start), steps_left_(topology.edge_count()) {}

bool VertexFaceCirculator::step() {
    const Topology& t = *topology_;
    if (steps_left_ == 0 || !t.is_halfedge(current_) || !t.is_halfedge(twin(current_))) return false;
    --steps_left_;
    current_ = t.hcon[twin(current_)].next;
    return true;
}

std::optional<FaceId> VertexFaceCirculator::next() {
    if (!active_) return std::nullopt;
    const Topology& t = *topology_;
    // Skip boundary gaps.
    for (;;) {
        if (!t.is_halfedge(current_)) {
            active_ = false;
            return std::nullopt;
        }
        if (t.hcon[current_].face != kNone) break;
        if (!step() || current_ == start_) {
            active_ = false;
            return std::nullopt;
        }
    }
    const FaceId face = t.hcon[current_].face;
    if (!step() || current_ == start_) active_ = false;  // `face` is still the answer
    return face;
}

VertexHalfedgeCirculator::VertexHalfedgeCirculator(const Topology& topology, HalfEdgeId start)
    : topology_(&topology), start_(start), current_(start), steps_left_(topology.edge_count()) {}

std::optional<HalfEdgeId> VertexHalfedgeCirculator::next() {
    const Topology& t = *topology_;
    if (!active_ || !t.is_halfedge(current_)) {
        active_ = false;
        return std::nullopt;
    }
    const HalfEdgeId h = current_;
    if (steps_left_ <= 1 || !t.is_halfedge(twin(h))) {
        active_ = false;
    } else {
        --steps_left_;
        current_ = t.hcon[twin(h)].next;
        if (current_ == start_) active_ = false;
    }
    return h;
}

VertexFacesIter::VertexFacesIter(const Topology& topology, HalfEdgeId first_corner, std::uint32_t corner_count)
    : topology_(&topology), current_(first_corner), remaining_(corner_count) {}

std::optional<FaceId> VertexFacesIter::next() {
    const Topology& t = *topology_;
    while (remaining_ > 0) {
        if (!started_) {
            started_ = true;
        } else {
            if (!t.is_halfedge(current_)) {
                remaining_ = 0;
                return std::nullopt;
            }
            const HalfEdgeId out = t.hcon[current_].next;
            current_ = t.is_halfedge(out) ? twin(out) : kNone;
        }
        --remaining_;
        if (t.is_halfedge(current_) && t.hcon[current_].face != kNone) return t.hcon[current_].face;
    }
    return std::nullopt;
}

}  // namespace tv::editmesh
