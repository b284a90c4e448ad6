#pragma once

// The flat geometry a bake works on: the edit mesh's corner records and
// triangle list, each object's triangles grouped by UDIM tile, and UdimMap,
// the dense lookup grid from a tile to its output slot (uploaded to the GPU
// as it is, so its layout is fixed).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "document/texture_set.h"
#include "editmesh/corner_records.h"
#include "editmesh/mesh.h"

namespace tv::bake {

using base::Vec2;
using base::Vec3;

// The corner records and the triangle list the bake works on are the edit
// mesh's (editmesh/corner_records.h); the import writes tangents from them too.
using editmesh::corner_records;
using editmesh::EditMeshVertex;
using editmesh::kTangentSignNegative;
using editmesh::tangent_sign;
using editmesh::triangle_corners;

// A UDIM tile (u, v): UVs in [u, u + 1) x [v, v + 1).
struct Tile {
    std::int32_t u = 0;
    std::int32_t v = 0;

    friend constexpr bool operator==(Tile, Tile) = default;
};

// Tiles order by v, then u.
constexpr bool tile_less(Tile a, Tile b) { return a.v != b.v ? a.v < b.v : a.u < b.u; }

// One tile's share of one object's triangles, in the object's triangle order.
struct TileTriangles {
    std::shared_ptr<const std::vector<std::uint32_t>> corners;  // three record ids per triangle
    Tile tile;

    std::size_t triangle_count() const { return corners->size() / 3; }
};

// Groups the triangles by the tile of their UV centroid; triangles in tiles
// with a negative u or v (or a non-finite centroid) are dropped. Sorted by
// tile_less. Linear in the triangles.
std::vector<TileTriangles> group_by_tile(std::span<const EditMeshVertex> records,
                                         std::span<const std::uint32_t> triangles);

// The lookup grid: [origin_x, origin_y, grid_width, grid_height, slots...],
// one slot per cell row-major by v, each the index of the cell's tile in the
// list the map was made from, or -1. An empty list gives [0, 0, 0, 0].
class UdimMap {
public:
    static UdimMap from_coords(std::span<const Tile> tiles);
    static UdimMap from_udims(std::span<const document::CpuUdim> udims);

    // The slot of a tile inside the grid (possibly -1); nothing outside it.
    std::optional<std::int32_t> slot_of(Tile tile) const;

    const std::vector<std::int32_t>& values() const { return values_; }

private:
    std::vector<std::int32_t> values_{0, 0, 0, 0};
};

}  // namespace tv::bake
