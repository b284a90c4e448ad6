#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

using base::Vec2;
using Indices = std::vector<std::size_t>;

std::vector<BoundaryPoint> placement_points(const std::vector<Vec2>& plane) {
    std::vector<BoundaryPoint> points;
    for (Vec2 p : plane) points.push_back({{}, p});
    return points;
}

PatchTemplateLibrary library_with(const std::vector<test::TemplateShape>& records) {
    std::vector<PatchTemplate> templates;
    for (std::size_t i = 0; i < records.size(); ++i) templates.push_back(test::build_test_template(records[i], i + 1));
    return test::library_of(std::move(templates));
}

PatchSolverSettings unfiltered() {
    PatchSolverSettings s;
    s.min_likelihood = 0.0f;
    return s;
}

TEST(PlacementAnglesTest, ConventionsOfTheLoop) {
    const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_FLOAT_EQ(interior_angle(square, 1), 1.5707964f);  // convex, counter-clockwise
    EXPECT_FLOAT_EQ(interior_angle({0, 0}, {1, 0}, {2, 0}), 3.1415927f);
    EXPECT_FLOAT_EQ(interior_angle({0, 0}, {0, 0}, {1, 0}), 0.0f);  // a coinciding neighbour
    EXPECT_FLOAT_EQ(turning(3.1415927f), 0.0f);
    EXPECT_FLOAT_EQ(turning(-1.5707964f), -1.5707964f);
    EXPECT_FLOAT_EQ(wrap_angle(4.0f), 4.0f - 6.2831855f);
    EXPECT_FLOAT_EQ(wrap_angle(-4.0f), -4.0f + 6.2831855f);
    EXPECT_FLOAT_EQ(wrap_angle(3.1415927f), 3.1415927f);
}

TEST(CornerPlacementTest, SquareTakesTheQuadOnceAtFullLikelihood) {
    // Level 0 of both sweeps is the whole loop: one placement, not two.
    const auto library = library_with({test::grid_record(1, 1)});
    const auto points = test::boundary_points(test::polygon_problem(test::rectangle_corners(1, 1), {1, 1, 1, 1}));
    const auto mappings = generate_patch_mappings(library, points, PatchSolverSettings{});
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(*mappings[0].corners, (Indices{0, 1, 2, 3}));
    EXPECT_EQ(mappings[0].rotation, 0u);
    EXPECT_FALSE(mappings[0].mirrored);
    EXPECT_FLOAT_EQ(mappings[0].likelihood, 1.0f);
    EXPECT_FALSE(mappings[0].side_split);
}

