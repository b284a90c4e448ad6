#pragma once

// Per-face queries repeated all over the system: the unit normal of a face
// (Mesh::face_normal, declared with Mesh) and the triangles of one face's
// corner list. The loop collectors are Topology::face_halfedges*.

#include <span>

#include "editmesh/mesh.h"
#include "editmesh/polygon_triangulation.h"

namespace tv::editmesh {

// Triangles of one face, as corner half-edge ids, three per triangle, all
// with the face's orientation. `corners` is the face's corner list in loop
// order (Topology::face_halfedges of its handle). Three corners or fewer come
// back unchanged, unchecked. Otherwise InvalidHandle when a corner is not a
// half-edge or its target has no position; the triangles come from
// triangulate_polygon_core on the corners' positions.
TopologyResult<Triangles> triangulate_polygon(const Mesh& mesh, std::span<const HalfEdgeId> corners);

}  // namespace tv::editmesh
