#pragma once

#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio::internal {

// Per-corner normals for a mesh that has none: the unit face normals summed
// per vertex and renormalised; a corner whose vertex sum (nearly) vanishes
// takes its face's normal. Faces of fewer than three corners get zero.
// Expects validated arrays.
std::vector<base::Vec3> generate_normals(const MeshArrays& mesh);

}  // namespace tv::formatio::internal
