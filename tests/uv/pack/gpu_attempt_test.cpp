/*
 * Tests how a single packing attempt is set up, stepped, scored and checked, with scripted
 * placements in place of a real chart query. A request becomes a GpuLayout, begin_attempt derives
 * a scale, an order and per-chart configs from it, and attempt_step or commit_placement then fills
 * the attempt's slots. Transforms and status are indexed by slot: the charts come first, then
 * their symmetry copies, so a chart's index is also its slot. The results are judged by
 * evaluate_attempt, layout_is_valid and replaces_best.
 */
#include "uv/pack/internal/gpu_attempt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack::internal {
namespace {

GpuLayout layout_of(const PackRequest& r) {
    auto layout = prepare_gpu_layout(r, nullptr);
    EXPECT_TRUE(layout);
    return std::move(*layout);
}

// Rectangles of w x h pixels in a 256 tile (rect_island takes UVs).
PackInputIsland pixels(float w, float h, RotationMode mode = RotationMode::Free) {
    // The divisor stays 256 whatever the request's texture size, so w and h are pixels only on a
    // 256 tile: on a 600 tile, a width of 10 covers 10 * 600 / 256, about 23.4 pixels.
    return test::movable(test::rect_island(0.1f, 0.1f, w / 256.0f, h / 256.0f), mode);
}

// Chart shapes are centred on their local origin, so x and y are where the chart's centre lands,
// and applying a transform to {0, 0} reads that centre back.
Transform at(float x, float y, float scale = 1.0f) { return Transform::affine(scale, 0, 0, scale, x, y); }

// A chart query that places the charts it is asked for along a diagonal,
// and has no placement for the charts in `refuse`.
struct FakeQuery {
    std::vector<std::size_t> refuse;
    std::vector<std::size_t> asked;
    // The returned callable holds a pointer to this FakeQuery, which must therefore outlive it.
    // Several calls to query() share one `asked` list, so a test can make a new callable for each
    // step.
    ChartQuery query() {
        return [this](Attempt&, std::size_t chart) -> std::expected<ChartAnswer, PackerError> {
            asked.push_back(chart);
            // A refusal is an ordinary answer with an empty placement, not a PackerError, so the
            // step itself still succeeds.
            if (std::find(refuse.begin(), refuse.end(), chart) != refuse.end()) return ChartAnswer{};
            // The chart is already in `asked`, so k starts at 1: the first centre is (20, 20), the
            // second (40, 40). Refused charts use up a position too.
            const auto k = static_cast<float>(asked.size());
            return ChartAnswer{.placement = at(20.0f * k, 20.0f * k)};
        };
    }
};

TEST(GpuAttempt, SlotsAndTheOccupancyTextureMakeRoomForCopies) {
    PackRequest r = test::request({pixels(10, 10), pixels(10, 10), pixels(10, 10)}, 600);
    r.packing_rect = {0, 0, 400, 500};
    r.islands[0].symmetry = kSymmetryMirrorX | kSymmetryShift;
    // The overlap flag brings no copy of its own: chart 2 ends up with the single copy 2, while
    // mirror X and shift on chart 0 combine into copies 1, 4 and 5.
    r.islands[2].symmetry = kSymmetryMirrorY | kSymmetryOverlap;
    const GpuLayout layout = layout_of(r);
    // Copies follow the charts, by chart, then by increasing copy bits.
    EXPECT_EQ(layout.slots.chart_of, (std::vector<std::uint32_t>{0, 1, 2, 0, 0, 0, 2}));
    EXPECT_EQ(layout.slots.copy_bits, (std::vector<std::uint8_t>{0, 0, 0, 1, 4, 5, 2}));
    // Three charts fill slots 0 to 2, so chart 0's copies start at 3 and chart 2's at 6; chart 1
    // has none and gets the sentinel.
    EXPECT_EQ(layout.slots.first_copy, (std::vector<std::uint64_t>{3, kNoCopySlot, 6}));
    // Mirror centre at 300: 600 wide, and one tile more for the shifted mirror.
    EXPECT_EQ(layout.texture_width, 600u + 600u);
    // Mirroring in Y sends the rectangle's 0..500 to 100..600, so the height grows from 500 to the
    // full tile.
    EXPECT_EQ(layout.texture_height, 600u);

    // With no symmetry left, the texture needs to hold only the packing rectangle, even though the
    // tile is still 600.
    r.islands = {pixels(10, 10)};
    const GpuLayout plain = layout_of(r);
    EXPECT_EQ(plain.texture_width, 400u);
    EXPECT_EQ(plain.texture_height, 500u);
}

TEST(GpuAttempt, TheCommonScaleSolvesThePaddedAreaQuadratic) {
    PackRequest r = test::request({pixels(40, 20), pixels(30, 30), pixels(16, 8)}, 256, 2.0f);
    const GpuLayout layout = layout_of(r);
    for (const float fill : {0.2f, 0.5f, 0.9f}) {
        SCOPED_TRACE(fill);
        // The scale is checked by putting it back into the charts' areas, so the test does not
        // repeat the solver's formula. The allowed error is relative to the rectangle's area.
        const float s = attempt_scale(layout, fill);
        double covered = 0.0;
        for (const GpuChart& g : layout.charts) covered += g.area_at(s);
        EXPECT_NEAR(covered, layout.rect_area() * fill, layout.rect_area() * 1e-4);
    }
    // A fill the charts cannot shrink to stops at the lowest scale.
    EXPECT_EQ(attempt_scale(layout, 0.0f), layout.min_scale);

    // Keep-scale charts only: nothing to solve.
    for (PackInputIsland& island : r.islands) island.keep_scale = true;
    EXPECT_EQ(attempt_scale(layout_of(r), 0.7f), 1.0f);
}

TEST(GpuAttempt, SeedZeroAndOrderingModesOneAndTwoKeepTheSortedOrder) {
    std::vector<PackInputIsland> islands;
    // Widths cycle through 20, 21 and 22 at one height, which makes the charts similar enough for
    // a seeded attempt to have a run to shuffle.
    for (int i = 0; i < 12; ++i) islands.push_back(pixels(20.0f + static_cast<float>(i % 3), 20.0f));
    const GpuLayout layout = layout_of(test::request(islands, 256));
    std::vector<std::size_t> sorted;
    for (std::size_t c = 0; c < layout.charts.size(); ++c) sorted.push_back(c);
    std::vector<GpuChartKey> keys;
    for (const GpuChart& g : layout.charts) keys.push_back(g.key());

    const Attempt natural = begin_attempt(layout, {.level = 3, .target_fill = 0.5f, .seed = 0});
    auto expected = sorted;
    // The expected order is computed at the attempt's own scale, since order_gpu_charts takes the
    // scale as an input.
    order_gpu_charts(expected, keys, 0, natural.scale);
    EXPECT_EQ(natural.order, expected);
    for (const TransformConfig& c : natural.configs) EXPECT_EQ(c.seed, 0u) << "seed 0 enumerates in natural order";

    for (const std::uint8_t mode : {1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const Attempt a = begin_attempt(layout, {.level = 3, .target_fill = 0.5f, .seed = 777, .mode = mode});
        expected = sorted;
        order_gpu_charts(expected, keys, mode, a.scale);
        EXPECT_EQ(a.order, expected) << "only mode 0 shuffles";
        // `configs` is indexed by chart, not by position in the order, hence the lookup through
        // order.front().
        EXPECT_NE(a.configs[a.order.front()].seed, 0u) << "the seeded prefix still varies its candidates";
    }
    // Mode 0 with a seed shuffles the run of similar charts, the same way every time.
    const Attempt shuffled = begin_attempt(layout, {.level = 3, .target_fill = 0.5f, .seed = 777});
    EXPECT_NE(shuffled.order, natural.order);
    EXPECT_EQ(shuffled.order, begin_attempt(layout, {.level = 3, .target_fill = 0.5f, .seed = 777}).order);
}

// Level 2 gives steps of 16 pixels and quarter turns, level 8 gives single pixels and sixteenths
// of a turn. The margin grows with the scale: half of the 10 pixel side is 5 at scale 1 and 10 at
// scale 2.
TEST(GpuAttempt, ConfigsFollowTheLevelTheRotationModeAndTheMirrorCentre) {
    PackRequest r = test::request({pixels(20, 10), pixels(20, 10, RotationMode::Keep)}, 256);
    r.islands[0].symmetry = kSymmetryMirrorX;
    r.islands[0].flips_forbidden = false;
    const GpuLayout layout = layout_of(r);
    const TransformConfig coarse = chart_config(layout, 0, {.level = 2}, 1.0f, 0);
    EXPECT_EQ(coarse.step_x, 16u);
    EXPECT_EQ(coarse.max_size_x, 128u) << "a mirrored chart stays left of the centre line";
    EXPECT_EQ(coarse.max_size_y, 256u);
    EXPECT_FLOAT_EQ(coarse.step_rot_rads, kTwoPi / 4.0f);
    EXPECT_EQ(coarse.allow_flips, 1u);
    EXPECT_FLOAT_EQ(coarse.margin, 5.0f);
    EXPECT_EQ(coarse.max_transforms, candidate_count(coarse));
    const TransformConfig fine = chart_config(layout, 0, {.level = 8}, 2.0f, 0);
    EXPECT_EQ(fine.step_x, 1u);
    EXPECT_FLOAT_EQ(fine.step_rot_rads, kTwoPi / 16.0f);
    EXPECT_FLOAT_EQ(fine.margin, 10.0f);
    const TransformConfig kept = chart_config(layout, 1, {.level = 8}, 2.0f, 0);
    EXPECT_FLOAT_EQ(kept.step_rot_rads, kTwoPi) << "a kept rotation is one candidate per position";
    EXPECT_EQ(kept.allow_flips, 0u);
}

TEST(GpuAttempt, AnAttemptStopsAtTheFirstChartWithoutPlacement) {
    std::vector<PackInputIsland> islands;
    for (int i = 0; i < 5; ++i) islands.push_back(pixels(30.0f - 4.0f * static_cast<float>(i), 10.0f));
    const GpuLayout layout = layout_of(test::request(islands, 256));
    Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.3f});
    // The refused chart is chosen by its place in the order, so exactly two charts are placed
    // before it however the charts are sorted.
    const std::size_t refused = a.order[2];
    FakeQuery fake{.refuse = {refused}};
    while (a.done == 0) ASSERT_TRUE(attempt_step(a, layout, fake.query()));
    // `done` is 0 while charts remain to be tried, 1 once the attempt is complete and 2 when a
    // chart found no placement.
    EXPECT_EQ(a.done, 2);
    EXPECT_EQ(fake.asked, (std::vector<std::size_t>{a.order[0], a.order[1], a.order[2]})) << "the rest is not tried";
    EXPECT_EQ(a.status[refused], kSlotNoPlacement);
    EXPECT_EQ(a.status[a.order[3]], kSlotEmpty);
    const auto [score, outcome] = evaluate_attempt(a, layout);
    // The refused chart and the two never tried all count as unplaced: 5 - 2 = 3.
    EXPECT_EQ(score.unplaced, 3u);
    EXPECT_FALSE(score.gpu_class);
    EXPECT_EQ(outcome.placed, 2u);
    EXPECT_EQ(outcome.gpu_placed, 2u);
    EXPECT_GT(outcome.unplaced_area, 0.0);
}

