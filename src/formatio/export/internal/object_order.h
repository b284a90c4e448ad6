#pragma once

// The order in which every scene writer visits the objects of a scene:
// each instance in order (its mesh under its transform and name), then each
// mesh no instance used (identity transform, the mesh's name). A mesh used
// by several instances is visited once per instance.

#include <array>
#include <cmath>
#include <expected>
#include <string_view>
#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio::internal {

using Matrix4 = std::array<float, 16>;  // column-major, as SceneInstance

inline constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct ExportObject {
    std::uint32_t mesh_index = 0;
    const MeshArrays* mesh = nullptr;
    const Matrix4* transform = nullptr;
    std::string_view name;
};

// The check each instance passes just before it is written; the bottom row
// must be exactly (0, 0, 0, 1).
std::expected<void, SceneIoError> check_instance(const SceneInstance& instance, std::size_t mesh_count);

// Calls `visit(const ExportObject&)` in export order; stops at the first
// error, of the instance check or of `visit`.
template <class Visit>
std::expected<void, SceneIoError> for_each_export_object(const Scene& scene, Visit&& visit) {
    std::vector<bool> used(scene.meshes.size(), false);
    for (const SceneInstance& instance : scene.instances) {
        if (auto checked = check_instance(instance, scene.meshes.size()); !checked) return checked;
        used[instance.mesh] = true;
        auto visited =
            visit(ExportObject{instance.mesh, &scene.meshes[instance.mesh], &instance.transform, instance.name});
        if (!visited) return visited;
    }
    for (std::uint32_t m = 0; m < scene.meshes.size(); ++m) {
        if (used[m]) continue;
        auto visited = visit(ExportObject{m, &scene.meshes[m], &kIdentity, scene.meshes[m].name});
        if (!visited) return visited;
    }
    return {};
}

// c0*x + c1*y + c2*z + c3 (first three components).
inline base::Vec3 transform_point(const Matrix4& m, base::Vec3 p) {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

inline bool is_finite(base::Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Determinant of the linear part (columns 0 to 2, rows 0 to 2).
double linear_determinant(const Matrix4& m);

// Determinant of the whole 4x4 matrix.
double full_determinant(const Matrix4& m);

}  // namespace tv::formatio::internal
