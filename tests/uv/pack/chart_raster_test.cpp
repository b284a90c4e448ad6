#include <gtest/gtest.h>

#include <cmath>

#include "uv/pack/internal/bitmap.h"
#include "uv/pack/internal/chart.h"
#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack {
namespace {

// A chart's raster is as small as the closed conservative test, the
// half-pixel margin and the padding allow: a box of extent W touches
// floor(W) + 2 pixels across with the margin (an interval of W + 1 at the
// least) and floor(W) + 1 without, plus ceil(padding) on either side. The
// raster holds exactly the chart's pixels under the transform it reports,
// whatever was cropped, and its core the same without the padding.
TEST(ChartRaster, BoxesTakeTheFewestPixelsTheirExtentAllows) {
    struct Case {
        float width, height, padding;
        bool margin;
    };
    const Case cases[] = {{10.0f, 7.0f, 2.0f, true},   {10.25f, 7.5f, 2.0f, true}, {10.7f, 7.9f, 2.0f, true},
                          {10.25f, 7.5f, 1.5f, false}, {12.0f, 6.6f, 0.0f, false}, {10.7f, 7.2f, 3.0f, false},
                          {3.3f, 18.8f, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", padding " +
                     std::to_string(c.padding) + (c.margin ? ", margin" : ""));
        const PackInputIsland input =
            test::movable(test::rect_island(0.13f, 0.29f, c.width / 64.0f, c.height / 64.0f), RotationMode::Keep);
        const auto chart = internal::prepare_chart(input, 0, {64, 64}, c.padding);
        ASSERT_TRUE(chart);
        const auto raster = internal::rasterize_chart(*chart, 1.0f, c.padding, c.margin);
        ASSERT_TRUE(raster);
        const auto pad = static_cast<std::uint64_t>(std::ceil(c.padding));
        auto pixels = [&](float extent) {
            return static_cast<std::uint64_t>(std::floor(extent)) + (c.margin ? 2u : 1u) + 2 * pad;
        };
        EXPECT_EQ(raster->plain.width, pixels(chart->extent.x));
        EXPECT_EQ(raster->plain.height, pixels(chart->extent.y));
        const std::uint64_t own_width = pixels(chart->extent.x) - 2 * pad, own_height = pixels(chart->extent.y) - 2 * pad;
        EXPECT_EQ(raster->core.count(), own_width * own_height) << "a box fills its own pixels";
        EXPECT_EQ(raster->core_turned, *quarter_turn(raster->core));

        Bitmap again = *Bitmap::create(raster->plain.width, raster->plain.height);
        const std::vector<Vec2>& p = chart->shape.island.vertex_uvs;
        for (const Triangle& t : chart->shape.triangles) {
            rasterize_triangle(again, raster->to_raster.apply(p[t[0]]), raster->to_raster.apply(p[t[1]]),
                               raster->to_raster.apply(p[t[2]]));
        }
        if (c.margin) add_outline_margin(again, chart->shape, raster->to_raster.to_transform());
        EXPECT_EQ(again, raster->core);
        dilate_round(again, c.padding);
        EXPECT_EQ(again, raster->plain);
    }
}

TEST(ChartRaster, CroppingKeepsTheSetPixels) {
    Bitmap bits = *Bitmap::create(130, 5);
    bits.set(3, 1);
    bits.set(127, 3);
    bits.set(64, 2);
    EXPECT_FALSE(set_bounds(*Bitmap::create(70, 3)));
    const auto box = set_bounds(bits);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (PixelBox{.x = 3, .y = 1, .width = 125, .height = 3}));
    const Bitmap small = cropped(bits, *box);
    EXPECT_EQ(small.count(), 3u);
    EXPECT_TRUE(small.get(0, 0));
    EXPECT_TRUE(small.get(124, 2));
    EXPECT_TRUE(small.get(61, 1));
}

}  // namespace
}  // namespace tv::uv::pack
