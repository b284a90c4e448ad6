/*
 * Checks the padding band built around an island's outline, and the per-row counts of free pixels
 * kept while outlines are placed. Each band test makes a polygon or folded island, triangulates
 * the polygons first, calls build_outline_band and then measures the result with plain geometry:
 * summed triangle areas, point-in-triangle tests and distances to the outline. The helpers work
 * directly from vertices and triangles, so expected values do not come from the band code itself.
 * The row test compares stored sums with hand-counted spans and brute-force additions.
 */
#include "uv/pack/internal/outline_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack::internal {
namespace {

// A failed triangulation is recorded without stopping the test, since a function that returns a
// value cannot use ASSERT; the caller then goes on with an empty island.
PackIsland triangulated(const PackIsland& island) {
    auto t = triangulate_island(island);
    EXPECT_TRUE(t);
    return t ? t->island : PackIsland{};
}

// Band triangles index one joined list: the island's vertices first, then the band's own. With 4
// island vertices, index 5 is band.vertices[1], so `island` must be the one the band was built
// from.
Vec2 position(const OutlineBand& band, const PackIsland& island, std::uint32_t index) {
    const std::size_t points = island.vertex_uvs.size();
    return index < points ? island.vertex_uvs[index] : band.vertices[index - points].position();
}

// Twice the signed area of o, a, b, positive when they turn counter-clockwise with y up. Widening
// before the subtraction keeps float rounding out of the differences.
double cross(Vec2 o, Vec2 a, Vec2 b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

// Areas add up without regard to winding or overlap, so a region covered by two triangles counts
// twice.
double band_triangle_area(const OutlineBand& band, const PackIsland& island) {
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < band.triangles.size(); t += 3) {
        area += std::abs(cross(position(band, island, band.triangles[t]), position(band, island, band.triangles[t + 1]),
                               position(band, island, band.triangles[t + 2]))) /
                2.0;
    }
    return area;
}

bool in_band(const OutlineBand& band, const PackIsland& island, Vec2 p) {
    for (std::size_t t = 0; t + 2 < band.triangles.size(); t += 3) {
        const Vec2 a = position(band, island, band.triangles[t]), b = position(band, island, band.triangles[t + 1]),
                   c = position(band, island, band.triangles[t + 2]);
        const double d0 = cross(a, b, p), d1 = cross(b, c, p), d2 = cross(c, a, p);
        // Either winding is accepted, and a zero counts as inside, so points on an edge shared by
        // two triangles are not lost.
        if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
    }
    return false;
}

double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    // Clamping t makes the nearest point an endpoint when the projection falls outside the
    // segment; a zero-length segment becomes a point instead of dividing by zero.
    const double t = l2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool inside_polygon(const std::vector<Vec2>& poly, Vec2 p) {
    bool inside = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        // Even-odd crossing count, independent of winding. The strict comparison on both ends
        // counts a vertex level with p once and skips horizontal edges, which keeps the divisor
        // nonzero.
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            inside = !inside;
    }
    return inside;
}

TEST(OutlineBand, ASquareGetsMitreCornersAndExactAreaTerms) {
    const float s = 10.0f, w = 2.5f;  // padding 2 plus half a pixel
    const PackIsland island = triangulated(test::rect_island(0, 0, s, s));
    const OutlineBand band = build_outline_band(island, false, w, s * s);
    ASSERT_EQ(band.vertices.size(), 4u);
    for (const BandVertex& v : band.vertices) {
        // A mitre at a 90 degree corner reaches w / cos 45, here about 3.54 pixels.
        EXPECT_NEAR(std::hypot(v.offset.x, v.offset.y), std::sqrt(2.0f) * w, 1e-4);
        // Outward: away from the square's centre.
        EXPECT_GT((v.base.x - 5.0f) * v.offset.x + (v.base.y - 5.0f) * v.offset.y, 0.0f);
    }
    EXPECT_FLOAT_EQ(band.perimeter, 4 * s);
    EXPECT_NEAR(band.perimeter * w, 4 * s * w, 1e-4);
    // The perimeter term misses the four w x w corners: 15 x 15 - 10 x 10 = 125, less 40 x 2.5 =
    // 100, leaves 25 = 4 x 2.5 x 2.5. Overlapping triangles would break the equality.
    EXPECT_NEAR(band_triangle_area(band, island) - band.perimeter * w, 4 * w * w, 1e-3);
    EXPECT_EQ(band.segments.size(), 4u);
    ASSERT_EQ(band.component_ranges.size(), 1u);
    EXPECT_EQ(band.component_ranges[0], (std::pair<std::uint32_t, std::uint32_t>{0, 4}));
    ASSERT_EQ(band.loop_witnesses.size(), 1u);
    EXPECT_EQ(band.point_offsets.size(), island.vertex_uvs.size());
}

