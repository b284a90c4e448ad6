// The coarse levels of a target's clusters: fewer triangles, each one a
// real triangle facing the way its source did, and every edge between two
// clusters kept, so that no crack opens whichever level each side draws.

#include "render/target_lod.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tv::render {
namespace {

using base::Vec3;

// A gently waved n x n quad grid facing +z, two triangles a quad, cut into
// `strips` clusters of whole rows.
struct Grid {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<ClusterTriangles> clusters;
};

// Builds the grid in the unit square of the xy plane. Vertices are shared by index between quads,
// and so between strips too, which is what lets the tests compare cluster borders by vertex
// number. `strips` must divide `n`, or the last rows belong to no cluster.
Grid waved_grid(std::uint32_t n, std::uint32_t strips) {
    Grid g;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            const float x = static_cast<float>(i) / static_cast<float>(n), y = static_cast<float>(j) / static_cast<float>(n);
            // The wave climbs at most 0.02 * 9 = 0.18 per unit along x and 0.02 * 7 = 0.14 along
            // y, so every fine triangle still faces nearly straight up.
            g.positions.push_back({x, y, 0.02f * std::sin(9.0f * x) * std::cos(7.0f * y)});
        }
    }
    const auto id = [n](std::uint32_t i, std::uint32_t j) { return j * (n + 1) + i; };
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Both triangles run counter-clockwise seen from +z, so their cross products have a
            // positive z.
            g.indices.insert(g.indices.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            g.indices.insert(g.indices.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    // Dividing first keeps a strip to whole rows: for n = 64 and 4 strips, 16 rows * 64 quads * 2
    // = 2048 triangles.
    const std::uint32_t per_strip = n / strips * n * 2;
    for (std::uint32_t s = 0; s < strips; ++s) g.clusters.push_back({s * per_strip, per_strip});
    return g;
}

using Edge = std::pair<std::uint32_t, std::uint32_t>;
// Sorted ends make the edge undirected: the triangles on either side of a border run along it in
// opposite directions but must give the same key.
Edge edge(std::uint32_t a, std::uint32_t b) { return {std::min(a, b), std::max(a, b)}; }

TEST(TargetLevels, CoarseLevelsAreFewerRealTrianglesFacingAsTheirSources) {
    const Grid g = waved_grid(64, 4);
    const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
    ASSERT_EQ(levels.clusters.size(), 4u);
    ASSERT_EQ(levels.indices.size(), 3 * levels.sources.size());
    // Level triangles are numbered after the fine ones, here from 64 * 64 * 2 = 8192, while
    // `levels.indices` and `levels.sources` start at 0. Subtracting `base` turns a triangle number
    // into a place in those arrays.
    const auto base = static_cast<std::uint32_t>(g.indices.size() / 3);
    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const ClusterLevels& cluster = levels.clusters[c];
        // Each triangle has two sides of 1/64 and a diagonal of sqrt(2)/64, a mean of about
        // 0.0178; the tolerance takes up the little the wave adds.
        EXPECT_NEAR(cluster.mean_edge, (2.0f + std::sqrt(2.0f)) / 3.0f / 64.0f, 0.002f);
        std::uint32_t previous = g.clusters[c].count;
        for (const TriangleRange& level : cluster.levels) {
            ASSERT_GT(level.count, 0u) << "a fine grid has room for three levels";
            // Each level has at most two thirds of the triangles of the one before: from 2048 at
            // most 1365, then at most 910.
            EXPECT_LE(level.count * 3, previous * 2);
            previous = level.count;
            for (std::uint32_t t = level.first; t < level.first + level.count; ++t) {
                const std::uint32_t k = t - base;
                const std::uint32_t source = levels.sources.at(k);
                // A source is a fine triangle's number and must lie in the level's own cluster.
                EXPECT_GE(source, g.clusters[c].first);
                EXPECT_LT(source, g.clusters[c].first + g.clusters[c].count);
                const std::uint32_t a = levels.indices[3 * k], b = levels.indices[3 * k + 1], d = levels.indices[3 * k + 2];
                EXPECT_TRUE(a != b && b != d && a != d);
                // Coarse corners index the grid's own positions, so a level adds no vertices.
                // Swapped corners would turn this z negative.
                const Vec3 n = base::cross(g.positions[b] - g.positions[a], g.positions[d] - g.positions[a]);
                EXPECT_GT(n.z, 0.0f) << "faces +z as the grid does";
            }
        }
    }
}

TEST(TargetLevels, EveryLevelKeepsTheEdgesBetweenClusters) {
    const Grid g = waved_grid(48, 3);
    const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
    // The edges each cluster's fine triangles have, and those two share.
    std::vector<std::set<Edge>> fine(3);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::uint32_t t = g.clusters[c].first; t < g.clusters[c].first + g.clusters[c].count; ++t) {
            // The modulo closes the triangle: for k = 2 the edge runs from the last corner back to
            // the first.
            for (int k = 0; k < 3; ++k) fine[c].insert(edge(g.indices[3 * t + k], g.indices[3 * t + (k + 1) % 3]));
        }
    }
    const auto base = static_cast<std::uint32_t>(g.indices.size() / 3);
    for (std::size_t c = 0; c < 3; ++c) {
        std::set<Edge> border;
        for (std::size_t other = 0; other < 3; ++other) {
            if (other == c) continue;
            // The intersection needs both ranges sorted, which the sets' own order gives.
            std::set_intersection(fine[c].begin(), fine[c].end(), fine[other].begin(), fine[other].end(),
                                  std::inserter(border, border.end()));
        }
        // The middle strip borders two others, 2 * 48 = 96 edges; the outer ones border one. The
        // count also guards against an empty border, which would let the checks below pass without
        // testing anything.
        ASSERT_EQ(border.size(), c == 1 ? 96u : 48u) << "a row of 48 edges a neighbour";
        for (const TriangleRange& level : levels.clusters[c].levels) {
            std::set<Edge> kept;
            for (std::uint32_t t = level.first - base; t < level.first - base + level.count; ++t) {
                for (int k = 0; k < 3; ++k)
                    kept.insert(edge(levels.indices[3 * t + k], levels.indices[3 * t + (k + 1) % 3]));
            }
            // The edge must survive whole, between the same two vertices. An empty level fails
            // here as well, since it keeps no edge.
            for (const Edge& e : border) EXPECT_TRUE(kept.contains(e)) << c << ": " << e.first << "-" << e.second;
        }
    }
}

TEST(TargetLevels, ClustersWithNothingToMergeHaveNoLevels) {
    // Two large triangles, an empty cluster and a cluster of one triangle.
    const std::vector<Vec3> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    // The last cluster is the second triangle of the first one again; ranges may overlap here
    // because each cluster is looked at by itself.
    const ClusterTriangles clusters[] = {{0, 2}, {0, 0}, {1, 1}};
    const TargetLevels levels = build_target_levels(positions, indices, clusters);
    ASSERT_EQ(levels.clusters.size(), 3u);
    EXPECT_TRUE(levels.indices.empty());
    // An empty cluster has no edges to average; the mean must be 0, and a NaN from 0 / 0 would
    // fail this comparison.
    EXPECT_EQ(levels.clusters[1].mean_edge, 0.0f);
    for (const ClusterLevels& cluster : levels.clusters) {
        // A count of 0 is how a missing level shows; the array of levels is still there to walk.
        for (const TriangleRange& level : cluster.levels) EXPECT_EQ(level.count, 0u);
    }
}

}  // namespace
}  // namespace tv::render
