// The coarse levels of a target's clusters: fewer triangles, each one a
// real triangle facing the way its source did, and every edge between two
// clusters kept, so that no crack opens whichever level each side draws.

#include "target/target_lod.h"

#include <algorithm>
#include <array>
#include <optional>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/target_shapes.h"
#include "target/visibility.h"

namespace tv::target {
namespace {

using base::Vec3;

// A gently waved n x n quad grid facing +z, two triangles a quad, cut into
// `strips` clusters of whole rows.
struct Grid {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<ClusterTriangles> clusters;
};

// `roughness` adds up to that many grid steps of height to each vertex,
// in a fixed pattern.
Grid waved_grid(std::uint32_t n, std::uint32_t strips, float roughness = 0.0f) {
    Grid g;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            const float x = static_cast<float>(i) / static_cast<float>(n), y = static_cast<float>(j) / static_cast<float>(n);
            const float bump = static_cast<float>((i * 7919u + j * 104729u) % 101u) / 100.0f - 0.5f;
            g.positions.push_back(
                {x, y, 0.02f * std::sin(9.0f * x) * std::cos(7.0f * y) + roughness * bump / static_cast<float>(n)});
        }
    }
    const auto id = [n](std::uint32_t i, std::uint32_t j) { return j * (n + 1) + i; };
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            g.indices.insert(g.indices.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            g.indices.insert(g.indices.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    const std::uint32_t per_strip = n / strips * n * 2;
    for (std::uint32_t s = 0; s < strips; ++s) g.clusters.push_back({s * per_strip, per_strip});
    return g;
}

using Edge = std::pair<std::uint32_t, std::uint32_t>;
Edge edge(std::uint32_t a, std::uint32_t b) { return {std::min(a, b), std::max(a, b)}; }

TEST(TargetLevels, CoarseLevelsAreFewerRealTrianglesFacingAsTheirSources) {
    // Wide strips: the border every level keeps leaves room for three.
    const Grid g = waved_grid(256, 4);
    const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
    ASSERT_EQ(levels.clusters.size(), 4u);
    ASSERT_EQ(levels.indices.size(), 3 * levels.sources.size());
    const auto base = static_cast<std::uint32_t>(g.indices.size() / 3);
    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const ClusterLevels& cluster = levels.clusters[c];
        EXPECT_NEAR(cluster.mean_edge, (2.0f + std::sqrt(2.0f)) / 3.0f / 256.0f, 0.0005f);
        std::uint32_t previous = g.clusters[c].count;
        for (const TriangleRange& level : cluster.levels) {
            ASSERT_GT(level.count, 0u) << "a fine grid has room for three levels";
            EXPECT_LE(level.count * 3, previous * 2);
            previous = level.count;
            for (std::uint32_t t = level.first; t < level.first + level.count; ++t) {
                const std::uint32_t k = t - base;
                const std::uint32_t source = levels.sources.at(k);
                EXPECT_GE(source, g.clusters[c].first);
                EXPECT_LT(source, g.clusters[c].first + g.clusters[c].count);
                const std::uint32_t a = levels.indices[3 * k], b = levels.indices[3 * k + 1], d = levels.indices[3 * k + 2];
                EXPECT_TRUE(a != b && b != d && a != d);
                const Vec3 n = base::cross(g.positions[b] - g.positions[a], g.positions[d] - g.positions[a]);
                EXPECT_GT(n.z, 0.0f) << "faces +z as the grid does";
            }
        }
    }
}

TEST(TargetLevels, EveryLevelKeepsTheEdgesBetweenClustersAndTheOutline) {
    const Grid g = waved_grid(96, 3);
    const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
    // The edges each cluster's fine triangles have, those two share, and
    // the grid's outline (edges of one triangle).
    std::vector<std::set<Edge>> fine(3);
    std::map<Edge, int> uses;
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::uint32_t t = g.clusters[c].first; t < g.clusters[c].first + g.clusters[c].count; ++t) {
            for (int k = 0; k < 3; ++k) {
                const Edge e = edge(g.indices[3 * t + k], g.indices[3 * t + (k + 1) % 3]);
                fine[c].insert(e);
                ++uses[e];
            }
        }
    }
    const auto base = static_cast<std::uint32_t>(g.indices.size() / 3);
    for (std::size_t c = 0; c < 3; ++c) {
        std::set<Edge> border, outline;
        for (std::size_t other = 0; other < 3; ++other) {
            if (other == c) continue;
            std::set_intersection(fine[c].begin(), fine[c].end(), fine[other].begin(), fine[other].end(),
                                  std::inserter(border, border.end()));
        }
        ASSERT_EQ(border.size(), c == 1 ? 192u : 96u) << "a row of 96 edges a neighbour";
        for (const Edge& e : fine[c]) {
            if (uses[e] == 1) outline.insert(e);
        }
        ASSERT_EQ(outline.size(), 2 * 32u + (c == 1 ? 0u : 96u)) << "two sides of 32 rows, and the end";
        ASSERT_GT(levels.clusters[c].levels[0].count, 0u);
        for (const TriangleRange& level : levels.clusters[c].levels) {
            if (level.count == 0) continue;  // not drawn
            std::set<Edge> kept;
            for (std::uint32_t t = level.first - base; t < level.first - base + level.count; ++t) {
                for (int k = 0; k < 3; ++k)
                    kept.insert(edge(levels.indices[3 * t + k], levels.indices[3 * t + (k + 1) % 3]));
            }
            for (const Edge& e : border) EXPECT_TRUE(kept.contains(e)) << c << ": " << e.first << "-" << e.second;
            for (const Edge& e : outline) EXPECT_TRUE(kept.contains(e)) << c << ": " << e.first << "-" << e.second;
        }
    }
}

