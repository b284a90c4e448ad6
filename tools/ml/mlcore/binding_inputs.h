#pragma once

// Inputs the bindings share: an edit mesh and camera vectors from Python.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <pybind11/numpy.h>

#include "base/vec.h"
#include "editmesh/mesh.h"

namespace mlcore {

using FloatArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

inline tv::editmesh::Mesh edit_mesh_of(FloatArray positions, const std::vector<std::vector<std::uint32_t>>& faces) {
    if (positions.ndim() != 2 || positions.shape(1) != 3) throw std::invalid_argument("positions must be [N, 3]");
    tv::editmesh::Mesh mesh;
    const float* p = positions.data();
    for (pybind11::ssize_t i = 0; i < positions.shape(0); ++i) mesh.add_vertex({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    for (const auto& face : faces) (void)mesh.add_face(face);
    return mesh;
}

inline tv::base::Vec3 vec3_of(const std::vector<float>& v) {
    if (v.size() != 3) throw std::invalid_argument("camera vectors have three values");
    return {v[0], v[1], v[2]};
}

}  // namespace mlcore
