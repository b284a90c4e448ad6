/*
 * Builds fills for a template of one quad and checks their lists, caching, relaxation and
 * validity. A hand-made patch goes through build_fill, which joins the face pattern to the
 * boundary points; relax_fill_layout then lays the fill out and fill_layout_is_valid judges the
 * result. Adjacency and relaxation are also tested directly on a fan of triangles, and validity on
 * a 2 x 2 grid that is spoiled in one way at a time. Cache hits are read as differences, since the
 * cache outlives a single test.
 */
#include "solver/fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::solver {
namespace {

using base::Vec2;

std::shared_ptr<const Topology> quad_graph() {
    auto t = std::make_shared<Topology>();
    for (int i = 0; i < 4; ++i) t->add_vertex();
    std::vector<std::uint32_t> quad{0, 1, 2, 3};
    EXPECT_TRUE(t->add_face(quad));
    return t;
}

// A quad graph with `per_side` points on every edge and the matching grid
// pattern, its boundary points around the unit square counter-clockwise
// (or clockwise when `mirrored`).
EvaluatedPatch grid_patch(std::uint64_t per_side, bool mirrored, std::uint64_t id) {
    EvaluatedPatch patch;
    patch.graph = quad_graph();
    patch.template_id = id;
    patch.assignment = std::make_shared<const std::vector<std::uint64_t>>(4, per_side);
    FacePattern grid{{2, static_cast<std::uint8_t>(per_side), static_cast<std::uint8_t>(per_side)}};
    patch.face_patterns = std::make_shared<const std::vector<FacePattern>>(1, grid);
    // Each edge gives its start corner and per_side further points, so the boundary has 4 *
    // (per_side + 1) points: 12 for 2 per side.
    const std::uint64_t side = per_side + 1;
    const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::uint32_t c = 0; c < 4; ++c) {
        // Mirrored, the corners are visited as 0, 3, 2, 1: c = 1 gives (4 - 1) % 4 = 3, and its
        // edge runs on to corner 2.
        std::uint32_t corner = mirrored ? (4 - c) % 4 : c;
        Vec2 a = corners[corner], b = corners[mirrored ? (corner + 3) % 4 : (corner + 1) % 4];
        for (std::uint64_t k = 0; k < side; ++k) {
            MappedBoundaryPoint p;
            p.plane = a + (b - a) * (static_cast<float>(k) / static_cast<float>(side));
            p.carries_vertex = k == 0;
            p.template_vertex = corner;
            // Edge and step together differ for each point, so a test can tell which boundary
            // point a vertex came from.
            p.source = {SourceKind::PathPoint, c, static_cast<std::uint32_t>(k)};
            patch.boundary.push_back(p);
        }
    }
    return patch;
}

TEST(FillTest, GridFillMatchesTheBoundaryEitherWay) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "counter-clockwise");
        auto fill = build_fill(grid_patch(2, mirrored, 100));
        ASSERT_TRUE(fill) << debug_text(fill.error());
        // Two points per edge split the quad into 3 x 3 faces with 4 x 4 = 16 vertices, 12 on the
        // boundary and 4 inside.
        EXPECT_EQ(fill->face_sizes->size(), 9u);
        EXPECT_EQ(fill->vertex_records->size(), 16u);
        EXPECT_EQ(fill->boundary_loop->size(), 12u);
        EXPECT_EQ(fill->interior_adjacency->interior_vertices.size(), 4u);
        std::size_t on_boundary = 0;
        for (const auto& r : *fill->vertex_records) on_boundary += r.on_boundary;
        EXPECT_EQ(on_boundary, 12u);
        // Boundary vertex k carries the source of boundary point k.
        EXPECT_EQ((*fill->vertex_records)[(*fill->boundary_loop)[4]].source, fill->patch.boundary[4].source);
        // The fill is moved from here, so whatever is checked on it has to come before this line.
        auto laid_out = relax_fill_layout(std::move(*fill), 20, std::atomic<bool>{false}, 0.8f);
        ASSERT_TRUE(laid_out);
        EXPECT_TRUE(fill_layout_is_valid({*laid_out, 0.5f}));
    }
}

