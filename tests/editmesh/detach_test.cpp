#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/detach.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::check_invariants;
using test_support::edge;
using test_support::halfedge;
using test_support::must_add;

bool is_interior(const Mesh& mesh, EdgeId e) {
    return mesh.topology.hcon[2 * e].face != kNone && mesh.topology.hcon[2 * e + 1].face != kNone;
}

std::uint32_t boundary_halfedges(const Mesh& mesh) {
    std::uint32_t count = 0;
    for (const HalfEdge& r : mesh.topology.hcon) count += r.face == kNone ? 1u : 0u;
    return count;
}

// Per face, its corners in loop order as (position, uv, normal, flags),
// rotated to start at the smallest position. A detach moves no corner and
// changes no corner data, so this must not change.
using CornerKey = std::tuple<float, float, float, float, float, float, float, int>;
std::vector<std::vector<CornerKey>> corner_signature(const Mesh& mesh) {
    std::vector<std::vector<CornerKey>> faces;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        std::vector<CornerKey> corners;
        for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
            const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            const Vec2 uv = mesh.hdata.uvs[h];
            const Vec2 n = mesh.hdata.normal[h];
            corners.emplace_back(p.x, p.y, p.z, uv.x, uv.y, n.x, n.y, mesh.hdata.flags[h]);
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        faces.push_back(std::move(corners));
    }
    return faces;
}

// Distinct corner data everywhere, so that a corner that loses or swaps its
// data shows.
void paint_corners(Mesh& mesh) {
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        mesh.hdata.uvs[h] = {0.5f + static_cast<float>(h), 0.25f};
        mesh.hdata.normal[h] = {0.125f, static_cast<float>(h)};
        mesh.hdata.flags[h] = static_cast<std::uint8_t>(h & 1u);
    }
}

// A copy carries its source's vertex data.
void expect_copies_match(const Mesh& mesh, std::span<const VertexPair> pairs) {
    for (const auto& [source, copy] : pairs) {
        ASSERT_LT(source, mesh.vertex_count());
        ASSERT_LT(copy, mesh.vertex_count());
        EXPECT_GT(copy, source);
        EXPECT_EQ(mesh.vdata.positions[copy], mesh.vdata.positions[source]);
        EXPECT_EQ(mesh.vdata.cage_offsets[copy], mesh.vdata.cage_offsets[source]);
        EXPECT_EQ(mesh.vdata.flags[copy], mesh.vdata.flags[source]);
    }
}

// The connected pieces of the mesh, by faces sharing an edge.
std::uint32_t face_components(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    std::vector<FaceId> parent(t.face_count());
    for (FaceId f = 0; f < t.face_count(); ++f) parent[f] = f;
    const auto find = [&](FaceId f) {
        while (parent[f] != f) f = parent[f] = parent[parent[f]];
        return f;
    };
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        const FaceId a = t.hcon[2 * e].face;
        const FaceId b = t.hcon[2 * e + 1].face;
        if (a != kNone && b != kNone) parent[find(a)] = find(b);
    }
    std::uint32_t roots = 0;
    for (FaceId f = 0; f < t.face_count(); ++f) roots += find(f) == f ? 1u : 0u;
    return roots;
}

// What the "Detach Edges" action does with a selection: each marked interior
// edge in id order is cut by the first of the four attempts that cuts, then
// every vertex that existed before that last pass and lies on a boundary is
// split into one vertex per boundary fan.
TopologyStatus detach_selected(Mesh& mesh, std::span<const EdgeId> selected, std::vector<VertexPair>& pairs) {
    std::vector<std::uint8_t> markers(mesh.edge_count(), 0);
    for (const EdgeId e : selected) markers[e] = 1;
    const EdgeId edges = mesh.edge_count();
    for (EdgeId e = 0; e < edges; ++e) {
        if ((markers[e] & 1u) == 0 || !is_interior(mesh, e)) continue;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::uint32_t side = attempt & 1;
            const auto cut = attempt < 2 ? mesh.detach_edge_at_boundary(markers, e, side, pairs)
                                         : mesh.detach_edges_at_vertex(markers, e, side, pairs);
            if (!cut) return std::unexpected(cut.error());
            if (*cut) break;
        }
    }
    const VertexId existing = mesh.vertex_count();
    for (VertexId v = 0; v < existing; ++v) {
        const HalfEdgeId h = mesh.topology.vcon[v];
        if (h == kNone || mesh.topology.hcon[h].face != kNone) continue;
        if (auto split = mesh.split_boundary_fans(v, h, pairs); !split) return split;
    }
    return {};
}

