// Which cut a piece keeps: the walk's, or the normal charts' where the
// walk's over-cuts at no better distortion.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inference/seam/seam_charts.h"
#include "inference/seam/seam_piece_cut.h"
#include "inference/seam/seam_unwrap_check.h"
#include "editmesh/uv_islands.h"
#include "seam_fixtures.h"
#include "uv/island_solver.h"

namespace tv::inference::seam {
namespace {

// A walk that cut every interior edge: one chart per face, each flat and
// unfolded, so only the fallback comparison can replace it. An open tube
// opened along one slit unwraps as true to angles as its single quads, and
// wins; on the sphere a face alone is nearly conformal where the fallback's
// two halves stretch, and the walk's charts stay; the cube's six faces are
// not enough more than the fallback's two strips, and stay.
TEST(SeamPieceCut, OverCutWalkGivesWayOnlyToFarFewerChartsAsTrue) {
    struct Case {
        std::string name;
        editmesh::Mesh mesh;
        bool walk_kept;
    };
    const Case cases[] = {
        {"open tube", fixtures::cylinder(16, 6, false), false},
        {"sphere", fixtures::sphere(8), true},
        {"cube", fixtures::cube(), true},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.name);
        auto built = fixtures::piece_graph(shape.mesh);
        const SeamMesh& mesh = built.piece.mesh;
        EdgeCut every(mesh.edges.size(), 0);
        for (std::size_t e = 0; e < every.size(); ++e) every[e] = mesh.edges[e].interior_mark ? 1 : 0;
        const UnwrapCheck walk_check = check_unwrap(mesh, every, cancel, false);
        ASSERT_TRUE(walk_check.unfolded);
        const std::uint32_t faces = mesh.topology.face_count();
        ASSERT_EQ(fixtures::chart_count(mesh, every), faces);

        std::vector<std::uint32_t> group(every.size(), 7);
        const EdgeCut kept = piece_cut(mesh, every, group, cancel);
        ASSERT_EQ(group.size(), kept.size());
        if (shape.walk_kept) {
            EXPECT_EQ(kept, every);
            EXPECT_TRUE(std::all_of(group.begin(), group.end(), [](std::uint32_t g) { return g == 7; }));
            continue;
        }
        EXPECT_EQ(fixtures::chart_count(mesh, kept), 1u);
        EXPECT_TRUE(cut_flattens(mesh, kept));
        const UnwrapCheck check = check_unwrap(mesh, kept, cancel, true);
        EXPECT_TRUE(check.flat);
        EXPECT_LE(check.conformal, walk_check.conformal * 1.05);
    }
}

// The measure the comparison rests on: 1 for charts unwrapped true to
// angles (the cube's faces), clearly more for a sphere halved.
TEST(SeamPieceCut, ConformalDistortionOfTheUnwrap) {
    const std::atomic<bool> cancel{false};
    auto cube = fixtures::piece_graph(fixtures::subdivided_cube(3));
    std::vector<std::uint32_t> group;
    const EdgeCut cube_cut = normal_chart_cut(cube.piece.mesh, group, kChartConeCosine);
    const UnwrapCheck cube_check = check_unwrap(cube.piece.mesh, cube_cut, cancel, false);
    ASSERT_TRUE(cube_check.unfolded);
    EXPECT_NEAR(cube_check.conformal, 1.0, 1e-3);

    auto sphere = fixtures::piece_graph(fixtures::sphere(8));
    const EdgeCut none(sphere.piece.mesh.edges.size(), 0);
    const EdgeCut halves = piece_cut(sphere.piece.mesh, none, group, cancel);
    const UnwrapCheck sphere_check = check_unwrap(sphere.piece.mesh, halves, cancel, false);
    ASSERT_TRUE(sphere_check.unfolded);
    EXPECT_GT(sphere_check.conformal, 1.1);
    EXPECT_LT(sphere_check.conformal, 3.0);
}

// Where the walk cuts nothing, a piece that is one disk stays uncut only
// while it unwraps whole with little distortion: a flat grid, a sheet
// bent by 45 degrees (developable) and a shallow cap stay whole; an open
// box (five sides: four corners inside one sheet) and a box corner (three
// sides round one corner) are cut into charts that each unwrap within the
// bound, far truer than the whole piece.
TEST(SeamPieceCut, UncutDiskIsCutOnlyWhenItsUnwrapIsDistorted) {
    struct Case {
        std::string name;
        editmesh::Mesh mesh;
        bool cut;
    };
    editmesh::Mesh cap = fixtures::folded_sheet(8, 0.0);
    for (base::Vec3& p : cap.vdata.positions) {
        const float dx = p.x - 0.5f, dy = p.y - 0.5f;
        p.z = -0.2f * (dx * dx + dy * dy);
    }
    Case cases[] = {
        {"flat grid", fixtures::folded_sheet(8, 0.0), false},
        {"sheet bent by 45 degrees", fixtures::folded_sheet(8, 45.0), false},
        {"shallow cap", std::move(cap), false},
        {"open box", fixtures::subdivided_cube(4, {5}), true},
        {"box corner", fixtures::subdivided_cube(4, {1, 3, 5}), true},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.name);
        auto built = fixtures::piece_graph(shape.mesh);
        const SeamMesh& mesh = built.piece.mesh;
        const EdgeCut none(mesh.edges.size(), 0);
        ASSERT_TRUE(cut_flattens(mesh, none));
        const UnwrapCheck whole = check_unwrap(mesh, none, cancel, true);
        ASSERT_TRUE(whole.flat);

        std::vector<std::uint32_t> group;
        const EdgeCut kept = piece_cut(mesh, none, group, cancel);
        const bool cut = std::find(kept.begin(), kept.end(), 1) != kept.end();
        EXPECT_EQ(cut, shape.cut);
        if (!shape.cut) {
            EXPECT_LT(std::max(whole.conformal, whole.area_distortion), 1.05);
            continue;
        }
        EXPECT_GT(std::max(whole.conformal, whole.area_distortion), 1.1);
        EXPECT_GE(fixtures::chart_count(mesh, kept), 2u);
        EXPECT_TRUE(cut_flattens(mesh, kept));
        const UnwrapCheck check = check_unwrap(mesh, kept, cancel, true, 1.1);
        EXPECT_TRUE(check.flat);
        EXPECT_LT(check.conformal, whole.conformal);
        EXPECT_LT(check.area_distortion, whole.area_distortion);
    }
}

