#pragma once

// Small meshes built in code for the edit-mesh tests, and a checker of the
// invariants that validate() does not test (next/prev inverse, boundary
// handles, boundary loops, array lengths).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "editmesh/mesh.h"

namespace tv::editmesh::testing {

// Adds a face and fails the current test when it is refused.
FaceId must_add(Mesh& mesh, std::initializer_list<VertexId> vertices);

// Vertices only, at (i, 0, 0) for i = 0 .. count - 1.
Mesh vertices_only(std::uint32_t count);

// nx by ny unit quads in the xy plane, counter-clockwise seen from +z.
// Vertex (x, y) has id y * (nx + 1) + x; face (x, y) has id y * nx + x.
Mesh grid(std::uint32_t nx, std::uint32_t ny);

// Triangles (0, i, i + 1) around centre vertex 0 with rim vertices 1 .. n on
// a circle. Closed: also (0, n, 1), so the centre is interior.
Mesh fan(std::uint32_t n, bool closed);

// The unit cube: 8 vertices, 6 outward-facing quads, closed.
Mesh cube();

//   2       4
//    \ \ / /      Two triangles (0, 1, 2) and (0, 3, 4) that share only
//     \ 0 /       vertex 0: vertex 0 has two fans and two boundary gaps.
//    1     3
Mesh two_triangles_sharing_vertex();

// Empty when every invariant holds, else the first broken one.
std::string check_invariants(const Mesh& mesh);

}  // namespace tv::editmesh::testing
