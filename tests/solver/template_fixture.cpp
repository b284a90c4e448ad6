/*
 * Builds the small templates and boundary loops that solver tests run on. Cell and fan shapes go
 * through build_test_template into templates, library_of sorts and indexes them by corner count,
 * and template_solver wraps the resulting library in a solver function. The library and the solver
 * are created on first use and then shared for the rest of the run. The second half turns corner
 * lists or a circle into patch problems.
 */
#include "solver/template_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "base/assert.h"
#include "solver/patch_solver.h"

namespace tv::solver::test {

using base::Vec2;

// The flat shape is laid into the (x, z) plane with y = 0, and the id becomes 32 zero-padded hex
// digits. A shape that the template builder rejects stops at the assertion.
PatchTemplate build_test_template(const TemplateShape& shape, std::uint64_t id) {
    models::TemplateRecord record;
    record.id = fmt::format("{:032x}", id);
    for (Vec2 p : shape.positions) record.positions.push_back({p.x, 0.0f, p.y});
    // Faces turning clockwise in (x, z) leave a counter-clockwise boundary
    // loop, as the library's templates have.
    for (const auto& face : shape.faces) {
        // Sizes are stored in one byte, so a face can have at most 255 corners. They also mark
        // where one face ends and the next begins in corner_indices.
        record.face_sizes.push_back(static_cast<std::uint8_t>(face.size()));
        record.corner_indices.insert(record.corner_indices.end(), face.rbegin(), face.rend());
    }
    auto built = models::build_patch_template(record);
    TV_ASSERT(built.has_value());
    return std::move(*built);
}

TemplateShape grid_record(std::uint32_t w, std::uint32_t h) {
    std::vector<std::pair<int, int>> cells;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) cells.emplace_back(x, y);
    }
    return cells_record(cells);
}

// Makes one quad per cell and shares the vertices of touching cells. The L of three cells has 12
// quad corners but 8 vertices.
TemplateShape cells_record(const std::vector<std::pair<int, int>>& cells) {
    TemplateShape r;
    std::map<std::pair<int, int>, std::uint32_t> ids;
    auto vertex = [&](int x, int y) {
        // The candidate index is the current vertex count, and a position is appended just when
        // the key is new, so ids and positions stay in step.
        auto [it, fresh] = ids.try_emplace({x, y}, static_cast<std::uint32_t>(r.positions.size()));
        if (fresh) r.positions.push_back({static_cast<float>(x), static_cast<float>(y)});
        return it->second;
    };
    for (auto [x, y] : cells)
        r.faces.push_back({vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1), vertex(x, y + 1)});
    return r;
}

// Cuts a regular k-gon into k quads around its centre. Vertices 0 to k-1 are the corners, k to
// 2k-1 the side midpoints and 2k the centre. For k = 3, face 0 is {0, 3, 6, 5}: corner, next
// midpoint, centre, previous midpoint.
TemplateShape fan_record(std::uint32_t k) {
    TemplateShape r;
    const float step = 6.2831855f / static_cast<float>(k);
    for (std::uint32_t i = 0; i < k; ++i) {
        r.positions.push_back({std::cos(step * static_cast<float>(i)), std::sin(step * static_cast<float>(i))});
    }
    for (std::uint32_t i = 0; i < k; ++i) r.positions.push_back((r.positions[i] + r.positions[(i + 1) % k]) * 0.5f);
    r.positions.push_back({0.0f, 0.0f});
    const std::uint32_t centre = 2 * k;
    // Adding k before subtracting 1 keeps the unsigned index from wrapping below zero when i is 0.
    for (std::uint32_t i = 0; i < k; ++i) r.faces.push_back({i, k + i, centre, k + (i + k - 1) % k});
    return r;
}

