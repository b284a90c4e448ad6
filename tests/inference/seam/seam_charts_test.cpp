// Charts under a cut, whether they flatten, and the normal-chart cut that a
// piece gets when the walk leaves it without a usable cut.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <numeric>

#include <gtest/gtest.h>

#include "inference/seam/seam_charts.h"
#include "inference/seam/seam_unwrap_check.h"
#include "seam_fixtures.h"

namespace tv::inference::seam {
namespace {

// A flat ring of `around` quads between radii 1 and 2.
editmesh::Mesh flat_ring(std::uint32_t around) {
    editmesh::Mesh mesh;
    for (std::uint32_t i = 0; i < around; ++i) {
        const double a = 2.0 * std::numbers::pi * i / around;
        for (const double r : {1.0, 2.0})
            mesh.add_vertex({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0});
    }
    for (std::uint32_t i = 0; i < around; ++i) {
        const std::uint32_t j = (i + 1) % around;
        EXPECT_TRUE(mesh.add_face({2 * i, 2 * i + 1, 2 * j + 1, 2 * j}));
    }
    return mesh;
}

// A torus of `around` x `rings` quads.
editmesh::Mesh torus(std::uint32_t around, std::uint32_t rings) {
    editmesh::Mesh mesh;
    for (std::uint32_t i = 0; i < around; ++i) {
        const double u = 2.0 * std::numbers::pi * i / around;
        for (std::uint32_t k = 0; k < rings; ++k) {
            const double v = 2.0 * std::numbers::pi * k / rings;
            const double r = 2.0 + 0.7 * std::cos(v);
            mesh.add_vertex({static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                             static_cast<float>(0.7 * std::sin(v))});
        }
    }
    for (std::uint32_t i = 0; i < around; ++i) {
        for (std::uint32_t k = 0; k < rings; ++k) {
            const std::uint32_t i1 = (i + 1) % around, k1 = (k + 1) % rings;
            EXPECT_TRUE(mesh.add_face({i * rings + k, i1 * rings + k, i1 * rings + k1, i * rings + k1}));
        }
    }
    return mesh;
}

std::size_t count(const EdgeCut& cut) { return static_cast<std::size_t>(std::count(cut.begin(), cut.end(), 1)); }

using fixtures::chart_count;

// The worker's cone and narrower ones.
constexpr double kCones[] = {kChartConeCosine, 0.5, 0.766};

// Every shape's normal charts flatten, and the program's unwrap lays them
// out without a fold, at the worker's cone and narrower ones; a shape that is one
// flat disk already is not cut; a closed or holed chart never flattens
// uncut.
TEST(SeamCharts, NormalChartsFlattenEveryShape) {
    const std::atomic<bool> cancel{false};
    const struct {
        const char* name;
        editmesh::Mesh mesh;
        bool flat_uncut;
        std::uint32_t min_charts;
    } shapes[] = {
        {"quad", fixtures::single_quad(), true, 1},
        // One-face charts join into two strips of three faces (no corner
        // inside either), which lie flat.
        {"cube", fixtures::cube(), false, 2},
        {"subdivided cube", fixtures::subdivided_cube(3), false, 6},
        {"open tube", fixtures::cylinder(12, 3, false), false, 3},
        {"capped tube", fixtures::cylinder(12, 3, true), false, 3},
        {"flat ring", flat_ring(16), false, 1},
        {"torus", torus(24, 12), false, 2},
        {"sphere", fixtures::sphere(8), false, 2},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto built = fixtures::piece_graph(shape.mesh);
        const SeamMesh& mesh = built.piece.mesh;
        const EdgeCut none(mesh.edges.size(), 0);
        EXPECT_EQ(cut_flattens(mesh, none), shape.flat_uncut);
        for (const double cone : kCones) {
            SCOPED_TRACE(cone);
            std::vector<std::uint32_t> group;
            const EdgeCut cut = normal_chart_cut(mesh, group, cone);
            EXPECT_EQ(count(cut) == 0, shape.flat_uncut);
            EXPECT_TRUE(cut_flattens(mesh, cut));
            EXPECT_TRUE(unwraps_without_folds(mesh, cut, cancel));
            EXPECT_GE(chart_count(mesh, cut), shape.min_charts);
            ASSERT_EQ(group.size(), cut.size());
        }
    }
}

// On a sphere the cones leave many small charts; each joins a neighbour on
// its own when the two still flatten, so one chart that cannot join (the
// last ones would close the sphere) leaves the other joins standing rather
// than undoing them all.
TEST(SeamCharts, SmallChartsJoinOneByOne) {
    const std::atomic<bool> cancel{false};
    auto built = fixtures::piece_graph(fixtures::sphere(8));
    const SeamMesh& mesh = built.piece.mesh;
    const std::uint32_t faces = mesh.topology.face_count();
    for (const double cone : kCones) {
        SCOPED_TRACE(cone);
        std::vector<std::uint32_t> group;
        const EdgeCut cut = normal_chart_cut(mesh, group, cone);
        const auto labels = chart_labels(mesh, cut);
        std::vector<std::uint32_t> sizes(chart_count(mesh, cut), 0);
        for (const std::uint32_t l : labels) ++sizes[l];
        const auto small = std::count_if(sizes.begin(), sizes.end(), [&](std::uint32_t s) { return s < faces / 32; });
        EXPECT_LE(small, 1);
        EXPECT_LE(sizes.size(), 16u);
        EXPECT_TRUE(cut_flattens(mesh, cut));
    }
}

std::uint32_t label_count(const ChartLabels& labels) { return *std::max_element(labels.begin(), labels.end()) + 1; }

// Whether faces f and g share a chart in `a` exactly when they do in `b`.
bool same_partition(const ChartLabels& a, const ChartLabels& b) {
    for (std::size_t f = 0; f < a.size(); ++f)
        for (std::size_t g = 0; g < a.size(); ++g)
            if ((a[f] == a[g]) != (b[f] == b[g])) return false;
    return true;
}

// A chart that fails is cut in two, each part one connected chart; charts
// without a flagged face stay as they are, and a chart of one face cannot
// be split.
TEST(SeamCharts, SplittingCutsOnlyTheFlaggedChartsInTwo) {
    const std::atomic<bool> cancel{false};
    {
        SCOPED_TRACE("the whole sphere as one chart");
        auto built = fixtures::piece_graph(fixtures::sphere(6));
        const SeamMesh& mesh = built.piece.mesh;
        const ChartLabels whole(mesh.topology.face_count(), 0);
        EXPECT_FALSE(cut_flattens(mesh, cut_along_charts(mesh, whole).cut));
        const ChartLabels halves = split_charts(mesh, whole, std::vector<std::uint8_t>(whole.size(), 1));
        ASSERT_EQ(label_count(halves), 2u);
        const EdgeCut cut = cut_along_charts(mesh, halves).cut;
        EXPECT_EQ(chart_count(mesh, cut), 2u);  // each half in one piece
        const auto first = static_cast<std::size_t>(std::count(halves.begin(), halves.end(), 0u));
        EXPECT_GE(first, whole.size() / 4);
        EXPECT_LE(first, whole.size() * 3 / 4);
        EXPECT_TRUE(cut_flattens(mesh, cut));
        EXPECT_TRUE(unwraps_without_folds(mesh, cut, cancel));
    }
    {
        SCOPED_TRACE("one side of the cube");
        auto built = fixtures::piece_graph(fixtures::subdivided_cube(4));
        const SeamMesh& mesh = built.piece.mesh;
        const ChartLabels sides = normal_chart_labelings(mesh, kChartConeCosine).front();
        ASSERT_EQ(label_count(sides), 6u);
        std::vector<std::uint8_t> flagged(sides.size(), 0);
        flagged[5] = 1;  // one face stands for its chart
        const ChartLabels split = split_charts(mesh, sides, flagged);
        EXPECT_EQ(label_count(split), 7u);
        EXPECT_EQ(chart_count(mesh, cut_along_charts(mesh, split).cut), 7u);
        for (std::size_t f = 0; f < sides.size(); ++f) {
            for (std::size_t g = 0; g < sides.size(); ++g) {
                if (sides[f] != sides[g]) {
                    EXPECT_NE(split[f], split[g]);
                } else if (sides[f] != sides[5]) {
                    EXPECT_EQ(split[f], split[g]);
                }
            }
        }
    }
    {
        SCOPED_TRACE("a chart of one face");
        auto built = fixtures::piece_graph(fixtures::single_quad());
        const ChartLabels one{0};
        EXPECT_EQ(split_charts(built.piece.mesh, one, std::vector<std::uint8_t>{1}), one);
    }
}

// A 300 square top of 4 × 4 quads with a bevel 0.0003 wide along y = 300,
// one long quad: its two triangles are flat for their size. Cut in two,
// neither half is the bevel alone: a flat face's normal is rounding
// noise, and a crease to it would make it the farthest face of all.
TEST(SeamCharts, ASplitLeavesNoHalfOfFlatFacesAlone) {
    editmesh::Mesh mesh;
    const std::uint32_t n = 4;
    for (std::uint32_t j = 0; j <= n; ++j)
        for (std::uint32_t i = 0; i <= n; ++i) mesh.add_vertex({75.0f * i, 75.0f * j, 0.0f});
    const editmesh::VertexId left = mesh.add_vertex({0.0f, 300.0002f, -0.0002f});
    const editmesh::VertexId right = mesh.add_vertex({300.0f, 300.0002f, -0.0002f});
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const editmesh::VertexId a = j * (n + 1) + i;
            ASSERT_TRUE(mesh.add_face({a, a + 1, a + n + 2, a + n + 1}));
        }
    }
    // The bevel's near side is the top's last row of vertices: a fan.
    const editmesh::VertexId row = n * (n + 1);
    std::vector<editmesh::VertexId> bevel;
    for (editmesh::VertexId i = 0; i <= n; ++i) bevel.push_back(row + i);
    bevel.push_back(right);
    bevel.push_back(left);
    ASSERT_TRUE(mesh.add_face(bevel));
    auto built = fixtures::piece_graph(mesh);
    const SeamMesh& piece = built.piece.mesh;
    const ChartLabels whole(piece.topology.face_count(), 0);
    const ChartLabels halves = split_charts(piece, whole, std::vector<std::uint8_t>(whole.size(), 1));
    ASSERT_EQ(label_count(halves), 2u);
    // The bevel is the last face.
    const std::uint32_t bevel_half = halves.back();
    EXPECT_GT(std::count(halves.begin(), halves.end(), bevel_half), 1);
}

