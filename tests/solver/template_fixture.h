#pragma once

// Hand-made patch templates for the solver tests and benchmark, built from
// records like the library's: the families the tests use (grids, fans, L,
// T and U shapes) and boundary problems of realistic shapes.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "solver/fill_measures.h"
#include "solver/patch_solver.h"
#include "solver/patch_template.h"
#include "solver/patch_types.h"
#include "solver/search.h"

namespace tv::solver::test {

// A template's shape: 2D positions and quads with counter-clockwise
// corners, turned into the library's record (in the plane y = 0).
struct TemplateShape {
    std::vector<base::Vec2> positions;
    std::vector<std::vector<std::uint32_t>> faces;
};

// Built by the library's own template builder; the shape must be valid.
PatchTemplate build_test_template(const TemplateShape& shape, std::uint64_t id);

// A w x h grid of unit quads.
TemplateShape grid_record(std::uint32_t w, std::uint32_t h);
// Unit quads on the listed (column, row) cells.
TemplateShape cells_record(const std::vector<std::pair<int, int>>& cells);
// A regular k-gon cut into k quads around its centre.
TemplateShape fan_record(std::uint32_t k);

PatchTemplateLibrary library_of(std::vector<PatchTemplate> templates);

// 1x1, 2x1, 2x2 grids; fans of 3, 5, 6, 7 and 8 corners; L, T and U.
const std::shared_ptr<const PatchTemplateLibrary>& test_template_library();

// The patch solver over that library.
const PatchSolverFn& template_solver();

// Boundary problems: a counter-clockwise polygon whose side i (corner i to
// corner i + 1) is cut into segments[i] equal steps, or a circle of n
// points; scaled into the unit square as problem_from_points scales them.
PatchProblem polygon_problem(const std::vector<base::Vec2>& corners, const std::vector<std::uint32_t>& segments);
PatchProblem disc_problem(std::uint32_t points);

// The problem's points as the solver's boundary points.
std::vector<BoundaryPoint> boundary_points(const PatchProblem& problem);

// Corner lists of a w x h rectangle and of L, T and U outlines (unit cells).
std::vector<base::Vec2> rectangle_corners(float w, float h);
std::vector<base::Vec2> l_corners();
std::vector<base::Vec2> t_corners();
std::vector<base::Vec2> u_corners();
// A regular k-gon.
std::vector<base::Vec2> regular_corners(std::uint32_t k);

}  // namespace tv::solver::test
