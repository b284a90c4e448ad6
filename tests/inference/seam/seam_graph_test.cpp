// The seam graph on small meshes against hand-computed values, and the
// refusals of the mesh checks.

#include <atomic>
#include <cmath>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "inference/seam/seam_graph.h"
#include "seam_fixtures.h"

namespace tv::inference::seam {
namespace {

using fixtures::cube;
using fixtures::piece_graph;

// Builds seam graphs from small fixture meshes and compares their features, labels and corner
// pairs with values worked out by hand. The three readers here treat a feature table as rows, so
// value k of item i sits at i * count + k. Graphs under test come from piece_graph, which splits a
// mesh and then validates it; the mesh refusals use seam_mesh_of instead, so that damage done to a
// mesh reaches validate_seam_mesh or check_mesh_data_counts unchanged. Other tests damage a
// finished graph and hand it to check_seam_graph.
float node(const SeamGraph& g, std::size_t v, std::size_t k) { return g.node_features[v * kNodeFeatureCount + k]; }
float edge(const SeamGraph& g, std::size_t e, std::size_t k) { return g.edge_features[e * kEdgeFeatureCount + k]; }
float context(const SeamGraph& g, std::size_t e, std::size_t k) { return g.edge_context[e * kEdgeContextCount + k]; }

TEST(SeamGraph, CubeHasInteriorEdgesThreeClosedRingsAndUnitArea) {
    const auto built = piece_graph(cube());
    const SeamGraph& g = built.graph;
    // The loops below index up to these counts, so a wrong count has to stop the test instead of
    // reading past the tables.
    ASSERT_EQ(g.edge_count(), 12u);
    ASSERT_EQ(g.vertex_count(), 8u);
    for (std::size_t v = 0; v < 8; ++v) {
        EXPECT_NEAR(node(g, v, 0), std::log1p(3.0), 1e-6);
        EXPECT_EQ(node(g, v, 1), 0.0f);
        EXPECT_NEAR(node(g, v, 5), 0.5, 1e-6);        // (2 pi - 3 pi/2) / pi
        EXPECT_NEAR(node(g, v, 6), 1.0 / 6.0, 1e-6);  // each face holds a sixth of the area
        EXPECT_NEAR(node(g, v, 7), 1.0, 1e-6);
    }
    // A ring joins opposite edges of neighbouring quads. On a cube it links the four parallel
    // edges of one direction, so 12 edges give 12 / 4 = 3 distinct labels.
    std::set<std::uint32_t> rings;
    for (std::size_t e = 0; e < 12; ++e) {
        EXPECT_EQ(g.interior[e], 1);
        EXPECT_GE(g.interior_pairs[e].first, 0);
        EXPECT_NEAR(edge(g, e, 0), 1.0 / std::sqrt(6.0), 1e-6);  // side of a cube of area 1
        EXPECT_NEAR(edge(g, e, 1), std::log1p(1.0), 1e-6);
        EXPECT_NEAR(edge(g, e, 2), 0.0, 1e-6);  // perpendicular faces
        EXPECT_EQ(edge(g, e, 8), 0.0f);
        EXPECT_NEAR(context(g, e, 8), std::log1p(4.0), 1e-6);  // a ring of four edges
        EXPECT_EQ(context(g, e, 10), 1.0f);                    // closed: every edge has two ring neighbours
        EXPECT_NEAR(context(g, e, 0), std::log1p(1.0), 1e-6);  // loops stop at vertices of three edges
        rings.insert(g.ring_labels[e]);
    }
    EXPECT_EQ(rings.size(), 3u);
    // Strictly ascending order also proves that no edge is listed twice.
    for (std::size_t i = 1; i < g.edges.size(); ++i) EXPECT_LT(g.edges[i - 1], g.edges[i]);
    // Mesh edges and graph edges have their own numbering. Each mesh record holds its graph index
    // in graph_edge, and its mark and ring label have to agree with the graph's entry there.
    for (std::size_t m = 0; m < built.piece.mesh.edges.size(); ++m) {
        const SeamEdgeRecord& record = built.piece.mesh.edges[m];
        EXPECT_EQ(record.interior_mark, 1);
        EXPECT_EQ(record.ring_label, g.ring_labels[record.graph_edge]);
    }
}

// The four edges form two pairs of opposite sides, so each ring has two edges and stays open. A
// boundary vertex measures its angle against pi rather than the 2 pi used on the closed cube.
TEST(SeamGraph, SingleQuadIsAllBoundaryWithTwoOpenRings) {
    const SeamGraph g = piece_graph(fixtures::single_quad()).graph;
    ASSERT_EQ(g.edge_count(), 4u);
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(node(g, v, 1), 1.0f);
        EXPECT_NEAR(node(g, v, 5), 0.5, 1e-6);  // (pi - pi/2) / pi
    }
    std::set<std::uint32_t> rings;
    for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(g.interior[e], 0);
        // (-1, -1) stands for no pair: a boundary edge has one face corner, so there is nothing to
        // match it with.
        EXPECT_EQ(g.interior_pairs[e], std::pair(-1, -1));
        // With no second face there is no angle between normals, and the cosine slot holds 1, the
        // same value as for a flat interior edge. Feature 8 tells the two apart: 1 here, 0 on
        // interior edges.
        EXPECT_EQ(edge(g, e, 2), 1.0f);
        EXPECT_EQ(edge(g, e, 8), 1.0f);
        EXPECT_NEAR(context(g, e, 8), std::log1p(2.0), 1e-6);
        EXPECT_EQ(context(g, e, 10), 0.0f);  // only two edges
        EXPECT_EQ(context(g, e, 11), 1.0f);  // both on the boundary
        rings.insert(g.ring_labels[e]);
    }
    EXPECT_EQ(rings.size(), 2u);
}

