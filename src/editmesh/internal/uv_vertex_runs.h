#pragma once

// The UV vertices of one mesh vertex, as Mesh::build_uv_vertices finds them:
// the whole build walks every vertex with this, and the incremental cage
// passes walk only the vertices an edit reached, so both number alike.

#include <cstdint>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::editmesh::internal {

// Appends v's runs of corners to `runs` and calls corner(x, id) for every
// corner x of a run, with id = first_id + the run's index among v's runs,
// and step(x) for every half-edge of the rotation walked. Walks v's
// rotation from twin(handle), the fan after a boundary gap or a seam first;
// gives up after halfedge_count() steps. Returns whether the walk came back
// to where it started (true for a vertex without a usable handle).
template <class OnCorner, class OnStep>
bool append_uv_vertex_runs(const Mesh& mesh, VertexId v, std::uint32_t first_id, std::vector<UvVertex>& runs,
                           const OnCorner& corner, const OnStep& step_at) {
    const Topology& t = mesh.topology;
    const auto has_face = [&t](HalfEdgeId h) { return t.is_halfedge(h) && t.hcon[h].face != kNone; };
    const auto is_seam = [&mesh](HalfEdgeId h) {
        const EdgeId e = edge_of(h);
        return e < mesh.edata.flags.size() && (mesh.edata.flags[e] & kEdgeSeam) != 0;
    };
    // The next half-edge entering the same vertex, or kNone off the arrays.
    const auto rotate = [&t](HalfEdgeId x) -> HalfEdgeId {
        if (!t.is_halfedge(x)) return kNone;
        const HalfEdgeId out_edge = t.hcon[x].next;
        return t.is_halfedge(out_edge) && t.is_halfedge(twin(out_edge)) ? twin(out_edge) : kNone;
    };
    // A corner that no run reaches from before: the one before it in
    // rotation has no face, or a seam separates them.
    const auto starts_run = [&](HalfEdgeId x) {
        if (!has_face(x)) return false;
        return !has_face(t.hcon[twin(x)].prev) || is_seam(x);
    };

    const HalfEdgeId handle = t.vcon[v];
    if (!t.is_halfedge(handle) || !t.is_halfedge(twin(handle))) return true;
    const HalfEdgeId c = twin(handle);
    HalfEdgeId start = c;
    HalfEdgeId probe = c;
    for (std::uint32_t step = 0; probe != kNone && step < t.halfedge_count(); ++step) {
        if (starts_run(probe)) {
            start = probe;
            break;
        }
        probe = rotate(probe);
        if (probe == c) break;
    }

    std::uint32_t id = first_id;
    HalfEdgeId run_first = 0;
    std::uint32_t run_count = 0;
    const auto close_run = [&] {
        if (run_count > 0) {
            runs.push_back({run_first, run_count});
            ++id;
        }
        run_count = 0;
    };
    HalfEdgeId x = start;
    bool closed = false;
    for (std::uint32_t step = 0; step < t.halfedge_count(); ++step) {
        step_at(x);
        if (has_face(x)) {
            if (run_count > 0 && is_seam(x)) close_run();
            if (run_count == 0) run_first = x;
            ++run_count;
            corner(x, id);
        }
        const HalfEdgeId next = rotate(x);
        if (next == kNone) break;
        if (!has_face(next)) close_run();
        x = next;
        if (x == start) {
            closed = true;
            break;
        }
    }
    close_run();
    return closed;
}

}  // namespace tv::editmesh::internal
