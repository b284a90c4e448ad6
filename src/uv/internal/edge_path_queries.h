#pragma once

// Edge path queries of the seam and sharp-edge marker: the half-edge that
// joins two consecutive vertices of a drawn path (in 3D or in UV space), and
// the walk that marks the whole edge loop through the marker's anchor edge.

#include <cstdint>
#include <functional>
#include <optional>

#include "editmesh/mesh.h"

namespace tv::uv {

using editmesh::EdgeId;
using editmesh::HalfEdgeId;

// A path vertex: a mesh vertex, or a UV vertex (of vdata.uv_vertices).
struct PathVertex {
    std::uint32_t id = 0;
    bool is_uv = false;
};

// The half-edge joining `from` and `to`. 3D mode (`uv_mode` false): an
// outgoing half-edge of `from` that ends at `to`; both must be mesh
// vertices. UV mode: a corner of UV vertex `from` whose incoming edge starts
// at UV vertex `to` (so two UV vertices of one mesh vertex across a seam
// are joined only where a face edge really connects them in UV); both must
// be UV vertices. Where `from`'s fan is open, its last corner's outgoing
// edge counts too (that half-edge runs from `from` to `to`), so a path along
// a seam is found in both directions. Nothing when the kinds do not match
// the mode, an id is
// out of range or no edge joins them. Walks are bounded by the half-edge
// count, so damaged topology ends the search.
std::optional<HalfEdgeId> find_connecting_halfedge(const editmesh::Mesh& mesh, bool uv_mode, PathVertex from,
                                                   PathVertex to);

// Marks the edge loop through `anchor`: walks back from the anchor to one
// end of its loop (or once around a closed loop), then forward, calling
// `mark(edge, set)` once per edge in walk order with set = !clear, then
// `finish()`. False, with nothing called, without an anchor, with an anchor
// out of range, or when the backward walk meets broken topology or does not
// end within half the half-edge count.
bool mark_edge_loop_from_anchor(const editmesh::Topology& topology, std::optional<HalfEdgeId> anchor, bool clear,
                                const std::function<void(EdgeId, bool)>& mark, const std::function<void()>& finish);

}  // namespace tv::uv