editmesh::Mesh paraboloid_cap(float depth) {
    editmesh::Mesh cap = fixtures::folded_sheet(8, 0.0);
    for (base::Vec3& p : cap.vdata.positions) {
        const float dx = p.x - 0.5f, dy = p.y - 0.5f;
        p.z = -depth * (dx * dx + dy * dy);
    }
    return cap;
}

// Edges of the cap's grid on its two centre lines: a walk that cuts it into
// four quarters, each flat and unfolded.
EdgeCut quarters(const SeamMesh& mesh) {
    EdgeCut cut(mesh.edges.size(), 0);
    for (std::size_t e = 0; e < cut.size(); ++e) {
        const base::Vec3 a = mesh.positions[mesh.topology.hcon[2 * e].vertex];
        const base::Vec3 b = mesh.positions[mesh.topology.hcon[2 * e + 1].vertex];
        const bool on_x = a.x == 0.5f && b.x == 0.5f, on_y = a.y == 0.5f && b.y == 0.5f;
        cut[e] = mesh.edges[e].interior_mark && (on_x || on_y) ? 1 : 0;
    }
    return cut;
}

// What the walk's cut of one disk becomes. A deep cap (1.113 / 1.086
// whole) is split into charts within the bound whether the walk cut
// nothing or over-cut it (a chart per face, which the normal charts
// replace; once, that path left it whole). A shallow cap that the walk
// leaves alone stays whole; the walk's quarters of it stay, since the
// normal charts would suggest nothing at all in their place.
TEST(SeamPieceCut, WalksCutOfADiskGivesWayOnlyToACut) {
    enum class Walk { None, Quarters, EveryEdge };
    struct Case {
        std::string name;
        float depth;
        Walk walk;
        std::uint32_t min_charts, max_charts;
    };
    const Case cases[] = {
        {"shallow cap, no walk", 0.6f, Walk::None, 1, 1},
        {"shallow cap, the walk's quarters", 0.6f, Walk::Quarters, 4, 4},
        {"deep cap, no walk", 1.3f, Walk::None, 2, 63},
        {"deep cap, over-cut walk", 1.3f, Walk::EveryEdge, 2, 63},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.name);
        auto built = fixtures::piece_graph(paraboloid_cap(shape.depth));
        const SeamMesh& mesh = built.piece.mesh;
        const EdgeCut none(mesh.edges.size(), 0);
        const UnwrapCheck whole = check_unwrap(mesh, none, cancel, true);
        ASSERT_TRUE(whole.flat);
        const bool distorted = std::max(whole.conformal, whole.area_distortion) > 1.1;
        ASSERT_EQ(distorted, shape.depth > 1.0f);
        EdgeCut walked = none;
        if (shape.walk == Walk::Quarters) walked = quarters(mesh);
        if (shape.walk == Walk::EveryEdge) {
            for (std::size_t e = 0; e < walked.size(); ++e) walked[e] = mesh.edges[e].interior_mark ? 1 : 0;
        }
        if (shape.walk != Walk::None) {
            ASSERT_TRUE(check_unwrap(mesh, walked, cancel, false).unfolded);
        }

        std::vector<std::uint32_t> group(walked.size(), 7);
        const EdgeCut kept = piece_cut(mesh, walked, group, cancel);
        const std::uint32_t charts = fixtures::chart_count(mesh, kept);
        EXPECT_GE(charts, shape.min_charts);
        EXPECT_LE(charts, shape.max_charts);
        if (shape.walk == Walk::Quarters) {
            EXPECT_EQ(kept, walked);
        }
        if (!distorted) continue;
        EXPECT_TRUE(cut_flattens(mesh, kept));
        EXPECT_TRUE(check_unwrap(mesh, kept, cancel, true, 1.1).flat);
    }
}

