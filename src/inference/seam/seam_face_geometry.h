#pragma once

// Face geometry of a seam piece shared by the chart code: a face's unit
// normal and a corner's angle, in double precision.

#include <array>
#include <cstdint>

#include "inference/seam/seam_graph.h"

namespace tv::inference::seam::internal {

using Dvec = std::array<double, 3>;

// Unit normal of a face (Newell); zero for a degenerate face.
Dvec face_normal(const SeamMesh& mesh, std::uint32_t f);

// Whether every triangle of the face's fan from its first corner is flat
// (uv/flat_triangle.h): a shape the unwrap does not weigh.
bool is_flat_face(const SeamMesh& mesh, std::uint32_t f);

// The corner angle at the head of `h` in its face.
double corner_angle(const SeamMesh& mesh, std::uint32_t h);

}  // namespace tv::inference::seam::internal