TEST(SeamGraph, SharedEdgeOfTwoTrianglesIsInteriorWithTheNormalsCosine) {
    struct Case {
        float apex_z;  // of the second triangle's far corner
        double cosine;
    };
    // With the far corner at (0, -1, 0) both normals are (0, 0, 1) and the cosine is 1. With it at
    // (0, 0, 1) the second normal turns to (0, 1, 0) and the cosine is 0.
    for (const Case c : {Case{0.0f, 1.0}, Case{1.0f, 0.0}}) {
        // Triangles (0, 1, 2) in the plane z = 0 and (1, 0, 3), hinged on edge 0-1.
        const SeamGraph g =
            piece_graph(
                fixtures::polygon_soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, c.apex_z == 0 ? -1.0f : 0.0f, c.apex_z}},
                                       {{0, 1, 2}, {1, 0, 3}}))
                .graph;
        const std::size_t shared = fixtures::graph_edge(g, 0, 1);
        EXPECT_EQ(g.interior[shared], 1);
        EXPECT_NEAR(edge(g, shared, 2), c.cosine, 1e-6);
        EXPECT_EQ(edge(g, shared, 8), 0.0f);
        // The pair holds indices into incidences, not face or vertex numbers, and both corners
        // have to point back to the shared edge.
        const auto [i, j] = g.interior_pairs[shared];
        EXPECT_EQ(g.incidences[static_cast<std::size_t>(i)].edge, shared);
        EXPECT_EQ(g.incidences[static_cast<std::size_t>(j)].edge, shared);
        EXPECT_EQ(g.interior[fixtures::graph_edge(g, 0, 2)], 0);
    }
}

TEST(SeamGraph, FeaturesIgnoreScaleAndPosition) {
    editmesh::Mesh moved = fixtures::cylinder(6, 2, true);
    // Scales first and then shifts, so (1, 0, 0) becomes (1005, -7, 30). The larger coordinates
    // lose float digits, hence the tolerance of 1e-4 below where other tests use 1e-6.
    for (base::Vec3& p : moved.vdata.positions) p = p * 1000.0f + base::Vec3{5, -7, 30};
    const SeamGraph a = piece_graph(fixtures::cylinder(6, 2, true)).graph;
    const SeamGraph b = piece_graph(moved).graph;
    ASSERT_EQ(a.node_features.size(), b.node_features.size());
    for (std::size_t i = 0; i < a.node_features.size(); ++i) EXPECT_NEAR(a.node_features[i], b.node_features[i], 1e-4);
    for (std::size_t i = 0; i < a.edge_features.size(); ++i) EXPECT_NEAR(a.edge_features[i], b.edge_features[i], 1e-4);
    for (std::size_t i = 0; i < a.edge_context.size(); ++i) EXPECT_NEAR(a.edge_context[i], b.edge_context[i], 1e-4);
}

