#pragma once

// Small scenes for the writer tests.

#include <array>
#include <string>

#include "formatio/import/scene.h"

namespace tv::formatio::test {

//  3 ---- 2
//  |      |      a unit square in z = 0, corners 0, 1, 2, 3 counter-clockwise
//  0 ---- 1      seen from +z, as one quad
MeshArrays unit_quad(std::string name = "Quad");

// unit_quad with per-corner UVs (x, y of the corner's position) and normals
// (0, 0, 1).
MeshArrays unit_quad_uv_normals(std::string name = "Quad");

std::array<float, 16> scale(float x, float y, float z);
std::array<float, 16> translate(float x, float y, float z);

SceneInstance instance(std::string name, std::uint32_t mesh, std::array<float, 16> transform);

}  // namespace tv::formatio::test
