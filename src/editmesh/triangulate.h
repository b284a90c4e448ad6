#pragma once

// Triangulation of one quad without touching any mesh. The in-place face
// triangulation is Mesh::triangulate_faces (mesh.h); n-gons of any size go
// through triangulate_polygon_core (polygon_triangulation.h).

#include <array>
#include <cstdint>
#include <span>

#include "base/vec.h"

namespace tv::editmesh {

// The two triangles of the quad (a, b, c, d) with corners P0 .. P3, as ids,
// three per triangle: (a, b, c), (a, c, d) for the diagonal P0–P2, or
// (b, c, d), (b, d, a) for P1–P3. A diagonal is consistent when the normals
// of its two triangles point into the same half-space (positive dot
// product). When exactly one diagonal is consistent it is taken, so a
// non-planar quad is never folded; otherwise the shorter one (ties take
// P0–P2). Both triangles keep the quad's corner order.
std::array<std::uint32_t, 6> triangulate_quad_shorter_diagonal(std::span<const std::uint32_t, 4> ids,
                                                               std::span<const base::Vec3, 4> positions);

}  // namespace tv::editmesh