// Vertex i of row r has the number r * 8 + i. So 8-9 lies on the middle circle, 0-8 runs up the
// tube and 0-1 lies on the open rim.
TEST(SeamGraph, OpenCylinderLoopsRunAroundAndRingsRunAlong) {
    const SeamGraph g = piece_graph(fixtures::cylinder(8, 2, false)).graph;
    // The middle circle (vertices 8..15) is a closed loop of eight edges.
    const std::size_t e = fixtures::graph_edge(g, 8, 9);
    EXPECT_NEAR(context(g, e, 0), std::log1p(8.0), 1e-6);
    EXPECT_EQ(context(g, e, 2), 1.0f);
    // A vertical edge's ring goes around the tube: eight edges, closed.
    const std::size_t up = fixtures::graph_edge(g, 0, 8);
    EXPECT_NEAR(context(g, up, 8), std::log1p(8.0), 1e-6);
    EXPECT_EQ(context(g, up, 10), 1.0f);
    const std::size_t rim = fixtures::graph_edge(g, 0, 1);
    EXPECT_EQ(g.interior[rim], 0);
    EXPECT_EQ(node(g, 0, 1), 1.0f);
}

// Wraps a mesh without splitting it into pieces. The edge records stay at their defaults, and the
// data counts are copied from the mesh, so they agree with the topology until a test changes one.
SeamMesh seam_mesh_of(const editmesh::Mesh& mesh) {
    SeamMesh out;
    out.topology = mesh.topology;
    out.positions = mesh.vdata.positions;
    out.edges.resize(mesh.edge_count());
    out.face_data_count = mesh.face_count();
    out.halfedge_data_count = mesh.halfedge_count();
    return out;
}

struct RefusalCase {
    const char* name;
    // A function rather than a mesh, so each mesh is built only when its case runs.
    std::function<editmesh::Mesh()> mesh;
    const char* message;
};

TEST(SeamGraph, RefusesMeshesItCannotTurnIntoAGraph) {
    using fixtures::polygon_soup;
    const RefusalCase cases[] = {
        {"no faces",
         [] {
             return polygon_soup({{0, 0, 0}}, {});
         },
         "Empty mesh"},
        {"one point",
         [] {
             return polygon_soup({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}});
         },
         "Zero-size/nonfinite geometry"},
        {"collinear",
         [] {
             // The points span two units, so the size check passes and the refusal has to come
             // from the area, which is zero.
             return polygon_soup({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
         },
         "Zero-area mesh"},
        {"unused vertex",
         [] {
             return polygon_soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}});
         },
         "Unused vertices: compact mesh first"},
        {"non-finite",
         [] {
             return polygon_soup({{0, 0, 0}, {1, 0, 0}, {0, NAN, 0}}, {{0, 1, 2}});
         },
         "Zero-size/nonfinite geometry"},
    };
    for (const RefusalCase& c : cases) {
        SeamMesh mesh = seam_mesh_of(c.mesh());
        const std::atomic<bool> cancel{false};
        const auto graph = validate_seam_mesh(mesh, cancel);
        // Only a refused result holds an error, so the test must stop before error() is read
        // below.
        ASSERT_FALSE(graph.has_value()) << c.name;
        EXPECT_EQ(graph.error().display(), c.message) << c.name;
    }
}

TEST(SeamGraph, RefusesAWireEdgeADanglingVertexAndDuplicateEdges) {
    editmesh::Mesh mesh = fixtures::polygon_soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}});
    SeamMesh wire = seam_mesh_of(mesh);
    // A loose edge 1-3 that no face uses.
    const std::uint32_t h = wire.topology.halfedge_count();
    // An edge is two consecutive halfedges. The triangle has used 0 to 5, so h is 6 and the new
    // pair is 6 and 7; each has no face and links to itself. The extra edge record keeps one
    // record per pair.
    wire.topology.hcon.push_back({editmesh::kNone, 3, h, h});
    wire.topology.hcon.push_back({editmesh::kNone, 1, h + 1, h + 1});
    wire.edges.emplace_back();
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(validate_seam_mesh(wire, cancel).error().display(), "emesh contains unused wire edges");

    SeamMesh dangling = seam_mesh_of(mesh);
    // The mesh has vertices 0 to 3, so 40 points at nothing.
    dangling.topology.hcon[0].vertex = 40;
    EXPECT_EQ(validate_seam_mesh(dangling, cancel).error().display(),
              "the mesh referenced a handle that does not exist");

    // Repeats the triangle's edge 0-1 as a loose edge. It is a wire edge as well, so the expected
    // text also fixes the order: duplicates are reported before wires.
    SeamMesh twice = seam_mesh_of(mesh);
    twice.topology.hcon.push_back({editmesh::kNone, 1, h, h});
    twice.topology.hcon.push_back({editmesh::kNone, 0, h + 1, h + 1});
    twice.edges.emplace_back();
    EXPECT_EQ(validate_seam_mesh(twice, cancel).error().display(), "emesh has duplicate source edges");
}