//   6 --- 7 --- 8
//   |  2  |  3  |
//   3 --- 4 --- 5        grid(2, 2); 4 is the only interior vertex.
//   |  0  |  1  |
//   0 --- 1 --- 2
TEST(DetachEdgeAtBoundary, CutsTheEdgeAwayFromItsBoundaryEnd) {
    Mesh mesh = test_support::grid(2, 2);
    paint_corners(mesh);
    mesh.vdata.flags[1] = kVertexSelected;
    mesh.vdata.cage_offsets[1] = 0.75f;
    const auto corners = corner_signature(mesh);
    const EdgeId e = edge(mesh, 1, 4);
    const std::uint32_t side = mesh.topology.hcon[2 * e].vertex == 1 ? 0 : 1;
    std::vector<std::uint8_t> markers(mesh.edge_count(), 0);
    markers[e] = 1 | kEdgeSelected;
    std::vector<VertexPair> pairs;

    const auto cut = mesh.detach_edge_at_boundary(markers, e, side, pairs);
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(*cut);
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(markers[e], kEdgeSelected);  // bit 0 consumed, the rest kept
    ASSERT_EQ(pairs, (std::vector<VertexPair>{{1, 9}}));
    expect_copies_match(mesh, pairs);
    EXPECT_EQ(mesh.vertex_count(), 10u);
    EXPECT_EQ(mesh.edge_count(), 13u);
    EXPECT_EQ(mesh.face_count(), 4u);
    EXPECT_EQ(corner_signature(mesh), corners);
    // The cut edge and its new twin both lie on the boundary; 4 stays one
    // vertex, now on the boundary.
    EXPECT_FALSE(is_interior(mesh, e));
    EXPECT_FALSE(is_interior(mesh, edge(mesh, 9, 4)));
    EXPECT_EQ(mesh.topology.hcon[mesh.topology.vcon[4]].face, kNone);
    EXPECT_EQ(face_components(mesh), 1u);
}

//   3 --- 4 --- 5
//   |  0  |  1  |        grid(2, 1) and a triangle (1, 6, 7) hanging off
//   0 --- 1 --- 2        vertex 1, which so has two boundary fans.
//       6 --- 7          (the triangle hangs below 1)
TEST(DetachEdgeAtBoundary, EndWithASecondFanKeepsItLinked) {
    Mesh mesh = test_support::grid(2, 1);
    mesh.add_vertex({0.5f, -1.0f, 0.0f});
    mesh.add_vertex({1.5f, -1.0f, 0.0f});
    must_add(mesh, {1, 6, 7});
    paint_corners(mesh);
    const auto corners = corner_signature(mesh);
    const EdgeId e = edge(mesh, 1, 4);
    const std::uint32_t side = mesh.topology.hcon[2 * e].vertex == 1 ? 0 : 1;
    std::vector<std::uint8_t> markers(mesh.edge_count(), 1);
    std::vector<VertexPair> pairs;
    const auto cut = mesh.detach_edge_at_boundary(markers, e, side, pairs);
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(*cut);
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(corner_signature(mesh), corners);
    // 1 is copied once for the cut and 4 once for its second fan.
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(face_components(mesh), 3u);
}

TEST(DetachEdgeAtBoundary, InteriorEndHasNothingToCut) {
    Mesh mesh = test_support::grid(2, 2);
    const EdgeId e = edge(mesh, 1, 4);
    const std::uint32_t side = mesh.topology.hcon[2 * e].vertex == 4 ? 0 : 1;
    std::vector<std::uint8_t> markers(mesh.edge_count(), 1);
    std::vector<VertexPair> pairs;
    const Mesh before = mesh.clone();
    const auto cut = mesh.detach_edge_at_boundary(markers, e, side, pairs);
    ASSERT_TRUE(cut.has_value());
    EXPECT_FALSE(*cut);
    EXPECT_TRUE(mesh == before);
    EXPECT_EQ(markers, std::vector<std::uint8_t>(mesh.edge_count(), 1));
    EXPECT_TRUE(pairs.empty());
}

