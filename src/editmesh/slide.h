#pragma once

// The record of the edge-loop slide (Mesh::edge_loop_rails and friends in
// mesh.h): per loop vertex, the two rails it can slide along.
//
// Side A lies on the side of the faces of the loop's half-edges, side B on
// the side of their twins' faces. A present side names the neighbour the
// loop vertex slides towards and the unit direction towards it (zero when
// the two coincide). An absent side (the loop runs along a boundary there)
// has vertex 0 and a direction in the face's plane pointing away from it.
// In UV space every vertex id is a UV vertex id.

#include <cstdint>
#include <type_traits>

#include "base/vec.h"

namespace tv::editmesh {

struct EdgeSlideRail {
    std::uint32_t side_a_present = 0;  // 0 or 1
    std::uint32_t side_a_vertex = 0;   // neighbour on side A; 0 when absent
    base::Vec3 side_a_direction;       // unit, towards the neighbour or off the boundary
    std::uint32_t side_b_present = 0;  // 0 or 1
    std::uint32_t side_b_vertex = 0;   // neighbour on side B; 0 when absent
    base::Vec3 side_b_direction;
    std::uint32_t loop_vertex = 0;  // the vertex that slides

    friend constexpr bool operator==(const EdgeSlideRail&, const EdgeSlideRail&) = default;
};
static_assert(sizeof(EdgeSlideRail) == 44);
static_assert(std::is_trivially_copyable_v<EdgeSlideRail>);

}  // namespace tv::editmesh
