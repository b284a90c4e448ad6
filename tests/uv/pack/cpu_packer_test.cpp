#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "uv/pack/complete_layout.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"
#include "uv/pack/unwrapped_islands.h"

namespace tv::uv::pack {
namespace {

using test::movable;
using test::rect_island;

std::vector<std::vector<test::PixelTriangle>> result_triangles(const PackResult& result, const PackRequest& r) {
    std::vector<std::vector<test::PixelTriangle>> out;
    for (const PackIsland& island : result.islands) out.push_back(test::pixel_triangles(island, r.texture_size));
    return out;
}

// Packs and checks what every layout must satisfy: all islands placed,
// inside the rectangle, no two closer than the padding, shapes kept.
PackResult pack_and_check(const PackRequest& r) {
    auto packer = CpuPacker::create(r);
    EXPECT_TRUE(packer);
    if (!packer) return {};
    test::run(*packer);
    EXPECT_EQ(packer->stage(), PackStage::Complete);
    EXPECT_FALSE(packer->failure());
    auto result = packer->result();
    EXPECT_TRUE(result);
    if (!result) return {};
    EXPECT_EQ(result->failed, 0u);
    EXPECT_TRUE(test::inside_rect(*result, r));
    EXPECT_GE(test::min_island_distance(result_triangles(*result, r)), r.pixel_padding - 1e-3);
    return *result;
}

// The padding lies once between two islands: the occupancy holds the
// placed charts without their padding and a new chart is tested with its
// band, so two islands lie at least the padding apart, not twice it.
// Islands this small are rasterised four times finer than the texture: a
// chart's own raster is floor(20.5 * 4) = 82 raster pixels and three more
// for the closed conservative test and the half-pixel margin on an extent
// of whole raster pixels; its padded raster adds the padding on either
// side. In a rectangle just wide enough for one chart's left band and own
// pixels beside the other's padded raster (rounded up to a texture pixel)
// the packer finds that place, and one pixel less leaves an island out.
TEST(CpuPacker, TwoIslandsLieThePaddingApartWhenOneMeetsTheOthersBand) {
    for (const float padding : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        const float side = 20.5f;
        const auto pad = static_cast<std::int32_t>(std::ceil(padding));
        const std::int32_t fine = 4;
        const std::int32_t own = static_cast<std::int32_t>(std::floor(side * fine)) + 3;
        const std::int32_t fine_raster = own + 2 * pad * fine;
        const std::int32_t both = (pad * fine + own + fine_raster + fine - 1) / fine;
        PackRequest r = test::request({movable(rect_island(0.1f, 0.1f, side / 256, side / 256)),
                                       movable(rect_island(0.5f, 0.5f, side / 256, side / 256))},
                                      256, padding, 0.3);
        for (PackInputIsland& island : r.islands) island.keep_scale = true;
        r.packing_rect = {0, 0, both, (fine_raster + fine - 1) / fine};
        const PackResult result = pack_and_check(r);
        ASSERT_EQ(result.islands.size(), 2u);
        float lo[2], hi[2];
        for (std::size_t k = 0; k < 2; ++k) {
            lo[k] = 1e9f;
            hi[k] = -1e9f;
            for (const Vec2 uv : result.islands[k].vertex_uvs) {
                lo[k] = std::min(lo[k], uv.x * 256);
                hi[k] = std::max(hi[k], uv.x * 256);
            }
        }
        const float gap = std::max(lo[1] - hi[0], lo[0] - hi[1]);
        EXPECT_GE(gap, static_cast<float>(pad) - 1e-3f);
        EXPECT_LE(gap, static_cast<float>(pad) + 2.0f);

        r.packing_rect.width -= 1;
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        test::run(*packer);
        const auto narrow = packer->result();
        ASSERT_TRUE(narrow);
        EXPECT_EQ(narrow->failed, 1u);
    }
}

TEST(CpuPacker, RequestChecks) {
    struct Case {
        const char* name;
        void (*change)(PackRequest&);
        std::optional<PackerError> error;
    };
    const Case cases[] = {
        {"valid", [](PackRequest&) {}, std::nullopt},
        {"no islands", [](PackRequest& r) { r.islands.clear(); }, PackerError::EmptyInput},
        {"zero texture width", [](PackRequest& r) { r.texture_size[0] = 0; }, PackerError::InvalidDimensions},
        {"rectangle touching the right edge",
         [](PackRequest& r) {
             r.packing_rect = {56, 0, 200, 256};
         },
         std::nullopt},
        {"one pixel beyond",
         [](PackRequest& r) {
             r.packing_rect = {57, 0, 200, 256};
         },
         PackerError::InvalidPackingRectangle},
        {"negative origin", [](PackRequest& r) { r.packing_rect.y = -1; }, PackerError::InvalidPackingRectangle},
        {"empty rectangle", [](PackRequest& r) { r.packing_rect.width = 0; }, PackerError::InvalidPackingRectangle},
        {"overflowing rectangle",
         [](PackRequest& r) {
             r.packing_rect = {1, 0, 0x7fffffff, 256};
         },
         PackerError::InvalidPackingRectangle},
        {"padding -0", [](PackRequest& r) { r.pixel_padding = -0.0f; }, std::nullopt},
        {"negative padding", [](PackRequest& r) { r.pixel_padding = -1e-45f; }, PackerError::UnsupportedBackendOption},
        {"padding wider than the tile", [](PackRequest& r) { r.pixel_padding = 257.0f; },
         PackerError::UnsupportedBackendOption},
        {"NaN padding", [](PackRequest& r) { r.pixel_padding = std::nanf(""); }, PackerError::UnsupportedBackendOption},
        {"corner index out of range", [](PackRequest& r) { r.islands[0].island.corner_uv_vertices[0] = 4; },
         PackerError::MalformedTopology},
    };
    for (const Case& c : cases) {
        PackRequest r = test::request({movable(rect_island(0.1f, 0.1f, 0.2f, 0.2f))});
        c.change(r);
        auto packer = CpuPacker::create(r);
        if (c.error) {
            ASSERT_FALSE(packer) << c.name;
            EXPECT_EQ(packer.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(packer) << c.name;
        }
    }
}

TEST(CpuPacker, LayoutsKeepPaddingAndStayInTheRectangle) {
    struct Case {
        const char* name;
        std::size_t count;
        float padding;
        PixelRect rect;
    };
    const Case cases[] = {
        {"few, padding 2", 6, 2.0f, {0, 0, 256, 256}},
        {"many, padding 4", 30, 4.0f, {0, 0, 256, 256}},
        {"no padding", 20, 0.0f, {0, 0, 256, 256}},
        {"fractional padding, offset rectangle", 15, 1.5f, {40, 60, 200, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackRequest r = test::request(test::random_rects(c.count, 11), 256, c.padding);
        r.packing_rect = c.rect;
        r.islands.push_back(movable(test::l_island(0.3f, 0.3f, 0.3f, 0.25f, 0.06f)));
        const PackResult result = pack_and_check(r);
        EXPECT_EQ(result.islands.size(), r.islands.size());
        EXPECT_GT(result.coverage, 0.1f);
    }
}

TEST(CpuPacker, RotationModesAndFixedIslands) {
    // A fixed island in the middle, one that keeps its rotation and free ones.
    const PackIsland fixed = rect_island(0.4f, 0.4f, 0.2f, 0.2f);
    PackRequest r = test::request({movable(fixed, RotationMode::Fixed),
                                   movable(rect_island(0.0f, 0.0f, 0.3f, 0.05f), RotationMode::Keep),
                                   movable(rect_island(0.5f, 0.0f, 0.05f, 0.3f))});
    r.islands[1].keep_scale = true;
    const PackResult result = pack_and_check(r);
    ASSERT_EQ(result.input_indices, (std::vector<std::size_t>{1, 2}));  // the fixed island never moves
    // The kept island is still 0.3 x 0.05 and axis-aligned the same way.
    const PackIsland& kept = result.islands[0];
    EXPECT_NEAR(kept.vertex_uvs[1].x - kept.vertex_uvs[0].x, 0.3f, 1e-4f);
    EXPECT_NEAR(kept.vertex_uvs[1].y - kept.vertex_uvs[0].y, 0.0f, 1e-4f);
    EXPECT_NEAR(kept.vertex_uvs[2].y - kept.vertex_uvs[1].y, 0.05f, 1e-4f);
    // Nothing was put on the fixed island (nor within the padding of it).
    std::vector<std::vector<test::PixelTriangle>> all = {test::pixel_triangles(fixed, r.texture_size)};
    for (const PackIsland& island : result.islands) all.push_back(test::pixel_triangles(island, r.texture_size));
    EXPECT_GE(test::min_island_distance(all), r.pixel_padding - 1e-3);
}

TEST(CpuPacker, FixedIslandsAtTheCornerLeaveRoomBesideThem) {
    // Passes place charts near the corner first; a fixed island there must
    // not make every candidate of the first chart collide.
    for (const PixelRect rect : {PixelRect{0, 0, 256, 256}, PixelRect{32, 0, 192, 256}}) {
        SCOPED_TRACE(rect.x);
        PackRequest r = test::request(test::random_rects(5, 3));
        r.packing_rect = rect;
        const PackIsland fixed = rect_island(rect.x / 256.0f, 0.0f, 0.3f, 0.3f);
        r.islands.push_back(movable(fixed, RotationMode::Fixed));
        const PackResult result = pack_and_check(r);
        EXPECT_EQ(result.islands.size(), 5u);
        std::vector<std::vector<test::PixelTriangle>> all = {test::pixel_triangles(fixed, r.texture_size)};
        for (const PackIsland& island : result.islands) all.push_back(test::pixel_triangles(island, r.texture_size));
        EXPECT_GE(test::min_island_distance(all), r.pixel_padding - 1e-3);
    }
}

TEST(CpuPacker, SymmetryCopiesStayClearOfOtherIslands) {
    // Mirror-x islands: each island's mirror image (u -> 1 - u) is space it
    // must leave free as well.
    PackRequest r = test::request(test::random_rects(8, 5), 256, 2.0f);
    for (std::size_t i = 0; i < 4; ++i) r.islands[i].symmetry = kSymmetryMirrorX;
    const PackResult result = pack_and_check(r);
    std::vector<std::vector<test::PixelTriangle>> all;
    for (std::size_t k = 0; k < result.islands.size(); ++k) {
        all.push_back(test::pixel_triangles(result.islands[k], r.texture_size));
        if (r.islands[result.input_indices[k]].symmetry & kSymmetryMirrorX) {
            PackIsland mirrored = result.islands[k];
            for (Vec2& uv : mirrored.vertex_uvs) uv.x = 1.0f - uv.x;
            all.push_back(test::pixel_triangles(mirrored, r.texture_size));
        }
    }
    EXPECT_EQ(all.size(), 12u);
    EXPECT_GE(test::min_island_distance(all), r.pixel_padding - 1e-3);
}

TEST(CpuPacker, ShiftedCopiesUseTheNextUdimTile) {
    // The shifted copy of every island lies one tile to the right, so the
    // islands may fill the first tile completely.
    PackRequest r = test::request(test::random_rects(6, 9), 128, 1.0f);
    for (PackInputIsland& island : r.islands) island.symmetry = kSymmetryShift;
    const PackResult result = pack_and_check(r);
    for (const PackIsland& island : result.islands) {
        for (Vec2 uv : island.vertex_uvs) EXPECT_LE(uv.x, 1.0f + 1e-5f);
    }
}

TEST(CpuPacker, TimeBudgetEndsTheSearch) {
    // With no time at all the first pass still runs, then the search stops.
    PackRequest r = test::request(test::random_rects(40, 2), 512, 2.0f, 0.0);
    auto packer = CpuPacker::create(r);
    ASSERT_TRUE(packer);
    std::atomic<bool> cancel{false};
    EXPECT_FLOAT_EQ(packer->progress().fraction, 0.95f);
    std::size_t steps = 0;
    while (packer->stage() != PackStage::Complete && steps < 100'000) {
        packer->step(cancel);
        ++steps;
    }
    EXPECT_EQ(packer->stage(), PackStage::Complete);
    // Preparation, one rasterisation and one placement step per island.
    EXPECT_EQ(steps, 3 * r.islands.size());
    EXPECT_FLOAT_EQ(packer->progress().fraction, 1.0f);
}

TEST(CpuPacker, FailuresEndTheRun) {
    PackRequest r = test::request(
        {movable(rect_island(0.1f, 0.1f, 0.2f, 0.2f)), movable(rect_island(0.1f, 0.1f, 0.0f, 0.2f))});  // zero area
    auto packer = CpuPacker::create(r);
    ASSERT_TRUE(packer);
    test::run(*packer);
    EXPECT_EQ(packer->failure(), PackerError::DegenerateIsland);
    EXPECT_FALSE(packer->result());

    auto cancelled = CpuPacker::create(test::request(test::random_rects(3, 1)));
    ASSERT_TRUE(cancelled);
    std::atomic<bool> cancel{true};
    cancelled->step(cancel);
    EXPECT_EQ(cancelled->stage(), PackStage::Complete);
    EXPECT_EQ(cancelled->failure(), PackerError::Cancelled);
}

TEST(CpuPacker, IslandsThatCannotFitLeaveAnIncompleteLayout) {
    // Two keep-scale islands larger than half the tile cannot both fit,
    // however small the island beside them. Past the budget as well (started
    // an hour ago, none), the search ends with the layout it has: shrinking
    // the one island that may shrink cannot make room.
    for (const bool past_budget : {false, true}) {
        SCOPED_TRACE(past_budget ? "past the budget" : "within the budget");
        PackRequest r = test::request({movable(rect_island(0, 0, 0.7f, 0.7f)), movable(rect_island(0, 0, 0.7f, 0.7f)),
                                       movable(rect_island(0, 0, 0.2f, 0.1f))});
        r.islands[0].keep_scale = r.islands[1].keep_scale = true;
        if (past_budget) {
            r.time_budget = Clock::duration::zero();
            r.start = Clock::now() - std::chrono::hours(1);
        }
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        test::run(*packer);
        EXPECT_EQ(packer->stage(), PackStage::Complete);
        EXPECT_FALSE(packer->failure());
        auto result = packer->result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failed, 1u);
        EXPECT_EQ(result->islands.size(), 2u);
    }
}

// Islands straight out of the unwrap fill the unit square each: together
// they are far larger than the tile, so the search must shrink them.
TEST(CpuPacker, PacksIslandsStraightOutOfTheUnwrap) {
    std::vector<PackInputIsland> islands;
    for (PackIsland island : test::unwrapped_shapes()) islands.push_back(movable(std::move(island)));
    const PackRequest r = test::request(std::move(islands), 256, 2.0f, 1.0);
    const PackResult result = pack_and_check(r);
    EXPECT_EQ(result.islands.size(), r.islands.size());
    EXPECT_GT(result.coverage, 0.3f);
}

// A budget spent before the first pass ends (a slow machine, a sanitized
// build, thousands of islands) still ends with every island placed, inside
// the rectangle and apart by the padding: the budget bounds the refinement,
// not whether there is a layout. Started an hour ago with no budget, the
// search is past its hard stop from the first step, and no choice it makes
// then reads the clock: every run gives the same layout, bit for bit.
// Islands straight out of the unwrap, each the size of the tile, overfill
// the first pass and take passes at lower fills.
TEST(CpuPacker, ABudgetSpentBeforeTheFirstPassStillEndsWithACompleteLayout) {
    struct Case {
        const char* name;
        std::vector<PackInputIsland> islands;
        std::int32_t size;
        float padding;
    };
    std::vector<PackInputIsland> unwrapped;
    for (PackIsland island : test::unwrapped_shapes()) unwrapped.push_back(movable(std::move(island)));
    const Case cases[] = {
        {"random rectangles", test::random_rects(50, 4), 512, 2.0f},
        {"1,000 mixed islands", test::mixed_islands(1000, 7), 1024, 2.0f},
        {"turned islands, a third keeping their scale", test::small_turned_islands(300, 17, 1.0f, 12.0f, 192), 192,
         1.5f},
        {"straight out of the unwrap", unwrapped, 256, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackRequest r = test::request(c.islands, c.size, c.padding, 0.0);
        r.start = Clock::now() - std::chrono::hours(1);
        std::optional<PackResult> first;
        for (int run = 0; run < 2; ++run) {
            auto packer = CpuPacker::create(r);
            ASSERT_TRUE(packer);
            const auto result = test::expect_complete_layout(*packer, r);
            ASSERT_TRUE(result);
            if (!first) {
                first = result;
                continue;
            }
            ASSERT_EQ(result->islands.size(), first->islands.size());
            EXPECT_EQ(result->input_indices, first->input_indices);
            for (std::size_t k = 0; k < result->islands.size(); ++k) {
                const std::vector<Vec2>& uvs = result->islands[k].vertex_uvs;
                const std::vector<Vec2>& before = first->islands[k].vertex_uvs;
                ASSERT_EQ(uvs.size(), before.size());
                EXPECT_EQ(std::memcmp(uvs.data(), before.data(), uvs.size() * sizeof(Vec2)), 0) << "island " << k;
            }
        }
    }
}

}  // namespace
}  // namespace tv::uv::pack

namespace tv::uv::pack {
namespace {

// The packer stops at its budget with the best layout it has, complete or
// not. 1.5 s finds a complete one with room to spare in a plain build; under
// the sanitizers, which run it several times slower, on a machine running
// other tests beside it, 1.5 s did not always reach one, so they get longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kMixedIslandsBudget = 6.0;
#else
constexpr double kMixedIslandsBudget = 1.5;
#endif

// Thousands of mixed islands: every one placed, inside the rectangle and
// no two closer than the padding (a raster check, fast enough for the
// counts where a pairwise check is not).
TEST(CpuPacker, PlacesEveryMixedIslandApartByThePadding) {
    struct Case {
        std::size_t islands;
        std::int32_t size;
        float padding;
    };
    for (const Case& c : {Case{300, 512, 2.0f}, Case{2000, 1024, 2.0f}, Case{1000, 1024, 3.0f}}) {
        SCOPED_TRACE(std::to_string(c.islands) + " islands");
        const PackRequest r = test::request(test::mixed_islands(c.islands, 7), c.size, c.padding, kMixedIslandsBudget);
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        test::expect_complete_layout(*packer, r);
    }
}

// Islands of one to five pixels a side, where the finer raster does the
// packing: no two islands come closer than the padding, measured exactly
// on their triangles.
TEST(CpuPacker, IslandsOfAFewPixelsKeepTheirPadding) {
    struct Case {
        std::size_t islands;
        std::int32_t size;
        float padding;
    };
    for (const Case& c : {Case{500, 128, 1.0f}, Case{500, 128, 1.5f}, Case{1500, 256, 2.0f}}) {
        SCOPED_TRACE(std::to_string(c.islands) + " islands, padding " + std::to_string(c.padding));
        const PackRequest r = test::request(test::mixed_islands(c.islands, 3), c.size, c.padding, kMixedIslandsBudget);
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        const auto result = test::expect_complete_layout(*packer, r);
        ASSERT_TRUE(result);
        EXPECT_GE(test::closest_islands(result_triangles(*result, r), c.padding), c.padding - 1e-3);
    }
}

// The padding guarantee on islands turned by random angles, from a pixel
// to a dozen a side, some kept at that size: the smallest gap between two
// islands, measured exactly on their triangles, is at least the padding,
// whole or fractional, with the half-pixel margin and without.
TEST(CpuPacker, TurnedIslandsOfAnySizeKeepAtLeastThePaddingBetweenThem) {
    for (const float padding : {0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        PackRequest r =
            test::request(test::small_turned_islands(300, 17, 1.0f, 12.0f, 192), 192, padding, kMixedIslandsBudget);
        // Without the half-pixel margin the rasters hold the least slack.
        r.outline_margin = padding != 1.5f;
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        const auto result = test::expect_complete_layout(*packer, r);
        ASSERT_TRUE(result);
        EXPECT_GE(test::closest_islands(result_triangles(*result, r), padding), padding - 1e-3);
    }
}

}  // namespace
}  // namespace tv::uv::pack