TEST(GpuAttempt, ShelfRowsStackAboveTheContentWithPaddedCells) {
    // 57 x 17 cells (padding 2.5 -> 3 whole pixels) in a 200-wide rectangle.
    std::vector<PackInputIsland> islands(4, pixels(53.5f, 13.5f, RotationMode::Keep));
    // Keeping the scale holds the charts at 53.5 x 13.5 pixels whatever the target fill, so the
    // cell positions below can be worked out by hand.
    for (PackInputIsland& island : islands) island.keep_scale = true;
    PackRequest r = test::request(islands, 256, 2.5f);
    r.packing_rect = {0, 0, 200, 256};
    r.islands.push_back(test::movable(test::rect_island(0.0f, 0.0f, 0.5f, 40.2f / 256.0f), RotationMode::Fixed));
    const GpuLayout layout = layout_of(r);
    const Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.5f, .shelf_mode = true});
    EXPECT_NEAR(a.content_top, 40.2f + 2.5f, 1e-3);
    // The last argument is the position in the order to start from. The obstacle is not among the
    // entries, only the four movable charts are.
    const auto shelf = shelf_layout(a, layout, 0);
    ASSERT_TRUE(shelf);
    ASSERT_EQ(shelf->size(), 4u);
    const float row = std::ceil(40.2f + 2.5f);
    // Rows start at 42.7 rounded up, 43. Cells start at x = 3 and advance by 57; a fourth would
    // start at 174 and end at 227.5, past the width of 200, so that chart opens the next row at 43
    // + 17 = 60.
    const float expected[4][2] = {{3, row}, {60, row}, {117, row}, {3, row + 17}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ((*shelf)[k].x, expected[k][0]) << k;
        EXPECT_FLOAT_EQ((*shelf)[k].y, expected[k][1]) << k;
    }
    // The shelf completes the attempt with every chart at least the padding
    // from its neighbours and the obstacle.
    Attempt done = a;
    FakeQuery fake;
    // A single step places all the remaining charts when the shelf fits, so the query is never
    // asked.
    ASSERT_TRUE(attempt_step(done, layout, fake.query()));
    EXPECT_EQ(done.done, 1);
    EXPECT_TRUE(done.shelf_used);
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_TRUE(layout_is_valid(layout, done.transforms, done.status));
    const Vec2 first = done.transforms[done.order[0]].apply({0, 0});
    const Vec2 second = done.transforms[done.order[1]].apply({0, 0});
    EXPECT_GE(second.x - first.x - 53.5f, 2.5f);
    EXPECT_GE(first.y - 13.5f / 2 - 40.2f, 2.5f);
    // The fourth chart is the first of the second row, so its centre is one cell height, 17, above
    // the first chart's: 17 - 13.5 leaves 3.5 pixels between them.
    const Vec2 below_next_row = done.transforms[done.order[3]].apply({0, 0});
    EXPECT_GE(below_next_row.y - first.y - 13.5f, 2.5f);

    // No shelf when a remaining chart brings symmetry copies, or when the
    // rows run out of rectangle.
    PackRequest symmetric = r;
    symmetric.islands[3].symmetry = kSymmetryMirrorX;
    const GpuLayout sym_layout = layout_of(symmetric);
    EXPECT_FALSE(shelf_layout(begin_attempt(sym_layout, {.level = 6, .shelf_mode = true}), sym_layout, 0));
    r.packing_rect.height = 76;  // the second row would end at 43 + 2 * 17 = 77
    const GpuLayout low = layout_of(r);
    EXPECT_FALSE(shelf_layout(begin_attempt(low, {.level = 6, .shelf_mode = true}), low, 0));
}

