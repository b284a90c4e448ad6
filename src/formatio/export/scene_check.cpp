/*
 * Tests a scene's meshes and instances before the writers use them. check_scene_for_export runs
 * check_mesh on each mesh, then looks at the instances, and stops at the first failure. Failures
 * travel as a FaceFailure, which invalid_mesh turns into the InvalidExport error.
 */
#include "formatio/export/internal/scene_check.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/debug_text.h"

// The mesh check here is structural: it guarantees that every index a writer
// follows is in range and every per-element array has its element's count,
// so the writers can walk the arrays without further bounds checks.

namespace tv::formatio {
namespace {

// `face_index` is empty when the failure belongs to the whole mesh or to an instance.
struct FaceFailure {
    std::string mesh_name;
    std::optional<std::size_t> face_index;
};

SceneIoError invalid_mesh(const FaceFailure& failure) {
    const std::string face = failure.face_index ? fmt::format("Some({})", *failure.face_index) : std::string("None");
    return scene_error(SceneIoError::Kind::InvalidExport,
                       fmt::format("FaceRepairError {{ mesh_name: {}, face_index: {}, kind: InvalidMesh }}",
                                   base::debug_quoted(failure.mesh_name), face));
}

template <class T>
bool has_count(const std::optional<std::vector<T>>& array, std::size_t count) {
    // An absent array passes; one that is present but empty passes only for a count of 0.
    return !array || array->size() == count;
}

std::optional<FaceFailure> check_mesh(const MeshArrays& mesh) {
    const std::size_t corners = mesh.corner_count();
    std::size_t k = 0;
    for (std::size_t face = 0; face < mesh.face_count(); ++face) {
        const std::size_t size = mesh.face_sizes[face];
        // k never exceeds corners, so the subtraction cannot wrap, whereas k + size could. With 6
        // corners and sizes 4, 4, the second face fails because 4 > 2.
        if (size > corners - k) return FaceFailure{mesh.name, face};
        for (std::size_t j = k; j < k + size; ++j) {
            if (mesh.indices[j] >= mesh.vertex_count()) return FaceFailure{mesh.name, face};
        }
        k += size;
    }
    // `k == corners` rejects corners that belong to no face: sizes 3, 3 with 7 corners stop at k =
    // 6.
    const bool arrays_agree = k == corners && has_count(mesh.colors, mesh.vertex_count()) &&
                              has_count(mesh.material_indices, mesh.face_count()) && has_count(mesh.uvs, corners) &&
                              has_count(mesh.normals, corners) && has_count(mesh.tangents, corners);
    if (!arrays_agree) return FaceFailure{mesh.name, std::nullopt};
    return std::nullopt;
}

bool is_finite(const std::array<float, 16>& m) {
    for (float v : m) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

std::expected<void, SceneIoError> check_scene_for_export(const Scene& scene) {
    for (const MeshArrays& mesh : scene.meshes) {
        if (auto failure = check_mesh(mesh)) return std::unexpected(invalid_mesh(*failure));
    }
    for (const SceneInstance& instance : scene.instances) {
        if (instance.mesh >= scene.meshes.size() || !is_finite(instance.transform)) {
            // The mesh_name field of the error carries the instance's name here.
            return std::unexpected(invalid_mesh({instance.name, std::nullopt}));
        }
    }
    return {};
}

}  // namespace tv::formatio
