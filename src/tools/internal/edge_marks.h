#pragma once

// The per-edge marks the Edge Marker writes (the seam bit in the UV sets,
// the sharp bit in the bake set), the object's anchor vertex, and the two
// marking walks that start at it: the edge loop through the anchor edge and
// the shortest edge path from the anchor vertex to another vertex.
//
// Elements are mesh vertices, or in the flat UV view (uv true) UV vertices
// (welded UV corners). Out-of-range ids are skipped silently. Main thread
// only.

#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "document/object.h"
#include "editmesh/topology.h"
#include "tools/tool_kinds.h"
#include "view/viewport_state.h"

namespace tv::tools {

bool is_edge_marked(const document::Object& object, EdgeMarkerMode mode, editmesh::EdgeId edge);

// Sets or clears the mode's bit; an edge out of range or a bit that already
// has the value changes nothing. A change marks the mesh and render data
// stale, and a seam change also raises the seam revision (the UV islands
// are rebuilt from the seams by the next update).
void set_edge_mark(document::Object& object, EdgeMarkerMode mode, editmesh::EdgeId edge, bool on);

// The element at the head of corner h (uv: its UV vertex); none out of range.
std::optional<std::uint32_t> head_element(const editmesh::Mesh& mesh, bool uv, editmesh::HalfEdgeId h);
// The element at the anchor; none without a valid anchor.
std::optional<std::uint32_t> anchor_element(const document::Object& object, bool uv);
// Where the anchor vertex lies on the screen (in the view's own space).
std::optional<base::Vec2> anchor_pixel(const view::ViewCache& view, const document::Object& object);

// The half-edge from element `from` to element `to`; none when they are
// not joined by an edge.
std::optional<editmesh::HalfEdgeId> find_corner_between(const editmesh::Mesh& mesh, bool uv, std::uint32_t from,
                                                        std::uint32_t to);

// Sets every edge of the edge loop through the anchor edge (on an open
// loop both directions up to its ends) to the opposite of the last action;
// the anchor stays. False, with nothing changed, without a valid anchor or
// when the walk does not end within half the half-edge count.
bool mark_anchor_loop(document::Object& object, EdgeMarkerMode mode);

// Sets the edges of the shortest path (object-space lengths, or UV lengths
// when uv) from the anchor vertex to `target` to the opposite of the last
// action, so a clearing click keeps clearing; the anchor moves to the
// path's end. False, with nothing changed, without an anchor or a path.
bool mark_shortest_path(document::Object& object, EdgeMarkerMode mode, bool uv, std::uint32_t target);

}  // namespace tv::tools
