#pragma once

// Objects for the tests of the update pass, the vertex constraints, the
// object edits and the fill preview; their meshes and targets come from the
// shared shapes.

#include <random>

#include "document/object.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"

namespace tv::document::test_support {

using namespace tv::test_support;

// An object over `mesh` with every snapping option off except those the test
// turns on, and the identity symmetry frame.
Object object_with(editmesh::Mesh mesh);

// Random topology edits of the object's edit mesh that mark it changed;
// false when none could be made. A quad under a bottom border edge (y ≤ 0,
// x ≥ 0.5, away from a mirror plane at x = 0); a quad cut along its
// diagonal; a face deleted (document/update/object_edits.h).
bool add_border_quad(Object& o, std::mt19937& random);
bool split_random_quad(Object& o, std::mt19937& random);
bool delete_random_face(Object& o, std::mt19937& random);

}  // namespace tv::document::test_support