// The centre of an open fan of n triangles is a boundary vertex whose one
// fan is as long as the mesh. Cutting edge (0, rim) walks rim - 1 faces on
// one side (re-targeting them) and n - rim on the other (only reading);
// beyond 101 half-edges either walk fails with Corruption, the re-targeting
// one after it has begun writing. A failed cut leaves everything as it was.
TEST(DetachEdgeAtBoundary, FanLongerThanTheWalkLimitFailsWithoutChange) {
    struct Row {
        const char* name;
        std::uint32_t n;
        VertexId rim;
        bool fails;
    };
    const Row rows[] = {
        {"re-targeted side too long", 200, 150, true},
        {"read side too long", 200, 50, true},
        {"both sides just within the limit", 200, 100, false},
        {"short fan", 12, 6, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = test_support::fan(row.n, false);
        paint_corners(mesh);
        const auto corners = corner_signature(mesh);
        const EdgeId e = edge(mesh, 0, row.rim);
        const std::uint32_t side = mesh.topology.hcon[2 * e].vertex == 0 ? 0 : 1;
        std::vector<std::uint8_t> markers(mesh.edge_count(), 0);
        markers[e] = 1;
        std::vector<VertexPair> pairs = {{7, 8}};
        const Mesh before = mesh.clone();
        const auto markers_before = markers;
        const auto cut = mesh.detach_edge_at_boundary(markers, e, side, pairs);
        if (!row.fails) {
            ASSERT_TRUE(cut.has_value()) << message(cut.error());
            EXPECT_TRUE(*cut);
            EXPECT_EQ(check_invariants(mesh), "");
            EXPECT_EQ(corner_signature(mesh), corners);
            // The centre and the rim vertex (on the boundary too) each split.
            EXPECT_EQ(pairs.size(), 3u);
            EXPECT_EQ(face_components(mesh), 2u);
            continue;
        }
        ASSERT_FALSE(cut.has_value());
        EXPECT_EQ(cut.error(), TopologyError::Corruption);
        EXPECT_TRUE(mesh == before);
        EXPECT_EQ(markers, markers_before);
        EXPECT_EQ(pairs, (std::vector<VertexPair>{{7, 8}}));
    }
}

//  20 - 21 - 22 - 23 - 24
//   |    |    |    |    |
//  15 - 16 - 17 - 18 - 19
//   |    |    |    |    |
//  10 - 11 - 12 - 13 - 14      grid(4, 4): the interior vertices are
//   |    |    |    |    |      6 .. 8, 11 .. 13 and 16 .. 18.
//   5 -- 6 -- 7 -- 8 -- 9
//   |    |    |    |    |
//   0 -- 1 -- 2 -- 3 -- 4
TEST(DetachEdges, SelectionsFromTheActionCutAsExpected) {
    struct Row {
        const char* name;
        std::function<Mesh()> build;
        std::vector<std::pair<VertexId, VertexId>> selected;
        std::uint32_t pairs;
        std::uint32_t new_edges;
        std::uint32_t new_boundary_halfedges;
        std::uint32_t components;
    };
    const auto grid_2x2 = [] { return test_support::grid(2, 2); };
    const auto grid_4x4 = [] { return test_support::grid(4, 4); };
    const Row rows[] = {
        {"interior edge with one end on the boundary", grid_2x2, {{1, 4}}, 1, 1, 2, 1},
        {"two edges meeting at an interior vertex open a slit", grid_4x4, {{11, 12}, {12, 13}}, 1, 2, 4, 1},
        {"bent slit", grid_4x4, {{11, 12}, {12, 7}}, 1, 2, 4, 1},
        {"interior edge alone has nothing to cut", grid_4x4, {{11, 12}}, 0, 0, 0, 1},
        {"a cut reaching the boundary at both ends splits the vertex there",
         [] { return test_support::grid(2, 1); },
         {{1, 4}},
         2,
         1,
         2,
         2},
        {"selected boundary edge is skipped", grid_2x2, {{0, 1}}, 0, 0, 0, 1},
        {"cut across the mesh", grid_2x2, {{1, 4}, {4, 7}}, 3, 2, 4, 2},
        {"slit that reaches the boundary", grid_4x4, {{2, 7}, {7, 12}}, 2, 2, 4, 1},
        {"cut across a cube", [] { return test_support::cube(); }, {{0, 1}, {1, 3}, {3, 2}, {2, 0}}, 4, 4, 8, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.build();
        paint_corners(mesh);
        const auto corners = corner_signature(mesh);
        const std::uint32_t vertices = mesh.vertex_count();
        const std::uint32_t edges = mesh.edge_count();
        const std::uint32_t boundary = boundary_halfedges(mesh);
        std::vector<EdgeId> selected;
        for (const auto& [a, b] : row.selected) selected.push_back(edge(mesh, a, b));
        std::vector<VertexPair> pairs;
        const auto done = detach_selected(mesh, selected, pairs);
        ASSERT_TRUE(done.has_value()) << message(done.error());
        EXPECT_EQ(check_invariants(mesh), "");
        EXPECT_EQ(pairs.size(), row.pairs);
        EXPECT_EQ(mesh.vertex_count(), vertices + row.pairs);
        EXPECT_EQ(mesh.edge_count(), edges + row.new_edges);
        EXPECT_EQ(boundary_halfedges(mesh), boundary + row.new_boundary_halfedges);
        EXPECT_EQ(face_components(mesh), row.components);
        EXPECT_EQ(corner_signature(mesh), corners);
        expect_copies_match(mesh, pairs);
    }
}

// Every single interior edge and every pair of interior edges of a small
// grid and a cube, as selections of the action: each run ends valid, with
// every corner and its data where it was.
TEST(DetachEdges, EverySelectionOfUpToTwoEdgesStaysValid) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "cube" : "grid 3x3");
        const Mesh original = closed ? test_support::cube() : test_support::grid(3, 3);
        std::vector<EdgeId> interior;
        for (EdgeId e = 0; e < original.edge_count(); ++e) {
            if (is_interior(original, e)) interior.push_back(e);
        }
        for (std::size_t i = 0; i < interior.size(); ++i) {
            for (std::size_t j = i; j < interior.size(); ++j) {
                SCOPED_TRACE(::testing::Message() << "edges " << interior[i] << " and " << interior[j]);
                Mesh mesh = original.clone();
                paint_corners(mesh);
                const auto corners = corner_signature(mesh);
                const EdgeId selected[] = {interior[i], interior[j]};
                std::vector<VertexPair> pairs;
                const auto done = detach_selected(mesh, selected, pairs);
                ASSERT_TRUE(done.has_value()) << message(done.error());
                EXPECT_EQ(check_invariants(mesh), "");
                EXPECT_EQ(corner_signature(mesh), corners);
                EXPECT_EQ(mesh.vertex_count(), original.vertex_count() + pairs.size());
                expect_copies_match(mesh, pairs);
            }
        }
    }
}

