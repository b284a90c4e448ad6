#pragma once

// Small meshes built in code for the tests and benchmarks, the lookups and
// comparisons the tests share, and a checker of the invariants that
// validate() does not test (next/prev inverse, boundary handles, boundary
// loops, array lengths). A shape whose face is refused fails the current
// test (outside a test, GoogleTest prints the failure).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::test_support {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;

// Adds a face and fails the current test when it is refused.
FaceId must_add(Mesh& mesh, std::initializer_list<VertexId> vertices);

// Vertices only, at (i, 0, 0) for i = 0 .. count - 1.
Mesh vertices_only(std::uint32_t count);

// nx by ny unit quads in the xy plane, counter-clockwise seen from +z.
// Vertex (x, y) has id y * (nx + 1) + x; face (x, y) has id y * nx + x.
Mesh grid(std::uint32_t nx, std::uint32_t ny);
// The same without the faces (x, y) where skip(x, y) holds; the faces
// that stay keep their order (not their ids), the vertices their ids.
Mesh grid_without(std::uint32_t nx, std::uint32_t ny, const std::function<bool(std::uint32_t, std::uint32_t)>& skip);

// Triangles (0, i, i + 1) around centre vertex 0 with rim vertices 1 .. n on
// a circle. Closed: also (0, n, 1), so the centre is interior.
Mesh fan(std::uint32_t n, bool closed);

// One face over vertices 0 .. n - 1 at the given points, in that order.
Mesh polygon(const std::vector<editmesh::Vec3>& points);

// A tube of `segments` quads around the z axis and `rows` quads high, open at
// both ends. Ring r is vertices r * segments .. r * segments + segments - 1
// on the unit circle at z = r; quad i of row r has id r * segments + i and is
// (a, b, b + segments, a + segments) with a = r * segments + i and
// b = r * segments + (i + 1) % segments.
Mesh cylinder(std::uint32_t segments, std::uint32_t rows);

// Adds the edge a - b with no face on either side: its two half-edges form
// a loop of their own and are the handles of a and b, which must have no
// edges yet. Gives the half-edge a -> b.
HalfEdgeId add_wire_edge(Mesh& mesh, VertexId a, VertexId b);

// The unit cube: 8 vertices, 6 outward-facing quads, closed.
Mesh cube();

// A closed torus of nu by nv quads around the z axis (ring radius 2, tube
// radius 0.7), every vertex of valence four. Vertex (i, j), the i-th around
// the z axis on the j-th ring of the tube, has id j * nu + i; the quads are
// (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1), indices wrapping.
Mesh torus(std::uint32_t nu, std::uint32_t nv);

// A closed square pyramid: the quad base (0, 3, 2, 1) of side 2 in z = 0 and
// four triangles (i, i + 1, 4) around apex 4 at (1, 1, 1.5).
Mesh pyramid();

//   2       4
//    \ \ / /      Two triangles (0, 1, 2) and (0, 3, 4) that share only
//     \ 0 /       vertex 0: vertex 0 has two fans and two boundary gaps.
//    1     3
Mesh two_triangles_sharing_vertex();

// The half-edge from `from` to `to`. Fails the current test and gives kNone
// when no edge joins them.
HalfEdgeId halfedge(const Mesh& mesh, VertexId from, VertexId to);

// The edge between a and b. Fails the current test and gives kNone when
// there is none.
EdgeId edge(const Mesh& mesh, VertexId a, VertexId b);

// The target vertices of face f's loop, starting at its handle.
std::vector<VertexId> face_vertices(const Mesh& mesh, FaceId f);

// The same cyclic sequence, whatever corner it starts at.
bool same_cycle(std::vector<VertexId> actual, const std::vector<VertexId>& expected);

// An empty removal set sized for `mesh`.
editmesh::RemovalSet set_for(const Mesh& mesh);

// The same marks and the same counts.
bool same_marks(const editmesh::RemovalSet& a, const editmesh::RemovalSet& b);

// Empty when every invariant holds, else the first broken one.
std::string check_invariants(const Mesh& mesh);

// Fails the current test unless validate() and check_invariants() both pass.
void expect_valid(const Mesh& mesh);

}  // namespace tv::test_support