TEST(SeamGraph, SelfCheckRefusesADamagedGraph) {
    struct Case {
        const char* name;
        std::function<void(SeamGraph&)> damage;
        const char* message;
    };
    // The damage is aimed at the cube's graph: its six quads have 24 corners, so a next of 99 is
    // out of range, and swapping an edge's ends breaks the rule that the smaller vertex comes
    // first.
    const Case cases[] = {
        {"short labels", [](SeamGraph& g) { g.loop_labels.pop_back(); }, "Graph dimensions mismatch"},
        {"edge not ascending", [](SeamGraph& g) { std::swap(g.edges[0].first, g.edges[0].second); },
         "Invalid graph values"},
        {"NaN feature", [](SeamGraph& g) { g.edge_context[5] = NAN; }, "Invalid graph values"},
        {"no faces", [](SeamGraph& g) { g.face_count = 0; }, "Invalid polygon incidence size"},
        {"corner out of range", [](SeamGraph& g) { g.incidences[3].next = 99; }, "Invalid corner index"},
        {"corner on the wrong edge", [](SeamGraph& g) { g.incidences[0].edge = g.incidences[1].edge; },
         "Corner/edge mismatch"},
        {"pair of other corners", [](SeamGraph& g) { std::swap(g.interior_pairs[0], g.interior_pairs[1]); },
         "Interior pair mismatch"},
        {"pair on a boundary edge",
         [](SeamGraph& g) {
             g.interior_pairs[0] = {-1, -1};
             g.interior_pairs[1] = {0, 1};
         },
         "Interior pair mismatch"},
        {"interior edge without a pair",
         [](SeamGraph& g) {
             g.interior_pairs.assign(g.edge_count(), {-1, -1});
             g.incidences.clear();
         },
         "Invalid polygon incidence size"},
    };
    const SeamGraph built = piece_graph(cube()).graph;
    // The undamaged graph must pass, or a refusal below would say nothing about the damage.
    EXPECT_TRUE(check_seam_graph(built).has_value());
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next.
        SeamGraph g = built;
        c.damage(g);
        const auto checked = check_seam_graph(g);
        ASSERT_FALSE(checked.has_value()) << c.name;
        EXPECT_EQ(checked.error(), c.message) << c.name;
    }
}

TEST(SeamGraph, BoundaryEdgeMarkedInteriorIsRefused) {
    SeamGraph g = piece_graph(fixtures::single_quad()).graph;
    // The edge still has the pair (-1, -1), so the interior mark now contradicts the rest of the
    // graph.
    g.interior[0] = 1;
    EXPECT_EQ(check_seam_graph(g).error(), "Nonmanifold/boundary supervision");
}

TEST(SeamGraph, DataCountMismatchNamesBothCounts) {
    SeamMesh mesh = seam_mesh_of(cube());
    mesh.positions.pop_back();
    EXPECT_EQ(check_mesh_data_counts(mesh).error(), "Mesh vertex count mismatch: topological=8 vs vdata=7");
    // Starts again from a whole cube so that the halfedge count is the only one that is off; 12
    // edges give the 24 topological halfedges in the text.
    mesh = seam_mesh_of(cube());
    mesh.halfedge_data_count = 3;
    EXPECT_EQ(check_mesh_data_counts(mesh).error(), "Mesh halfedge count mismatch: topological=24 vs hdata=3");
}

TEST(SeamGraph, CancelledBuildIsACancellation) {
    SeamMesh mesh = seam_mesh_of(cube());
    // The flag is set before the call, so the build has to notice it by itself. The cancelled
    // field lets a caller tell this result from a refused mesh.
    const std::atomic<bool> cancel{true};
    const auto graph = validate_seam_mesh(mesh, cancel);
    ASSERT_FALSE(graph.has_value());
    EXPECT_TRUE(graph.error().cancelled);
    EXPECT_EQ(graph.error().display(), "Seam inference cancelled");
}

}  // namespace
}  // namespace tv::inference::seam
