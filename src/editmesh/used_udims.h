#pragma once

// The UDIM tiles a texture set's objects cover with their UVs.

#include <compare>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::editmesh {

// Tile (u, v) covers UVs [u, u + 1) × [v, v + 1).
struct UdimTile {
    std::int32_t u = 0;
    std::int32_t v = 0;

    friend constexpr bool operator==(UdimTile, UdimTile) = default;
};
static_assert(sizeof(UdimTile) == 8 && std::is_trivially_copyable_v<UdimTile>);

// The tiles of every corner UV of `meshes` (the preview meshes of one
// texture set's objects, in object order), each tile once, sorted by v and
// then u. Half-edges without a face, and UVs that are not finite or whose
// tile lies outside the 32-bit range, cover no tile. Linear in the corners;
// membership tests are linear in the few tiles a texture set has.
std::vector<UdimTile> compute_used_udims(std::span<const Mesh* const> meshes);

}  // namespace tv::editmesh
