/*
 * Lays out rectangular one-quad islands along a line or in a grid region and checks where they
 * land, how large they become and which error comes back when they cannot fit. Groups of islands
 * are first reduced to oriented boxes in a fixed order, and compute_island_distribution then
 * returns moved copies whose boxes the tests measure. The last tests cover the helpers that choose
 * a grid's size and constrain the dragged end of an array line. Expected numbers follow from the
 * island sizes and the padding, and most comparisons leave room for float rounding.
 */
#include "uv/island_distribute.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace tv::uv {
namespace {

// A one-quad island: a w × h rectangle centred on (cx, cy), turned by
// `angle` radians counter-clockwise.
PackIsland rect_island(float cx, float cy, float w, float h, float angle = 0.0f) {
    // The four arrays per corner and the three per vertex run in step, since corner k uses vertex
    // k. The corners go counter-clockwise from the lower left.
    PackIsland island;
    const float c = std::cos(angle), s = std::sin(angle);
    const float corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (std::uint32_t k = 0; k < 4; ++k) {
        const float x = corners[k][0], y = corners[k][1];
        island.vertex_uvs.push_back({cx + c * x - s * y, cy + s * x + c * y});
        // Only the UVs are turned and moved; the 3D positions keep the plain rectangle around the
        // origin, at the same size.
        island.vertex_positions.push_back({x, y, 0.0f});
        // A lone quad is all border, so its vertices and edges all count as cut.
        island.vertex_on_cut.push_back(1);
        island.corner_uv_vertices.push_back(k);
        island.corner_halfedges.push_back(k);
        island.corner_edge_cut.push_back(1);
    }
    island.face_sizes = {4};
    return island;
}

// An island's number is its place in the list, which lets a test match a layout entry to its
// source.
DistributeGroup group_of(std::vector<PackIsland> islands, std::uint64_t object = 0) {
    DistributeGroup g{object, {}};
    for (std::uint32_t i = 0; i < islands.size(); ++i) g.islands.emplace_back(std::move(islands[i]), i);
    return g;
}

// Needs at least one vertex, as the box starts from the first one.
Vec2 box_centre(const PackIsland& island) {
    Vec2 lo = island.vertex_uvs[0], hi = island.vertex_uvs[0];
    for (const Vec2 p : island.vertex_uvs) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
}

// Measures the upright box, not the sides: a 0.4 × 0.1 rectangle turned by 30° reports a width of
// about 0.4 · 0.866 + 0.1 · 0.5 = 0.396.
Vec2 box_size(const PackIsland& island) {
    Vec2 lo = island.vertex_uvs[0], hi = island.vertex_uvs[0];
    for (const Vec2 p : island.vertex_uvs) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {hi.x - lo.x, hi.y - lo.y};
}

constexpr Vec2 kNoPad{0.0f, 0.0f};

TEST(DistributePrepare, UprightBoxOfATurnedRectangleAndSortOrder) {
    // A 0.4 × 0.1 rectangle turned by 30°: its tightest upright box is
    // 0.1 wide and 0.4 tall, centred where the rectangle is.
    std::vector<DistributeGroup> groups;
    // Object 3 goes in before object 1 on purpose: the result has to come out sorted by object,
    // then by island.
    groups.push_back(group_of({rect_island(0.5f, 0.5f, 0.4f, 0.1f, 0.5235988f)}, 3));
    groups.push_back(group_of({rect_island(0.0f, 0.0f, 0.1f, 0.1f), rect_island(2, 2, 0.2f, 0.2f)}, 1));
    const auto prepared = prepare_distribute_islands(groups);
    ASSERT_EQ(prepared.size(), 3u);
    EXPECT_EQ(prepared[0].object_index, 1u);
    EXPECT_EQ(prepared[1].island_index, 1u);
    EXPECT_EQ(prepared[2].object_index, 3u);
    const DistributeIsland& turned = prepared[2];
    EXPECT_NEAR(turned.oriented_size.x, 0.1f, 1e-5f);
    EXPECT_NEAR(turned.oriented_size.y, 0.4f, 1e-5f);
    EXPECT_NEAR(turned.oriented_center.x, 0.5f, 1e-5f);
    EXPECT_NEAR(turned.oriented_center.y, 0.5f, 1e-5f);
    // The radius is half the diagonal, about 0.206, and does not depend on the turn.
    EXPECT_NEAR(turned.radius, std::hypot(0.2f, 0.05f), 1e-5f);
}

TEST(DistributePrepare, TinyEdgesKeepAngleZeroUnlessWiderThanTall) {
    std::vector<DistributeGroup> groups;
    // Edges of a few millionths are too short to give a direction, so the angle stays zero. The
    // second island is wider than tall and still gets the quarter turn that stands it upright.
    groups.push_back(group_of({rect_island(0, 0, 2e-6f, 4e-6f)}));
    groups.push_back(group_of({rect_island(0, 0, 4e-6f, 2e-6f)}, 1));
    const auto prepared = prepare_distribute_islands(groups);
    EXPECT_EQ(prepared[0].orientation, 0.0f);
    EXPECT_FLOAT_EQ(prepared[1].orientation, std::numbers::pi_v<float> / 2);
}

TEST(DistributeArray, OneIslandSitsOnTheMidpointWhateverTheOptions) {
    std::vector<DistributeGroup> groups{group_of({rect_island(5, 5, 0.2f, 0.1f)})};
    for (const bool keep_scale : {false, true}) {
        for (const bool keep_rotation : {false, true}) {
            // array_line holds the start point and then the end point, so the midpoint is (0.5,
            // 0.25). The island begins at (5, 5), far from it.
            DistributeOptions o{.array_line = {0, 0, 1, 0.5f},
                                .array_mode = true,
                                .keep_scale = keep_scale,
                                .keep_rotation = keep_rotation};
            const auto layout = compute_island_distribution(groups, {0.01f, 0.01f}, o);
            ASSERT_TRUE(layout.has_value());
            const Vec2 c = box_centre((*layout)[0].island);
            EXPECT_NEAR(c.x, 0.5f, 1e-5f);
            EXPECT_NEAR(c.y, 0.25f, 1e-5f);
        }
    }
}

TEST(DistributeArray, KeepScaleWithTheExactSpanPutsCentresOnTheEnds) {
    // Two 0.2-wide islands (kept upright, extents 0.1) and padding 0.05:
    // they need 0.1 + 0.1 + 0.05 = 0.25.
    std::vector<DistributeGroup> groups{group_of({rect_island(0, 0, 0.2f, 0.2f), rect_island(3, 3, 0.2f, 0.2f)})};
    // The span runs between the outer islands' centres, so it takes one half-width from each plus
    // a single gap. A line from 1 to 1.25 is exactly long enough.
    DistributeOptions o{.array_line = {1, 1, 1.25f, 1}, .array_mode = true, .keep_scale = true};
    const auto layout = compute_island_distribution(groups, {0.05f, 0.05f}, o);
    ASSERT_TRUE(layout.has_value());
    EXPECT_NEAR(box_centre((*layout)[0].island).x, 1.0f, 1e-5f);
    EXPECT_NEAR(box_centre((*layout)[1].island).x, 1.25f, 1e-5f);
    EXPECT_NEAR(box_size((*layout)[1].island).x, 0.2f, 1e-5f);

    // A span of 0.2 is short of the 0.25 needed, and with the scale kept the islands may not
    // shrink to make up for it.
    o.array_line = {1, 1, 1.2f, 1};
    EXPECT_EQ(compute_island_distribution(groups, {0.05f, 0.05f}, o).error(),
              "The selected islands do not fit along the array line with keep scale enabled");
    EXPECT_NEAR(minimum_array_span(groups, {0.05f, 0.05f}, o, {1, 0}), 0.25f, 1e-6f);
}

TEST(DistributeArray, Errors) {
    std::vector<DistributeGroup> groups{group_of({rect_island(0, 0, 0.2f, 0.2f), rect_island(3, 3, 0.2f, 0.2f)})};
    struct Row {
        const char* name;
        std::array<float, 4> line;
        Vec2 pad;
        const char* error;
    } rows[] = {
        {"zero span", {1, 1, 1, 1}, kNoPad, "Array distribution requires a non-zero span"},
        {"span eaten by padding",
         {0, 0, 0.1f, 0},
         {0.2f, 0.2f},
         "The array span is too small for the required padding"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scale is not kept here, yet shrinking cannot help: one gap of 0.2 is already longer
        // than the 0.1 line.
        DistributeOptions o{.array_line = row.line, .array_mode = true};
        EXPECT_EQ(compute_island_distribution(groups, row.pad, o).error(), row.error);
    }
    EXPECT_EQ(compute_island_distribution({}, kNoPad, {}).error(),
              "Select at least one UV island before using Distribute");
}

TEST(DistributeGrid, NegativeRegionGivesTheSameLayoutAsTheNormalisedOne) {
    std::vector<DistributeGroup> groups{
        group_of({rect_island(0, 0, 0.2f, 0.3f), rect_island(3, 3, 0.1f, 0.1f), rect_island(1, 4, 0.3f, 0.1f)})};
    DistributeOptions a{.region = {0.1f, 0.2f, 0.8f, 0.6f}};
    // A region is a corner followed by a size, and a negative size reaches back from that corner:
    // 0.9 - 0.8 = 0.1 and 0.8 - 0.6 = 0.2, the corner of the first region.
    DistributeOptions b{.region = {0.9f, 0.8f, -0.8f, -0.6f}};
    const auto la = compute_island_distribution(groups, {0.01f, 0.01f}, a);
    const auto lb = compute_island_distribution(groups, {0.01f, 0.01f}, b);
    ASSERT_TRUE(la.has_value() && lb.has_value());
    // 0.9 - 0.8 is 0.1 only up to rounding.
    for (std::size_t i = 0; i < la->size(); ++i) {
        // Comparing corner by corner also catches a changed order or turn, which equal boxes would
        // hide.
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR((*la)[i].island.vertex_uvs[k].x, (*lb)[i].island.vertex_uvs[k].x, 1e-6f);
            EXPECT_NEAR((*la)[i].island.vertex_uvs[k].y, (*lb)[i].island.vertex_uvs[k].y, 1e-6f);
        }
    }
}

TEST(DistributeGrid, FiveIslandsFillTheRegionWithoutOverlap) {
    std::vector<PackIsland> islands;
    for (int i = 0; i < 5; ++i) islands.push_back(rect_island(static_cast<float>(i), 0, 0.1f, 0.1f));
    std::vector<DistributeGroup> groups{group_of(std::move(islands))};
    const Vec2 pad{0.02f, 0.02f};
    const float width = 1.5f, height = 1.0f;
    // Padding on both sides leaves 1.46 × 0.96. Three columns give cells (1.46 - 0.04) / 3 = 0.473
    // wide, so the height of 0.47 is the limit; two columns need three rows of 0.307, and four
    // columns are 0.35 wide.
    DistributeOptions o{.region = {0, 0, width, height}};
    const auto layout = compute_island_distribution(groups, pad, o);
    ASSERT_TRUE(layout.has_value());
    // Of the column counts 1 to 5, three columns of two rows give the
    // largest cells: (0.96 - 0.02) / 2 = 0.47 high. Every island sits
    // inside the region's inner area, neighbours at least the padding apart.
    for (std::size_t i = 0; i < layout->size(); ++i) {
        const Vec2 c = box_centre((*layout)[i].island), s = box_size((*layout)[i].island);
        // The islands grow from 0.1 to 0.47, as the scale is not kept.
        EXPECT_NEAR(s.x, 0.47f, 1e-5f);
        EXPECT_GE(c.x - s.x / 2, pad.x - 1e-5f);
        EXPECT_LE(c.x + s.x / 2, width - pad.x + 1e-5f);
        EXPECT_GE(c.y - s.y / 2, pad.y - 1e-5f);
        EXPECT_LE(c.y + s.y / 2, height - pad.y + 1e-5f);
        for (std::size_t j = 0; j < i; ++j) {
            const Vec2 d = box_centre((*layout)[j].island);
            // A gap along one axis is enough. With all islands the same size, two half-sizes add
            // up to s.
            const bool apart = std::abs(c.x - d.x) >= s.x + pad.x - 1e-5f || std::abs(c.y - d.y) >= s.y + pad.y - 1e-5f;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
    // Island 3 starts the second row, above the first; rows run along u.
    EXPECT_NEAR(box_centre((*layout)[3].island).y - box_centre((*layout)[0].island).y, 0.47f + pad.y, 1e-5f);
    EXPECT_NEAR(box_centre((*layout)[3].island).x, box_centre((*layout)[0].island).x, 1e-5f);
    // The step is the island's size plus padding, 0.49, not the cell width plus padding, 0.493;
    // the tolerance is tight enough to tell them apart.
    EXPECT_NEAR(box_centre((*layout)[1].island).x - box_centre((*layout)[0].island).x, 0.47f + pad.x, 1e-5f);
}

TEST(DistributeGrid, KeepRotationNeverTurnsAnIsland) {
    std::vector<DistributeGroup> groups{
        group_of({rect_island(0, 0, 0.3f, 0.1f, 0.3f), rect_island(3, 3, 0.2f, 0.1f, -0.7f)})};
    for (const bool array_mode : {false, true}) {
        DistributeOptions o{.region = {0, 0, 1, 1},
                            .array_line = {0, 0, 1, 1},
                            .array_mode = array_mode,
                            .keep_scale = true,
                            .keep_rotation = true};
        const auto layout = compute_island_distribution(groups, {0.01f, 0.01f}, o);
        ASSERT_TRUE(layout.has_value());
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& before = groups[0].islands[i].first.vertex_uvs;
            const auto& after = (*layout)[i].island.vertex_uvs;
            // An edge vector ignores where the island was moved to, and with the scale kept its
            // length must match as well, so any difference would be a turn.
            const Vec2 e0 = before[1] - before[0], e1 = after[1] - after[0];
            EXPECT_NEAR(e0.x, e1.x, 1e-5f);
            EXPECT_NEAR(e0.y, e1.y, 1e-5f);
        }
    }
}

TEST(DistributeGrid, RegionErrors) {
    std::vector<DistributeGroup> groups{group_of({rect_island(0, 0, 0.5f, 0.5f), rect_island(1, 1, 0.5f, 0.5f)})};
    // Padding on both sides takes 0.04 of a width of 0.03.
    DistributeOptions narrow{.region = {0, 0, 0.03f, 1}};
    EXPECT_EQ(compute_island_distribution(groups, {0.02f, 0.02f}, narrow).error(),
              "The grid region is too small for the required padding");
    // Two islands side by side need 0.5 + 0.5 + 0.01 = 1.01, but the inner area is 0.58 each way,
    // and the kept scale rules out shrinking.
    DistributeOptions small{.region = {0, 0, 0.6f, 0.6f}, .keep_scale = true};
    EXPECT_EQ(compute_island_distribution(groups, {0.01f, 0.01f}, small).error(),
              "The selected islands do not fit inside the grid region");
}

TEST(DistributeTool, GridShapeFollowsTheProportions) {
    std::vector<PackIsland> islands;
    for (int i = 0; i < 4; ++i) islands.push_back(rect_island(0, 0, 0.1f, 0.1f));
    std::vector<DistributeGroup> groups{group_of(std::move(islands))};
    DistributeOptions o{.keep_scale = true, .keep_rotation = true};
    // The last two arguments are proportions, not sizes. At 4 to 1 the four islands form one row
    // of 0.4 × 0.1; at 1 to 1 they form two rows of two.
    const Vec2 wide = choose_distribute_grid_shape(groups, kNoPad, o, 4, 1);
    EXPECT_NEAR(wide.x, 0.4f, 1e-5f);
    EXPECT_NEAR(wide.y, 0.1f, 1e-5f);
    const Vec2 square = choose_distribute_grid_shape(groups, kNoPad, o, 1, 1);
    EXPECT_NEAR(square.x, 0.2f, 1e-5f);
    EXPECT_NEAR(square.y, 0.2f, 1e-5f);
    const Vec2 none = choose_distribute_grid_shape({}, kNoPad, o, 1, 1);
    EXPECT_EQ(none.x, kDistributeMinimumSize);
}

TEST(DistributeTool, EndpointSnapsToFortyFiveDegreesAndKeepsItsLength) {
    struct Row {
        const char* name;
        float degrees;
        float expected_degrees;
    } rows[] = {{"30 to 45", 30, 45}, {"10 to 0", 10, 0}, {"-50 to -45", -50, -45}, {"170 to 180", 170, 180}};
    const Vec2 fixed{1, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const float a = row.degrees * std::numbers::pi_v<float> / 180;
        const Vec2 moving{fixed.x + 2 * std::cos(a), fixed.y + 2 * std::sin(a)};
        // Without groups there is no minimum span to apply, so only the snapping, switched on by
        // the fourth argument, acts. The angle goes to the nearest multiple of 45°: 170 / 45 =
        // 3.78 rounds to 4, which is 180°.
        const Vec2 out = constrain_array_endpoint(nullptr, kNoPad, {}, true, moving, fixed, {1, 0});
        const float e = row.expected_degrees * std::numbers::pi_v<float> / 180;
        EXPECT_NEAR(out.x, fixed.x + 2 * std::cos(e), 1e-5f);
        EXPECT_NEAR(out.y, fixed.y + 2 * std::sin(e), 1e-5f);
    }
}

TEST(DistributeTool, EndpointStopsAtTheMinimumSpan) {
    std::vector<DistributeGroup> two{group_of({rect_island(0, 0, 0.2f, 0.2f), rect_island(3, 3, 0.2f, 0.2f)})};
    // Keeping the rotation makes an island's extent its half diagonal instead of its half-width,
    // so these squares need more room than the 0.1 each in the exact-span test.
    DistributeOptions o{.array_mode = true, .keep_scale = true, .keep_rotation = true};
    // Upright extents are the radii (0.1414 each); need 0.2828 + 0.1 pad.
    const float need = 2 * std::hypot(0.1f, 0.1f) + 0.1f;
    // The drag of 0.05 is too short but still has a direction, so the endpoint moves out along +v
    // to about 0.383 and the last argument is not used.
    const Vec2 out = constrain_array_endpoint(&two, {0.1f, 0.1f}, o, false, {0, 0.05f}, {0, 0}, {1, 0});
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, need, 1e-5f);
    // With no direction at all the endpoint is pushed out along +u.
    const Vec2 degenerate = constrain_array_endpoint(&two, {0.1f, 0.1f}, o, false, {0, 0}, {0, 0}, {0, 0});
    EXPECT_NEAR(degenerate.x, need, 1e-5f);
    EXPECT_EQ(degenerate.y, 0.0f);
    // One island lets the line shrink to 1e-4.
    std::vector<DistributeGroup> one{group_of({rect_island(0, 0, 0.2f, 0.2f)})};
    // Already longer than the minimum, so the endpoint comes back unchanged.
    const Vec2 short_line = constrain_array_endpoint(&one, {0.1f, 0.1f}, o, false, {0, 0.0002f}, {0, 0}, {1, 0});
    EXPECT_EQ(short_line.y, 0.0002f);
    // Half the minimum length is too short to give a direction, so the last argument supplies it
    // and the endpoint lands on +u although the drag went along v.
    const Vec2 shrunk = constrain_array_endpoint(&one, {0.1f, 0.1f}, o, false, {0, 0.00005f}, {0, 0}, {1, 0});
    EXPECT_NEAR(shrunk.x, kDistributeMinimumSize, 1e-9f);
}

}  // namespace
}  // namespace tv::uv
