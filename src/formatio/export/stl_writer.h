#pragma once

// Binary STL output: every object of a scene as plain triangles in scene
// space with facet normals. Materials, UVs, colours and stored normals are
// not written.

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio::stl {

// The whole file: an 80-byte header, the triangle count, 50 bytes per
// triangle, objects in export order. The scene must have passed
// check_scene_for_export. Fails with InvalidExport on a non-finite
// transformed position, an instance transform that is not affine, or more
// than 2^32 - 1 triangles.
std::expected<std::vector<std::uint8_t>, SceneIoError> write_binary(const Scene& scene);

// Appends the fan triangles of `mesh` under `transform` (column-major) to
// `out` and counts them in `count`; on failure `out` holds the triangles
// before the failing one.
std::expected<void, SceneIoError> write_mesh(std::uint32_t& count, std::vector<std::uint8_t>& out,
                                             const MeshArrays& mesh, const std::array<float, 16>& transform);

}  // namespace tv::formatio::stl