TEST(FillTest, SecondBuildIsACacheHitSharingLists) {
    auto first = build_fill(grid_patch(1, false, 200));
    auto before = fill_cache_stats();
    auto second = build_fill(grid_patch(1, false, 200));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fill_cache_stats().hits - before.hits, 1u);
    // These compare pointers: the second fill has to share the lists, not hold equal copies.
    EXPECT_EQ(first->corners, second->corners);
    EXPECT_EQ(first->interior_adjacency, second->interior_adjacency);
}

TEST(FillTest, SplitVerticesRunFromTheTailOfTheEvenHalfEdge) {
    auto patch = grid_patch(0, false, 300);
    // Opposite edges carry equal counts, as a grid needs. Counts 3 and 0 give 4 x 1 quads and 2 *
    // 4 + 2 * 1 = 10 boundary points, the number set up below.
    patch.assignment = std::make_shared<const std::vector<std::uint64_t>>(std::vector<std::uint64_t>{3, 0, 3, 0});
    patch.face_patterns = std::make_shared<const std::vector<FacePattern>>(1, FacePattern{{2, 3, 0}});
    // Boundary: corner 0, three points, corner 1, corner 2, three points, corner 3.
    patch.boundary.clear();
    // 9 marks a point that carries no template vertex; the quad's own vertices are 0 to 3.
    const std::uint32_t vertex_at[10] = {0, 9, 9, 9, 1, 2, 9, 9, 9, 3};
    for (std::uint32_t i = 0; i < 10; ++i) {
        patch.boundary.push_back({.carries_vertex = vertex_at[i] != 9,
                                  .template_vertex = vertex_at[i],
                                  .source = {SourceKind::Corner, i, 0},
                                  .plane = {0, 0}});
    }
    auto fill = build_fill(std::move(patch));
    ASSERT_TRUE(fill) << debug_text(fill.error());
    // Going 0 -> 1 along the boundary meets the new vertices 4, 5, 6 in order.
    const auto& loop = *fill->boundary_loop;
    EXPECT_EQ(std::vector<std::uint8_t>(loop.begin(), loop.begin() + 5), (std::vector<std::uint8_t>{0, 4, 5, 6, 1}));
}

TEST(FillTest, FailuresAreRemembered) {
    // 15 points per side: the grid would need 289 vertices, more than byte
    // ids can name.
    auto huge = build_fill(grid_patch(15, false, 400));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), PatchSolverError::computation_failed());
    auto before = fill_cache_stats();
    // A failure is stored like a result, error kind included, so the repeat counts as a hit.
    EXPECT_EQ(build_fill(grid_patch(15, false, 400)).error(), PatchSolverError::computation_failed());
    EXPECT_EQ(fill_cache_stats().hits - before.hits, 1u);

    // Two counts for a graph of four edges are reported as invalid input, whereas a boundary on
    // which no point carries a vertex, as in the next case, is a failed computation.
    auto short_assignment = grid_patch(1, false, 401);
    short_assignment.assignment = std::make_shared<const std::vector<std::uint64_t>>(2, 1);
    EXPECT_EQ(build_fill(std::move(short_assignment)).error(), PatchSolverError::invalid_input());

    auto no_start = grid_patch(1, false, 402);
    for (auto& p : no_start.boundary) p.carries_vertex = false;
    EXPECT_EQ(build_fill(std::move(no_start)).error(), PatchSolverError::computation_failed());
}

