#include "editmesh/triangulate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::expect_valid;
using test_support::face_vertices;
using test_support::polygon;
using test_support::same_cycle;

std::vector<Vec3> rotated(std::vector<Vec3> points, std::size_t by) {
    std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(by), points.end());
    return points;
}

// Twice the signed area in the xy plane of f's corners.
double twice_area_xy(const Mesh& mesh, FaceId f) {
    const std::vector<VertexId> corners = face_vertices(mesh, f);
    double sum = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec3 a = mesh.vdata.positions[corners[i]];
        const Vec3 b = mesh.vdata.positions[corners[(i + 1) % corners.size()]];
        sum += double{a.x} * b.y - double{a.y} * b.x;
    }
    return sum;
}

// Every face is a triangle turning like the polygon (counter-clockwise in
// xy), and together they cover exactly its area: no triangle is folded over
// the others.
void expect_unfolded_triangles(const Mesh& mesh, double polygon_twice_area) {
    double covered = 0.0;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(face_vertices(mesh, f).size(), 3u);
        const double area = twice_area_xy(mesh, f);
        EXPECT_GT(area, 0.0) << "folded triangle";
        covered += area;
    }
    EXPECT_NEAR(covered, polygon_twice_area, 1e-4 * polygon_twice_area);
}

// --- triangulate_quad_shorter_diagonal -----------------------------------------

TEST(TriangulateQuadShorterDiagonal, PicksTheConsistentThenTheShorterDiagonal) {
    constexpr std::array<std::uint32_t, 6> k02 = {10, 11, 12, 10, 12, 13};
    constexpr std::array<std::uint32_t, 6> k13 = {11, 12, 13, 11, 13, 10};
    struct Row {
        const char* name;
        std::array<Vec3, 4> corners;
        std::array<std::uint32_t, 6> expected;
    };
    const Row rows[] = {
        {"square: equal diagonals take P0-P2", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, k02},
        {"rhombus: both consistent, P1-P3 shorter", {{{-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 1, 0}}}, k13},
        {"rhombus turned: P0-P2 shorter", {{{0, -1, 0}, {2, 0, 0}, {0, 1, 0}, {-2, 0, 0}}}, k02},
        // P0-P2 is shorter but runs outside the dart: its triangles face
        // opposite ways.
        {"planar dart: only P1-P3 consistent", {{{0, 0, 0}, {4, 1, 0}, {0, 2, 0}, {1, 1, 0}}}, k13},
        {"non-planar dart: only P1-P3 consistent", {{{0, 0, 0}, {4, 1, 0.5f}, {0, 2, 0}, {1, 1, -0.3f}}}, k13},
        {"dart the other way: only P0-P2 consistent", {{{1, 1, 0}, {0, 0, 0}, {4, 1, 0}, {0, 2, 0}}}, k02},
        {"bowtie: neither consistent, P1-P3 shorter", {{{0, 0, 0}, {0.9f, 0.9f, 0}, {1, 0, 0}, {0.1f, 0.9f, 0}}}, k13},
    };
    constexpr std::array<std::uint32_t, 4> ids = {10, 11, 12, 13};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(triangulate_quad_shorter_diagonal(ids, row.corners), row.expected);
    }
}

// --- Mesh::triangulate_faces: refusals and no-ops --------------------------------

TEST(TriangulateFaces, EmptyMeshAndRejectingFilterChangeNothing) {
    Mesh empty;
    EXPECT_TRUE(empty.triangulate_faces().has_value());
    EXPECT_EQ(empty, Mesh{});

    Mesh mesh = test_support::grid(2, 2);
    const Mesh before = mesh.clone();
    std::vector<FaceId> asked;
    const auto status = mesh.triangulate_faces([&](FaceId f) {
        asked.push_back(f);
        return false;
    });
    EXPECT_TRUE(status.has_value());
    EXPECT_EQ(mesh, before);
    EXPECT_EQ(asked, (std::vector<FaceId>{0, 1, 2, 3}));
}

TEST(TriangulateFaces, TrianglesAreLeftAlone) {
    Mesh mesh = test_support::fan(5, true);
    const Mesh before = mesh.clone();
    EXPECT_TRUE(mesh.triangulate_faces().has_value());
    EXPECT_EQ(mesh, before);
}

