// Vertex records, triangle lists, tile grouping and the UDIM lookup grid.

#include "bake/bake_geometry.h"

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::bake {
namespace {

// In the expected array the slots start at index 4 and run row by row, so tile (u, v) sits at 4 +
// v * width + u. With width 3, tile (2, 0) is entry 6 and holds slot 0, and tile (0, 1) is entry 7
// and holds slot 1. A slot is the tile's position in the input list.
TEST(UdimMap, GridHeaderSlotsAndLookups) {
    const std::vector<Tile> tiles{{2, 0}, {0, 1}};
    const UdimMap map = UdimMap::from_coords(tiles);
    EXPECT_EQ(map.values(), (std::vector<std::int32_t>{0, 0, 3, 2, -1, -1, 0, 1, -1, -1}));
    struct Row {
        Tile tile;
        std::optional<std::int32_t> slot;
    };
    // Two kinds of miss are kept apart: a cell inside the 3 x 2 grid that no tile claims gives -1,
    // while a tile outside the grid gives nullopt.
    for (const Row row : {Row{{2, 0}, 0}, Row{{0, 1}, 1}, Row{{1, 1}, -1}, Row{{3, 0}, std::nullopt},
                          Row{{-1, 0}, std::nullopt}, Row{{0, 2}, std::nullopt}}) {
        EXPECT_EQ(map.slot_of(row.tile), row.slot) << row.tile.u << "," << row.tile.v;
    }
    EXPECT_EQ(UdimMap::from_coords({}).values(), (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(UdimMap::from_coords({}).slot_of({0, 0}), std::nullopt);
    // A tile listed twice keeps its later index.
    const std::vector<Tile> twice{{0, 0}, {0, 0}};
    EXPECT_EQ(UdimMap::from_coords(twice).slot_of({0, 0}), 1);
}

TEST(TileGrouping, SortsByVThenUAndDropsNegativeTiles) {
    std::vector<EditMeshVertex> records(12);
    // Four triangles whose centroids lie in tiles (1, 0), (0, 1), (-1, 0) and (0, 0).
    const Vec2 centroids[] = {{1.5f, 0.5f}, {0.5f, 1.5f}, {-0.0001f, 0.5f}, {0.5f, 0.5f}};
    std::vector<std::uint32_t> triangles;
    for (std::uint32_t t = 0; t < 4; ++t) {
        const Vec2 c = centroids[t];
        // The u offsets cancel, so the centroid stays at c. The third triangle has a corner at u =
        // 0.0099, yet its centroid of -0.0001 must floor to tile -1; truncating would put it in
        // tile 0.
        records[3 * t].uv = {c.x - 0.01f, c.y};
        records[3 * t + 1].uv = {c.x + 0.01f, c.y};
        records[3 * t + 2].uv = {c.x, c.y + 0.0f};
        triangles.insert(triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    const auto tiles = group_by_tile(records, triangles);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].tile, (Tile{0, 0}));
    EXPECT_EQ(*tiles[0].corners, (std::vector<std::uint32_t>{9, 10, 11}));
    EXPECT_EQ(tiles[1].tile, (Tile{1, 0}));
    EXPECT_EQ(*tiles[1].corners, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(tiles[2].tile, (Tile{0, 1}));
}

// One quad has inner half-edges, which belong to face 0, and boundary half-edges without a face.
// Both kinds get a record, so a half-edge index can be used directly as a record index.
TEST(CornerRecords, FieldsAndZeroRecordsOfBoundaryHalfedges) {
    editmesh::Mesh mesh = test_support::grid(1, 1);
    mesh.hdata.uvs.assign(mesh.halfedge_count(), {0.25f, 0.75f});
    mesh.vdata.cage_offsets.assign(mesh.vertex_count(), 0.5f);
    mesh.fdata.loop_tags = {0x0201};
    mesh.fdata.uv_islands = {3};
    mesh.fdata.islands = {0, 0, 0, 1};
    mesh.fdata.flags = {editmesh::kFaceSelected};
    mesh.vdata.flags[0] = editmesh::kVertexSelected;
    const auto records = corner_records(mesh);
    ASSERT_EQ(records.size(), mesh.halfedge_count());
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) {
        const editmesh::HalfEdge& he = mesh.topology.hcon[h];
        if (he.face == editmesh::kNone) {
            EXPECT_EQ(records[h], EditMeshVertex{}) << h;
            continue;
        }
        EXPECT_EQ(records[h].position, mesh.vdata.positions[he.vertex]);
        EXPECT_EQ(records[h].cage_offset, 0.5f);
        EXPECT_EQ(records[h].uv, (Vec2{0.25f, 0.75f}));
        // The loop tag fills the low 16 bits and the UV island starts at bit 16: 0x0201 with
        // island 3 gives 0x00030201.
        EXPECT_EQ(records[h].data, 0x0201u | (3u << 16));
        EXPECT_EQ(records[h].data2, 1u | 8u | (he.vertex == 0 ? 2u : 0u)) << h;
    }
}

// Two quads with face 1 hidden leave one quad, which splits into two triangles and so six corners.
// The entries are half-edge indices, which is why they can be looked up in hcon.
TEST(TriangleCorners, HiddenFacesAreLeftOutAndQuadsSplit) {
    editmesh::Mesh mesh = test_support::grid(2, 1);
    mesh.fdata.flags[1] = editmesh::kFaceHidden;
    const auto triangles = triangle_corners(mesh);
    ASSERT_EQ(triangles.size(), 6u);
    for (const std::uint32_t h : triangles) EXPECT_EQ(mesh.topology.hcon[h].face, 0u);
}

}  // namespace
}  // namespace tv::bake
