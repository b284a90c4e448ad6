#include "target/internal/contour_triangulation.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::target {
namespace {

using K = ContourError::Kind;
using base::Vec2;
using base::Vec3;

// A face's outline: corner i uses vertex `vertices[i]` and carries uv
// `uvs[i]` (all zero when absent).
struct Outline {
    std::vector<Vec3> points;
    std::vector<std::uint32_t> vertices;
    std::vector<Vec2> uvs;
};

struct PreparedOutline {
    MeshArrays mesh;
    std::vector<Vec3> positions;
    std::vector<std::uint64_t> corners;
};

PreparedOutline prepare(const Outline& o) {
    PreparedOutline r;
    r.mesh.positions = o.points;
    r.mesh.indices = o.vertices;
    r.mesh.face_sizes = {std::uint16_t(o.vertices.size())};
    r.mesh.uvs = o.uvs.empty() ? std::vector<Vec2>(o.vertices.size()) : o.uvs;
    for (std::size_t i = 0; i < o.vertices.size(); ++i) {
        r.positions.push_back(o.points[o.vertices[i]]);
        r.corners.push_back(i);
    }
    return r;
}

// Triangles, or the error.
std::expected<std::vector<ContourTriangle>, ContourError> triangulate(const Outline& o) {
    const PreparedOutline r = prepare(o);
    ContourWorkspace workspace;
    auto result = triangulate_contour(workspace, r.positions, r.mesh, r.corners);
    if (!result) return std::unexpected(result.error());
    return std::vector<ContourTriangle>(result->begin(), result->end());
}

std::vector<std::uint32_t> iota(std::uint32_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

// Twice the signed area of the triangle of contour positions in the xy plane.
float signed_area(const Outline& o, const ContourTriangle& t) {
    const Vec3 a = o.points[o.vertices[t[0]]], b = o.points[o.vertices[t[1]]], c = o.points[o.vertices[t[2]]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct ErrorCase {
    std::string name;
    Outline outline;
    std::optional<ContourError> error;  // nothing: success
    std::size_t triangles = 0;
};

TEST(TriangulateContour, DegenerateOutlinesAndRefusals) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vec3> square5 = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    const float size = 4.0f * std::sqrt(2.0f);  // largest distance from the first corner
    const auto with_inner = [&](float dz) {
        auto p = square5;
        p.push_back({1, 2, dz});
        return Outline{p, iota(5), {}};
    };
    const std::vector<ErrorCase> cases = {
        {"two corners", {{{0, 0, 0}, {1, 0, 0}}, {0, 1}, {}}, std::nullopt, 0},
        {"all at one point", {{{1, 1, 1}}, {0, 0, 0}, {}}, std::nullopt, 0},
        {"all on one line", {{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 1, 2, 1}, {}}, std::nullopt, 0},
        {"NaN position", {{{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}, {0, 1, 2}, {}}, ContourError{K::NonFinite}, 0},
        {"edge walked out and back",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 1}, {}},
         ContourError{K::EmptyInterior},
         0},
        {"corner off the plane above the tolerance", with_inner(2e-5f * size), ContourError{K::NonPlanar}, 0},
        {"corner off the plane below the tolerance", with_inner(0.5e-5f * size), std::nullopt, 3},
        {"two points projecting onto one",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {4, 0, 1e-6f}}, iota(5), {}},
         ContourError{K::InvalidProjection},
         0},
        {"bow tie", {{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, iota(4), {}}, ContourError{K::CrossingEdges}, 0},
        {"edge through another corner",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 0, 0}}, iota(5), {}},
         ContourError{K::OverlappingEdges},
         0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = triangulate(c.outline);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value()) << contour_error_text(result.error());
            EXPECT_EQ(result->size(), c.triangles);
        }
    }
}