TEST(OpenSlit, EveryPairOfEdgesAtAnInteriorVertex) {
    const Mesh original = test_support::grid(4, 4);
    const VertexId v = 12;
    const VertexId around[] = {7, 11, 13, 17};
    for (const VertexId c : around) {
        for (const VertexId d : around) {
            if (c == d) continue;
            SCOPED_TRACE(::testing::Message() << "slit " << c << " - " << v << " - " << d);
            Mesh mesh = original.clone();
            paint_corners(mesh);
            const auto corners = corner_signature(mesh);
            std::vector<VertexPair> pairs;
            const auto done = mesh.open_slit(halfedge(mesh, v, c), halfedge(mesh, v, d), pairs);
            ASSERT_TRUE(done.has_value()) << message(done.error());
            EXPECT_EQ(check_invariants(mesh), "");
            EXPECT_EQ(corner_signature(mesh), corners);
            ASSERT_EQ(pairs, (std::vector<VertexPair>{{v, 25}}));
            // The slit is one boundary loop c -> v -> d -> v' -> c.
            const HalfEdgeId into_v = halfedge(mesh, c, v);
            ASSERT_EQ(mesh.topology.hcon[into_v].face, kNone);
            std::vector<VertexId> loop;
            HalfEdgeId h = into_v;
            do {
                loop.push_back(mesh.topology.hcon[h].vertex);
                h = mesh.topology.hcon[h].next;
            } while (h != into_v && loop.size() < 8);
            EXPECT_EQ(loop, (std::vector<VertexId>{v, d, 25, c}));
        }
    }
}