// Charts free to turn lie flat on the shelf and the rows take the tallest
// first; a chart that keeps its rotation stands as it is. The charts keep
// their shapes and at least the padding between them.
TEST(GpuAttempt, ShelfRowsTakeTheTallestFirstWithFreeChartsLyingFlat) {
    // Laid flat, the free charts are 10, 12, 20 and 8 high; the kept one stays 25 high, so the
    // rows should take heights 25, 20, 12, 10, 8.
    std::vector<PackInputIsland> islands = {pixels(10, 30), pixels(40, 12), pixels(20, 20),
                                            pixels(30, 8), pixels(9, 25, RotationMode::Keep)};
    for (PackInputIsland& island : islands) island.keep_scale = true;
    PackRequest r = test::request(islands, 256, 1.5f);
    r.packing_rect = {0, 0, 90, 256};
    const GpuLayout layout = layout_of(r);
    const Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.5f, .shelf_mode = true});
    const auto shelf = shelf_layout(a, layout, 0);
    ASSERT_TRUE(shelf);
    ASSERT_EQ(shelf->size(), 5u);
    for (std::size_t k = 0; k < shelf->size(); ++k) {
        const ShelfEntry& e = (*shelf)[k];
        const bool kept = layout.charts[e.chart].chart.mode == RotationMode::Keep;
        EXPECT_TRUE(kept || e.extent.x >= e.extent.y) << k;
        if (k > 0) {
            // Heights are compared in whole pixels, so charts that differ by less than a pixel may
            // come in either order.
            EXPECT_LE(std::floor(e.extent.y), std::floor((*shelf)[k - 1].extent.y)) << k;
            EXPECT_GE(e.y, (*shelf)[k - 1].y) << k;
        }
    }
    EXPECT_FLOAT_EQ(shelf->front().extent.y, 25.0f) << "the kept chart stands, the tallest";
    Attempt done = a;
    FakeQuery fake;
    ASSERT_TRUE(attempt_step(done, layout, fake.query()));
    ASSERT_EQ(done.done, 1);
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_TRUE(layout_is_valid(layout, done.transforms, done.status));
    std::vector<std::vector<test::PixelTriangle>> placed;
    for (std::size_t c = layout.fixed_count; c < layout.charts.size(); ++c) {
        PackIsland island = layout.charts[c].chart.shape.island;
        for (Vec2& p : island.vertex_uvs) p = done.transforms[c].apply(p);
        // The transforms already give pixels, so a texture size of 1 x 1 leaves the coordinates
        // unscaled.
        placed.push_back(test::pixel_triangles(island, {1, 1}));
        // The absolute determinant is the area factor: 1 for a turn or a flip, anything else for a
        // resized chart.
        EXPECT_NEAR(std::abs(done.transforms[c].col0[0] * done.transforms[c].col1[1] -
                             done.transforms[c].col0[1] * done.transforms[c].col1[0]),
                    1.0f, 1e-5f)
            << "chart " << c << " keeps its size";
    }
    EXPECT_GE(test::min_island_distance(placed), 1.5 - 1e-3);
}

