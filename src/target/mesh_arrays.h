#pragma once

// MeshArrays: the raw polygon mesh that moves geometry between the file
// readers and writers, object merging and splitting, and target creation.
// Validation and repair of the record live with the target model; appending,
// merging and the conversions to and from edit meshes live with import.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.h"

namespace tv::target {

// Red, green, blue, alpha in 0 to 1.
using Rgba = std::array<float, 4>;
// Unit tangent x, y, z and the handedness sign w (1 or -1).
using Tangent = std::array<float, 4>;

// Per-vertex: positions, colors. Per-face: face_sizes, material_indices.
// Per-corner: indices, uvs, normals, tangents. The corners of each face follow
// those of the face before it. An absent optional array differs from a
// present, empty one.
struct MeshArrays {
    std::string name;
    std::vector<base::Vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint16_t> face_sizes;
    std::optional<std::vector<Rgba>> colors;
    std::optional<std::vector<std::uint32_t>> material_indices;
    std::optional<std::vector<base::Vec2>> uvs;
    std::optional<std::vector<base::Vec3>> normals;
    std::optional<std::vector<Tangent>> tangents;
    // The source cannot say which corners share a vertex: STL gives every
    // corner its own vertex and glTF splits a vertex wherever an attribute
    // differs. Vertices at the same position are then one point of the
    // surface, and target creation welds them.
    bool vertices_unshared = false;

    std::size_t vertex_count() const { return positions.size(); }
    std::size_t face_count() const { return face_sizes.size(); }
    std::size_t corner_count() const { return indices.size(); }

    friend bool operator==(const MeshArrays&, const MeshArrays&) = default;
};

// One placement of a mesh of a read scene. `transform` is a 4x4 matrix stored
// column by column: columns 0 to 2 are the linear part, column 3 the
// translation.
struct SceneInstance {
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string name;
    std::uint32_t mesh = 0;

    friend bool operator==(const SceneInstance&, const SceneInstance&) = default;
};

}  // namespace tv::target