TEST(CornerPlacementTest, ClockwiseLoopIsPlacedMirrored) {
    const auto library = library_with({test::grid_record(1, 1)});
    const auto points = placement_points(std::vector<Vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const auto mappings = generate_patch_mappings(library, points, PatchSolverSettings{});
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_TRUE(mappings[0].mirrored);
    EXPECT_FLOAT_EQ(mappings[0].likelihood, 1.0f);
}

TEST(CornerPlacementTest, SidesMustHoldTheTemplatesSideVertices) {
    // A 2 x 1 rectangle of six points: the 2 x 1 grid needs one point inside
    // each long side, so only rotations 0 and 2 are feasible and 0 wins.
    const auto library = library_with({test::grid_record(2, 1)});
    const auto points = test::boundary_points(test::polygon_problem(test::rectangle_corners(2, 1), {2, 1, 2, 1}));
    const auto mappings = generate_patch_mappings(library, points, PatchSolverSettings{});
    ASSERT_FALSE(mappings.empty());
    const auto corner_mapping =
        std::find_if(mappings.begin(), mappings.end(), [](const PatchMapping& m) { return m.corners != nullptr; });
    ASSERT_NE(corner_mapping, mappings.end());
    EXPECT_EQ(*corner_mapping->corners, (Indices{0, 2, 3, 5}));
    EXPECT_EQ(corner_mapping->rotation, 0u);
    // On a square of four points it does not fit at all.
    const auto square = test::boundary_points(test::polygon_problem(test::rectangle_corners(1, 1), {1, 1, 1, 1}));
    EXPECT_TRUE(generate_patch_mappings(library, square, unfiltered()).empty());
}

TEST(CornerPlacementTest, MoreCornersComeFirstWhateverTheirLikelihood) {
    const auto library = library_with({test::grid_record(1, 1), test::cells_record({{0, 0}, {1, 0}, {0, 1}})});
    const auto points = test::boundary_points(test::polygon_problem(test::rectangle_corners(3, 2), {3, 2, 3, 2}));
    const auto mappings = generate_patch_mappings(library, points, unfiltered());
    ASSERT_GE(mappings.size(), 2u);
    EXPECT_EQ(mappings.front().patch_template->corner_count, 6);
    EXPECT_EQ(mappings.back().patch_template->corner_count, 4);
    EXPECT_LT(mappings.front().likelihood, mappings.back().likelihood);
    for (std::size_t i = 1; i < mappings.size(); ++i) {
        const auto &a = mappings[i - 1], &b = mappings[i];
        EXPECT_GE(a.patch_template->corner_count, b.patch_template->corner_count);
        if (a.patch_template->corner_count == b.patch_template->corner_count) {
            EXPECT_GE(a.likelihood, b.likelihood);
        }
    }
}

TEST(CornerPlacementTest, LikelihoodFilterDropsPoorFits) {
    // An L on a rectangle puts two corners on straight points, one of them
    // reflex: a cost near 2 (pi/2)^2, a likelihood far below 0.6.
    const auto library = library_with({test::cells_record({{0, 0}, {1, 0}, {0, 1}})});
    const auto points = test::boundary_points(test::polygon_problem(test::rectangle_corners(3, 2), {3, 2, 3, 2}));
    EXPECT_TRUE(generate_patch_mappings(library, points, PatchSolverSettings{}).empty());
    EXPECT_FALSE(generate_patch_mappings(library, points, unfiltered()).empty());
    EXPECT_TRUE(generate_patch_mappings(library, {points.data(), 2}, unfiltered()).empty());
}

std::vector<PatchMapping> arc_mappings(const PatchTemplateLibrary& library, const std::vector<BoundaryPoint>& points) {
    std::vector<PatchMapping> out;
    append_arc_length_mappings(library, points, PatchSolverSettings{}, out);
    return out;
}

TEST(ArcPlacementTest, OnlySmoothLoopsOfEightOrMorePoints) {
    const auto library = library_with({test::grid_record(1, 1)});
    EXPECT_TRUE(arc_mappings(library, test::boundary_points(test::disc_problem(7))).empty());
    // Square corners turn by pi/2, more than 1.4.
    EXPECT_TRUE(
        arc_mappings(library, test::boundary_points(test::polygon_problem(test::rectangle_corners(1, 1), {2, 2, 2, 2})))
            .empty());
    EXPECT_FALSE(arc_mappings(library, test::boundary_points(test::disc_problem(8))).empty());
    // A triangle outline has fewer than four points; a fan of three has
    // corners turning by 2pi/3.
    EXPECT_TRUE(
        arc_mappings(library_with({test::fan_record(3)}), test::boundary_points(test::disc_problem(12))).empty());
}

TEST(ArcPlacementTest, TenPointsOnAQuadPairOppositeSides) {
    // base 2, remainder 2: the masks 01 and 10 give counts (3,2,3,2) and
    // (2,3,2,3), laid from the four quarter starts 0, 2, 5 and 7.
    const auto library = library_with({test::grid_record(1, 1)});
    const auto mappings = arc_mappings(library, test::boundary_points(test::disc_problem(10)));
    ASSERT_GE(mappings.size(), 8u);
    const std::vector<Indices> expected = {{0, 3, 5, 8}, {2, 5, 7, 0}, {5, 8, 0, 3}, {7, 0, 2, 5},
                                           {0, 7, 5, 2}, {2, 9, 7, 4}, {5, 2, 0, 7}, {7, 4, 2, 9}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(mappings[i].side_split);
        EXPECT_EQ(*mappings[i].side_split, expected[i]) << i;
        EXPECT_EQ(mappings[i].mirrored, i >= 4) << i;
        EXPECT_FLOAT_EQ(mappings[i].likelihood, 1.0f);
        EXPECT_FALSE(mappings[i].corners);
    }
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        for (std::size_t j = i + 1; j < mappings.size(); ++j) {
            EXPECT_NE(*mappings[i].side_split, *mappings[j].side_split) << i << " and " << j;
        }
    }
}