TEST(GpuAttempt, ShelfStartsAboveChartsTheQueryPlacedEarlier) {
    std::vector<PackInputIsland> islands(3, pixels(20, 20, RotationMode::Keep));
    const GpuLayout layout = layout_of(test::request(islands, 256, 1.0f));
    Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.1f, .shelf_mode = true});
    ASSERT_TRUE(commit_placement(a, layout, a.order[0], at(128, 200, a.scale)));
    // commit_placement is called directly here, so the test itself moves the position past the
    // chart it placed.
    a.position = 1;
    const auto shelf = shelf_layout(a, layout, 1);
    // Having no shelf at all is also a correct outcome; only a first row below the placed chart's
    // centre is wrong.
    EXPECT_FALSE(shelf && shelf->front().y < 200.0f) << "a shelf row under a placed chart would overlap it";
}

TEST(GpuAttempt, CommitPlacesEveryCopyWithItsInnerPoints) {
    PackRequest r = test::request({pixels(10, 10)}, 256);
    r.islands[0].symmetry = kSymmetryMirrorX | kSymmetryMirrorY;
    const GpuLayout layout = layout_of(r);
    Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.1f});
    ASSERT_TRUE(commit_placement(a, layout, 0, at(40, 30)));
    // Keyed by copy bits: mirror X takes x = 40 to 256 - 40 = 216, mirror Y takes y = 30 to 256 -
    // 30 = 226, and 3 does both.
    const std::map<std::uint8_t, Vec2> centres = {{0, {40, 30}}, {1, {216, 30}}, {2, {40, 226}}, {3, {216, 226}}};
    for (std::size_t slot = 0; slot < layout.slots.size(); ++slot) {
        EXPECT_EQ(a.status[slot], kSlotPlaced);
        const Vec2 c = a.transforms[slot].apply({0, 0});
        EXPECT_FLOAT_EQ(c.x, centres.at(layout.slots.copy_bits[slot]).x) << slot;
        EXPECT_FLOAT_EQ(c.y, centres.at(layout.slots.copy_bits[slot]).y) << slot;
    }
    // Each of the four slots, the chart and its three copies, adds one containment point per loop
    // witness.
    EXPECT_EQ(a.containment.size(), 4u * layout.charts[0].band.loop_witnesses.size());
    EXPECT_FALSE(commit_placement(a, layout, 7, at(0, 0))) << "a chart out of range is an internal failure";
}