TEST(TriangulateFaces, DiagonalThatIsAlreadyAnEdgeRefusesTheWholeRun) {
    // A pentagon 0..4 (face 0, cut first), then the rhombus 5..8 (face 1)
    // whose shorter diagonal 5-7 exists already through the triangle
    // (7, 9, 5).
    Mesh mesh;
    for (int i = 0; i < 5; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / 5;
        mesh.add_vertex({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
    }
    for (const Vec3 p : {Vec3{3, 0, 0}, Vec3{4, -2, 0}, Vec3{5, 0, 0}, Vec3{4, 2, 0}, Vec3{4, 0, 1}}) {
        mesh.add_vertex(p);
    }
    test_support::must_add(mesh, {0, 1, 2, 3, 4});
    test_support::must_add(mesh, {5, 6, 7, 8});
    test_support::must_add(mesh, {7, 9, 5});
    ASSERT_TRUE(mesh.topology.validate().has_value());
    const Mesh before = mesh.clone();
    EXPECT_EQ(mesh.triangulate_faces(), std::unexpected(TopologyError::InvalidArguments));
    EXPECT_EQ(mesh, before) << "the pentagon before the refused square must stay uncut";
}

TEST(TriangulateFaces, TwoFacesWantingTheSameDiagonalAreRefused) {
    // Two quads that share vertices 0 and 2 but no edge; 0-2 is the shorter
    // diagonal of both.
    Mesh mesh;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1.5f, -0.5f, 0}, Vec3{1, 1, 0}, Vec3{-0.5f, 1.5f, 0}, Vec3{0.5f, 0.5f, -2},
                         Vec3{0.5f, 0.5f, 2}}) {
        mesh.add_vertex(p);
    }
    test_support::must_add(mesh, {0, 1, 2, 3});
    test_support::must_add(mesh, {2, 4, 0, 5});
    ASSERT_TRUE(mesh.topology.validate().has_value());
    const Mesh before = mesh.clone();
    EXPECT_EQ(mesh.triangulate_faces(), std::unexpected(TopologyError::InvalidArguments));
    EXPECT_EQ(mesh, before);

    // Either one alone is fine.
    EXPECT_TRUE(mesh.triangulate_faces([](FaceId f) { return f == 1; }).has_value());
    expect_valid(mesh);
    EXPECT_TRUE(mesh.topology.find_edge(0, 2).has_value());
}

// --- Mesh::triangulate_faces: convex faces ----------------------------------------

TEST(TriangulateFaces, SquareIsCutFromItsFirstToItsThirdCorner) {
    Mesh mesh = test_support::grid(1, 1);
    const std::vector<VertexId> c = face_vertices(mesh, 0);
    ASSERT_TRUE(mesh.triangulate_faces().has_value());
    expect_valid(mesh);
    ASSERT_EQ(mesh.face_count(), 2u);
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 1), {c[0], c[1], c[2]}));
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 0), {c[0], c[2], c[3]}));
}

TEST(TriangulateFaces, QuadIsCutAlongItsShorterDiagonal) {
    // A rhombus: 1-3 is the short diagonal, whichever corner the face's
    // loop starts at.
    Mesh mesh = polygon({{-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 1, 0}});
    ASSERT_TRUE(mesh.triangulate_faces().has_value());
    expect_valid(mesh);
    EXPECT_TRUE(mesh.topology.find_edge(1, 3).has_value());
    EXPECT_FALSE(mesh.topology.find_edge(0, 2).has_value());
}

TEST(TriangulateFaces, ConvexPolygonIsFannedFromItsFirstCorner) {
    for (const std::uint32_t n : {5u, 6u, 13u}) {
        SCOPED_TRACE(n);
        std::vector<Vec3> points;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / n;
            points.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
        }
        Mesh mesh = polygon(points);
        const std::vector<VertexId> c = face_vertices(mesh, 0);
        ASSERT_TRUE(mesh.triangulate_faces().has_value());
        expect_valid(mesh);
        ASSERT_EQ(mesh.face_count(), n - 2);
        // Cut j takes (c0, c(j-1), cj) off as face j - 1; face 0 keeps the last.
        for (std::uint32_t j = 2; j + 2 <= n; ++j) {
            EXPECT_TRUE(same_cycle(face_vertices(mesh, j - 1), {c[0], c[j - 1], c[j]})) << j;
        }
        EXPECT_TRUE(same_cycle(face_vertices(mesh, 0), {c[0], c[n - 2], c[n - 1]}));
    }
}

TEST(TriangulateFaces, FilterChoosesFacesAndAppendedFacesAreNotVisited) {
    // As the "Triangulate Faces" action does: a snapshot of the selection.
    Mesh mesh = test_support::grid(3, 1);
    mesh.fdata.flags[0] = kFaceSelected;
    mesh.fdata.flags[2] = kFaceSelected;
    const std::vector<std::uint8_t> snapshot = mesh.fdata.flags;
    std::vector<FaceId> asked;
    const auto status = mesh.triangulate_faces([&](FaceId f) {
        asked.push_back(f);
        return f < snapshot.size() && (snapshot[f] & kFaceSelected) != 0;
    });
    ASSERT_TRUE(status.has_value());
    expect_valid(mesh);
    EXPECT_EQ(asked, (std::vector<FaceId>{0, 1, 2}));
    ASSERT_EQ(mesh.face_count(), 5u);
    EXPECT_EQ(face_vertices(mesh, 1).size(), 4u);
    for (const FaceId f : {0u, 2u, 3u, 4u}) EXPECT_EQ(face_vertices(mesh, f).size(), 3u) << f;
}

// --- Mesh::triangulate_faces: faces that are not convex -------------------------

// An L: the corner at (1, 1) is reflex.
const std::vector<Vec3> kL = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};

