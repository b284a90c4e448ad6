#pragma once

// The flat geometry a bake works on: one 48-byte vertex record per half-edge
// (the vertex format the edit-mesh shaders read too), the triangle list over
// those records, each object's triangles grouped by UDIM tile, and UdimMap,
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
#include "editmesh/mesh.h"

namespace tv::bake {

using base::Vec2;
using base::Vec3;

// One corner: 48 bytes, little-endian, no padding.
//   data   bits 0-15 the face's loop tag (tag 0 low byte), bits 16-31 the
//          face's UV island id
//   data2  bit 0 face selected, bit 1 vertex selected, bit 2 corner
//          selected, bit 3 the face's UV island selected; bit 8 tangent
//          sign negative; the rest zero
// A half-edge without a face has an all-zero record.
struct EditMeshVertex {
    Vec3 position;             // the vertex position; the bake moves it onto the cage
    float cage_offset = 0.0f;  // along the corner normal
    Vec2 normal;               // octahedral code
    Vec2 tangent;              // octahedral code; zero until generate_tangents
    Vec2 uv;
    std::uint32_t data = 0;
    std::uint32_t data2 = 0;

    friend constexpr bool operator==(const EditMeshVertex&, const EditMeshVertex&) = default;
};
static_assert(sizeof(EditMeshVertex) == 48 && std::is_trivially_copyable_v<EditMeshVertex>);

inline constexpr std::uint32_t kTangentSignNegative = 1u << 8;

// -1 when the record's tangent sign flag is set, else +1.
inline float tangent_sign(const EditMeshVertex& record) {
    return (record.data2 & kTangentSignNegative) != 0 ? -1.0f : 1.0f;
}

// One record per half-edge, in half-edge order. Values beyond the end of
// their container read as zero. Tangents are left zero.
std::vector<EditMeshVertex> corner_records(const editmesh::Mesh& mesh);

// Three half-edge ids per triangle, faces in index order; hidden faces are
// skipped; quads split along the better diagonal, larger faces through the
// polygon triangulation. Faces whose loop is broken contribute nothing.
std::vector<std::uint32_t> triangle_corners(const editmesh::Mesh& mesh);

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
