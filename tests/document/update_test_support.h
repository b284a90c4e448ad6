#pragma once

// Objects for the tests of the update pass, the vertex constraints, the
// object edits and the fill preview; their meshes and targets come from the
// shared shapes.

#include "document/object.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"

namespace tv::document::test_support {

using namespace tv::test_support;

// An object over `mesh` with every snapping option off except those the test
// turns on, and the identity symmetry frame.
Object object_with(editmesh::Mesh mesh);

}  // namespace tv::document::test_support
