/*
 * Builds fills from small face patterns and checks their shape, their caching and how they fail. A
 * pattern and a boundary point count go to build_face_pattern_fill, which gives back vertices, a
 * flat corner list and face sizes, or nothing. The cache outlives a single test, so its counters
 * are compared before and after a call instead of being read as totals.
 */
#include "solver/face_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv::solver {
namespace {

struct Counts {
    const char* name;
    FacePattern pattern;
    std::uint64_t n;
    std::size_t faces, quads, boundary, interior;
};

TEST(FacePatternTest, EachKindBuildsItsLayout) {
    // For kind 2 with counts a and b the grid has (a + 1) * (b + 1) quads, 2 * (a + 1) + 2 * (b +
    // 1) boundary points and a * b interior ones: counts 1 and 2 give 6, 10 and 2.
    const Counts cases[] = {
        {"grid 1x1", {{2, 0, 0}}, 4, 1, 1, 4, 0},
        {"grid 3x2", {{2, 1, 2}}, 10, 6, 6, 10, 2},
        {"grid 4x4", {{2, 3, 3}}, 16, 16, 16, 16, 9},
        {"three quads", {{3, 0, 0, 0, 0}}, 6, 3, 3, 6, 1},
        {"three quads, one loop", {{3, 0, 1, 0, 0}}, 8, 5, 5, 8, 2},
        {"four quads", {{4, 0, 0, 0, 0}}, 6, 4, 4, 6, 2},
        {"five quads", {{5, 0, 0, 0, 0, 0}}, 8, 5, 5, 8, 2},
        {"five quads (kind 0)", {{0, 0, 0, 0, 1, 0}}, 10, 7, 7, 10, 3},
        {"fan, no side points", {{6, 0, 0, 0}}, 4, 1, 1, 4, 0},
        {"fan, 1 and 2 side points", {{6, 0, 1, 2}}, 7, 4, 1, 7, 0},
    };
    for (const Counts& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPatternFill fill = build_face_pattern_fill(c.pattern, c.n);
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->sizes.size(), c.faces);
        // Quads are counted apart from faces because a fan mixes sizes: with 1 and 2 side points
        // it has 4 faces but 1 quad.
        EXPECT_EQ(std::count(fill->sizes.begin(), fill->sizes.end(), 4), static_cast<std::ptrdiff_t>(c.quads));
        std::size_t boundary = 0;
        for (std::size_t i = 0; i < fill->vertices.size(); ++i) {
            if (fill->vertices[i].tag == 0) {
                EXPECT_EQ(fill->vertices[i].value, boundary);  // numbered along the boundary, first
                EXPECT_EQ(i, boundary);
                ++boundary;
            }
        }
        EXPECT_EQ(boundary, c.boundary);
        EXPECT_EQ(fill->vertices.size() - boundary, c.interior);
        std::size_t corners = 0;
        for (auto s : fill->sizes) corners += s;
        EXPECT_EQ(fill->corners.size(), corners);
        for (auto v : fill->corners) EXPECT_LT(v, fill->vertices.size());
    }
}

TEST(FacePatternTest, SingleQuadStartsAtTheStoredHalfEdge) {
    SharedPatternFill fill = build_face_pattern_fill({{2, 0, 0}}, 4);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->corners, (std::vector<std::uint8_t>{3, 0, 1, 2}));
    EXPECT_EQ(fill->sizes, (std::vector<std::uint8_t>{4}));
    SharedPatternFill fan = build_face_pattern_fill({{7, 0, 0, 0}}, 4);
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->sizes, (std::vector<std::uint8_t>{4}));
}

TEST(FacePatternTest, RepeatedRequestIsOneMissThenHits) {
    FacePattern pattern{{2, 4, 1, 9, 9, 9}};  // unused bytes take no part in the key
    FacePattern same{{2, 4, 1, 0, 0, 0}};
    auto before = face_pattern_cache_stats();
    // This has to be the first request for this key in the process, or the expected miss would be
    // a hit. Counts 4 and 1 need 2 * 5 + 2 * 2 = 14 points.
    SharedPatternFill first = build_face_pattern_fill(pattern, 14);
    SharedPatternFill second = build_face_pattern_fill(same, 14);
    auto after = face_pattern_cache_stats();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(after.misses - before.misses, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);
}

TEST(FacePatternTest, TooFewBoundaryPointsIsRememberedAsNone) {
    FacePattern grid{{2, 2, 2}};
    // Counts 2 and 2 need 4 * 3 = 12 boundary points. The failure for 11 is kept, yet 12 still
    // succeeds because the point count is part of the key.
    EXPECT_FALSE(build_face_pattern_fill(grid, 11));
    auto before = face_pattern_cache_stats();
    EXPECT_FALSE(build_face_pattern_fill(grid, 11));
    EXPECT_EQ(face_pattern_cache_stats().hits - before.hits, 1u);
    EXPECT_TRUE(build_face_pattern_fill(grid, 12));
}

TEST(FacePatternTest, ExtractionStopsOnABrokenBoundaryCycle) {
    Topology t;
    for (int i = 0; i < 4; ++i) t.add_vertex();
    std::vector<std::uint32_t> quad{0, 1, 2, 3};
    ASSERT_TRUE(t.add_face(quad));
    std::vector<std::uint32_t> values(100);
    // The intact quad succeeds with the same arguments, so the failure further down is due to the
    // changed link alone.
    ASSERT_TRUE(extract_pattern_fill(t, 0, values));
    // The boundary's previous links now circle between two half-edges that
    // never lead back to vertex 0's.
    std::uint32_t a = t.halfedges[t.vertex_halfedges[0]].prev;
    std::uint32_t b = t.halfedges[a].prev;
    t.halfedges[b].prev = a;
    EXPECT_FALSE(extract_pattern_fill(t, 0, values));
}

TEST(FacePatternTest, ZeroLoopsNeedNoEdge) {
    Topology t;
    // The empty topology has no vertices 5 and 6, so zero loops must succeed without needing them.
    EXPECT_TRUE(insert_edge_loops(t, 5, 6, 0));
    EXPECT_FALSE(insert_edge_loops(t, 5, 6, 1));
}

}  // namespace
}  // namespace tv::solver
