#pragma once

// Inputs the bindings share: an edit mesh, camera vectors and the fill
// request for a triangle target, from Python.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "base/vec.h"
#include "editmesh/mesh.h"
#include "inference/patch/patch_stages.h"

namespace mlcore {

using FloatArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

// A numpy array of the given shape holding a copy of `values`.
template <class T>
pybind11::array_t<T> array_of(const std::vector<T>& values, std::vector<pybind11::ssize_t> shape) {
    pybind11::array_t<T> out(shape);
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
    return out;
}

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

// The request a square viewport sends for a fill of the target (corners
// [T, 3], triangles as a flat list of corner indices) through a perspective
// camera with the near and far planes of the program's fill tests; the
// other fields keep their defaults.
inline tv::inference::requests::FillRequestParameters request_of(FloatArray target_positions,
                                                                 const std::vector<std::uint32_t>& target_triangles,
                                                                 const std::vector<float>& eye,
                                                                 const std::vector<float>& forward,
                                                                 const std::vector<float>& up, float fov, int viewport,
                                                                 float depth_tolerance) {
    if (target_positions.ndim() != 2 || target_positions.shape(1) != 3) throw std::invalid_argument("target [T, 3]");
    tv::document::Camera camera;
    camera.position = vec3_of(eye);
    camera.forward = vec3_of(forward);
    camera.up = vec3_of(up);
    camera.near = 0.1f;
    camera.far = 100.0f;
    camera.projection = {tv::document::ProjectionKind::Perspective, fov};
    std::vector<tv::base::Vec3> corners;
    for (pybind11::ssize_t i = 0; i < target_positions.shape(0); ++i)
        corners.push_back({target_positions.at(i, 0), target_positions.at(i, 1), target_positions.at(i, 2)});
    auto request = tv::inference::patch::triangle_target_request(std::move(corners), target_triangles, camera, viewport);
    if (!request) throw std::invalid_argument(request.error());
    request->depth_tolerance = depth_tolerance;
    return std::move(*request);
}

}  // namespace mlcore
