/*
 * Checks how a patch template is laid onto the points of a boundary loop. A mapping fixes where
 * the template's corners go, either by listing the points or by a side split; map_patch then tries
 * ways to put the side vertices on the points between them and returns the results in order of
 * layout energy, lowest first. The tests use small grid templates whose answers can be counted by
 * hand. The face tests at the end cover a separate step, which matches the side counts of a face
 * to a pattern.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

using base::Vec2;
using Indices = std::vector<std::size_t>;

PatchMapping corner_mapping(TemplateRef t, Indices corners, std::size_t rotation = 0, bool mirrored = false) {
    // The fourth field, the side split, stays null because the corners are given;
    // SideSplitGivesOneRecord does it the other way round.
    return {t, std::make_shared<const Indices>(std::move(corners)), rotation, nullptr, 1.0f, mirrored};
}

// Boundary points that carry a template vertex, with the vertex.
std::vector<std::pair<std::size_t, std::uint32_t>> carried(const MappedPatch& m) {
    std::vector<std::pair<std::size_t, std::uint32_t>> out;
    for (std::size_t p = 0; p < m.boundary.size(); ++p) {
        if (m.boundary[p].carries_vertex) out.emplace_back(p, m.boundary[p].template_vertex);
    }
    return out;
}

TEST(PatchMappingTest, BinomialsAreExactOrSaturate) {
    MappingScratch scratch;
    EXPECT_EQ(scratch.binomial(5, 2), 10u);
    EXPECT_EQ(scratch.binomial(2, 5), 0u);
    EXPECT_EQ(scratch.binomial(0, 0), 1u);
    // C(66, 33) still fits in 64 bits, while C(68, 34) is about 2.8e19 against a limit of about
    // 1.8e19 and must stop at the maximum instead of wrapping to a smaller count.
    EXPECT_EQ(scratch.binomial(66, 33), 7219428434016265740u);
    EXPECT_EQ(scratch.binomial(68, 34), std::numeric_limits<std::uint64_t>::max());
}

// A 3 x 1 strip (two side vertices on each long side) placed on a
// rectangle whose bottom side has five points inside and top side two.
struct StripCase {
    // The mapping below points at this member, so a copied StripCase would still refer to the
    // strip of the original.
    PatchTemplate strip = test::build_test_template(test::grid_record(3, 1), 1);
    // Sides of 6, 1, 3 and 1 segments make 11 points with corners on 0, 6, 7 and 10. Points 1 to 5
    // lie inside the bottom side, 8 and 9 inside the top.
    std::vector<BoundaryPoint> points =
        test::boundary_points(test::polygon_problem(test::rectangle_corners(6, 1), {6, 1, 3, 1}));
    PatchMapping mapping = corner_mapping(&strip, {0, 6, 7, 10});
};

TEST(PatchMappingTest, SideChoicesFollowLexicographicOrder) {
    StripCase c;
    ASSERT_EQ(c.points.size(), 11u);
    const auto& bottom = c.strip.sides[0].side_vertices;
    const auto& top = c.strip.sides[2].side_vertices;
    ASSERT_EQ(bottom.size(), 2u);
    PatchSolverSettings settings;
    settings.max_split_combinations = 1;  // choice 0 alone
    MappingScratch scratch;
    auto first = map_patch(c.mapping, c.points, settings, scratch);
    ASSERT_EQ(first.size(), 1u);
    using Carried = std::vector<std::pair<std::size_t, std::uint32_t>>;
    // Choice 0 takes the first free points of a side, 1 and 2 on the bottom. The top has two
    // points for two vertices, so 8 and 9 are forced, and the short sides carry nothing between
    // their corners.
    EXPECT_EQ(carried(first[0]), (Carried{{0, static_cast<std::uint32_t>(c.strip.sides[0].corner)},
                                          {1, bottom[0]},
                                          {2, bottom[1]},
                                          {6, static_cast<std::uint32_t>(c.strip.sides[1].corner)},
                                          {7, static_cast<std::uint32_t>(c.strip.sides[2].corner)},
                                          {8, top[0]},
                                          {9, top[1]},
                                          {10, static_cast<std::uint32_t>(c.strip.sides[3].corner)}}));

    // All C(5, 2) = 10 choices: the evenly spaced one (points 2 and 4) lays
    // out squares and comes first; the heap keeps max_mapped_patches.
    settings.max_split_combinations = 256;
    // 16 is above the 10 possible results, so nothing is dropped and this list can serve as the
    // reference for the shorter one.
    settings.max_mapped_patches = 16;
    auto all = map_patch(c.mapping, c.points, settings, scratch);
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].layout_energy, all[i].layout_energy);
    EXPECT_TRUE(all[0].boundary[2].carries_vertex && all[0].boundary[4].carries_vertex);
    settings.max_mapped_patches = 3;
    auto best = map_patch(c.mapping, c.points, settings, scratch);
    ASSERT_EQ(best.size(), 3u);
    // Comparing energies and not placements keeps the check valid when two choices tie.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(best[i].layout_energy, all[i].layout_energy);
}

TEST(PatchMappingTest, PlacementsWithoutRoomMapToNothing) {
    StripCase c;
    MappingScratch scratch;
    const PatchSolverSettings settings;
    // The top side has two points for two vertices; one point is too few.
    EXPECT_TRUE(map_patch(corner_mapping(&c.strip, {0, 6, 8, 10}), c.points, settings, scratch).empty());
    // Two corners on one point leave no points between them, however far
    // a walk round the loop would find some.
    EXPECT_TRUE(map_patch(corner_mapping(&c.strip, {0, 0, 7, 10}), c.points, settings, scratch).empty());
    EXPECT_TRUE(map_patch(corner_mapping(&c.strip, {0, 6, 7, 10}), {}, settings, scratch).empty());
}

TEST(PatchMappingTest, MirroredPlacementWalksBackwards) {
    // The clockwise copy of the strip's loop: corner 0 stays on point 0 and
    // the bottom side's vertices go on the points before it.
    StripCase c;
    // Reversing gives the original points 10 down to 0, and the rotation makes new point k the
    // original point 11 - k for k above 0. The corners 0, 6, 7 and 10 thus move to 0, 5, 4 and 1.
    std::vector<BoundaryPoint> reversed(c.points.rbegin(), c.points.rend());
    std::rotate(reversed.rbegin(), reversed.rbegin() + 1, reversed.rend());  // point 0 first again
    MappingScratch scratch;
    PatchSolverSettings settings;
    settings.max_mapped_patches = 1;
    // The corner list still ascends; the mirrored flag makes the bottom side run from point 0 back
    // through 10 to 6 and end on corner point 5.
    auto mapped = map_patch(corner_mapping(&c.strip, {0, 1, 4, 5}, 0, true), reversed, settings, scratch);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].boundary[0].template_vertex, static_cast<std::uint32_t>(c.strip.sides[0].corner));
    EXPECT_EQ(mapped[0].boundary[5].template_vertex, static_cast<std::uint32_t>(c.strip.sides[1].corner));
    // The evenly spaced points 2 and 4 of the original loop are 9 and 7 here, and the walk meets 9
    // first.
    EXPECT_TRUE(mapped[0].boundary[9].carries_vertex && mapped[0].boundary[7].carries_vertex);
    EXPECT_EQ(mapped[0].boundary[9].template_vertex, c.strip.sides[0].side_vertices[0]);
}

TEST(PatchMappingTest, SideSplitGivesOneRecord) {
    const auto quad = test::build_test_template(test::grid_record(1, 1), 1);
    const auto points = test::boundary_points(test::disc_problem(12));
    // The split lists the points where the four sides of the 12-point loop start. A 1 x 1 grid has
    // no side vertices to place, so there is only one choice.
    PatchMapping split{&quad, nullptr, 0, std::make_shared<const Indices>(Indices{0, 3, 6, 9}), 1.0f, false};
    MappingScratch scratch;
    auto mapped = map_patch(split, points, PatchSolverSettings{}, scratch);
    ASSERT_EQ(mapped.size(), 1u);
    using Carried = std::vector<std::pair<std::size_t, std::uint32_t>>;
    EXPECT_EQ(carried(mapped[0]), (Carried{{0, 0}, {3, 1}, {6, 2}, {9, 3}}));
}

TEST(LayoutEnergyTest, AnglesAgainstTheirTargets) {
    const auto quad = test::build_test_template(test::grid_record(1, 1), 1);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> slots = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    // The infinite bound rules out early stopping, so the energies compared are full totals.
    auto energy = [&](std::vector<Vec2> at, const PatchSolverSettings& s) {
        std::vector<BoundaryPoint> points;
        for (Vec2 p : at) points.push_back({{}, p});
        return layout_energy(quad, points, s, slots, std::numeric_limits<float>::infinity());
    };
    PatchSolverSettings settings;
    EXPECT_EQ(energy({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, settings), 0.0f);
    // A corner opened to 180 degrees adds obtuse_penalty once, shared over
    // the four corners.
    const std::vector<Vec2> flat = {{0, 0}, {1, 0}, {2, 0}, {1, 1}};
    PatchSolverSettings no_penalty = settings;
    no_penalty.obtuse_penalty = 0.0f;
    // The subtraction cancels what the angles of 45, 180, 45 and 90 degrees cost by themselves.
    // What remains is the default penalty of 50 over 4 corners, 12.5.
    EXPECT_NEAR(energy(flat, settings) - energy(flat, no_penalty), 50.0f / 4.0f, 1e-3f);
    // A bound the running total reaches ends the layout early.
    std::vector<BoundaryPoint> points;
    for (Vec2 p : flat) points.push_back({{}, p});
    EXPECT_TRUE(std::isinf(layout_energy(quad, points, settings, slots, 1.0f)));

    // A template without faces has no angles to measure and must come out as the worst layout, not
    // as a perfect 0.
    PatchTemplate faceless = quad;
    faceless.face_vertices.clear();
    EXPECT_TRUE(std::isinf(layout_energy(faceless, points, settings, slots, std::numeric_limits<float>::infinity())));
}

struct FaceCase {
    const char* name;
    std::vector<std::uint64_t> counts;
    bool complex, odd;
    // Empty where no pattern is expected; cost is then not compared.
    std::optional<std::array<std::uint8_t, 6>> bytes;
    float cost;
};

TEST(FaceClassificationTest, PatternsOfSideCounts) {
    // {3, 1, 1, 1} has an even total but unequal opposite sides, so it is no grid. {2, 1, 2, 0}
    // adds up to 5 and gets a pattern only with odd boundaries allowed. Three sides give none even
    // with both switches on.
    const FaceCase cases[] = {
        {"grid", {2, 1, 2, 1}, false, false, std::array<std::uint8_t, 6>{2, 1, 2, 0, 0, 0}, 0.0f},
        {"grid needs equal opposite sides", {3, 1, 1, 1}, false, false, std::nullopt, 0.0f},
        {"three-quad layout in rotation 3",
         {3, 1, 2, 0},
         true,
         false,
         std::array<std::uint8_t, 6>{3, 3, 2, 0, 0, 0},
         4.0f},
        {"odd side total", {2, 1, 2, 0}, true, false, std::nullopt, 0.0f},
        {"odd side total allowed falls back",
         {2, 1, 2, 0},
         true,
         true,
         std::array<std::uint8_t, 6>{6, 0, 1, 2, 0, 0},
         3.0f},
        {"triangle", {1, 1, 1}, true, true, std::nullopt, 0.0f},
        {"four-quad layout", {4, 1, 0, 1}, true, false, std::array<std::uint8_t, 6>{4, 0, 1, 0, 1, 0}, 2.0f},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        PatchSolverSettings settings;
        settings.generate_complex_patches = c.complex;
        settings.allow_odd_boundaries = c.odd;
        auto face = classify_face(c.counts, settings);
        ASSERT_EQ(face.has_value(), c.bytes.has_value());
        if (!face) continue;
        EXPECT_EQ(face->pattern.bytes, *c.bytes);
        EXPECT_EQ(face->cost, c.cost);
    }
}

TEST(FaceClassificationTest, ArrangementsInRotationThenReflectionOrder) {
    // Entry 4 * kind + variant starts from the given order for kind 0 and the reversed one for
    // kind 1, and each variant step moves the last side to the front. Entry 7 starts from {3, 2,
    // 1, 0} and after three moves is {2, 1, 0, 3}.
    const auto a = arrange_quad_sides({0, 1, 2, 3});
    EXPECT_EQ(a[1].sides, (std::array<std::uint8_t, 4>{3, 0, 1, 2}));
    EXPECT_EQ(a[3].sides, (std::array<std::uint8_t, 4>{1, 2, 3, 0}));
    EXPECT_EQ(a[4].sides, (std::array<std::uint8_t, 4>{3, 2, 1, 0}));
    EXPECT_EQ(a[7].sides, (std::array<std::uint8_t, 4>{2, 1, 0, 3}));
    EXPECT_EQ(a[7].kind, 1);
    EXPECT_EQ(a[7].variant, 3);
}

}  // namespace
}  // namespace tv::solver