TEST(OutlineBand, SharpTurnsGetRoundJoinsOfFifteenDegreeSteps) {
    // An isosceles spike with a 30 degree tip: the outline turns 150 degrees
    // there (10 arc segments, 11 vertices) and 105 degrees at the base (mitres).
    const double h = 10.0 / std::tan(15.0 * std::numbers::pi / 180.0);
    const PackIsland island = triangulated(test::polygon_island({{0, 0}, {20, 0}, {10, static_cast<float>(h)}}));
    const OutlineBand band = build_outline_band(island, false, 2.5f, 1.0f);
    EXPECT_EQ(band.vertices.size(), 1u + 1u + 11u);
    // The base mitres reach 2.5 / cos 52.5, about 4.11, which stays under the limit of 5.
    for (const BandVertex& v : band.vertices) EXPECT_LE(std::hypot(v.offset.x, v.offset.y), 2 * 2.5f + 1e-4);
}

TEST(OutlineBand, CoversThePaddingAroundEveryShape) {
    struct Row {
        const char* name;
        std::vector<Vec2> polygon;
    };
    const Row rows[] = {
        {"square", {{0, 0}, {12, 0}, {12, 12}, {0, 12}}},
        {"L", {{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 20}, {0, 20}}},
        {"spike", {{0, 0}, {8, 0}, {4, 30}}},
        {"clockwise square", {{0, 0}, {0, 12}, {12, 12}, {12, 0}}},
    };
    const float w = 2.5f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PackIsland island = triangulated(test::polygon_island(row.polygon));
        double signed_area = 0;
        for (std::size_t i = 0; i < row.polygon.size(); ++i)
            signed_area += cross({0, 0}, row.polygon[i], row.polygon[(i + 1) % row.polygon.size()]) / 2;
        // The area carries the winding: the clockwise square passes -144, the counter-clockwise
        // one +144.
        const OutlineBand band = build_outline_band(island, false, w, static_cast<float>(signed_area));
        // The grid spans the shapes, at most 20 wide and 30 high, plus the 5 pixels a mitre may
        // reach on each side.
        for (float y = -6.0f; y < 36.0f; y += 0.37f) {
            for (float x = -6.0f; x < 26.0f; x += 0.37f) {
                const Vec2 p{x, y};
                double d = 1e9;
                for (std::size_t i = 0; i < row.polygon.size(); ++i)
                    d = std::min(d, distance_to_segment(p, row.polygon[i], row.polygon[(i + 1) % row.polygon.size()]));
                const bool outside = !inside_polygon(row.polygon, p);
                // The 2% slack allows for flat arc segments: a chord over 15 degrees of a circle
                // of radius w dips to about 0.991 w.
                if (outside && d < 0.98 * w) {
                    ASSERT_TRUE(in_band(band, island, p)) << x << ", " << y << " at distance " << d;
                }
                // Distances between these two limits are left unchecked, as mitres may lie there.
                // Points deep inside the shape are tested too, such as the middle of the 12 pixel
                // square at distance 6.
                if (d > 2.0 * w + 1e-3) {
                    ASSERT_FALSE(in_band(band, island, p)) << x << ", " << y << " at distance " << d;
                }
            }
        }
    }
}