// A disk that would stay whole is cut along its creases, where the faces
// turn by more than 60 degrees, into the regions between them: a sheet
// folded by 90 or 150 degrees into its two halves, exactly along the fold;
// bent by 45 degrees it stays whole. The walk cuts nothing in each.
TEST(SeamPieceCut, DiskLeftWholeIsCutAlongItsCreases) {
    struct Case {
        double fold_degrees;
        std::uint32_t charts;
    };
    const Case cases[] = {{0.0, 1}, {45.0, 1}, {90.0, 2}, {150.0, 2}};
    const std::atomic<bool> cancel{false};
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.fold_degrees);
        auto built = fixtures::piece_graph(fixtures::folded_sheet(8, shape.fold_degrees));
        const SeamMesh& mesh = built.piece.mesh;
        const EdgeCut none(mesh.edges.size(), 0);
        std::vector<std::uint32_t> group;
        const EdgeCut kept = piece_cut(mesh, none, group, cancel);
        ASSERT_EQ(fixtures::chart_count(mesh, kept), shape.charts);
        if (shape.charts == 1) continue;
        for (std::size_t e = 0; e < kept.size(); ++e) {
            const base::Vec3 a = mesh.positions[mesh.topology.hcon[2 * e].vertex];
            const base::Vec3 b = mesh.positions[mesh.topology.hcon[2 * e + 1].vertex];
            const bool on_fold = a.x == 0.5f && b.x == 0.5f && a.z == 0.0f && b.z == 0.0f;
            EXPECT_EQ(kept[e] != 0, on_fold && mesh.edges[e].interior_mark != 0) << "edge " << e;
        }
        EXPECT_TRUE(check_unwrap(mesh, kept, cancel, true).flat);
    }
}

// The bound on each chart's distortion: a chart over it fails the check
// and its faces are the ones to split, while the fold test is unchanged.
TEST(SeamPieceCut, ChartOverTheDistortionBoundFailsTheCheck) {
    const std::atomic<bool> cancel{false};
    auto box = fixtures::piece_graph(fixtures::subdivided_cube(4, {5}));
    const SeamMesh& mesh = box.piece.mesh;
    const EdgeCut none(mesh.edges.size(), 0);
    const UnwrapCheck free = check_unwrap(mesh, none, cancel, true);
    ASSERT_TRUE(free.flat);
    EXPECT_TRUE(free.within_bound);
    const UnwrapCheck bounded = check_unwrap(mesh, none, cancel, true, 1.1);
    EXPECT_TRUE(bounded.unfolded);
    EXPECT_FALSE(bounded.within_bound);
    EXPECT_FALSE(bounded.flat);
    EXPECT_TRUE(std::all_of(bounded.failed_faces.begin(), bounded.failed_faces.end(), [](std::uint8_t f) { return f; }));
    EXPECT_DOUBLE_EQ(bounded.conformal, free.conformal);
}

