#include <random>

#include <gtest/gtest.h>

#include "uv/pack/internal/column_drop.h"

namespace tv::uv::pack::internal {
namespace {

// A bitmap from rows written top row first ('#' set), as it would be drawn.
Bitmap column_drop_bitmap(const std::vector<const char*>& rows_top_first) {
    const std::vector<std::string> rows(rows_top_first.begin(), rows_top_first.end());
    Bitmap b = *Bitmap::create(rows.front().size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t x = 0; x < rows[r].size(); ++x) {
            if (rows[r][x] == '#') b.set(x, rows.size() - 1 - r);
        }
    }
    return b;
}

TEST(ColumnDrop, TopsAndProfilesFollowTheSetPixels) {
    const Bitmap occupancy = column_drop_bitmap({"#....", "#..#.", "##.#."});
    EXPECT_EQ(column_tops(occupancy, 5), (std::vector<std::uint32_t>{3, 1, 0, 2, 0}));
    EXPECT_EQ(column_tops(occupancy, 3), (std::vector<std::uint32_t>{3, 1, 0}));

    const Bitmap chart = column_drop_bitmap({"##.", "#..", "#.#"});
    const ColumnProfile plain = column_profile(chart, false, false);
    EXPECT_EQ(plain.bottom, (std::vector<std::int32_t>{0, 2, 0}));
    EXPECT_EQ(plain.top, (std::vector<std::int32_t>{2, 2, 0}));
    const ColumnProfile mirrored_x = column_profile(chart, true, false);
    EXPECT_EQ(mirrored_x.bottom, (std::vector<std::int32_t>{0, 2, 0}));
    EXPECT_EQ(mirrored_x.top, (std::vector<std::int32_t>{0, 2, 2}));
    const ColumnProfile mirrored_y = column_profile(chart, false, true);
    EXPECT_EQ(mirrored_y.bottom, (std::vector<std::int32_t>{0, 0, 2}));
    EXPECT_EQ(mirrored_y.top, (std::vector<std::int32_t>{2, 0, 2}));

    std::vector<std::uint32_t> tops = {3, 1, 0, 2, 0};
    raise_column_tops(tops, plain, 2, 1);
    EXPECT_EQ(tops, (std::vector<std::uint32_t>{3, 1, 4, 4, 2}));
}

TEST(ColumnDrop, AChartRestsLowestAndNestsIntoSteps) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> tops;
        std::vector<const char*> chart;
        std::uint64_t limit;
        std::optional<Drop> expected;
        std::uint32_t narrow_well = 0;
    };
    const std::vector<Case> cases = {
        {"empty floor: the leftmost place", {0, 0, 0, 0}, {"##", "##"}, 10, Drop{.x = 0, .y = 0, .waste = 0}},
        {"the lowest gap wins over the left", {5, 5, 1, 1, 4}, {"##", "##"}, 10, Drop{.x = 2, .y = 1, .waste = 0}},
        {"an overhang rests on a higher column", {3, 3, 0, 3}, {"##", "#."}, 10, Drop{.x = 2, .y = 2, .waste = 2}},
        {"the same height: the least space left under it", {1, 0, 1, 1}, {"##"}, 10,
         Drop{.x = 2, .y = 1, .waste = 0}},
        {"too tall for the room left", {8, 8, 8}, {"#", "#", "#"}, 10, std::nullopt},
        {"wider than the rectangle", {0, 0}, {"###"}, 10, std::nullopt},
        // The least waste under it leaves a well one column wide and three
        // deep beside the chart; charts two columns wide never fill it.
        {"a narrow well: the least waste under", {3, 0, 3, 3, 3}, {"##", "##"}, 10, Drop{.x = 2, .y = 3, .waste = 0}},
        {"a narrow well is dead: covered instead", {3, 0, 3, 3, 3}, {"##", "##"}, 10,
         Drop{.x = 0, .y = 3, .waste = 3, .dead = 0}, 2},
        {"a dead well beside costs more than a hole under", {9, 0, 2, 2}, {"##"}, 10,
         Drop{.x = 1, .y = 2, .waste = 2, .dead = 0}, 2},
        // Both places leave a dead well, up to the chart's top: four pixels
        // by the rectangle's edge (three under the chart's bottom, one beside
        // it), five by the high column.
        {"the least dead pixels win", {1, 4, 0, 9}, {"##"}, 10, Drop{.x = 1, .y = 4, .waste = 4, .dead = 4}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap chart = column_drop_bitmap(c.chart);
        const auto drop =
            lowest_drop(c.tops, column_profile(chart, false, false), chart.height, c.limit, c.narrow_well);
        ASSERT_EQ(drop.has_value(), c.expected.has_value());
        if (!drop) continue;
        EXPECT_EQ(drop->x, c.expected->x);
        EXPECT_EQ(drop->y, c.expected->y);
        EXPECT_EQ(drop->waste, c.expected->waste);
        EXPECT_EQ(drop->dead, c.expected->dead);
    }
}

