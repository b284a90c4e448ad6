#pragma once

// Target geometry built in code for the tests and benchmarks.

#include <cstdint>
#include <vector>

#include "target/mesh_arrays.h"
#include "target/target.h"

namespace tv::test_support {

// A target piece over the given triangles (three positions each), visible,
// all of component 0.
target::TargetGeometry triangle_piece(const std::vector<target::Vec3>& corners);

// A mesh target of the given pieces.
target::Target mesh_target(std::vector<target::TargetGeometry> pieces);

// The square [-size, size]² at height z as two triangles.
target::TargetGeometry square_piece(float z, float size);

// A sphere of `radius` around the origin, the poles on the y axis, as
// rings × segments quads of two triangles each.
target::TargetGeometry sphere_piece(float radius, std::uint32_t rings, std::uint32_t segments);

// A closed sphere of radius 1 around the origin for target creation, the
// poles on the y axis: shared vertices, faces counter-clockwise seen from
// outside, triangle fans at the poles and rings - 2 rows of quads between.
target::MeshArrays closed_sphere_arrays(std::uint32_t rings, std::uint32_t segments);

}  // namespace tv::test_support