TEST(FillTest, RelaxationStepUsesSingleFloatWeights) {
    // Four triangles around vertex 4.
    std::vector<std::uint8_t> loop{0, 1, 2, 3};
    std::vector<std::uint8_t> corners{0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    std::vector<std::uint8_t> sizes{3, 3, 3, 3};
    auto adjacency = build_interior_adjacency(5, loop, corners, sizes);
    EXPECT_EQ(adjacency->interior_vertices, (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(adjacency->neighbours, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    // The neighbours of interior vertex i run from offsets[i] up to offsets[i + 1], so there is
    // one offset more than there are interior vertices, and a lone 0 when there are none.
    EXPECT_EQ(adjacency->offsets, (std::vector<std::uint16_t>{0, 4}));

    std::vector<Vec2> points{{1, 1}, {3, 1}, {3, 3}, {1, 3}, {0.5f, 0.25f}};
    std::atomic<bool> cancel{false};
    relax_interior_points(points, *adjacency, 1, cancel, 0.8f);
    // One step keeps 0.2 of the old position and adds 0.2 times the sum of the four neighbours: x
    // = 0.2 * 0.5 + 0.2 * 8 = 1.7. The comparison is exact, so the expected value must be computed
    // in float as well.
    const float w = 0.8f / 4.0f;
    EXPECT_EQ(points[4].x, (1.0f - 0.8f) * 0.5f + w * 8.0f);
    EXPECT_EQ(points[4].y, (1.0f - 0.8f) * 0.25f + w * 8.0f);

    Vec2 kept = points[4];
    // A flag set beforehand stops the relaxation before its first step, so the point stays where
    // it was.
    cancel = true;
    relax_interior_points(points, *adjacency, 5, cancel, 0.8f);
    EXPECT_EQ(points[4], kept);

    auto none = build_interior_adjacency(4, loop, std::vector<std::uint8_t>{0, 1, 2, 3}, std::vector<std::uint8_t>{4});
    EXPECT_TRUE(none->interior_vertices.empty());
    EXPECT_EQ(none->offsets, (std::vector<std::uint16_t>{0}));
}

// A 2 x 2 grid of quads over the square (0,0)-(2,2), centre vertex 8.
ScoredFill two_by_two(std::vector<Vec2> points, std::vector<std::uint8_t> corners, float score = 1.0f) {
    ScoredFill s;
    s.score = score;
    s.fill.layout_points = std::make_shared<const std::vector<Vec2>>(std::move(points));
    s.fill.boundary_loop =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7});
    // Has to come before corners is moved from on the next line, since the face count is taken
    // from its size.
    std::vector<std::uint8_t> sizes(corners.size() / 4, 4);
    s.fill.corners = std::make_shared<const std::vector<std::uint8_t>>(std::move(corners));
    s.fill.face_sizes = std::make_shared<const std::vector<std::uint8_t>>(std::move(sizes));
    return s;
}

TEST(FillValidityTest, Rejections) {
    const std::vector<Vec2> grid{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {1, 1}};
    const std::vector<std::uint8_t> ccw{0, 1, 8, 7, 1, 2, 3, 8, 8, 3, 4, 5, 7, 8, 5, 6};
    std::vector<std::uint8_t> cw = ccw;
    for (std::size_t f = 0; f < 4; ++f) std::reverse(cw.begin() + f * 4, cw.begin() + f * 4 + 4);
    std::vector<std::uint8_t> one_flipped = ccw;
    // Turns the second face round and leaves the others, so the faces disagree in orientation.
    std::reverse(one_flipped.begin() + 4, one_flipped.begin() + 8);
    // Keeps three of the four faces, which leaves the cell from (0, 1) to (1, 2) uncovered.
    std::vector<std::uint8_t> hole(ccw.begin(), ccw.begin() + 12);
    std::vector<Vec2> on_edge = grid;
    on_edge[8] = {1.5f, 0.0f};  // the centre moved onto a boundary edge
    std::vector<Vec2> degenerate(9, Vec2{1, 1});
    std::vector<Vec2> not_finite = grid;
    not_finite[8].x = std::numeric_limits<float>::infinity();

    struct Case {
        const char* name;
        ScoredFill fill;
        bool valid;
    };
    // Both grid directions pass while a single turned face does not, so the faces must share an
    // orientation but not a particular one.
    const Case cases[] = {
        {"counter-clockwise grid", two_by_two(grid, ccw), true},
        {"clockwise grid", two_by_two(grid, cw), true},
        {"NaN score", two_by_two(grid, ccw, std::numeric_limits<float>::quiet_NaN()), false},
        {"no faces", two_by_two(grid, {}), false},
        {"one face flipped", two_by_two(grid, one_flipped), false},
        {"hole", two_by_two(grid, hole), false},
        {"interior vertex on a boundary edge", two_by_two(on_edge, ccw), false},
        {"degenerate boundary", two_by_two(degenerate, ccw), false},
        {"infinite point", two_by_two(not_finite, ccw), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill_layout_is_valid(c.fill), c.valid);
    }
}

}  // namespace
}  // namespace tv::solver
