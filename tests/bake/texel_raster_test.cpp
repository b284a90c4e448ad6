// Texel coverage of UV triangles and the bounded batches.

#include "bake/internal/texel_raster.h"

#include <gtest/gtest.h>

namespace tv::bake {
namespace {

std::string coverage(Vec2 a, Vec2 b, Vec2 c, std::uint32_t r, Tile tile = {}) {
    std::string out(std::size_t{r} * (r + 1), '.');
    for (std::uint32_t y = 0; y < r; ++y) out[y * (r + 1) + r] = '\n';
    if (const auto raster = setup_triangle(a, b, c, tile, r)) {
        for (std::uint32_t y = raster->y0; y <= raster->y1; ++y) {
            raster_row(*raster, y, [&](std::uint32_t x, float w0, float w1, float w2) {
                EXPECT_NEAR(w0 + w1 + w2, 1.0f, 1e-5f);
                out[y * (r + 1) + x] = '#';
            });
        }
    }
    return out;
}

TEST(TexelRaster, CoverageOfTexelCentres) {
    struct Row {
        const char* name;
        Vec2 a, b, c;
        Tile tile;
        const char* expected;  // row 0 (v = tile v) first
    };
    const Row rows[] = {
        {"lower-left half, edge centres included", {0, 0}, {1, 0}, {0, 1}, {}, "####\n###.\n##..\n#...\n"},
        {"clockwise winding covers the same", {0, 0}, {0, 1}, {1, 0}, {}, "####\n###.\n##..\n#...\n"},
        {"zero UV area writes nothing", {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, "....\n....\n....\n....\n"},
        {"clipped to the tile", {-0.5f, -0.5f}, {1.0f, -0.5f}, {-0.5f, 1.0f}, {}, "##..\n#...\n....\n....\n"},
        {"other tile", {2.0f, 1.0f}, {2.5f, 1.0f}, {2.0f, 1.5f}, {2, 1}, "##..\n#...\n....\n....\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(coverage(row.a, row.b, row.c, 4, row.tile), row.expected) << row.name;
    }
}

TEST(TexelRaster, BatchesAreBoundedByTexelsAndResumeWithoutLossOrRepeat) {
    // One quad (two triangles) over a whole 8192² tile: tens of millions of
    // texels, which one batch must never hold.
    std::vector<EditMeshVertex> records(4);
    records[0].uv = {0, 0};
    records[1].uv = {1, 0};
    records[2].uv = {1, 1};
    records[3].uv = {0, 1};
    const TileTriangles tile{std::make_shared<const std::vector<std::uint32_t>>(
                                 std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}),
                             {0, 0}};
    const std::atomic<bool> cancel{false};
    const BatchLimits limits{128, 1u << 18};
    RasterCursor cursor;
    std::vector<TexelSite> sites;
    ASSERT_TRUE(collect_texels(tile, records, 8192, cursor, limits, cancel, sites));
    EXPECT_GE(sites.size(), limits.max_texels);
    EXPECT_LT(sites.size(), limits.max_texels + 2 * 8192);
    EXPECT_EQ(cursor.triangle, 0u);
    ASSERT_TRUE(cursor.row);

    // At a small size, small batches give exactly the texels of one big one.
    std::vector<TexelSite> whole;
    RasterCursor all;
    ASSERT_TRUE(collect_texels(tile, records, 64, all, BatchLimits{}, cancel, whole));
    EXPECT_EQ(all.triangle, 2u);
    std::vector<TexelSite> pieces;
    RasterCursor at;
    int batches = 0;
    while (at.triangle < 2) {
        ASSERT_TRUE(collect_texels(tile, records, 64, at, BatchLimits{1, 100}, cancel, sites));
        pieces.insert(pieces.end(), sites.begin(), sites.end());
        ASSERT_LT(++batches, 1000);
    }
    EXPECT_GT(batches, 30);
    ASSERT_EQ(pieces.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_TRUE(pieces[i].x == whole[i].x && pieces[i].y == whole[i].y && pieces[i].corner == whole[i].corner) << i;
    }

    const std::atomic<bool> cancelled{true};
    RasterCursor untouched;
    EXPECT_FALSE(collect_texels(tile, records, 64, untouched, BatchLimits{}, cancelled, sites));
    EXPECT_EQ(untouched, RasterCursor{});
}

}  // namespace
}  // namespace tv::bake
