// UV vertices: runs of corners around each vertex, cut by seams and boundary
// gaps, and the walks over them.

#include "editmesh/uv_vertices.h"

#include "editmesh/internal/uv_vertex_runs.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {

// Vertices are visited in ascending order, so each one's ids form one contiguous block: if vertex
// 0 adds two runs and vertex 1 adds one, the ranges are {0, 2} and {2, 1}.
UvVertices Mesh::build_uv_vertices() const {
    const Topology& t = topology;
    UvVertices out;
    out.corner_map.assign(t.halfedge_count(), 0);
    out.vertex_ranges.resize(t.vertex_count());
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        // Taken before the append, because the count below is the growth of the list since this
        // point.
        const UvVertexId first_id = out.uv_vertex_count();
        internal::append_uv_vertex_runs(
            *this, v, first_id, out.uv_vertices, [&](HalfEdgeId x, UvVertexId id) { out.corner_map[x] = id; },
            [](HalfEdgeId) {});
        out.vertex_ranges[v] = {first_id, out.uv_vertex_count() - first_id};
    }
    return out;
}

// The boundary test reads only the vertex's handle, so it relies on a boundary vertex having a
// half-edge without a face as its handle.
std::optional<bool> UvVertices::is_on_cut(const Topology& t, UvVertexId u) const {
    if (u >= uv_vertices.size()) return std::nullopt;
    const HalfEdgeId h = uv_vertices[u].first_corner;
    if (!t.is_halfedge(h)) return std::nullopt;
    const VertexId v = t.hcon[h].vertex;
    if (!t.is_vertex(v)) return std::nullopt;
    const HalfEdgeId handle = t.vcon[v];
    if (handle == kNone) return true;
    if (!t.is_halfedge(handle)) return std::nullopt;
    if (t.hcon[handle].face == kNone) return true;  // on the mesh boundary
    if (v >= vertex_ranges.size()) return std::nullopt;
    // A seam that leaves the corners in a single run does not count as a cut here.
    return vertex_ranges[v].count > 1;
}

UvRingIter::UvRingIter(const Topology& topology, std::span<const UvVertexId> corner_map, UvVertex uv_vertex)
    : topology_(&topology),
      corner_map_(corner_map),
      first_(uv_vertex.first_corner),
      current_(uv_vertex.first_corner),
      corner_count_(uv_vertex.corner_count) {}

// With k corners, steps_ runs from 1 to k over the corners and reaches k + 1 once the open-fan
// check is spent.
std::optional<UvVertexId> UvRingIter::next() {
    const Topology& t = *topology_;
    const auto exhaust = [this] {
        // Skips both the loop and the open-fan check, so a broken link ends the iteration for
        // good.
        steps_ = corner_count_ + 1;
        return std::nullopt;
    };
    while (steps_ < corner_count_) {
        if (!started_) {
            started_ = true;
        } else {
            if (!t.is_halfedge(current_)) return exhaust();
            const HalfEdgeId out = t.hcon[current_].next;
            if (!t.is_halfedge(out) || !t.is_halfedge(twin(out))) return exhaust();
            current_ = twin(out);
        }
        ++steps_;
        // The UV vertex at the far end of the corner's incoming edge.
        if (t.is_halfedge(current_)) {
            const HalfEdgeId prev = t.hcon[current_].prev;
            // A corner whose prev has no entry in the map is passed over, and the loop rotates on.
            if (prev < corner_map_.size()) return corner_map_[prev];
        }
    }
    if (steps_ == corner_count_) {
        ++steps_;
        // An open fan also reaches across the last corner's outgoing edge.
        if (t.is_halfedge(current_)) {
            const HalfEdgeId g = t.hcon[current_].next;
            // In a closed fan, rotating past the last corner lands on first_, whose incoming edge
            // was already reported.
            if (twin(g) != first_ && g < corner_map_.size()) return corner_map_[g];
        }
    }
    return std::nullopt;
}

}  // namespace tv::editmesh
