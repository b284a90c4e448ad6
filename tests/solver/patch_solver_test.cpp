#include "solver/patch_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include <tbb/global_control.h>

#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

using base::Vec2;
using test::disc_problem;
using test::polygon_problem;

float polygon_area(const std::vector<Vec2>& p) {
    float a = 0.0f;
    for (std::size_t i = 0; i < p.size(); ++i) {
        a += p[i].x * p[(i + 1) % p.size()].y - p[i].y * p[(i + 1) % p.size()].x;
    }
    return 0.5f * a;
}

// Checks a solution on its own: every boundary point is a vertex once,
// faces are quads with positive area, and they tile the loop's area.
void expect_tiles_loop(const PatchProblem& problem, const PatchSolution& solution) {
    std::vector<Vec2> at;
    std::map<std::uint32_t, int> boundary_uses;
    for (const VertexSource& s : solution.vertices) {
        if (s.kind == SourceKind::Fresh) {
            Vec2 p;
            std::memcpy(&p.x, &s.a, 4);
            std::memcpy(&p.y, &s.b, 4);
            at.push_back(p);
        } else {
            ASSERT_EQ(s.kind, SourceKind::PathPoint);
            ASSERT_LT(s.a, problem.plane_points.size());
            ++boundary_uses[s.a];
            at.push_back(problem.plane_points[s.a]);
        }
    }
    EXPECT_EQ(boundary_uses.size(), problem.plane_points.size());
    for (auto [point, uses] : boundary_uses) EXPECT_EQ(uses, 1) << "boundary point " << point;
    ASSERT_FALSE(solution.sizes.empty());
    float total = 0.0f;
    std::size_t offset = 0;
    for (std::uint8_t size : solution.sizes) {
        EXPECT_EQ(size, 4);
        std::vector<Vec2> face;
        for (std::size_t k = 0; k < size; ++k) {
            ASSERT_LT(solution.corners[offset + k], at.size());
            face.push_back(at[solution.corners[offset + k]]);
        }
        const float area = polygon_area(face);
        EXPECT_GT(std::fabs(area), 0.0f);
        total += std::fabs(area);
        offset += size;
    }
    EXPECT_EQ(offset, solution.corners.size());
    EXPECT_NEAR(total, std::fabs(polygon_area(problem.plane_points)), 1e-4f);
}

struct ShapeCase {
    std::string name;
    PatchProblem problem;
};

std::vector<ShapeCase> realistic_shapes() {
    using namespace test;
    std::vector<ShapeCase> cases;
    for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {1, 1}, {2, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 3}, {7, 7}, {10, 6}, {14, 14}, {12, 2}}) {
        cases.push_back({"rectangle " + std::to_string(w) + "x" + std::to_string(h),
                         polygon_problem(rectangle_corners(static_cast<float>(w), static_cast<float>(h)), {w, h, w, h})});
    }
    cases.push_back({"L", polygon_problem(l_corners(), {2, 1, 1, 1, 1, 2})});
    cases.push_back({"L fine", polygon_problem(l_corners(), {4, 2, 2, 2, 2, 4})});
    cases.push_back({"T", polygon_problem(t_corners(), {3, 1, 1, 1, 1, 1, 1, 1})});
    cases.push_back({"U", polygon_problem(u_corners(), {3, 2, 1, 1, 1, 1, 1, 2})});
    cases.push_back({"triangle", polygon_problem(regular_corners(3), {2, 2, 2})});
    cases.push_back({"triangle fine", polygon_problem(regular_corners(3), {4, 4, 4})});
    cases.push_back({"pentagon", polygon_problem(regular_corners(5), {2, 2, 2, 2, 2})});
    cases.push_back({"hexagon", polygon_problem(regular_corners(6), {2, 2, 2, 2, 2, 2})});
    cases.push_back({"heptagon", polygon_problem(regular_corners(7), {2, 2, 2, 2, 2, 2, 2})});
    cases.push_back({"octagon", polygon_problem(regular_corners(8), {2, 2, 2, 2, 2, 2, 2, 2})});
    for (std::uint32_t n : {8u, 12u, 16u, 20u, 32u}) cases.push_back({"disc " + std::to_string(n), disc_problem(n)});
    // Fills hold at most 256 vertices, which loops of 64 points reach
    // unless they are long and thin or branch.
    cases.push_back({"rectangle of 64 points", polygon_problem(rectangle_corners(24, 8), {24, 8, 24, 8})});
    cases.push_back({"L of 64 points", polygon_problem(l_corners(), {16, 8, 8, 8, 8, 16})});
    return cases;
}

TEST(PatchSolverTest, RealisticLoopsGetFillsThatTileThem) {
    const auto& library = *test::test_template_library();
    const CancelFlag cancel{false};
    for (bool complex : {false, true}) {
        PatchSolverSettings settings;
        settings.generate_complex_patches = complex;
        for (const ShapeCase& c : realistic_shapes()) {
            SCOPED_TRACE(c.name + (complex ? " (complex patterns)" : ""));
            auto solution = solve_patch(c.problem, library, settings, cancel);
            ASSERT_TRUE(solution.has_value());
            expect_tiles_loop(c.problem, *solution);
        }
    }
}

}  // namespace
}  // namespace tv::solver