// Whoever cuts, no chart keeps more than 1.3 of conformal or area
// distortion: a box the walk cuts only round its lid (the rest one open box,
// its four corners inside one sheet) has that sheet split again, and the
// fallback's charts of a sphere and a capped tube are held to the same
// bound.
TEST(SeamPieceCut, EveryChartKeptWithinTheDistortionBound) {
    struct Case {
        std::string name;
        editmesh::Mesh mesh;
        bool cut_lid;
    };
    Case cases[] = {
        {"box the walk cuts round its lid", fixtures::subdivided_cube(4), true},
        {"sphere left to the fallback", fixtures::sphere(8), false},
        {"capped tube left to the fallback", fixtures::cylinder(16, 8, true), false},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.name);
        auto built = fixtures::piece_graph(shape.mesh);
        const SeamMesh& mesh = built.piece.mesh;
        EdgeCut walked(mesh.edges.size(), 0);
        for (std::size_t e = 0; shape.cut_lid && e < walked.size(); ++e) {
            const base::Vec3 a = mesh.positions[mesh.topology.hcon[2 * e].vertex];
            const base::Vec3 b = mesh.positions[mesh.topology.hcon[2 * e + 1].vertex];
            const auto on_rim = [](float u, float v) { return (u == 0.0f || u == 1.0f) && u == v; };
            walked[e] = a.z == 1.0f && b.z == 1.0f && (on_rim(a.x, b.x) || on_rim(a.y, b.y)) ? 1 : 0;
        }
        if (shape.cut_lid) {
            ASSERT_EQ(fixtures::chart_count(mesh, walked), 2u);
            const UnwrapCheck halves = check_unwrap(mesh, walked, cancel, false);
            ASSERT_TRUE(halves.unfolded);
            ASSERT_GT(std::max(halves.conformal, halves.area_distortion), 1.3);
        }
        std::vector<std::uint32_t> group(walked.size(), 0);
        const EdgeCut kept = piece_cut(mesh, walked, group, cancel);
        EXPECT_TRUE(cut_flattens(mesh, kept));
        const UnwrapCheck check = check_unwrap(mesh, kept, cancel, false, 1.3);
        EXPECT_TRUE(check.unfolded);
        EXPECT_TRUE(check.within_bound) << check.conformal << " / " << check.area_distortion;
    }
}

// The program's own unwrap of `mesh` (one seam piece, its vertices the
// piece's) cut along `cut`: the triangles of the islands that solve with a
// 3D area but no positive UV area, mirrored or squashed flat.
std::size_t squashed_triangles(editmesh::Mesh mesh, const SeamMesh& piece, const EdgeCut& cut) {
    for (std::uint32_t e = 0; e < cut.size(); ++e) {
        if (!cut[e]) continue;
        const auto edge = mesh.topology.find_edge(piece.topology.hcon[2 * e].vertex, piece.topology.hcon[2 * e + 1].vertex);
        if (edge) mesh.edata.flags[*edge] |= editmesh::kEdgeSeam;
    }
    auto islands = editmesh::UvIslands::build(mesh, nullptr);
    EXPECT_TRUE(islands.has_value());
    std::size_t squashed = 0;
    for (editmesh::PackIsland& island : islands ? *islands : std::vector<editmesh::PackIsland>{}) {
        if (!uv::unwrap_island(island, 4, false, nullptr)) continue;
        const auto& corner = island.corner_uv_vertices;
        for (std::size_t first = 0, f = 0; f < island.face_sizes.size(); first += island.face_sizes[f++]) {
            for (std::size_t k = 1; k + 1 < island.face_sizes[f]; ++k) {
                const std::uint32_t a = corner[first], b = corner[first + k], c = corner[first + k + 1];
                const base::Vec3 n = base::cross(island.vertex_positions[b] - island.vertex_positions[a],
                                                 island.vertex_positions[c] - island.vertex_positions[a]);
                const base::Vec2 u = island.vertex_uvs[b] - island.vertex_uvs[a];
                const base::Vec2 v = island.vertex_uvs[c] - island.vertex_uvs[a];
                squashed += base::dot(n, n) > 0.0f && !(double(u.x) * v.y - double(u.y) * v.x > 0.0);
            }
        }
    }
    return squashed;
}

