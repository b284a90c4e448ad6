#pragma once

// Triangulation of one 3D polygon given as corner ids and positions, without
// touching any mesh: projection onto the plane of the Newell normal's largest
// component, then a fan when the polygon is convex, else ear clipping (fan of
// the rest when no ear is left). Every triangle keeps the polygon's corner
// order, so all have the polygon's orientation.

#include <cstdint>
#include <span>

#include "base/small_vector.h"
#include "base/vec.h"
#include "editmesh/topology.h"

namespace tv::editmesh {

// Corner ids, three per triangle. Up to four triangles are held inline.
using Triangles = SmallVector<std::uint32_t, 12>;

// n - 2 triangles over `ids` (n >= 3; three ids come back unchanged).
// InvalidArguments when ids and positions differ in length. Fewer than three
// corners give no triangles. Polygons of up to twelve corners do not
// allocate scratch.
TopologyResult<Triangles> triangulate_polygon_core(std::span<const std::uint32_t> ids, std::span<const Vec3> positions);

// Whether some corner of the polygon turns against the polygon's orientation,
// or does not turn at all, in the plane triangulate_polygon_core projects
// onto and with its thresholds: for four corners or more, exactly the
// polygons the core ear-clips instead of fanning. A degenerate polygon (no
// area in that plane, fewer than three corners included) is not concave:
// there is no orientation to fold against.
bool is_polygon_concave(std::span<const Vec3> positions);

}  // namespace tv::editmesh
