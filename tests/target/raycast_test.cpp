/*
 * Rays are cast at small targets and the reported hit is compared with a known answer. For random
 * triangles that answer comes from a plain loop over all visible triangles in double precision;
 * for squares and single triangles it is written out by hand. A target needs its ray hierarchies
 * built before a ray can hit it, so the tests build them first, and two of them check what happens
 * while one is absent.
 */
#include "target/raycast.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/target_shapes.h"
#include "target/target_bvh.h"
#include "target/target_creation.h"
#include "target/visibility.h"

namespace tv::target {
namespace {

using test_support::mesh_target;
using test_support::square_piece;
using test_support::triangle_piece;

// Takes the target by value and hands it back, so a test can build one and keep it const in a
// single expression.
Target with_bvhs(Target t) {
    rebuild_missing_bvhs(t);
    return t;
}

// The nearest t > 0 of a double-precision Möller-Trumbore test over the
// visible triangles, with the runner-up's t; no hit: infinity.
struct Brute {
    // Infinity stands for no hit, so any real hit is smaller and std::isfinite tells the two
    // apart.
    double t = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    std::uint32_t triangle = 0;
};

// Solves o + t * d = a + u * e1 + v * e2 for each triangle. The direction is used as given, so t
// counts lengths of d, not units of distance.
Brute brute_force(const TargetGeometry& g, Vec3 o, Vec3 d) {
    Brute best;
    for (std::uint32_t t = 0; t < g.triangle_count(); ++t) {
        if (g.triangle_hidden.get(t)) continue;
        const Vec3 a = g.positions[g.indices[3 * t]], b = g.positions[g.indices[3 * t + 1]],
                   c = g.positions[g.indices[3 * t + 2]];
        const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double dd[3] = {d.x, d.y, d.z}, s[3] = {o.x - a.x, o.y - a.y, o.z - a.z};
        const double p[3] = {dd[1] * e2[2] - dd[2] * e2[1], dd[2] * e2[0] - dd[0] * e2[2],
                             dd[0] * e2[1] - dd[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A zero determinant means that the ray runs parallel to the plane or the triangle has no
        // area; dividing by it would give infinities or NaN.
        if (det == 0) continue;
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (dd[0] * q[0] + dd[1] * q[1] + dd[2] * q[2]) / det;
        const double tt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // u, v and 1 - u - v must not be negative for the point to lie inside, edges included. A t
        // of 0 is refused, so a surface through the origin doesn't count.
        if (u < 0 || v < 0 || u + v > 1 || tt <= 0) continue;
        // The old best becomes the runner-up. An equal t leaves the earlier triangle in place and
        // makes the runner-up equal to it, which the caller sees as a gap of 0.
        if (tt < best.t) {
            best.second = best.t;
            best.t = tt;
            best.triangle = t;
        } else if (tt < best.second) {
            best.second = tt;
        }
    }
    return best;
}

// normalize((q - p) x (r - p)) of the piece's triangle t, in single
// precision, as the hit reports it.
Vec3 piece_triangle_normal(const TargetGeometry& g, std::uint32_t t) {
    const Vec3 p = g.positions[g.indices[3 * t]], q = g.positions[g.indices[3 * t + 1]],
               r = g.positions[g.indices[3 * t + 2]];
    const Vec3 n = cross(q - p, r - p);
    const float l = std::sqrt(dot(n, n));
    // Multiplying by the reciprocal can round differently from dividing by l, and the caller
    // compares the floats exactly, so keep this form. A triangle without area gives the zero
    // vector.
    return l > 0.0f ? n * (1.0f / l) : Vec3{};
}

TEST(Raycast, MatchesBruteForceWithHiddenTriangles) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-10, 10);
    std::vector<Vec3> corners;
    for (int i = 0; i < 3 * 600; ++i) corners.push_back({coord(rng), coord(rng), coord(rng)});
    TargetGeometry piece = triangle_piece(corners);
    // Hides triangles 0, 3, 6 and so on, before the hierarchy is built. The bits are set directly,
    // so the count must be brought up to date by hand.
    for (std::uint64_t t = 0; t < piece.triangle_count(); t += 3) piece.triangle_hidden.set(t, true);
    piece.triangle_hidden_count = piece.triangle_hidden.count_ones();
    const Target target = with_bvhs(mesh_target({piece}));
    int hits = 0;
    for (int r = 0; r < 3000; ++r) {
        const Vec3 o{coord(rng), coord(rng), coord(rng)};
        const Vec3 d{coord(rng), coord(rng), coord(rng)};
        const Brute expected = brute_force(piece, o, d);
        const TargetRayHit hit = raycast(target.data, o, d);
        // Rays that graze an edge or meet two surfaces at almost the same t
        // may go either way; everything else must agree exactly.
        const double gap = std::min(expected.second - expected.t, expected.t);
        // With t = 0.5 and a runner-up at 0.5004, the gap of 0.0004 is under 0.0005 and the ray is
        // left out. When nothing is hit the gap is infinity minus infinity, a NaN, so finiteness
        // is tested first.
        if (std::isfinite(expected.t) && gap < 1e-3 * expected.t) continue;
        ASSERT_EQ(hit.hit, std::isfinite(expected.t) ? 1u : 0u) << r;
        if (hit.hit == 0) continue;
        ++hits;
        // The reported number is an index into the piece's own triangles, so it can be compared
        // directly with the loop's.
        EXPECT_EQ(hit.triangle, expected.triangle) << r;
        EXPECT_FALSE(piece.triangle_hidden.get(hit.triangle));
        const Vec3 p = o + d * float(expected.t);
        EXPECT_NEAR(hit.point.x, p.x, 1e-3);
        EXPECT_NEAR(hit.point.y, p.y, 1e-3);
        EXPECT_NEAR(hit.point.z, p.z, 1e-3);
        EXPECT_NEAR(dot(hit.normal, hit.normal), 1.0f, 1e-5);
        // The very floats of the normal from the piece's own positions.
        EXPECT_EQ(hit.normal, piece_triangle_normal(piece, hit.triangle)) << r;
        EXPECT_EQ(hit.piece, 0u);
    }
    // Guards against a run in which nearly all rays miss or are left out and the checks above
    // prove little.
    EXPECT_GT(hits, 300);
}

TEST(Raycast, EdgeCasesOfOneSquare) {
    const Target target = with_bvhs(mesh_target({square_piece(0, 1)}));
    struct Row {
        const char* name;
        Vec3 o, d;
        bool hit;
        Vec3 point;
    };
    // The coordinates are exact in binary, which allows comparison without a tolerance. The long
    // direction reaches the square at t = 5 / 40 = 0.125 and must give the same point as the short
    // one.
    const std::vector<Row> rows = {
        {"straight down an axis", {0.25f, 0.5f, 5}, {0, 0, -1}, true, {0.25f, 0.5f, 0}},
        {"from behind", {0.25f, 0.5f, -5}, {0, 0, 1}, true, {0.25f, 0.5f, 0}},
        {"long direction", {0.25f, 0.5f, 5}, {0, 0, -40}, true, {0.25f, 0.5f, 0}},
        {"through the shared diagonal", {0.5f, 0.5f, 3}, {0, 0, -1}, true, {0.5f, 0.5f, 0}},
        {"origin on the surface", {0.25f, 0.5f, 0}, {0, 0, -1}, false, {}},
        {"pointing away", {0.25f, 0.5f, 5}, {0, 0, 1}, false, {}},
        {"beside the square", {3, 0, 5}, {0, 0, -1}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TargetRayHit hit = raycast(target.data, row.o, row.d);
        ASSERT_EQ(hit.hit, row.hit ? 1u : 0u);
        if (!row.hit) continue;
        EXPECT_EQ(hit.point, row.point);
        // The normal follows the triangle's winding and isn't turned towards the ray: the row from
        // behind expects +z as well.
        EXPECT_EQ(hit.normal, (Vec3{0, 0, 1}));
    }
}

TEST(Raycast, PiecesNearestFirstTiesToTheEarlierAndMissingBvhMeansNoHit) {
    const Vec3 o{0.1f, 0.2f, 10}, down{0, 0, -1};
    // From z = 10 the ray meets the second piece at t = 8 and the first at t = 11, so distance
    // must outweigh list order.
    const Target stacked = with_bvhs(mesh_target({square_piece(-1, 1), square_piece(2, 1)}));
    EXPECT_EQ(raycast(stacked.data, o, down).piece, 1u);
    EXPECT_EQ(raycast(stacked.data, o, down).point.z, 2.0f);

    // Both squares lie at t = 8; the earlier piece is kept.
    const Target equal = with_bvhs(mesh_target({square_piece(2, 1), square_piece(2, 3)}));
    EXPECT_EQ(raycast(equal.data, o, down).piece, 0u);

    // Piece 0 lies in the ray's path and keeps its hierarchy, yet the lack of one on piece 1 makes
    // the whole target report no hit.
    Target missing = with_bvhs(mesh_target({square_piece(2, 1), square_piece(-1, 1)}));
    (*missing.pieces())[1].bvh.reset();
    EXPECT_EQ(raycast(missing.data, o, down).hit, 0u);

    // A splat target has no mesh pieces to hit.
    EXPECT_EQ(raycast(Target{GaussSplat{}}.data, o, down).hit, 0u);
}

TEST(Raycast, HiddenTriangleInFrontIsSkippedOnceTheBvhIsRebuilt) {
    auto target = Target::from_mesh_arrays(
        MeshArrays{.positions = {{-1, -1, 1}, {1, -1, 1}, {0, 1, 1}, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0}},
                   .indices = {0, 1, 2, 3, 4, 5},
                   .face_sizes = {3, 3}});
    ASSERT_TRUE(target.has_value());
    const Vec3 o{0, 0, 5}, down{0, 0, -1};
    EXPECT_EQ(raycast(target->data, o, down).point.z, 1.0f);
    TargetGeometry& g = (*target->pieces())[0];
    for (std::uint32_t t = 0; t < 2; ++t) {
        // The upper triangle is found by its height, not its index, since creation may reorder
        // triangles.
        if (g.positions[g.indices[3 * t]].z == 1.0f) g.triangle_hidden.set(t, true);
    }
    refresh_visibility(g);
    // Even the visible lower triangle is missed at this stage.
    EXPECT_EQ(raycast(target->data, o, down).hit, 0u);  // until the rebuild
    rebuild_missing_bvhs(*target);
    const TargetRayHit hit = raycast(target->data, o, down);
    ASSERT_EQ(hit.hit, 1u);
    EXPECT_EQ(hit.point.z, 0.0f);
    EXPECT_FALSE(g.triangle_hidden.get(hit.triangle));
    EXPECT_EQ(g.positions[g.indices[3 * hit.triangle]].z, 0.0f);
}

}  // namespace
}  // namespace tv::target
