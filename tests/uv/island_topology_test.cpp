#include "uv/island_topology.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "base/vec_length.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"

namespace tv::uv {
namespace {

using editmesh::kNone;
using test_support::grid;
using test_support::only_island;

// An island of `points` vertices whose faces are the given corner lists;
// corner k gets half-edge 100 + k and cut byte 10 + k, so that every
// corner's data can be traced.
PackIsland island_of_faces(std::uint32_t points, const std::vector<std::vector<std::uint32_t>>& faces) {
    PackIsland island;
    for (std::uint32_t i = 0; i < points; ++i) {
        island.vertex_positions.push_back({static_cast<float>(i), 0.0f, 0.0f});
        island.vertex_uvs.push_back({static_cast<float>(i), static_cast<float>(i % 3)});
        island.vertex_on_cut.push_back(0);
    }
    for (const auto& face : faces) {
        island.face_sizes.push_back(static_cast<std::uint16_t>(face.size()));
        for (const std::uint32_t p : face) {
            const auto k = static_cast<std::uint32_t>(island.corner_uv_vertices.size());
            island.corner_uv_vertices.push_back(p);
            island.corner_halfedges.push_back(100 + k);
            island.corner_edge_cut.push_back(static_cast<std::uint8_t>(10 + k));
        }
    }
    return island;
}

TEST(FanTriangulateIsland, FacesBecomeFansWithPolygonEdgeFlags) {
    // A quad, a two-corner face, a pentagon and a triangle, one after the
    // other: corners of later faces must still be found at the right place.
    PackIsland island = island_of_faces(9, {{0, 1, 2, 3}, {4, 5}, {4, 5, 6, 7, 8}, {0, 2, 4}});
    fan_triangulate_island(island);

    // Corner k of the input has point p, half-edge 100 + k, flag 10 + k.
    struct Corner {
        std::uint32_t input_corner;
        std::uint8_t flag;  // 0 on a diagonal
    };
    const std::vector<Corner> expected{// quad c0..c3 = input corners 0..3: (c0, c1, c2), (c0, c2, c3)
                                       {0, 0},
                                       {1, 11},
                                       {2, 12},
                                       {0, 10},
                                       {2, 0},
                                       {3, 13},
                                       // pentagon = input corners 6..10: three triangles around c0
                                       {6, 0},
                                       {7, 17},
                                       {8, 18},
                                       {6, 0},
                                       {8, 0},
                                       {9, 19},
                                       {6, 16},
                                       {9, 0},
                                       {10, 20},
                                       // triangle = input corners 11..13, unchanged
                                       {11, 21},
                                       {12, 22},
                                       {13, 23}};
    const std::vector<std::uint32_t> input_points{0, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 0, 2, 4};
    ASSERT_EQ(island.corner_uv_vertices.size(), expected.size());
    EXPECT_EQ(island.face_sizes, std::vector<std::uint16_t>(6, 3));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(island.corner_uv_vertices[k], input_points[expected[k].input_corner]);
        EXPECT_EQ(island.corner_halfedges[k], 100 + expected[k].input_corner);
        EXPECT_EQ(island.corner_edge_cut[k], expected[k].flag);
    }
    EXPECT_EQ(island.vertex_uvs.size(), 9u);
}

TEST(FanTriangulateIsland, MeshIslandKeepsItsOutlineEdges) {
    // The cut flags must stay on the polygon edges of the outline: as many
    // flagged corners before and after.
    editmesh::Mesh mesh = grid(3, 2);
    PackIsland island = only_island(mesh);
    const auto flagged = [](const PackIsland& i) {
        return std::count(i.corner_edge_cut.begin(), i.corner_edge_cut.end(), 1);
    };
    const auto before = flagged(island);
    fan_triangulate_island(island);
    EXPECT_EQ(island.face_sizes.size(), 12u);
    EXPECT_EQ(flagged(island), before);
    EXPECT_EQ(before, 10);  // the outline of a 3 × 2 grid
}

// The fan (c0, ck, ck+1) over the island's corners as they stood.
std::vector<std::uint32_t> first_corner_fan(const PackIsland& island) {
    std::vector<std::uint32_t> out;
    const auto& c = island.corner_uv_vertices;
    for (std::size_t k = 1; k + 1 < c.size(); ++k) out.insert(out.end(), {c[0], c[k], c[k + 1]});
    return out;
}

TEST(FanTriangulateIsland, ConvexPolygonsAndQuadsKeepTheFirstCornerFan) {
    struct Case {
        const char* name;
        std::vector<editmesh::Vec3> points;
    } cases[] = {
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
        {"quad bent out of its plane", {{0, 0, 0}, {1, 0, 0.3f}, {1, 1, 0}, {0, 1, 0.3f}}},
        {"dart (concave quad)", {{0, 0, 0}, {2, 1, 0}, {0, 2, 0}, {0.5f, 1, 0}}},
        {"hexagon off the origin",
         {{10.3f, 4, 2}, {11.1f, 4, 2}, {11.6f, 4.7f, 2}, {11.1f, 5.4f, 2}, {10.3f, 5.4f, 2}, {9.8f, 4.7f, 2}}},
        {"regular 12-gon",
         [] {
             std::vector<editmesh::Vec3> p;
             for (int i = 0; i < 12; ++i) p.push_back({std::cos(0.5236f * i), std::sin(0.5236f * i), 0.25f});
             return p;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackIsland island = only_island(test_support::polygon(c.points));
        const auto expected = first_corner_fan(island);
        fan_triangulate_island(island);
        EXPECT_EQ(island.corner_uv_vertices, expected);
    }
}

TEST(FanTriangulateIsland, CornersOnStraightRunsGetNoTriangleOfNoArea) {
    for (const auto& shape : test_support::straight_run_polygons()) {
        SCOPED_TRACE(shape.name);
        PackIsland island = only_island(test_support::polygon(shape.points));
        const PackIsland polygon = island;
        fan_triangulate_island(island);
        const std::size_t n = shape.points.size();
        ASSERT_EQ(island.face_sizes, std::vector<std::uint16_t>(n - 2, 3));
        // The polygon's area and orientation (Newell), against each triangle's.
        const auto cross = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            const auto& p = island.vertex_positions;
            return base::cross(p[b] - p[a], p[c] - p[a]);
        };
        base::Vec3 normal{0, 0, 0};
        for (std::size_t k = 1; k + 1 < n; ++k) {
            normal = normal + cross(polygon.corner_uv_vertices[0], polygon.corner_uv_vertices[k],
                                    polygon.corner_uv_vertices[k + 1]);
        }
        const double area = base::vector_length(normal);
        double sum = 0.0;
        const auto& c = island.corner_uv_vertices;
        for (std::size_t t = 0; t < c.size(); t += 3) {
            const double signed_area = base::dot(cross(c[t], c[t + 1], c[t + 2]), normal) / area;
            EXPECT_GT(signed_area, 1e-3 * area) << "triangle " << t / 3;
            sum += signed_area;
        }
        EXPECT_NEAR(sum, area, 1e-4 * area);
        // Every polygon edge (a corner and the one before it) is a triangle
        // edge once, its cut flag kept; diagonals carry none.
        std::size_t flagged = 0;
        for (std::size_t t = 0; t < c.size(); t += 3) {
            for (std::size_t r = 0; r < 3; ++r) {
                const std::uint32_t from = c[t + (r + 2) % 3], to = c[t + r];
                const auto& pc = polygon.corner_uv_vertices;
                const auto at = std::find(pc.begin(), pc.end(), to) - pc.begin();
                const bool polygon_edge = pc[(static_cast<std::size_t>(at) + n - 1) % n] == from;
                EXPECT_EQ(island.corner_edge_cut[t + r],
                          polygon_edge ? polygon.corner_edge_cut[static_cast<std::size_t>(at)] : 0);
                flagged += polygon_edge;
            }
        }
        EXPECT_EQ(flagged, n);
    }
}

TEST(ExtractIslandTopology, MeshIslandBecomesValidTopologyAtItsUvs) {
    editmesh::Mesh mesh = grid(3, 2);
    test_support::project_uvs_xy(mesh);
    const PackIsland island = only_island(mesh);
    const auto extracted = extract_island_topology(island);
    ASSERT_TRUE(extracted.has_value());
    const auto& t = extracted->topology();
    EXPECT_TRUE(t.validate().has_value());
    EXPECT_EQ(t.vertex_count(), island.vertex_uvs.size());
    EXPECT_EQ(t.face_count(), 6u);
    EXPECT_EQ(t.edge_count(), 17u);
    for (std::size_t i = 0; i < island.vertex_uvs.size(); ++i) {
        const editmesh::Vec3 p = extracted->positions()[i];
        EXPECT_EQ(p, (editmesh::Vec3{island.vertex_uvs[i].x, island.vertex_uvs[i].y, 0.0f}));
    }
}

TEST(ExtractIslandTopology, RefusedFacesAndSkippedFaces) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint32_t>> faces;
        std::optional<TopologyError> error;  // nothing: extraction succeeds
        std::uint32_t faces_added;
    };
    const std::vector<Case> cases{
        {"repeated point in second face", {{0, 1, 2}, {1, 3, 3}}, TopologyError::FaceNonUniqueVertices, 0},
        {"two-corner face is skipped", {{0, 1, 2}, {2, 3}, {0, 2, 3}}, std::nullopt, 2},
        {"corner point out of range", {{0, 1, 2}, {2, 1, 9}}, TopologyError::InvalidHandle, 0},
        {"edge claimed twice on one side", {{0, 1, 2}, {0, 1, 3}}, TopologyError::ComplexEdge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto extracted = extract_island_topology(island_of_faces(4, c.faces));
        if (c.error) {
            ASSERT_FALSE(extracted.has_value());
            EXPECT_EQ(extracted.error(), *c.error);
        } else {
            ASSERT_TRUE(extracted.has_value());
            EXPECT_EQ(extracted->topology().face_count(), c.faces_added);
        }
    }
}

TEST(CollectConnectedHalfedges, SingleQuadForwardsAndBackwards) {
    const auto quad = extract_island_topology(island_of_faces(4, {{0, 1, 2, 3}}));
    ASSERT_TRUE(quad.has_value());
    const auto& t = quad->topology();
    const HalfEdgeId seed = t.fcon[0];
    std::vector<HalfEdgeId> forwards{seed}, backwards{seed};
    for (int i = 0; i < 3; ++i) {
        forwards.push_back(t.hcon[forwards.back()].next);
        backwards.push_back(t.hcon[backwards.back()].prev);
    }
    EXPECT_EQ(collect_connected_halfedges(t.hcon, seed, false), forwards);
    EXPECT_EQ(collect_connected_halfedges(t.hcon, seed, true), backwards);
}

TEST(CollectConnectedHalfedges, StripListsSeedQuadThenNeighbourFromSharedEdge) {
    // 0 1 2 / 3 4 5: quads (0, 1, 4, 3) and (1, 2, 5, 4) share edge 1-4.
    const auto strip = extract_island_topology(island_of_faces(6, {{0, 1, 4, 3}, {1, 2, 5, 4}}));
    ASSERT_TRUE(strip.has_value());
    const auto& t = strip->topology();
    // Seed: the half-edge 0 -> 1 of the first quad.
    HalfEdgeId seed = kNone;
    for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
        if (t.hcon[h].vertex == 1 && t.hcon[editmesh::twin(h)].vertex == 0) seed = h;
    }
    ASSERT_NE(seed, kNone);
    const auto walk = collect_connected_halfedges(t.hcon, seed, false);
    ASSERT_EQ(walk.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t.hcon[walk[i]].face, t.hcon[seed].face);
    // The second quad starts at the twin of the shared edge 1 -> 4.
    const HalfEdgeId shared = t.hcon[seed].next;
    EXPECT_EQ(walk[4], editmesh::twin(shared));
    EXPECT_EQ(walk[5], t.hcon[walk[4]].next);
}