// On a rough surface the grid turns some triangles over; their corners stay
// instead of the triangles going, so each level is whole: every edge but
// the cluster's open ones is run as often one way as the other (a fold may
// lay two pairs on one edge), and each open edge once more one way, as
// the fine cluster has it.
TEST(TargetLevels, LevelsOfARoughSurfaceHaveNoHoles) {
    const Grid g = waved_grid(96, 2, 2.0f);
    const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
    const auto base = static_cast<std::uint32_t>(g.indices.size() / 3);
    // Per edge (low, high) the runs low to high less those high to low.
    const auto edge_balance = [](std::span<const std::uint32_t> corners) {
        std::map<Edge, int> balance;
        for (std::size_t i = 0; i < corners.size(); i += 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t a = corners[i + k], b = corners[i + (k + 1) % 3];
                balance[edge(a, b)] += a < b ? 1 : -1;
            }
        }
        return balance;
    };
    for (std::size_t c = 0; c < 2; ++c) {
        std::map<Edge, int> open;
        for (const auto& [e, n] : edge_balance(std::span(g.indices).subspan(3 * g.clusters[c].first,
                                                                            3 * g.clusters[c].count))) {
            if (n != 0) open[e] = n;
        }
        ASSERT_EQ(open.size(), 96u + 2 * 48u + 96u) << "the grid's end, two sides and the other half's row";
        ASSERT_GT(levels.clusters[c].levels[0].count, 0u);
        for (const TriangleRange& level : levels.clusters[c].levels) {
            if (level.count == 0) continue;
            const auto balance =
                edge_balance(std::span(levels.indices).subspan(3 * (level.first - base), 3 * level.count));
            for (const auto& [e, n] : balance) {
                EXPECT_EQ(n, open.contains(e) ? open.at(e) : 0) << c << ": " << e.first << "-" << e.second;
            }
            for (const auto& [e, n] : open) EXPECT_TRUE(balance.contains(e)) << c << ": " << e.first << "-" << e.second;
        }
    }
}

