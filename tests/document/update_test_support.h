#pragma once

// Objects, targets and meshes for the tests of the update pass, the vertex
// constraints, the object edits and the fill preview.

#include <cstdint>
#include <vector>

#include "document/object.h"
#include "editmesh/mesh.h"

namespace tv::document::testing {

// A target piece over the given triangles (three positions each).
target::TargetGeometry triangle_piece(const std::vector<Vec3>& corners);

// A mesh target of the given pieces.
target::Target mesh_target(std::vector<target::TargetGeometry> pieces);

// The square [-size, size]² at height z as two triangles.
target::TargetGeometry square_piece(float z, float size);

// An object over `mesh` with every snapping option off except those the test
// turns on, and the identity symmetry frame.
Object object_with(editmesh::Mesh mesh);

}  // namespace tv::document::testing