TEST(CollectConnectedHalfedges, LinkOutOfRangeEndsTheWalkEarly) {
    const auto quad = extract_island_topology(island_of_faces(4, {{0, 1, 2, 3}}));
    ASSERT_TRUE(quad.has_value());
    std::vector<editmesh::HalfEdge> records = quad->topology().hcon;
    const HalfEdgeId seed = quad->topology().fcon[0];
    records[records[seed].next].next = 999;
    EXPECT_EQ(collect_connected_halfedges(records, seed, false).size(), 2u);
}

// The grid island with its vertices numbered in reverse and its faces listed
// in reverse: the same structure under different numbering.
PackIsland renumbered(const PackIsland& island, bool mirror_faces) {
    PackIsland out = island;
    const auto n = static_cast<std::uint32_t>(island.vertex_uvs.size());
    out.corner_uv_vertices.clear();
    std::vector<std::uint32_t> first(island.face_sizes.size());
    std::exclusive_scan(island.face_sizes.begin(), island.face_sizes.end(), first.begin(), 0u);
    out.face_sizes.assign(island.face_sizes.rbegin(), island.face_sizes.rend());
    for (std::size_t f = island.face_sizes.size(); f-- > 0;) {
        std::vector<std::uint32_t> corners(island.corner_uv_vertices.begin() + first[f],
                                           island.corner_uv_vertices.begin() + first[f] + island.face_sizes[f]);
        if (mirror_faces) std::reverse(corners.begin(), corners.end());
        for (const std::uint32_t p : corners) out.corner_uv_vertices.push_back(n - 1 - p);
    }
    return out;
}