TEST(TargetLevels, NormalConesHoldEveryTriangleOfTheirCluster) {
    const Grid g = waved_grid(64, 4);
    const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
    for (std::size_t c = 0; c < 4; ++c) {
        const ClusterLevels& cluster = levels.clusters[c];
        EXPECT_GT(cluster.cone_axis.z, 0.99f) << "a gentle wave about +z";
        EXPECT_GT(cluster.cone_cos, 0.9f);
        float least = 1.0f;
        for (std::uint32_t t = g.clusters[c].first; t < g.clusters[c].first + g.clusters[c].count; ++t) {
            const Vec3 a = g.positions[g.indices[3 * t]];
            Vec3 n = base::cross(g.positions[g.indices[3 * t + 1]] - a, g.positions[g.indices[3 * t + 2]] - a);
            n = n * (1.0f / std::sqrt(base::dot(n, n)));
            least = std::min(least, base::dot(n, cluster.cone_axis));
        }
        EXPECT_GE(least, cluster.cone_cos);
        EXPECT_LT(least - cluster.cone_cos, 0.001f) << "the cone is as narrow as its widest triangle";
    }
    EXPECT_FALSE(levels.closed) << "a sheet has an outline";
}

// A tetrahedron with outward faces, in one or two clusters, whole or with
// a face turned over, left out or laid twice, or with its corners split per
// face (vertices 4 to 15 repeat the first four).
TEST(TargetLevels, APieceIsClosedWhenEveryEdgeHasTwoOpposedTriangles) {
    const std::vector<std::uint32_t> tetrahedron = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    std::vector<Vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<std::uint32_t> split;
    for (const std::uint32_t v : tetrahedron) {
        split.push_back(static_cast<std::uint32_t>(positions.size()));
        positions.push_back(positions[v]);
    }
    struct Case {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::vector<ClusterTriangles> clusters;
        bool closed;
    };
    std::vector<std::uint32_t> turned = tetrahedron;
    std::swap(turned[10], turned[11]);
    std::vector<std::uint32_t> doubled = tetrahedron;
    doubled.insert(doubled.end(), {1, 2, 3});
    const Case cases[] = {
        {"whole", tetrahedron, {{0, 4}}, true},
        {"two clusters", tetrahedron, {{0, 1}, {1, 3}}, true},
        {"a face turned over", turned, {{0, 4}}, false},
        {"a face left out", tetrahedron, {{0, 3}}, false},
        {"a face laid twice", doubled, {{0, 5}}, false},
        {"a face laid twice, in another cluster", doubled, {{0, 4}, {4, 1}}, false},
        {"no triangles", tetrahedron, {{0, 0}}, false},
        {"corners split per face", split, {{0, 4}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_target_levels(positions, c.indices, c.clusters).closed, c.closed) << c.name;
    }
}

// What the clusters draw: their own list where repeats were left out, else
// their run of the piece.
std::vector<std::array<std::uint32_t, 3>> drawn_triangles(const TargetLevels& levels,
                                                          std::span<const std::uint32_t> indices,
                                                          std::span<const ClusterTriangles> clusters) {
    const auto base = static_cast<std::uint32_t>(indices.size() / 3);
    std::vector<std::array<std::uint32_t, 3>> drawn;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::optional<TriangleRange> own = levels.clusters[c].drawn;
        const std::uint32_t first = own ? own->first : clusters[c].first;
        const std::uint32_t count = own ? own->count : clusters[c].count;
        for (std::uint32_t t = first; t < first + count; ++t) {
            const std::uint32_t* corners = t < base ? &indices[3 * t] : &levels.indices[3 * (t - base)];
            drawn.push_back({corners[0], corners[1], corners[2]});
        }
    }
    return drawn;
}