// Range k covers the templates with k corners. Corner counts 3, 4, 4, 5 give [0, 1) for 3, [1, 3)
// for 4 and [3, 4) for 5, while 0 to 2 get the empty range [4, 4).
PatchTemplateLibrary library_of(std::vector<PatchTemplate> templates) {
    // A range is one begin and end pair, so equal counts must lie next to each other. The stable
    // sort keeps their given order.
    std::stable_sort(templates.begin(), templates.end(),
                     [](const PatchTemplate& a, const PatchTemplate& b) { return a.corner_count < b.corner_count; });
    PatchTemplateLibrary library;
    library.templates = std::move(templates);
    // After the sort the last template has the largest corner count; one more slot is needed
    // because counts index the ranges from 0.
    const std::size_t ranges = library.templates.empty() ? 0 : library.templates.back().corner_count + 1u;
    for (std::size_t k = 0; k < ranges; ++k) {
        models::TemplateRange r{library.templates.size(), library.templates.size()};
        for (std::size_t i = 0; i < library.templates.size(); ++i) {
            if (library.templates[i].corner_count != k) continue;
            r.begin = std::min(r.begin, i);
            r.end = i + 1;
        }
        if (r.begin > r.end) r.begin = r.end;
        library.ranges.push_back(r);
    }
    return library;
}

const std::shared_ptr<const PatchTemplateLibrary>& test_template_library() {
    static const auto library = [] {
        std::vector<TemplateShape> records = {grid_record(1, 1), grid_record(2, 1), grid_record(2, 2)};
        for (std::uint32_t k : {3u, 5u, 6u, 7u, 8u}) records.push_back(fan_record(k));
        records.push_back(cells_record({{0, 0}, {1, 0}, {0, 1}}));                  // L
        records.push_back(cells_record({{0, 0}, {1, 0}, {2, 0}, {1, 1}}));          // T
        records.push_back(cells_record({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}}));  // U
        std::vector<PatchTemplate> templates;
        for (std::size_t i = 0; i < records.size(); ++i) templates.push_back(build_test_template(records[i], i + 1));
        return std::make_shared<const PatchTemplateLibrary>(library_of(std::move(templates)));
    }();
    return library;
}

const PatchSolverFn& template_solver() {
    static const PatchSolverFn solve = template_patch_solver(test_template_library());
    return solve;
}

}  // namespace tv::solver::test

namespace tv::solver::test {

// Splits side i, from corner i to the next, into segments[i] equal parts, so segments needs an
// entry for every corner. A side leaves out its end point because the next side starts there. A 2
// by 1 rectangle with {2, 1, 2, 1} gives 6 points; a count of 0 would drop that side's first
// corner.
PatchProblem polygon_problem(const std::vector<Vec2>& corners, const std::vector<std::uint32_t>& segments) {
    std::vector<Vec2> points;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
        for (std::uint32_t k = 0; k < segments[i]; ++k) {
            points.push_back(a + (b - a) * (static_cast<float>(k) / static_cast<float>(segments[i])));
        }
    }
    return problem_from_points(std::move(points));
}

PatchProblem disc_problem(std::uint32_t n) {
    std::vector<Vec2> points;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({std::cos(a), std::sin(a)});
    }
    return problem_from_points(std::move(points));
}

// Pairs sources and plane points by index, so boundary must be at least as long as plane_points.
std::vector<BoundaryPoint> boundary_points(const PatchProblem& problem) {
    std::vector<BoundaryPoint> points;
    for (std::size_t i = 0; i < problem.plane_points.size(); ++i) {
        points.push_back({problem.boundary[i].source, problem.plane_points[i]});
    }
    return points;
}

// These outlines run counter-clockwise from the origin, and their order decides which side a
// segment count in polygon_problem applies to.
std::vector<Vec2> rectangle_corners(float w, float h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }
std::vector<Vec2> l_corners() { return {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; }
std::vector<Vec2> t_corners() { return {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}; }
std::vector<Vec2> u_corners() { return {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; }

std::vector<Vec2> regular_corners(std::uint32_t k) {
    std::vector<Vec2> corners;
    for (std::uint32_t i = 0; i < k; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(k);
        corners.push_back({std::cos(a), std::sin(a)});
    }
    return corners;
}

}  // namespace tv::solver::test