TEST(OutlineBand, AFoldedIslandIsOffsetPerComponent) {
    // Two triangles on the edge P0-P1; the second is folded over the first.
    PackIsland island;
    island.vertex_uvs = {{0, 0}, {10, 0}, {5, 10}, {5, 5}};
    island.vertex_positions.assign(4, {});
    island.vertex_on_cut.assign(4, 1);
    island.face_sizes = {3, 3};
    // The second face runs the shared edge backwards and its tip lies on the same side as the
    // first's, so its signed area is -25 against +50.
    island.corner_uv_vertices = {0, 1, 2, 1, 0, 3};
    island.corner_halfedges.assign(6, 0);
    // Flags sit at an edge's end corner: the shared edge ends at corners 1 and 4.
    island.corner_edge_cut = {1, 0, 1, 1, 0, 1};
    const OutlineBand band = build_outline_band(island, true, 1.0f, 0.0f);
    ASSERT_EQ(band.component_ranges.size(), 2u);
    ASSERT_EQ(band.loop_witnesses.size(), 2u);
    const Vec2 centroids[] = {{5, 10.0f / 3}, {5, 5.0f / 3}};
    for (std::size_t c = 0; c < 2; ++c) {
        // Ranges are half-open and index band.segments.
        const auto [start, end] = band.component_ranges[c];
        EXPECT_GT(end, start);
        for (std::uint32_t i = start; i < end; ++i) {
            const BandVertex& v = band.segments[i].first;
            // The faces wind in opposite directions, so offsetting both to the same side of their
            // edges would push one of them inward.
            EXPECT_GT((v.base.x - centroids[c].x) * v.offset.x + (v.base.y - centroids[c].y) * v.offset.y, 0.0f)
                << "component " << c << " offsets outward from its own face";
        }
    }
}

TEST(RowFreeCounts, SpansOfAPlacedOutlineLeaveTheGapsFree) {
    // A U: two arms from y = 5 to 20 with a gap between x = 10 and 20.
    const PackIsland u =
        triangulated(test::polygon_island({{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 5}, {10, 5}, {10, 20}, {0, 20}}));
    RowFreeCounts rows = RowFreeCounts::full(37, 40);
    rows.subtract(u, Transform::affine(1, 0, 0, 1, 0.25, 3));  // x widens to whole pixels
    for (std::uint32_t r = 0; r < 37; ++r) {
        SCOPED_TRACE(r);
        // The outline covers rows 3 to 22. Below row 8 the base spans x 0.25 to 30.25, touching
        // pixels 0 to 30, so 31; above it each arm touches 11, as 0.25 to 10.25 does.
        const std::uint32_t expected = r < 3 || r >= 23 ? 40 : (r < 8 ? 40 - 31 : 40 - 11 - 11);
        EXPECT_EQ(rows.at(0, r), expected);
    }
    // Every level holds the sums of the level below; any range sums like
    // the rows themselves.
    for (std::uint32_t level = 1; level < rows.levels(); ++level) {
        for (std::uint32_t i = 0; i < rows.level_size(level); ++i) {
            // 37 rows do not pair up evenly: cell 18 of level 1 has row 36 on the left and nothing
            // on the right, which counts as 0.
            const std::uint32_t right = 2 * i + 1 < rows.level_size(level - 1) ? rows.at(level - 1, 2 * i + 1) : 0;
            EXPECT_EQ(rows.at(level, i), rows.at(level - 1, 2 * i) + right) << level << " " << i;
        }
    }
    EXPECT_EQ(rows.level_size(rows.levels() - 1), 1u);
    // Includes empty ranges, whose sum is 0, and ranges ending one past the last row.
    for (std::uint32_t first = 0; first <= 37; ++first) {
        for (std::uint32_t end = first; end <= 37; ++end) {
            std::uint64_t sum = 0;
            for (std::uint32_t r = first; r < end; ++r) sum += rows.at(0, r);
            ASSERT_EQ(rows.free_in(first, end), sum) << first << ".." << end;
        }
    }
    // Coverage beyond the free pixels saturates at zero.
    rows.subtract(u, Transform::affine(2, 0, 0, 1, 0, 3));
    // Row 4 had 9 free pixels left, fewer than the doubled base covers; an unsigned count must
    // stop at 0 instead of wrapping.
    EXPECT_EQ(rows.at(0, 4), 0u);
}

}  // namespace
}  // namespace tv::uv::pack::internal