TEST(ColumnDrop, WindowMaximaAreTheHighestTopOfEachWindow) {
    const std::vector<std::uint32_t> tops = {3, 1, 4, 1, 5, 9, 2, 6, 5};
    EXPECT_EQ(window_maxima(tops, 1), tops);
    EXPECT_EQ(window_maxima(tops, 3), (std::vector<std::uint32_t>{4, 4, 5, 9, 9, 9, 6}));
    EXPECT_EQ(window_maxima(tops, 4), (std::vector<std::uint32_t>{4, 5, 9, 9, 9, 9}));
    EXPECT_EQ(window_maxima(tops, 9), (std::vector<std::uint32_t>{9}));
    EXPECT_TRUE(window_maxima(tops, 10).empty());
    EXPECT_TRUE(window_maxima(tops, 0).empty());
}

// The drop passes over places by a bound on how high the chart rests
// there; on random floors and charts (some with an empty column, which
// has no bound) it finds what a walk over every place finds.
TEST(ColumnDrop, TheLowestDropMatchesAWalkOverEveryPlace) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint32_t> tops(std::uniform_int_distribution<std::size_t>(1, 40)(rng));
        for (std::uint32_t& t : tops) t = std::uniform_int_distribution<std::uint32_t>(0, 12)(rng);
        const auto width = std::uniform_int_distribution<std::uint64_t>(1, 6)(rng);
        const auto height = std::uniform_int_distribution<std::uint64_t>(1, 5)(rng);
        Bitmap chart = *Bitmap::create(width, height);
        for (std::uint64_t x = 0; x < width; ++x) {
            const bool empty = round % 3 == 0 && x == width / 2;
            for (std::uint64_t y = 0; y < height && !empty; ++y) {
                if (y == x % height || rng() % 2 == 0) chart.set(x, y);
            }
        }
        const ColumnProfile profile = column_profile(chart, false, false);
        const std::uint64_t limit = 14;
        std::optional<Drop> walked;
        for (std::size_t x = 0; x + width <= tops.size(); ++x) {
            std::int64_t y = 0;
            for (std::size_t i = 0; i < width; ++i) {
                if (profile.bottom[i] >= 0)
                    y = std::max<std::int64_t>(y, std::int64_t{tops[x + i]} - profile.bottom[i]);
            }
            if (y + static_cast<std::int64_t>(height) > static_cast<std::int64_t>(limit)) continue;
            std::uint64_t waste = 0;
            for (std::size_t i = 0; i < width; ++i) {
                if (profile.bottom[i] >= 0) waste += static_cast<std::uint64_t>(y + profile.bottom[i] - tops[x + i]);
            }
            if (!walked || y < walked->y || (y == walked->y && waste < walked->waste))
                walked = Drop{.x = static_cast<std::int64_t>(x), .y = y, .waste = waste};
        }
        const std::vector<std::uint32_t> maxima = window_maxima(tops, width);
        for (const bool shared : {false, true}) {
            const auto drop =
                lowest_drop(tops, profile, height, limit, 0,
                            shared ? std::span<const std::uint32_t>(maxima) : std::span<const std::uint32_t>());
            ASSERT_EQ(drop.has_value(), walked.has_value()) << "round " << round;
            if (!drop) continue;
            EXPECT_EQ(drop->x, walked->x) << "round " << round;
            EXPECT_EQ(drop->y, walked->y) << "round " << round;
            EXPECT_EQ(drop->waste, walked->waste) << "round " << round;
        }
    }
}

