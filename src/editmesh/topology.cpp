/*
 * Turns topology errors into sentences and answers questions about one vertex from its handle in
 * vcon. The valence count and the handle adjustment walk the same rotation, stepping from h to
 * next(twin(h)) until the starting half-edge returns. Both cap their steps, so damaged links
 * cannot loop forever. Only the handle adjustment writes, and it changes a single vcon entry.
 */
#include "editmesh/topology.h"

#include "base/log.h"

namespace tv::editmesh {

std::string_view message(TopologyError error) {
    switch (error) {
        case TopologyError::InvalidHandle: return "the mesh referenced a handle that does not exist";
        case TopologyError::InvalidArguments:
            return "the provided vertices or topology arguments were not valid for this operation";
        case TopologyError::Corruption: return "the mesh topology is internally inconsistent";
        case TopologyError::ComplexVertex:
            return "the face touches a vertex whose boundary neighborhood is already closed by existing "
                   "topology";
        case TopologyError::ComplexEdge:
            return "the face reuses an edge that is already claimed by a non-boundary face";
        case TopologyError::FaceInvalidLinking:
            return "the face boundary cannot be linked into a single valid boundary cycle with the existing "
                   "topology";
        case TopologyError::FaceNonUniqueVertices: return "the face repeats at least one vertex in its boundary loop";
        case TopologyError::MergeUnsupported:
            return "the requested merge topology is not supported by this mesh operation";
    }
    // Reached only when the value matches no enumerator, for example after a cast from a raw
    // number.
    return "unknown topology error";
}

TopologyResult<bool> Topology::is_vertex_isolated(VertexId v) const {
    if (!is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId h = vcon[v];
    if (h == kNone) {
        base::log_info("Vertex {} is isolated because it has no halfedge", v);
        return true;
    }
    // An out-of-range handle gives true here, not an error; vertex_valence answers InvalidHandle
    // for the same vertex.
    if (!is_halfedge(h)) {
        base::log_info("Vertex {} is isolated because its halfedge {} is invalid", v, h);
        return true;
    }
    // A boundary handle counts as connected even when the vertex has no face.
    const FaceId face = hcon[h].face;
    if (face == kNone || is_face(face)) return false;
    base::log_info("Vertex {} is isolated because its halfedge {} points to an invalid face {}", v, h, face);
    return true;
}

TopologyResult<std::uint32_t> Topology::vertex_valence(VertexId v) const {
    if (!is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId start = vcon[v];
    if (start == kNone) return std::unexpected(TopologyError::InvalidArguments);
    HalfEdgeId h = start;
    std::uint32_t count = 0;
    // Each step counts one edge at v, so a sound rotation closes within the edge count. With start
    // 4, next(5) = 8 and next(9) = 4, the walk returns 2.
    for (std::uint32_t step = 0; step < halfedge_count() / 2; ++step) {
        const HalfEdgeId t = twin(h);
        // hcon has even length, so this one check also catches an h out of range, including a
        // kNone read from next.
        if (!is_halfedge(t)) return std::unexpected(TopologyError::InvalidHandle);
        ++count;
        h = hcon[t].next;
        if (h == start) return count;
    }
    return std::unexpected(TopologyError::Corruption);
}

void Topology::adjust_outgoing_halfedge(VertexId v) {
    if (!is_vertex(v) || vcon[v] == kNone) return;
    const HalfEdgeId start = vcon[v];
    HalfEdgeId h = start;
    for (std::uint32_t step = 0; step < halfedge_count(); ++step) {
        if (!is_halfedge(h)) return;
        // The current handle is tested first, so one already on a boundary stays.
        if (hcon[h].face == kNone) {
            vcon[v] = h;
            return;
        }
        const HalfEdgeId t = twin(h);
        if (!is_halfedge(t)) return;
        h = hcon[t].next;
        if (h == start) return;
    }
}

}  // namespace tv::editmesh