// Copies of one triangle, spread over many clusters as the target's
// clustering would, draw as one triangle per turn: as many copies as a file
// holds would otherwise each be rasterised over the same pixels. Copies
// with vertices of their own count too (they are welded), but their own
// corners are drawn so that their colours stay; a piece without copies
// draws its own run.
TEST(TargetLevels, CopiesOfATriangleAreDrawnOnce) {
    std::vector<Vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 2, 0}, {2, 3, 0}};
    std::vector<std::uint32_t> indices;
    constexpr std::uint32_t kCopies = 100000;
    for (std::uint32_t k = 0; k < kCopies; ++k) {
        switch (k % 4) {
            case 0: indices.insert(indices.end(), {0, 1, 2}); break;
            case 1: indices.insert(indices.end(), {1, 2, 0}); break;  // the same turn
            case 2: indices.insert(indices.end(), {0, 2, 1}); break;  // facing the other way
            default: {
                const auto own = static_cast<std::uint32_t>(positions.size());
                positions.insert(positions.end(), {positions[0], positions[1], positions[2]});
                indices.insert(indices.end(), {own, own + 1, own + 2});
            }
        }
    }
    indices.insert(indices.end(), {3, 4, 5});  // another triangle, once
    std::vector<ClusterTriangles> clusters;
    const auto triangles = static_cast<std::uint32_t>(indices.size() / 3);
    for (std::uint32_t first = 0; first < triangles; first += 128) {
        clusters.push_back({first, std::min<std::uint32_t>(128, triangles - first)});
    }
    const TargetLevels levels = build_target_levels(positions, indices, clusters);
    const auto drawn = drawn_triangles(levels, indices, clusters);
    const std::vector<std::array<std::uint32_t, 3>> expected = {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}};
    EXPECT_EQ(drawn, expected);
    for (const ClusterLevels& cluster : levels.clusters) {
        for (const TriangleRange& level : cluster.levels) EXPECT_EQ(level.count, 0u);
    }
    // Each drawn triangle names the piece's triangle it is for its region.
    const auto base = static_cast<std::uint32_t>(indices.size() / 3);
    ASSERT_EQ(levels.sources.size() * 3, levels.indices.size());
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::optional<TriangleRange> own = levels.clusters[c].drawn;
        ASSERT_TRUE(own);
        for (std::uint32_t t = own->first; t < own->first + own->count; ++t) {
            const std::uint32_t source = levels.sources[t - base];
            EXPECT_TRUE(std::equal(&indices[3 * source], &indices[3 * source + 3], &levels.indices[3 * (t - base)]));
        }
    }

    const Grid g = waved_grid(64, 4);
    const TargetLevels plain = build_target_levels(g.positions, g.indices, g.clusters);
    for (const ClusterLevels& cluster : plain.clusters) EXPECT_FALSE(cluster.drawn);
}

// A pile of triangles a hair apart (no two of them copies) is drawn as a
// few: each of them would be rasterised over the same pixels again. A
// surface of the same size keeps every triangle.
TEST(TargetLevels, APileOfNearCopiesIsDrawnAsAFew) {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
    constexpr std::uint32_t kCopies = 20000;
    const Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (std::uint32_t k = 0; k < kCopies; ++k) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            // Up to 1e-5 off, in a fixed pattern.
            const float hair = static_cast<float>((k * 7919u + c * 104729u) % 101u) * 1e-7f;
            indices.push_back(static_cast<std::uint32_t>(positions.size()));
            positions.push_back({corners[c].x + hair, corners[c].y - hair, hair});
        }
    }
    std::vector<ClusterTriangles> clusters;
    for (std::uint32_t first = 0; first < kCopies; first += 128) {
        clusters.push_back({first, std::min<std::uint32_t>(128, kCopies - first)});
    }
    const TargetLevels levels = build_target_levels(positions, indices, clusters);
    const auto drawn = drawn_triangles(levels, indices, clusters);
    EXPECT_GE(drawn.size(), 1u);
    EXPECT_LE(drawn.size(), 64u);
    for (const auto& t : drawn) {
        // Each one drawn is one of the file's triangles, as it is there.
        EXPECT_EQ(t[1], t[0] + 1);
        EXPECT_EQ(t[2], t[0] + 2);
    }

    const Grid g = waved_grid(128, 4);
    const TargetLevels surface = build_target_levels(g.positions, g.indices, g.clusters);
    for (const ClusterLevels& cluster : surface.clusters) EXPECT_FALSE(cluster.drawn);
}

