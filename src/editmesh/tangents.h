#pragma once

// Tangent frames of corner records by the MikkTSpace algorithm
// (Mikkelsen, "Simulation of Wrinkled Surfaces Revisited", 2008), so that
// normal maps baked here decode the same in any renderer that follows it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "editmesh/corner_records.h"

namespace tv::editmesh {

// Gives every record a unit tangent (octahedral) and a tangent sign flag,
// from MikkTSpace over `triangles` (record ids, three per triangle). A record
// that no triangle uses gets a zero tangent and a clear flag; a record used
// by several triangles keeps the last one's result. Does nothing when the
// record count differs from `half_edge_count`. Single-threaded.
void generate_tangents(std::uint32_t half_edge_count, std::span<EditMeshVertex> records,
                       std::span<const std::uint32_t> triangles);

// The MikkTSpace result for a triangle soup: per corner (3 per face) the
// tangent (x, y, z) and the sign w (+1 or -1). Corners of faces MikkTSpace
// leaves without a frame get (0, 0, 0, +1).
struct MikkInput {
    std::span<const Vec3> positions;  // per corner
    std::span<const Vec3> normals;    // per corner
    std::span<const Vec2> uvs;        // per corner
};
std::vector<std::array<float, 4>> mikktspace_tangents(const MikkInput& input);

}  // namespace tv::editmesh
