// Chart borders straightened: teeth poking across a border go over, box
// corners and the user's seams hold.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "inference/seam/seam_chart_borders.h"
#include "seam_fixtures.h"

namespace tv::inference::seam {
namespace {

constexpr std::uint32_t kSide = 8;

// The unit square in kSide x kSide quads, each split along its rising
// diagonal: per quad (i, j) the lower right triangle, then the upper left.
editmesh::Mesh triangle_grid() {
    editmesh::Mesh mesh;
    for (std::uint32_t j = 0; j <= kSide; ++j)
        for (std::uint32_t i = 0; i <= kSide; ++i) mesh.add_vertex({float(i) / kSide, float(j) / kSide, 0.0f});
    for (std::uint32_t j = 0; j < kSide; ++j) {
        for (std::uint32_t i = 0; i < kSide; ++i) {
            const std::uint32_t a = j * (kSide + 1) + i;
            EXPECT_TRUE(mesh.add_face({a, a + 1, a + kSide + 2}).has_value());
            EXPECT_TRUE(mesh.add_face({a, a + kSide + 2, a + kSide + 1}).has_value());
        }
    }
    return mesh;
}

std::uint32_t face_of(std::uint32_t i, std::uint32_t j, bool upper) { return 2 * (j * kSide + i) + (upper ? 1 : 0); }

// Chart 0 left of x = 1/2, chart 1 right of it.
ChartLabels halves() {
    ChartLabels labels(2 * kSide * kSide, 1);
    for (std::uint32_t j = 0; j < kSide; ++j)
        for (std::uint32_t i = 0; i < kSide / 2; ++i) labels[face_of(i, j, false)] = labels[face_of(i, j, true)] = 0;
    return labels;
}

// The left chart's teeth: the upper left triangle right of the line in
// every other row, each bordering the right chart on two edges.
ChartLabels with_teeth() {
    ChartLabels labels = halves();
    for (std::uint32_t j = 0; j < kSide; j += 2) labels[face_of(kSide / 2, j, true)] = 0;
    return labels;
}

TEST(SeamChartBorders, TeethGoOverAndTheBorderRunsStraight) {
    auto built = fixtures::piece_graph(triangle_grid());
    EXPECT_EQ(flip_chart_teeth(built.piece.mesh, with_teeth()), halves());
    EXPECT_EQ(flip_chart_teeth(built.piece.mesh, halves()), halves());
}

TEST(SeamChartBorders, ToothAlongAUserSeamStays) {
    editmesh::Mesh grid = triangle_grid();
    // The tooth of row 0 is cut off from the right chart by the user's seam
    // along its diagonal.
    const std::uint32_t a = kSide / 2;
    const auto diagonal = grid.topology.find_edge(a, a + kSide + 2);
    ASSERT_TRUE(diagonal);
    grid.edata.flags[*diagonal] |= editmesh::kEdgeSeam;
    auto built = fixtures::piece_graph(grid);
    ChartLabels expected = halves();
    expected[face_of(kSide / 2, 0, true)] = 0;
    EXPECT_EQ(flip_chart_teeth(built.piece.mesh, with_teeth()), expected);
}

// On a sheet of 8 x 8 quads, the left half's border bulges one quad right
// for two rows: no face is a tooth, but the run from the sheet's bottom to
// its top is laid again straight up the middle, 8 edges without a turn
// instead of 10 with four.
TEST(SeamChartBorders, ARunIsLaidAgainStraight) {
    auto built = fixtures::piece_graph(fixtures::folded_sheet(8, 0.0));
    const auto quad = [](std::uint32_t i, std::uint32_t j) { return j * 8 + i; };
    ChartLabels halves(64, 1), bulged;
    for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 4; ++i) halves[quad(i, j)] = 0;
    bulged = halves;
    bulged[quad(4, 3)] = bulged[quad(4, 4)] = 0;
    EXPECT_EQ(flip_chart_teeth(built.piece.mesh, bulged), bulged);
    EXPECT_EQ(straighten_chart_borders(built.piece.mesh, bulged), halves);
    EXPECT_EQ(straighten_chart_borders(built.piece.mesh, halves), halves);
}

// An open tube of 16 x 6 quads, one chart opened by a slit from rim to rim
// that steps one column over and back: laid again, the slit runs straight
// up its column.
TEST(SeamChartBorders, ASlitIsLaidAgainStraight) {
    constexpr std::uint32_t kAround = 16;
    auto built = fixtures::piece_graph(fixtures::cylinder(kAround, 6, false));
    const SeamMesh& mesh = built.piece.mesh;
    const auto edge = [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
            const std::uint32_t u = mesh.topology.hcon[2 * e].vertex, v = mesh.topology.hcon[2 * e + 1].vertex;
            if ((u == a && v == b) || (u == b && v == a)) return e;
        }
        ADD_FAILURE() << "no edge " << a << "-" << b;
        return 0u;
    };
    const auto at = [](std::uint32_t column, std::uint32_t row) { return row * kAround + column; };
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> stepped = {
        {0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}, {0, 4}, {0, 5}, {0, 6}};
    ChartCut charts{EdgeCut(mesh.edges.size(), 0), std::vector<std::uint32_t>(mesh.edges.size(), 0)};
    for (std::size_t i = 0; i + 1 < stepped.size(); ++i)
        charts.cut[edge(at(stepped[i].first, stepped[i].second), at(stepped[i + 1].first, stepped[i + 1].second))] = 1;
    const ChartLabels one(mesh.topology.face_count(), 0);
    ASSERT_TRUE(cut_flattens(mesh, charts.cut));
    straighten_chart_slits(mesh, one, charts);
    EdgeCut straight(mesh.edges.size(), 0);
    for (std::uint32_t row = 0; row < 6; ++row) straight[edge(at(0, row), at(0, row + 1))] = 1;
    EXPECT_EQ(charts.cut, straight);
    EXPECT_TRUE(cut_flattens(mesh, charts.cut));
}

// The cube in two strips of three faces (bottom, front, top; and the
// others): each end face of a strip borders the other strip on three
// edges, but going over would take two box corners into that strip.
TEST(SeamChartBorders, BoxCornersStayOnTheBorder) {
    auto built = fixtures::piece_graph(fixtures::cube());
    const ChartLabels strips = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(flip_chart_teeth(built.piece.mesh, strips), strips);
}

}  // namespace
}  // namespace tv::inference::seam
