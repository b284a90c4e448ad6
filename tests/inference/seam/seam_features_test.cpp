// The seam state features on small meshes against hand-computed values.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "inference/seam/seam_features.h"
#include "seam_fixtures.h"

namespace tv::inference::seam {
namespace {

// Checks the per-edge and whole-mesh numbers that seam_state_features derives from a 0/1 seam
// state, on meshes small enough to count by hand. The fixture works out degrees and neighbour
// counts once from the graph, and each compute call then fills the workspace for one state.
// Results are read back from that workspace, so compute has to run before a test looks at them.
// The last test calls line_mean directly, without the fixture.
struct Features {
    SeamGraph graph;
    std::vector<float> deg, cnt;
    SeamFeatureWorkspace ws;

    // Members initialise in declaration order: graph takes over g first, deg reads graph, and cnt
    // reads both. Reordering the fields would read unset members, and g is already moved from by
    // then.
    explicit Features(SeamGraph g)
        : graph(std::move(g)), deg(vertex_degrees(graph)), cnt(neighbour_edge_counts(graph.edges, deg)), ws(graph) {}

    void compute(const std::vector<std::uint8_t>& state) { seam_state_features(graph, deg, cnt, state, ws); }
    // Rows are stored edge after edge, so feature k of edge e sits at e times the row width plus
    // k.
    float t(std::size_t e, std::size_t k) const { return ws.topology[e * kTopologyFeatureCount + k]; }
    float l(std::size_t e, std::size_t k) const { return ws.local[e * kLocalFeatureCount + k]; }
};

// One byte per graph edge, 0 unless listed; edges are named by their end vertices, so tests don't
// depend on edge numbering.
std::vector<std::uint8_t> seams_on(const SeamGraph& g,
                                   std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> edges) {
    std::vector<std::uint8_t> state(g.edge_count(), 0);
    for (const auto& [a, b] : edges) state[fixtures::graph_edge(g, a, b)] = 1;
    return state;
}

TEST(SeamFeatures, EmptyStateOnAClosedMeshIsOneSphereChart) {
    Features f(fixtures::piece_graph(fixtures::cube()).graph);
    f.compute(std::vector<std::uint8_t>(12, 0));
    // The cube has 8 - 12 + 6 = 2 as its Euler characteristic, hence asinh(2); log1p(1) is the
    // single chart.
    const std::vector<float> expected = {0.0f, 0.0f, 0.0f, 0.0f, std::log1p(1.0f), 0.0f, std::asinh(2.0f), 0.0f};
    for (std::size_t k = 0; k < kGlobalFeatureCount; ++k) EXPECT_NEAR(f.ws.global[k], expected[k], 1e-6) << k;
    for (std::size_t e = 0; e < 12; ++e) {
        for (std::size_t k = 0; k <= 4; ++k) EXPECT_EQ(f.t(e, k), 0.0f);
        EXPECT_NEAR(f.t(e, 5), 1.0, 1e-6);  // the chart holds every face
        EXPECT_NEAR(f.t(e, 7), std::asinh(2.0), 1e-6);
        EXPECT_EQ(f.t(e, 12), 0.0f);
        EXPECT_EQ(f.t(e, 13), 1.0f);
        EXPECT_EQ(f.l(e, 0), 0.0f);
    }
}

TEST(SeamFeatures, OneSeamEdgeOpensTheSphereWithoutSplittingIt) {
    Features f(fixtures::piece_graph(fixtures::cube()).graph);
    const auto state = seams_on(f.graph, {{0, 1}});
    f.compute(state);
    const std::size_t e = fixtures::graph_edge(f.graph, 0, 1);
    EXPECT_EQ(f.t(e, 3), 1.0f);
    EXPECT_NEAR(f.t(e, 0), 2.0 / 8.0, 1e-6);
    EXPECT_EQ(f.t(e, 2), 1.0f);
    EXPECT_NEAR(f.ws.global[1], 0.0, 1e-6);        // no cycle
    EXPECT_NEAR(f.ws.global[2], 2.0 / 8.0, 1e-6);  // two seam ends
    EXPECT_NEAR(f.ws.global[4], std::log1p(1.0), 1e-6);
    EXPECT_NEAR(f.ws.global[5], std::log1p(1.0), 1e-6);  // one simple boundary loop
    // The slit doubles the edge but neither end vertex: 8 - 13 + 6 = 1.
    EXPECT_NEAR(f.ws.global[6], std::asinh(1.0), 1e-6);  // chi 2 -> 1
    EXPECT_EQ(f.l(e, 0), 1.0f);
    EXPECT_NEAR(f.l(e, 1), 2.0 / 3.0, 1e-6);  // 1/3 at each end
    EXPECT_NEAR(f.l(e, 5), 1.0 / 12.0, 1e-6);
    // A neighbour of the seam edge sees it once among its four neighbours.
    EXPECT_NEAR(f.l(fixtures::graph_edge(f.graph, 0, 3), 3), 0.25, 1e-6);
}

TEST(SeamFeatures, ClosedSeamLoopCutsTwoChartsAndCountsACycle) {
    Features f(fixtures::piece_graph(fixtures::cube()).graph);
    // These four edges ring one face, leaving charts of one and five faces.
    const auto state = seams_on(f.graph, {{4, 5}, {5, 6}, {6, 7}, {4, 7}});
    f.compute(state);
    EXPECT_NEAR(f.ws.global[1], std::log1p(1.0), 1e-6);
    EXPECT_NEAR(f.ws.global[4], std::log1p(2.0), 1e-6);
    EXPECT_NEAR(f.ws.global[5], std::log1p(2.0), 1e-6);  // each chart has one loop
    // Two disks add up to 1 + 1, the same value as the uncut cube, so the chart and loop counts
    // tell the two states apart.
    EXPECT_NEAR(f.ws.global[6], std::asinh(2.0), 1e-6);  // two disks
    const std::size_t e = fixtures::graph_edge(f.graph, 4, 5);
    EXPECT_EQ(f.t(e, 12), 1.0f);
    EXPECT_NEAR(f.t(e, 6), 4.0 / 6.0, 1e-6);  // face shares 1/6 and 5/6
    EXPECT_EQ(f.t(fixtures::graph_edge(f.graph, 0, 1), 12), 0.0f);
}

TEST(SeamFeatures, ThreeSeamsAtOneVertexAreABranch) {
    Features f(fixtures::piece_graph(fixtures::cube()).graph);
    f.compute(seams_on(f.graph, {{0, 1}, {0, 3}, {0, 4}}));
    EXPECT_NEAR(f.ws.global[3], 1.0 / 8.0, 1e-6);
    // Vertex 0 is a branch and vertex 1 a seam end, so each of the two features gets half from one
    // end of the edge.
    EXPECT_NEAR(f.t(fixtures::graph_edge(f.graph, 0, 1), 4), 0.5, 1e-6);
    EXPECT_NEAR(f.t(fixtures::graph_edge(f.graph, 0, 1), 3), 0.5, 1e-6);
}

TEST(SeamFeatures, BoundaryEdgesOfAQuadHaveOneSide) {
    Features f(fixtures::piece_graph(fixtures::single_quad()).graph);
    f.compute(std::vector<std::uint8_t>(4, 0));
    EXPECT_NEAR(f.ws.global[5], std::log1p(1.0), 1e-6);
    EXPECT_NEAR(f.ws.global[6], std::asinh(1.0), 1e-6);
    for (std::size_t e = 0; e < 4; ++e) {
        // With no face across the edge, neither the same-chart nor the different-charts flag is
        // set.
        EXPECT_EQ(f.t(e, 13), 0.0f);
        EXPECT_EQ(f.t(e, 12), 0.0f);
        EXPECT_NEAR(f.t(e, 9), std::log1p(1.0), 1e-6);
        EXPECT_EQ(f.t(e, 6), 0.0f);
    }
}

TEST(SeamFeatures, OpenCylinderIsAnAnnulusWithTwoLoops) {
    Features f(fixtures::piece_graph(fixtures::cylinder(8, 2, false)).graph);
    f.compute(std::vector<std::uint8_t>(f.graph.edge_count(), 0));
    EXPECT_NEAR(f.ws.global[5], std::log1p(2.0), 1e-6);
    // 24 vertices - 40 edges + 16 faces = 0.
    EXPECT_NEAR(f.ws.global[6], 0.0, 1e-6);
}

TEST(SeamFeatures, LineMeanOfALoneTriangleAveragesTheOtherTwoEdges) {
    const SeamGraph g =
        fixtures::piece_graph(fixtures::polygon_soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})).graph;
    const std::vector<float> deg = vertex_degrees(g);
    const std::vector<float> cnt = neighbour_edge_counts(g.edges, deg);
    for (float c : cnt) EXPECT_EQ(c, 2.0f);
    // Two channels per edge, the second ten times the first. Edge 0 gets (2 + 4) / 2 = 3, leaving
    // out its own 1; these values are exact in floats, so plain equality works.
    const std::vector<float> x = {1, 10, 2, 20, 4, 40};
    std::vector<float> sums(6), y(6);
    line_mean(g.edges, cnt, x, 2, sums, y);
    EXPECT_EQ(y, (std::vector<float>{3, 30, 2.5f, 25, 1.5f, 15}));
}

}  // namespace
}  // namespace tv::inference::seam