TEST(GpuAttempt, ReplacementRules) {
    struct Row {
        const char* name;
        LayoutScore candidate;
        std::optional<LayoutScore> best;
        bool replaces;
    };
    const LayoutScore gpu_complete{.unplaced = 0, .fill = 0.5f, .gpu_class = true};
    // The shelf layout is deliberately the fuller one, 0.9 against 0.5, so a rule that compared
    // fill before class would fail the rows that use both.
    const LayoutScore shelf_complete{.unplaced = 0, .fill = 0.9f, .gpu_class = false};
    const Row rows[] = {
        {"anything beats nothing", {.unplaced = 3, .fill = 0.1f}, std::nullopt, true},
        {"shelf-found never replaces GPU-found, even fuller", shelf_complete, gpu_complete, false},
        {"GPU-found replaces shelf-found, even emptier", gpu_complete, shelf_complete, true},
        {"complete replaces incomplete", {.unplaced = 0, .fill = 0.2f}, LayoutScore{.unplaced = 1, .fill = 0.6f}, true},
        {"incomplete never replaces complete",
         {.unplaced = 1, .fill = 0.9f},
         LayoutScore{.unplaced = 0, .fill = 0.2f},
         false},
        {"incomplete by fill only, not by unplaced count",
         {.unplaced = 5, .fill = 0.4f},
         LayoutScore{.unplaced = 1, .fill = 0.3f},
         true},
        {"incomplete with fewer unplaced but less fill",
         {.unplaced = 1, .fill = 0.3f},
         LayoutScore{.unplaced = 5, .fill = 0.4f},
         false},
        {"equal fill keeps the best", gpu_complete, gpu_complete, false},
        {"strictly fuller complete replaces", {.unplaced = 0, .fill = 0.6f, .gpu_class = true}, gpu_complete, true},
    };
    for (const Row& row : rows) EXPECT_EQ(replaces_best(row.candidate, row.best), row.replaces) << row.name;
}

