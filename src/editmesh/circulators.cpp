#include "editmesh/circulators.h"

#include <cstdint>
#include <functional>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "editmesh/internal/whole_face_loops.h"

namespace tv::editmesh {

namespace {

constexpr std::uint32_t kWholeLoopGrain = 2048;

}  // namespace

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

bool internal::face_loops_are_whole(const Topology& t) {
    const std::uint32_t faces = t.face_count();
    const std::uint64_t in_loops = tbb::parallel_reduce(
        tbb::blocked_range<FaceId>(0, faces, kWholeLoopGrain), std::uint64_t{0},
        [&](const tbb::blocked_range<FaceId>& range, std::uint64_t sum) {
            for (FaceId f = range.begin(); f != range.end(); ++f) {
                std::uint64_t length = 0;
                FaceLoopWalk walk(t, t.fcon[f]);
                while (auto c = walk.next()) {
                    if (!t.is_halfedge(*c) || t.hcon[*c].face != f) return std::numeric_limits<std::uint64_t>::max();
                    ++length;
                }
                // A walk cut off at its step limit did not close.
                if (length == 0 || length >= t.halfedge_count()) return std::numeric_limits<std::uint64_t>::max();
                sum += length;
            }
            return sum;
        },
        [](std::uint64_t a, std::uint64_t b) {
            const std::uint64_t bad = std::numeric_limits<std::uint64_t>::max();
            return a == bad || b == bad ? bad : a + b;
        });
    if (in_loops == std::numeric_limits<std::uint64_t>::max()) return false;
    const std::uint64_t with_face = tbb::parallel_reduce(
        tbb::blocked_range<HalfEdgeId>(0, t.halfedge_count(), 4 * kWholeLoopGrain), std::uint64_t{0},
        [&](const tbb::blocked_range<HalfEdgeId>& range, std::uint64_t sum) {
            for (HalfEdgeId h = range.begin(); h != range.end(); ++h) sum += t.hcon[h].face != kNone ? 1 : 0;
            return sum;
        },
        std::plus<>());
    return in_loops == with_face;
}

}  // namespace tv::editmesh