TEST(TriangulateContour, TrianglesFollowTheOutlineOrientationInEveryPlane) {
    // A concave L-shape, counter-clockwise in xy; the same outline in the
    // other coordinate planes and reversed.
    const std::vector<Vec2> shape = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    for (int plane = 0; plane < 3; ++plane) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "plane " << plane << (reversed ? " reversed" : ""));
            Outline o;
            for (const Vec2& p : shape) {
                o.points.push_back(plane == 0 ? Vec3{p.x, p.y, 5} : plane == 1 ? Vec3{p.x, 5, p.y} : Vec3{5, p.x, p.y});
            }
            o.vertices = iota(6);
            if (reversed) std::reverse(o.vertices.begin(), o.vertices.end());
            const auto result = triangulate(o);
            ASSERT_TRUE(result.has_value());
            ASSERT_EQ(result->size(), 4u);
            float area = 0;
            for (const ContourTriangle& t : *result) {
                // Orientation checked in the shape's own 2D coordinates.
                Outline flat{{}, o.vertices, {}};
                for (const Vec2& p : shape) flat.points.push_back({p.x, p.y, 0});
                const float a = signed_area(flat, t);
                EXPECT_EQ(a > 0, !reversed);
                area += std::fabs(a) / 2;
            }
            EXPECT_FLOAT_EQ(area, 5.0f);  // the L covers 5 unit squares: nothing outside, nothing missing
        }
    }
}

// A, B, C, A, D, E: two triangles that meet at A.
Outline two_loops(Vec2 second_a_uv) {
    return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
            {0, 1, 2, 0, 3, 4},
            {{0, 0}, {0, 0}, {0, 0}, second_a_uv, {0, 0}, {0, 0}}};
}

TEST(TriangulateContour, RepeatedVertexWithEqualAttributesGivesBothLoops) {
    const auto result = triangulate(two_loops({0, 0}));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    const Outline o = two_loops({0, 0});
    for (const ContourTriangle& t : *result) EXPECT_GT(signed_area(o, t), 0);
}

TEST(TriangulateContour, RepeatedVertexWhoseVisitsBothContainATriangleIsAmbiguous) {
    // Each visit of A pairs the edge into A of one loop with the edge out of
    // A of the other, so both wedges hold both triangles.
    const auto result = triangulate(two_loops({0.5f, 0}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (ContourError{K::AmbiguousCorner, 3}));
}

TEST(TriangulateContour, SeamCornerGoesToTheTriangleOfItsNeighbour) {
    // A, A', B, C, D: A and A' share a vertex with different UVs. The kite
    // makes A-C the Delaunay diagonal.
    Outline kite{{{0, 0, 0}, {2, -3, 0}, {4, 0, 0}, {2, 3, 0}},
                 {0, 0, 1, 2, 3},
                 {{0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}};
    const auto result = triangulate(kite);
    ASSERT_TRUE(result.has_value()) << contour_error_text(result.error());
    ASSERT_EQ(result->size(), 2u);
    for (const ContourTriangle& t : *result) {
        const bool has_b = std::find(t.begin(), t.end(), 2u) != t.end();
        const bool has_d = std::find(t.begin(), t.end(), 4u) != t.end();
        ASSERT_NE(has_b, has_d);
        // A' (position 1) in the triangle with B, A (position 0) in the one with D.
        EXPECT_NE(std::find(t.begin(), t.end(), has_b ? 1u : 0u), t.end());
    }

    // A flat kite makes B-D the diagonal: triangle A, B, D touches both of
    // A's neighbours and cannot choose.
    Outline flat{{{0, 0, 0}, {2, -1, 0}, {4, 0, 0}, {2, 1, 0}}, {0, 0, 1, 2, 3}, kite.uvs};
    const auto refused = triangulate(flat);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (ContourError{K::AmbiguousCorner, 1}));
}

TEST(TriangulateContour, WorkspaceIsReusedAcrossCalls) {
    ContourWorkspace workspace;
    const PreparedOutline bad = prepare({{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, iota(4), {}});
    EXPECT_FALSE(triangulate_contour(workspace, bad.positions, bad.mesh, bad.corners));
    const PreparedOutline good = prepare(two_loops({0, 0}));
    const auto result = triangulate_contour(workspace, good.positions, good.mesh, good.corners);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 2u);
}

TEST(TriangulateContour, HundredThousandCornerOutline) {
    constexpr std::uint32_t n = 100000;
    Outline circle;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        circle.points.push_back({float(1000 * std::cos(a)), float(1000 * std::sin(a)), 0});
    }
    circle.vertices = iota(n);
    const auto result = triangulate(circle);
    ASSERT_TRUE(result.has_value()) << contour_error_text(result.error());
    EXPECT_EQ(result->size(), n - 2);
}

}  // namespace
}  // namespace tv::target