TEST(GpuAttempt, ClassNeedsMostChartsPlacedByTheQuery) {
    std::vector<PackInputIsland> islands(4, pixels(10, 10));
    const GpuLayout layout = layout_of(test::request(islands, 256));
    // All four charts go to the shelf here: the layout is complete, yet none counts as placed by
    // the query. The second attempt leaves shelf mode off, so the query places them all.
    Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.1f, .shelf_mode = true});
    FakeQuery fake;
    ASSERT_TRUE(attempt_step(a, layout, fake.query()));
    ASSERT_TRUE(a.shelf_used);
    const auto [shelf_score, outcome] = evaluate_attempt(a, layout);
    EXPECT_EQ(shelf_score.unplaced, 0u);
    EXPECT_FALSE(shelf_score.gpu_class);
    Attempt b = begin_attempt(layout, {.level = 6, .target_fill = 0.1f});
    while (b.done == 0) ASSERT_TRUE(attempt_step(b, layout, fake.query()));
    EXPECT_TRUE(evaluate_attempt(b, layout).first.gpu_class);
}

TEST(GpuAttempt, TheLayoutCheckFindsOverlapsAndCopiesOutsideTheTexture) {
    PackRequest r = test::request({pixels(20, 20), pixels(20, 20)}, 256);
    r.islands[1].symmetry = kSymmetryShift;
    r.packing_rect = {0, 0, 128, 256};
    const GpuLayout layout = layout_of(r);
    Attempt a = begin_attempt(layout, {.level = 6, .target_fill = 0.1f});
    ASSERT_TRUE(commit_placement(a, layout, 0, at(20, 20)));
    ASSERT_TRUE(commit_placement(a, layout, 1, at(60, 20)));
    EXPECT_TRUE(layout_is_valid(layout, a.transforms, a.status));
    Attempt overlap = a;
    // The commit succeeds although the charts collide: chart 0 spans 10..30 in x and chart 1 now
    // 25..45. Committing does not test for overlap or for the rectangle; layout_is_valid does.
    ASSERT_TRUE(commit_placement(overlap, layout, 1, at(35, 25)));
    EXPECT_FALSE(layout_is_valid(layout, overlap.transforms, overlap.status));
    Attempt outside = a;
    // Centred at 120, the 20 pixel chart reaches x = 130, past the rectangle's edge at 128.
    ASSERT_TRUE(commit_placement(outside, layout, 1, at(120, 20)));
    EXPECT_FALSE(layout_is_valid(layout, outside.transforms, outside.status)) << "the chart leaves the rectangle";
    Attempt copy_on_chart = a;
    // Slot 2 is chart 1's only copy. It is written directly because a commit would derive the copy
    // from the chart and could not move it alone.
    copy_on_chart.transforms[2] = at(20, 20);  // the shifted copy over chart 0
    EXPECT_FALSE(layout_is_valid(layout, copy_on_chart.transforms, copy_on_chart.status));
}

}  // namespace
}  // namespace tv::uv::pack::internal
