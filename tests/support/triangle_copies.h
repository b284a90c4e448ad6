#pragma once

// Comparisons of triangle copies (editmesh/triangulated_mesh.h) for tests
// that check a copy brought up to date against a fresh build.

#include <cstdint>
#include <span>
#include <string>

#include "base/vec.h"
#include "editmesh/triangulated_mesh.h"

namespace tv::test_support {

// Equal arrays, bit for bit (NaN equals the same NaN).
bool same_bits(std::span<const editmesh::Vec3> a, std::span<const editmesh::Vec3> b);

// Where `kept` differs from `fresh` (made by build from the same mesh of
// `vertex_count` vertices), "" when nowhere: the same layout, the same
// positions of the vertices and only NaN past them, and the same
// triangles, faces and half-edges, a dead slot's triangles naming each
// copy's own dead corner (the room past the vertices may differ).
std::string copy_difference(const editmesh::TriangulatedMesh& kept, const editmesh::TriangulatedMesh& fresh,
                            std::uint32_t vertex_count);

}  // namespace tv::test_support