// The walk of `island` from the inner half-edge of the boundary edge that
// leaves point `from` towards point `to`'s side.
std::vector<HalfEdgeId> walk_from(const IslandMesh& m, std::uint32_t from, std::uint32_t to, bool backwards) {
    const auto& t = m.topology();
    for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
        if (t.hcon[editmesh::twin(h)].vertex == from && t.hcon[h].vertex == to) {
            const HalfEdgeId inner = t.hcon[h].face != kNone ? h : editmesh::twin(h);
            return collect_connected_halfedges(t.hcon, inner, backwards);
        }
    }
    ADD_FAILURE() << "no edge " << from << " - " << to;
    return {};
}

TEST(IslandsTopologyMatch, RenumberedAndMirroredCopiesMatchFromCorrespondingSeeds) {
    // An L-shaped island: 3 × 2 grid points, quads (0,1,5,4) (1,2,6,5)
    // (2,3,7,6) and (4,5,9,8) above the first.
    const PackIsland island = island_of_faces(10, {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 5, 9, 8}});
    const auto a = extract_island_topology(island);
    const auto same = extract_island_topology(renumbered(island, false));
    const auto mirror = extract_island_topology(renumbered(island, true));
    ASSERT_TRUE(a && same && mirror);

    const auto walk_a = walk_from(*a, 0, 1, false);
    // Point p of the original is point 9 - p of the copies.
    const auto walk_same = walk_from(*same, 9, 8, false);
    EXPECT_TRUE(islands_topology_match(a->topology(), same->topology(), walk_a, walk_same, false));

    // The mirrored copy's face loops run the other way: the edge 0 -> 1 is
    // 8 -> 9 there, walked backwards.
    const auto walk_mirror = walk_from(*mirror, 8, 9, true);
    EXPECT_TRUE(islands_topology_match(a->topology(), mirror->topology(), walk_a, walk_mirror, true));
    EXPECT_FALSE(islands_topology_match(a->topology(), mirror->topology(), walk_a, walk_mirror, false));

    // A non-corresponding seed gives a walk of the same length that does
    // not match.
    const auto walk_other = walk_from(*same, 6, 2, false);
    ASSERT_EQ(walk_other.size(), walk_a.size());
    EXPECT_FALSE(islands_topology_match(a->topology(), same->topology(), walk_a, walk_other, false));

    // Different lengths never match.
    EXPECT_FALSE(islands_topology_match(a->topology(), same->topology(), walk_a,
                                        std::span(walk_same).first(walk_same.size() - 1), false));
}

TEST(IslandsTopologyMatch, OutlineVertexAgainstInnerVertexOfSameValenceDoesNotMatch) {
    // Centre 0 has four edges in both: inside a closed fan of four
    // triangles, on the outline of an open fan of three.
    const auto closed = extract_island_topology(island_of_faces(5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}));
    const auto open = extract_island_topology(island_of_faces(5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    ASSERT_TRUE(closed && open);
    const auto& tc = closed->topology();
    const auto& to = open->topology();
    ASSERT_EQ(tc.vertex_valence(0).value(), 4u);
    ASSERT_EQ(to.vertex_valence(0).value(), 4u);
    // One half-edge leaving the centre in each.
    const auto leaving = [](const editmesh::Topology& t) {
        for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
            if (t.hcon[editmesh::twin(h)].vertex == 0 && t.hcon[h].face != kNone) return h;
        }
        return kNone;
    };
    const std::vector<HalfEdgeId> a{leaving(tc)}, b{leaving(to)};
    EXPECT_FALSE(islands_topology_match(tc, to, a, b, false));
    EXPECT_TRUE(islands_topology_match(tc, tc, a, a, false));
}

}  // namespace
}  // namespace tv::uv