TEST(ColumnDrop, HolesUnderOverhangsAreFoundLowestFirst) {
    // Two holes under a roof: a 2 x 2 one at (1, 1) and a 3 x 3 one at (5, 0).
    const Bitmap occupancy = column_drop_bitmap({"##########", "#..##...##", "#..##...##", "#####...##"});
    const Bitmap square = column_drop_bitmap({"##", "##"});
    const Bitmap wide = column_drop_bitmap({"###", "###"});
    const Bitmap too_wide = column_drop_bitmap({"####"});
    auto anywhere = [](std::int64_t, std::int64_t) { return true; };
    auto place = [&](const Bitmap& chart, std::int64_t highest_y, auto accept) {
        return lowest_free_place(occupancy, PlacedVariant{.bitmap = &chart}, 10, 4, highest_y, accept);
    };
    const auto in_big_hole = place(square, 10, anywhere);
    ASSERT_TRUE(in_big_hole);
    EXPECT_EQ(std::pair(in_big_hole->x, in_big_hole->y), std::pair(std::int64_t{5}, std::int64_t{0}));
    const auto wide_one = place(wide, 10, anywhere);
    ASSERT_TRUE(wide_one);
    EXPECT_EQ(std::pair(wide_one->x, wide_one->y), std::pair(std::int64_t{5}, std::int64_t{0}));
    // Refused where the full test says no, the next place in the row is taken.
    const auto refused_first = place(square, 10, [](std::int64_t x, std::int64_t) { return x != 5; });
    ASSERT_TRUE(refused_first);
    EXPECT_EQ(std::pair(refused_first->x, refused_first->y), std::pair(std::int64_t{6}, std::int64_t{0}));
    // Rows above highest_y are not looked at; a chart no hole holds has none.
    const auto upper_hole = place(square, 10, [](std::int64_t, std::int64_t y) { return y > 0; });
    ASSERT_TRUE(upper_hole);
    EXPECT_EQ(std::pair(upper_hole->x, upper_hole->y), std::pair(std::int64_t{1}, std::int64_t{1}));
    EXPECT_FALSE(place(square, 0, [](std::int64_t, std::int64_t y) { return y > 0; }));
    EXPECT_FALSE(place(too_wide, 10, anywhere));
    // A raster whose bottom row is empty rests that row on anything: the
    // square above it fills the small hole from y = 0.
    const Bitmap raised = column_drop_bitmap({"##", "##", ".."});
    const auto raised_square = place(raised, 10, anywhere);
    ASSERT_TRUE(raised_square);
    EXPECT_EQ(std::pair(raised_square->x, raised_square->y), std::pair(std::int64_t{1}, std::int64_t{0}));
    // Charts wider than a word: a 70-pixel bar in a 70-pixel hole at x = 20.
    const std::string roof(100, '#'), hole = std::string(20, '#') + std::string(70, '.') + std::string(10, '#');
    const Bitmap wide_occupancy = column_drop_bitmap({roof.c_str(), hole.c_str(), roof.c_str()});
    const std::string bar_row(70, '#');
    const Bitmap bar = column_drop_bitmap({bar_row.c_str()});
    const auto bar_place =
        lowest_free_place(wide_occupancy, PlacedVariant{.bitmap = &bar}, 100, 3, 10, [&](std::int64_t x, std::int64_t y) {
            return fits(RasterFrame{.texture_size = {100, 3}, .rect = {0, 0, 100, 3}},
                        ChartRaster{.plain = bar, .turned = bar}, x, y, false, false, wide_occupancy);
        });
    ASSERT_TRUE(bar_place);
    EXPECT_EQ(std::pair(bar_place->x, bar_place->y), std::pair(std::int64_t{20}, std::int64_t{1}));
}

}  // namespace
}  // namespace tv::uv::pack::internal