TEST(ArcPlacementTest, MultipleOfTheOutlineSpreadsEvenly) {
    const auto library = library_with({test::grid_record(1, 1)});
    const auto mappings = arc_mappings(library, test::boundary_points(test::disc_problem(12)));
    ASSERT_FALSE(mappings.empty());
    EXPECT_EQ(*mappings[0].side_split, (Indices{0, 3, 6, 9}));
    EXPECT_FLOAT_EQ(mappings[0].likelihood, 1.0f);  // no mismatch at all
    EXPECT_FALSE(mappings[0].mirrored);
}

// A 3 x 1 strip bent round a quarter ring: its long sides turn by about
// 1.4 radians, one each way.
test::TemplateShape bent_strip() {
    test::TemplateShape r;
    for (float radius : {1.0f, 2.0f}) {
        for (int k = 0; k <= 3; ++k) {
            const float a = 0.5235988f * static_cast<float>(k);
            r.positions.push_back({radius * std::cos(a), radius * std::sin(a)});
        }
    }
    for (std::uint32_t k = 0; k < 3; ++k) r.faces.push_back({k, k + 4, k + 5, k + 1});
    return r;
}

// The outline of the same shape with `per_side` steps on every side.
std::vector<Vec2> bent_loop(int per_side) {
    std::vector<Vec2> loop;
    const float step = 1.5707964f / static_cast<float>(per_side);
    for (int k = 0; k < per_side; ++k) loop.push_back({1.0f + static_cast<float>(k) / per_side, 0.0f});
    for (int k = 0; k < per_side; ++k) {
        loop.push_back({2.0f * std::cos(step * static_cast<float>(k)), 2.0f * std::sin(step * static_cast<float>(k))});
    }
    for (int k = 0; k < per_side; ++k) loop.push_back({0.0f, 2.0f - static_cast<float>(k) / per_side});
    for (int k = per_side; k > 0; --k) {
        loop.push_back({std::cos(step * static_cast<float>(k)), std::sin(step * static_cast<float>(k))});
    }
    return loop;
}

TEST(AlignmentSearchTest, CurvedSidedTemplateFindsTheLoopsCorners) {
    const auto library = library_with({bent_strip()});
    ASSERT_EQ(library.templates[0].corner_count, 4);
    const auto loop = bent_loop(6);
    const auto [angles, positive, negative] = loop_turning(loop);
    PatchSolverSettings settings;
    const auto found = align_templates(library, angles, positive, negative, {}, settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(*found[0].corners, (Indices{0, 6, 12, 18}));
    EXPECT_FALSE(found[0].mirrored);
    EXPECT_GT(found[0].likelihood, settings.min_likelihood);
    // A placement the first pass already tried is not proposed again.
    EXPECT_TRUE(align_templates(library, angles, positive, negative, found, settings).empty());
    // Straight-sided templates are not searched at all.
    EXPECT_TRUE(
        align_templates(library_with({test::grid_record(3, 1)}), angles, positive, negative, {}, settings).empty());
}

TEST(AlignmentSearchTest, KeepsTheTwoMostLikelyTemplates) {
    const auto one = bent_strip();
    const auto library = library_with({one, one, one});
    const auto loop = bent_loop(4);
    const auto [angles, positive, negative] = loop_turning(loop);
    const auto found = align_templates(library, angles, positive, negative, {}, PatchSolverSettings{});
    // Equal costs: the third template does not beat the second and stays out.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].patch_template, &library.templates[0]);
    EXPECT_EQ(found[1].patch_template, &library.templates[1]);
}

}  // namespace
}  // namespace tv::solver