// Three triangles that share only vertex 0: three boundary fans.
Mesh three_fans_at_vertex_0() {
    Mesh mesh;
    mesh.add_vertex({0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 6; ++i) mesh.add_vertex({static_cast<float>(i), 1.0f, 0.0f});
    must_add(mesh, {0, 1, 2});
    must_add(mesh, {0, 3, 4});
    must_add(mesh, {0, 5, 6});
    return mesh;
}

TEST(SplitBoundaryFans, EveryFanButTheFirstGetsItsOwnCopy) {
    struct Row {
        const char* name;
        std::function<Mesh()> build;
        std::uint32_t copies;
    };
    const Row rows[] = {
        {"one fan", [] { return test_support::grid(2, 2); }, 0},
        {"two fans", [] { return test_support::two_triangles_sharing_vertex(); }, 1},
        {"three fans", three_fans_at_vertex_0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.build();
        paint_corners(mesh);
        const auto corners = corner_signature(mesh);
        const Mesh before = mesh.clone();
        const HalfEdgeId h = mesh.topology.vcon[0];
        std::vector<VertexPair> pairs;
        ASSERT_TRUE(mesh.split_boundary_fans(0, h, pairs).has_value());
        EXPECT_EQ(check_invariants(mesh), "");
        EXPECT_EQ(corner_signature(mesh), corners);
        ASSERT_EQ(pairs.size(), row.copies);
        expect_copies_match(mesh, pairs);
        EXPECT_EQ(mesh.topology.vcon[0], h);
        EXPECT_EQ(mesh.topology.hcon[twin(h)].vertex, 0u);
        if (row.copies == 0) {
            EXPECT_TRUE(mesh == before);
        }
        // Afterwards every vertex has a single fan: its rotation has one gap.
        for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
            std::uint32_t gaps = 0;
            HalfEdgeId k = mesh.topology.vcon[v];
            do {
                gaps += mesh.topology.hcon[k].face == kNone ? 1u : 0u;
                k = mesh.topology.hcon[twin(k)].next;
            } while (k != mesh.topology.vcon[v]);
            EXPECT_LE(gaps, 1u) << "vertex " << v;
        }
    }
}

TEST(Detach, RefusalsChangeNothing) {
    const Mesh original = test_support::grid(4, 4);
    const HalfEdgeId out_12_11 = halfedge(original, 12, 11);
    const HalfEdgeId out_12_13 = halfedge(original, 12, 13);
    const HalfEdgeId boundary_out_0 = original.topology.vcon[0];
    const HalfEdgeId halfedges = original.halfedge_count();
    struct Row {
        const char* name;
        std::function<TopologyResult<bool>(Mesh&, std::span<std::uint8_t>, std::vector<VertexPair>&)> run;
        TopologyError error;
    };
    const auto status = [](TopologyStatus s) -> TopologyResult<bool> {
        if (!s) return std::unexpected(s.error());
        return true;
    };
    const Row rows[] = {
        {"at boundary: edge out of range",
         [&](Mesh& m, auto k, auto& p) { return m.detach_edge_at_boundary(k, halfedges / 2, 0, p); },
         TopologyError::InvalidHandle},
        {"at boundary: side 2",
         [&](Mesh& m, auto k, auto& p) { return m.detach_edge_at_boundary(k, edge(m, 1, 6), 2, p); },
         TopologyError::InvalidArguments},
        {"at boundary: boundary edge",
         [&](Mesh& m, auto k, auto& p) { return m.detach_edge_at_boundary(k, edge(m, 0, 1), 0, p); },
         TopologyError::InvalidArguments},
        {"at vertex: edge out of range",
         [&](Mesh& m, auto k, auto& p) { return m.detach_edges_at_vertex(k, kNone / 2, 0, p); },
         TopologyError::InvalidHandle},
        {"at vertex: side 2",
         [&](Mesh& m, auto k, auto& p) { return m.detach_edges_at_vertex(k, edge(m, 11, 12), 2, p); },
         TopologyError::InvalidArguments},
        {"slit: same half-edge", [&](Mesh& m, auto, auto& p) { return status(m.open_slit(out_12_11, out_12_11, p)); },
         TopologyError::InvalidArguments},
        {"slit: different vertices",
         [&](Mesh& m, auto, auto& p) { return status(m.open_slit(out_12_11, twin(out_12_13), p)); },
         TopologyError::InvalidArguments},
        {"slit: boundary edge",
         [&](Mesh& m, auto, auto& p) { return status(m.open_slit(halfedge(m, 1, 0), halfedge(m, 1, 6), p)); },
         TopologyError::InvalidArguments},
        {"slit: out of range", [&](Mesh& m, auto, auto& p) { return status(m.open_slit(out_12_11, halfedges, p)); },
         TopologyError::InvalidHandle},
        {"fans: half-edge with a face",
         [&](Mesh& m, auto, auto& p) { return status(m.split_boundary_fans(12, out_12_11, p)); },
         TopologyError::InvalidArguments},
        {"fans: half-edge not leaving the vertex",
         [&](Mesh& m, auto, auto& p) { return status(m.split_boundary_fans(1, boundary_out_0, p)); },
         TopologyError::InvalidArguments},
        {"fans: half-edge out of range",
         [&](Mesh& m, auto, auto& p) { return status(m.split_boundary_fans(0, halfedges + 1, p)); },
         TopologyError::InvalidHandle},
        {"fans: vertex out of range",
         [&](Mesh& m, auto, auto& p) { return status(m.split_boundary_fans(25, boundary_out_0, p)); },
         TopologyError::InvalidHandle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = original.clone();
        std::vector<std::uint8_t> markers(mesh.edge_count(), 1);
        std::vector<VertexPair> pairs = {{3, 4}};
        const auto result = row.run(mesh, markers, pairs);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.error);
        EXPECT_TRUE(mesh == original);
        EXPECT_EQ(markers, std::vector<std::uint8_t>(mesh.edge_count(), 1));
        EXPECT_EQ(pairs, (std::vector<VertexPair>{{3, 4}}));
    }
}

// Two unit squares of four edges, B one above A. B's edges are listed
// starting one edge later than A's, so the forward pairing with offset 3
// puts each edge of A under its twin in B.
TEST(BridgeLoopCost, PairsTheNearestEdges) {
    std::vector<Vec3> positions;
    for (float z : {0.0f, 1.0f}) {
        positions.push_back({0.0f, 0.0f, z});
        positions.push_back({1.0f, 0.0f, z});
        positions.push_back({1.0f, 1.0f, z});
        positions.push_back({0.0f, 1.0f, z});
    }
    const std::vector<ChainEdge> a = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    const std::vector<ChainEdge> b = {{5, 6}, {6, 7}, {7, 4}, {4, 5}};
    // Midpoints of neighbouring square edges are sqrt(0.5) apart in the
    // plane, opposite ones 1 apart; the loops are 1 apart vertically.
    const float expected_forward[] = {4.0f * 1.5f, 4.0f * 2.0f, 4.0f * 1.5f, 4.0f * 1.0f};
    // Walked backwards, B runs against A, a reflection of the square: two
    // edges meet their twins and two their opposites, or all four meet
    // neighbours. Never as cheap as the best forward pairing.
    const float expected_reversed[] = {2.0f * 1.0f + 2.0f * 2.0f, 4.0f * 1.5f, 2.0f * 1.0f + 2.0f * 2.0f, 4.0f * 1.5f};
    for (std::uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bridge_loop_cost_forward(positions, a, b, k), expected_forward[k]);
        EXPECT_EQ(bridge_loop_cost_reversed(positions, a, b, k), expected_reversed[k]);
    }
    // Identical candidates cost exactly the same, so the earlier one stays
    // best under a strictly-smaller rule.
    EXPECT_EQ(bridge_loop_cost_forward(positions, a, b, 0), bridge_loop_cost_forward(positions, a, b, 2));
}