// A wall meeting a side wall at a corner, with a T-junction closed by
// triangles of no area along its top (as game models keep them): nothing
// else holds the top to the rest, and the unwrap refuses the piece
// unwrapped whole. The suggestion's charts must unwrap with every triangle
// that has an area laid out the right way round.
TEST(SeamPieceCut, ChartSquashedByTheSolveIsCutAgain) {
    const auto wall = [] {
        const float x1 = 0.550000012f, x2 = 2.01965809f, y1 = 2.11316204f, y2 = 2.09597898f, z = 4.87588501f;
        return fixtures::polygon_soup(
            {{-x2, 2.5f, z}, {x1, 2.5f, z}, {-x1, 2.5f, z}, {x1, y1, z}, {-x1, y2, z}, {x1, y2, z}, {-x1, y1, z},
             {x2, y2, z}, {-x2, 0, z}, {x2, 0, z}, {-x2, y2, z}, {z, y2, x2}, {z, 0, x2}},
            {{1, 0, 2}, {3, 4, 5}, {4, 3, 6}, {6, 3, 1}, {6, 1, 2}, {7, 8, 9}, {8, 7, 10}, {10, 7, 5}, {10, 5, 4},
             {11, 9, 12}, {9, 11, 7}});
    };
    auto built = fixtures::piece_graph(wall());
    const SeamMesh& mesh = built.piece.mesh;
    const std::atomic<bool> cancel{false};
    const EdgeCut none(mesh.edges.size(), 0);
    auto whole = editmesh::UvIslands::build(wall(), nullptr);
    ASSERT_TRUE(whole && whole->size() == 1u);
    ASSERT_FALSE(uv::unwrap_island(whole->front(), 4, false, nullptr)) << "the wall no longer hangs on no area";
    EXPECT_FALSE(check_unwrap(mesh, none, cancel, true).unfolded);
    std::vector<std::uint32_t> group(none.size(), 0);
    const EdgeCut kept = piece_cut(mesh, none, group, cancel);
    EXPECT_EQ(squashed_triangles(wall(), mesh, kept), 0u);
}

// A hair-thin bevel between a bed's top and its side wall: the unwrap
// weighs none of its flat triangles, so a chart holding the top and wall
// through it alone is refused, and cutting it in halves ends in charts of
// a lone flat triangle. The kept charts all unwrap, and stay few: top and
// wall, the bevel with either.
TEST(SeamPieceCut, HairThinBevelIsKeptWithTheChartsItJoins) {
    auto built = fixtures::piece_graph(fixtures::hair_thin_bevel());
    const SeamMesh& mesh = built.piece.mesh;
    const std::atomic<bool> cancel{false};
    const EdgeCut none(mesh.edges.size(), 0);
    ASSERT_FALSE(check_unwrap(mesh, none, cancel, true).unfolded) << "the whole corner no longer hangs on the bevel";
    std::vector<std::uint32_t> group(none.size(), 0);
    const EdgeCut kept = piece_cut(mesh, none, group, cancel);
    const UnwrapCheck check = check_unwrap(mesh, kept, cancel, true, 1.3);
    EXPECT_TRUE(check.flat);
    EXPECT_EQ(std::count(check.refused_faces.begin(), check.refused_faces.end(), 1), 0);
    EXPECT_EQ(fixtures::chart_count(mesh, kept), 2u);
}

// A cancel between two rounds of chart splitting stops the cut there: no
// round after it, and no seam of the rounds before comes back. The long
// capped tube is split in rounds from either start.
TEST(SeamPieceCut, CancelBetweenSplittingRoundsKeepsNothing) {
    auto built = fixtures::piece_graph(fixtures::cylinder(16, 24, true));
    const SeamMesh& mesh = built.piece.mesh;
    const EdgeCut none(mesh.edges.size(), 0);
    std::vector<std::uint32_t> group;
    const std::atomic<bool> running{false};
    int rounds = 0;
    const EdgeCut whole = piece_cut(mesh, none, group, running, [&](int) { ++rounds; });
    ASSERT_TRUE(std::find(whole.begin(), whole.end(), 1) != whole.end());
    ASSERT_GE(rounds, 2);

    std::atomic<bool> cancel{false};
    std::vector<int> seen;
    group.assign(mesh.edges.size(), 5);
    const EdgeCut kept = piece_cut(mesh, none, group, cancel, [&](int round) {
        seen.push_back(round);
        cancel = true;
    });
    EXPECT_EQ(seen, std::vector<int>{0});
    EXPECT_EQ(kept, none);
    EXPECT_TRUE(std::all_of(group.begin(), group.end(), [](std::uint32_t g) { return g == 0; }));
}

}  // namespace
}  // namespace tv::inference::seam
