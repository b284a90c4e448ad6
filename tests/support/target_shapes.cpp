/*
 * Builds target geometry in two forms. Pieces are made from a flat list of corners, three to a
 * triangle with no sharing, and the square and the simple sphere both go through that path before
 * being wrapped in a target. The closed sphere instead fills indexed arrays in which neighbouring
 * faces name the same vertices. Faces of both spheres wind counter-clockwise seen from outside.
 */
#include "support/target_shapes.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace tv::test_support {

// The size of corners must be a multiple of 3. Each corner becomes a vertex of its own, so the
// indices simply count up: 6 corners give indices 0 to 5 and 2 triangles, and the per-triangle
// arrays get 2 entries.
target::TargetGeometry triangle_piece(const std::vector<target::Vec3>& corners) {
    target::TargetGeometry piece;
    std::vector<std::uint32_t> indices(corners.size());
    for (std::uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    const std::size_t triangles = corners.size() / 3;
    piece.positions = target::SharedArray<target::Vec3>(corners);
    piece.indices = target::SharedArray<std::uint32_t>(std::move(indices));
    piece.triangle_hidden = target::BitVec(triangles);
    piece.triangle_component = target::SharedArray<std::uint8_t>(std::vector<std::uint8_t>(triangles, 0));
    return piece;
}

target::Target mesh_target(std::vector<target::TargetGeometry> pieces) {
    return target::Target{target::TargetMeshPieces(std::move(pieces))};
}

// Both triangles share the diagonal from (-size, -size) to (size, size) and wind counter-clockwise
// seen from +z.
target::TargetGeometry square_piece(float z, float size) {
    return triangle_piece(
        {{-size, -size, z}, {size, -size, z}, {size, size, z}, {-size, -size, z}, {size, size, z}, {-size, size, z}});
}

target::TargetGeometry sphere_piece(float radius, std::uint32_t rings, std::uint32_t segments) {
    // Segment `segments` is evaluated at a full turn and not wrapped to 0, so positions along the
    // seam agree only up to rounding.
    const auto at = [&](std::uint32_t ring, std::uint32_t segment) {
        const float polar = std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(rings);
        const float azimuth = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / static_cast<float>(segments);
        return target::Vec3{radius * std::sin(polar) * std::cos(azimuth), radius * std::cos(polar),
                            radius * std::sin(polar) * std::sin(azimuth)};
    };
    std::vector<target::Vec3> corners;
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            // In the first ring a and b are both the pole, so triangle (a, b, c) has no area; in
            // the last ring c and d meet at the other pole. The count stays 2 * rings * segments:
            // 4 rings of 8 segments give 64 triangles.
            const auto a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            corners.insert(corners.end(), {a, b, c, a, c, d});
        }
    }
    return triangle_piece(corners);
}

// Needs at least 2 rings, since the top and bottom fans each use one. Vertices are stored as top
// pole, inner rings from the top down, then bottom pole: 4 rings of 8 segments give 1 + 3 * 8 + 1
// = 26.
target::MeshArrays closed_sphere_arrays(std::uint32_t rings, std::uint32_t segments) {
    target::MeshArrays arrays;
    arrays.positions.push_back({0.0f, 1.0f, 0.0f});
    for (std::uint32_t r = 1; r < rings; ++r) {
        const float polar = std::numbers::pi_v<float> * static_cast<float>(r) / static_cast<float>(rings);
        for (std::uint32_t s = 0; s < segments; ++s) {
            const float azimuth = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / static_cast<float>(segments);
            arrays.positions.push_back(
                {std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)});
        }
    }
    arrays.positions.push_back({0.0f, -1.0f, 0.0f});
    const auto bottom = static_cast<std::uint32_t>(arrays.positions.size() - 1);
    const auto at = [&](std::uint32_t r, std::uint32_t s) {
        // The modulo closes each ring onto its first vertex: with 8 segments, at(2, 8) is 1 + 8 +
        // 0 = 9, the same as at(2, 0). Either pole has one index whatever s is.
        return r == 0 ? 0u : r == rings ? bottom : 1 + (r - 1) * segments + s % segments;
    };
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            if (r == 0) {
                // The rim vertices are taken in descending order here, unlike in the bottom fan,
                // to keep the outward winding.
                arrays.indices.insert(arrays.indices.end(), {at(0, s), at(1, s + 1), at(1, s)});
                arrays.face_sizes.push_back(3);
            } else if (r == rings - 1) {
                arrays.indices.insert(arrays.indices.end(), {at(r, s), at(r, s + 1), bottom});
                arrays.face_sizes.push_back(3);
            } else {
                arrays.indices.insert(arrays.indices.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
                // Each face appends its corners and its size together, so the sizes add up to the
                // index count.
                arrays.face_sizes.push_back(4);
            }
        }
    }
    return arrays;
}

}  // namespace tv::test_support