TEST(BridgeLoopCost, IndexingAndMissingVertices) {
    const std::vector<Vec3> positions = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f}};
    const std::vector<ChainEdge> a = {{0, 1}, {0, 2}};   // midpoints (1, 0, 0) and (0, 2, 0)
    const std::vector<ChainEdge> b = {{1, 1}, {2, 99}};  // (2, 0, 0) and, 99 at the origin, (0, 2, 0)
    // forward k = 0: A0-B0 1, A1-B1 0; k = 1: A0-B1 5, A1-B0 8.
    EXPECT_EQ(bridge_loop_cost_forward(positions, a, b, 0), 1.0f);
    EXPECT_EQ(bridge_loop_cost_forward(positions, a, b, 1), 13.0f);
    EXPECT_EQ(bridge_loop_cost_forward(positions, a, b, 3), 13.0f);
    // reversed k = 0: j = 1, 0; k = 1: j = 0, 1.
    EXPECT_EQ(bridge_loop_cost_reversed(positions, a, b, 0), 13.0f);
    EXPECT_EQ(bridge_loop_cost_reversed(positions, a, b, 1), 1.0f);
    EXPECT_EQ(bridge_loop_cost_forward(positions, {}, {}, 0), 0.0f);
    EXPECT_EQ(bridge_loop_cost_reversed(positions, {}, {}, 0), 0.0f);
}

}  // namespace
}  // namespace tv::editmesh