TEST(TriangulateFaces, LShapedHexagonIsClippedWithoutFoldedTriangles) {
    // Starting at (2, 0), a fan from the first corner would fold the
    // triangle ((2, 0), (1, 1), (1, 2)) over the notch; every start must
    // give flat triangles that tile the L.
    for (std::size_t start = 0; start < kL.size(); ++start) {
        SCOPED_TRACE(start);
        Mesh mesh = polygon(rotated(kL, start));
        const double area = twice_area_xy(mesh, 0);
        ASSERT_TRUE(mesh.triangulate_faces().has_value());
        expect_valid(mesh);
        ASSERT_EQ(mesh.face_count(), 4u);
        expect_unfolded_triangles(mesh, area);
        // The normal of every triangle points the face's way (+z).
        for (FaceId f = 0; f < mesh.face_count(); ++f) {
            const auto normal = mesh.face_normal(f);
            ASSERT_TRUE(normal.has_value());
            EXPECT_GT(normal->z, 0.99f);
        }
    }
}

TEST(TriangulateFaces, ConcaveQuadIsCutThroughItsReflexCorner) {
    // A dart whose shorter diagonal (0-2) runs outside it.
    for (std::size_t start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        Mesh mesh = polygon(rotated({{0, 0, 0}, {4, 1, 0}, {0, 2, 0}, {1, 1, 0}}, start));
        const double area = twice_area_xy(mesh, 0);
        ASSERT_TRUE(mesh.triangulate_faces().has_value());
        expect_valid(mesh);
        expect_unfolded_triangles(mesh, area);
    }
}

TEST(TriangulateFaces, RandomStarShapedPolygonsNeverFold) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 4 + random() % 12;
        // One corner per sector of the circle, at a random radius: every
        // gap stays below half a turn, so the polygon is simple and sees the
        // origin from every corner, but a fan from a corner may fold.
        std::vector<Vec3> points;
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = 2.0 * std::numbers::pi * (static_cast<double>(i) + 0.8 * unit(random)) / n;
            const double radius = 0.2 + unit(random);
            points.push_back(
                {static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle)), 0.0f});
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " corners");
        Mesh mesh = polygon(points);
        const double area = twice_area_xy(mesh, 0);
        ASSERT_TRUE(mesh.triangulate_faces().has_value());
        expect_valid(mesh);
        ASSERT_EQ(mesh.face_count(), n - 2);
        expect_unfolded_triangles(mesh, area);
    }
}

// --- Mesh::triangulate_faces: element data ---------------------------------------

TEST(TriangulateFaces, CornersFacesAndEdgesKeepTheirData) {
    for (const bool concave : {false, true}) {
        SCOPED_TRACE(concave ? "L" : "hexagon");
        std::vector<Vec3> points = rotated(kL, 1);
        if (!concave) points[2] = {1.8f, 1.8f, 0};  // the notch pushed out: convex
        Mesh mesh = polygon(points);
        // A UV map that is a function of the position, and one selected
        // corner (at vertex 3).
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            mesh.hdata.uvs[h] = {p.x * 0.5f, p.y * 0.25f};
            mesh.hdata.normal[h] = {p.y, p.x};
            if (mesh.topology.hcon[h].face != kNone && mesh.topology.hcon[h].vertex == 3) {
                mesh.hdata.flags[h] = kCornerSelected;
            }
        }
        mesh.fdata.flags[0] = kFaceSelected | kFaceHidden;
        mesh.fdata.loop_tags[0] = 0x0304;
        mesh.fdata.uv_islands[0] = 7;
        for (EdgeId e = 0; e < mesh.edge_count(); ++e) mesh.edata.flags[e] = kEdgeSeam;
        const std::uint32_t edges_before = mesh.edge_count();

        ASSERT_TRUE(mesh.triangulate_faces().has_value());
        expect_valid(mesh);
        ASSERT_EQ(mesh.face_count(), 4u);
        for (FaceId f = 0; f < mesh.face_count(); ++f) {
            EXPECT_EQ(mesh.fdata.flags[f], kFaceSelected | kFaceHidden) << f;
            EXPECT_EQ(mesh.fdata.loop_tags[f], 0x0304) << f;
            EXPECT_EQ(mesh.fdata.uv_islands[f], 7) << f;
        }
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const HalfEdge& r = mesh.topology.hcon[h];
            if (r.face == kNone) continue;
            const Vec3 p = mesh.vdata.positions[r.vertex];
            EXPECT_EQ(mesh.hdata.uvs[h], (Vec2{p.x * 0.5f, p.y * 0.25f})) << h;
            EXPECT_EQ(mesh.hdata.normal[h], (Vec2{p.y, p.x})) << h;
            EXPECT_EQ(mesh.hdata.flags[h], r.vertex == 3 ? kCornerSelected : 0) << h;
        }
        for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
            EXPECT_EQ(mesh.edata.flags[e], e < edges_before ? kEdgeSeam : 0) << e;
        }
    }
}

}  // namespace
}  // namespace tv::editmesh