// A refused chart splits where flat faces join it: the bed corner held
// together by its bevel alone becomes top and wall, each bevel triangle
// with the part across its longest edge to a face that is not flat. A
// chart not refused stays as it is; so does one with no flat face.
TEST(SeamCharts, RefusedChartsSplitAtTheirFlatFaces) {
    auto built = fixtures::piece_graph(fixtures::hair_thin_bevel());
    const SeamMesh& mesh = built.piece.mesh;
    const ChartLabels whole(mesh.topology.face_count(), 0);
    // Faces in the fixture's order: top 0-1, bevel 2-3, wall 4-5.
    std::vector<std::uint8_t> refused(whole.size(), 1);
    const ChartLabels split = split_at_flat_faces(mesh, whole, refused);
    EXPECT_EQ(split, (ChartLabels{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(refused, std::vector<std::uint8_t>(whole.size(), 0));
    std::vector<std::uint8_t> accepted(whole.size(), 0);
    EXPECT_EQ(split_at_flat_faces(mesh, whole, accepted), whole);

    auto cube = fixtures::piece_graph(fixtures::cube());
    const ChartLabels one(cube.piece.mesh.topology.face_count(), 0);
    std::vector<std::uint8_t> all(one.size(), 1);
    EXPECT_EQ(split_at_flat_faces(cube.piece.mesh, one, all), one);
    EXPECT_EQ(all, std::vector<std::uint8_t>(one.size(), 1));
}

// Two sides of a cube as one chart split along the crease between them.
TEST(SeamCharts, ASplitFollowsTheCrease) {
    auto built = fixtures::piece_graph(fixtures::subdivided_cube(4));
    const SeamMesh& mesh = built.piece.mesh;
    const ChartLabels sides = normal_chart_labelings(mesh, kChartConeCosine).front();
    const auto& hcon = mesh.topology.hcon;
    // A side next to face 0's across one of face 0's edges on the side's rim.
    std::uint32_t other = sides[0];
    for (std::uint32_t e = 0; e < mesh.edges.size() && other == sides[0]; ++e) {
        const std::uint32_t a = hcon[2 * e].face, b = hcon[2 * e + 1].face;
        if (sides[a] == sides[0] && sides[b] != sides[0]) other = sides[b];
        if (sides[b] == sides[0] && sides[a] != sides[0]) other = sides[a];
    }
    ASSERT_NE(other, sides[0]);
    ChartLabels joined = sides;
    for (std::uint32_t& l : joined)
        if (l == other) l = sides[0];
    std::vector<std::uint8_t> flagged(sides.size(), 0);
    flagged[0] = 1;
    const ChartLabels split = split_charts(mesh, joined, flagged);
    EXPECT_TRUE(same_partition(split, sides));
}

// The flat ring is one chart by its normals; its cut graph is a single
// path from the inner to the outer boundary: one edge.
TEST(SeamCharts, AHoledChartOpensAlongOnePath) {
    auto built = fixtures::piece_graph(flat_ring(16));
    std::vector<std::uint32_t> group;
    const EdgeCut cut = normal_chart_cut(built.piece.mesh, group, kChartConeCosine);
    EXPECT_EQ(count(cut), 1u);
    EXPECT_EQ(chart_count(built.piece.mesh, cut), 1u);
}

// A closed surface slit open is a disk, but it holds the curvature of the
// whole surface and would not flatten; cut into its six
// sides it does. The user's seams border charts like cut edges.
TEST(SeamCharts, ASlitClosedSurfaceDoesNotFlatten) {
    const editmesh::Mesh cube = fixtures::subdivided_cube(4);
    auto built = fixtures::piece_graph(cube);
    SeamMesh& mesh = built.piece.mesh;
    std::vector<std::uint32_t> group;
    const EdgeCut sides = normal_chart_cut(mesh, group, kChartConeCosine);
    ASSERT_TRUE(cut_flattens(mesh, sides));
    // One cut edge opens the closed surface into a disk.
    EdgeCut slit(mesh.edges.size(), 0);
    slit[0] = 1;
    EXPECT_EQ(chart_count(mesh, slit), 1u);
    EXPECT_FALSE(cut_flattens(mesh, slit));
    for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) mesh.edges[e].seam_mark = sides[e];
    const EdgeCut none(mesh.edges.size(), 0);
    EXPECT_TRUE(cut_flattens(mesh, none));
    EXPECT_EQ(count(normal_chart_cut(mesh, group, kChartConeCosine)), 0u);
}

}  // namespace
}  // namespace tv::inference::seam