TEST(TargetLevels, ClustersWithNothingToMergeHaveNoLevels) {
    // Two large triangles, an empty cluster and a cluster of one triangle.
    const std::vector<Vec3> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    const ClusterTriangles clusters[] = {{0, 2}, {0, 0}, {1, 1}};
    const TargetLevels levels = build_target_levels(positions, indices, clusters);
    ASSERT_EQ(levels.clusters.size(), 3u);
    EXPECT_TRUE(levels.indices.empty());
    EXPECT_EQ(levels.clusters[1].mean_edge, 0.0f);
    for (const ClusterLevels& cluster : levels.clusters) {
        for (const TriangleRange& level : cluster.levels) EXPECT_EQ(level.count, 0u);
    }
}

// One vertex far out (near the float range) inside a surface: the levels'
// cells grow until the far vertex shares one with the rest, whose squared
// distances from their mean then overflow a float.
TEST(TargetLevels, AFarVertexLeavesValidLevels) {
    for (const float far : {1e36f, 1e38f, -3e38f}) {
        SCOPED_TRACE(far);
        Grid g = waved_grid(32, 1);
        g.positions[16 * 33 + 16] = {far, 0.5f, far};
        const TargetLevels levels = build_target_levels(g.positions, g.indices, g.clusters);
        ASSERT_EQ(levels.clusters.size(), 1u);
        for (const std::uint32_t v : levels.indices) ASSERT_LT(v, g.positions.size());
        for (const TriangleRange& level : levels.clusters[0].levels)
            EXPECT_LE(level.first + level.count, g.indices.size() / 3 + levels.sources.size());
    }
}

// A piece's levels built ahead describe it and its copies until its arrays
// change (hiding a triangle replaces them); preparing again builds the
// stale ones only, equal to levels built afresh.
TEST(PieceLevels, DescribeThePieceUntilItChangesAndAreRebuiltOnlyThen) {
    auto made = Target::from_mesh_arrays(test_support::closed_sphere_arrays(16, 32));
    ASSERT_TRUE(made);
    Target target = std::move(*made);
    prepare_piece_levels(target);
    TargetGeometry& piece = target.pieces()->front();
    ASSERT_TRUE(piece.draw_levels);
    const std::shared_ptr<const PieceLevels> first = piece.draw_levels;
    EXPECT_TRUE(first->describes(piece));
    EXPECT_TRUE(first->levels.closed);
    const TargetGeometry copy = piece;
    EXPECT_TRUE(copy.draw_levels && copy.draw_levels->describes(copy));
    prepare_piece_levels(target);
    EXPECT_EQ(piece.draw_levels, first) << "levels that describe the piece are kept";

    piece.triangle_hidden.set(0, true);
    refresh_visibility(piece);
    EXPECT_FALSE(first->describes(piece));
    EXPECT_TRUE(first->describes(copy)) << "the copy kept the arrays the levels were built from";
    prepare_piece_levels(target);
    ASSERT_NE(piece.draw_levels, first);
    EXPECT_TRUE(piece.draw_levels->describes(piece));
    const TargetLevels afresh = build_piece_levels(piece)->levels;
    EXPECT_EQ(piece.draw_levels->levels.indices, afresh.indices);
    EXPECT_EQ(piece.draw_levels->levels.sources, afresh.sources);
    EXPECT_FALSE(piece.draw_levels->levels.closed) << "a hidden triangle opens the sphere";
}

}  // namespace
}  // namespace tv::target
