// Loop tags, statistics, triangulated copies, used tiles and corner normals.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/loop_tags.h"
#include "editmesh/mesh_stats.h"
#include "editmesh/moved_vertices.h"
#include "editmesh/triangulated_mesh.h"
#include "editmesh/used_udims.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::cube;
using test_support::cylinder;
using test_support::edge;
using test_support::grid;
using test_support::must_add;
using test_support::polygon;
using test_support::two_triangles_sharing_vertex;

std::uint16_t tag_of(EdgeId e) { return static_cast<std::uint16_t>(e % 255 + 1); }

// --- Loop tags -------------------------------------------------------------------

TEST(LoopTags, ClosedRingTagsEveryFaceOfTheRingOnly) {
    Mesh mesh = cylinder(8, 3);
    // The vertical edge of row 1 at segment 0: vertices 8 and 16.
    const EdgeId e = edge(mesh, 8, 16);
    mesh.edata.flags[e] |= kEdgeRingMark;
    compute_loop_tags(mesh);
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(mesh.fdata.loop_tags[f], (f >= 8 && f < 16) ? tag_of(e) : 0);
    }
}

TEST(LoopTags, CrossingRingsShareAQuadAndRewriteClearsOldTags) {
    Mesh mesh = grid(4, 4);
    // Row 0 crosses the vertical edge 1-6; column 0 crosses the horizontal
    // edge 5-6. Both cross face 0.
    const EdgeId row = edge(mesh, 1, 6);
    const EdgeId column = edge(mesh, 5, 6);
    mesh.edata.flags[row] |= kEdgeRingMark;
    mesh.edata.flags[column] |= kEdgeRingMark;
    mesh.fdata.loop_tags.assign(mesh.face_count(), 0xABCD);  // stale
    compute_loop_tags(mesh);
    const std::uint16_t first = tag_of(std::min(row, column));
    const std::uint16_t second = tag_of(std::max(row, column));
    const std::uint16_t row_tag = tag_of(row);
    const std::uint16_t column_tag = tag_of(column);
    EXPECT_EQ(mesh.fdata.loop_tags[0], first | (second << 8));
    for (FaceId x = 1; x < 4; ++x) EXPECT_EQ(mesh.fdata.loop_tags[x], row_tag);
    for (FaceId y = 1; y < 4; ++y) EXPECT_EQ(mesh.fdata.loop_tags[4 * y], column_tag);
    EXPECT_EQ(mesh.fdata.loop_tags[5], 0);

    // A second mark on an already walked ring adds nothing.
    mesh.edata.flags[edge(mesh, 3, 8)] |= kEdgeRingMark;
    std::vector<std::uint16_t> before = mesh.fdata.loop_tags;
    compute_loop_tags(mesh);
    EXPECT_EQ(mesh.fdata.loop_tags, before);
}

TEST(LoopTags, TagOfEdge300Is46) { EXPECT_EQ(tag_of(300), 46); }

// 0 - 1 - 2 - 3 - 4 - 5      A strip T1, Q, Q, Q, T2 between two triangles:
//  \  |   |   |   |  /       the ring ends at both; exactly one of them (the
//     6 - 7 - 8 - 9          end the tag walk starts from) is tagged.
Mesh open_ring_between_triangles() {
    Mesh mesh;
    for (int i = 0; i < 6; ++i) mesh.add_vertex({static_cast<float>(i), 1.0f, 0.0f});
    for (int i = 1; i < 5; ++i) mesh.add_vertex({static_cast<float>(i), 0.0f, 0.0f});
    must_add(mesh, {0, 6, 1});     // T1
    must_add(mesh, {1, 6, 7, 2});  // Q
    must_add(mesh, {2, 7, 8, 3});  // Q
    must_add(mesh, {3, 8, 9, 4});  // Q
    must_add(mesh, {4, 9, 5});     // T2
    return mesh;
}

TEST(LoopTags, OpenRingTagsOneEndTriangle) {
    Mesh mesh = open_ring_between_triangles();
    const EdgeId e = edge(mesh, 2, 7);
    mesh.edata.flags[e] |= kEdgeRingMark;
    compute_loop_tags(mesh);
    const auto& tags = mesh.fdata.loop_tags;
    EXPECT_EQ(tags[1], tag_of(e));
    EXPECT_EQ(tags[2], tag_of(e));
    EXPECT_EQ(tags[3], tag_of(e));
    EXPECT_EQ((tags[0] == tag_of(e)) + (tags[4] == tag_of(e)), 1);
    EXPECT_EQ(tags[0] + tags[4], tag_of(e));
}

// Three ring ends in one triangle need a third tag: the pass stops there and
// a later ring (a separate quad, added last so its edges come last) is left
// untagged.
TEST(LoopTags, ThirdTagStopsThePass) {
    Mesh mesh;
    // Triangle 0, 1, 2 with a quad on each side, then a lone quad.
    const Vec3 points[] = {{0, 0, 0}, {2, 0, 0},  {1, 2, 0}, {2, -1, 0}, {0, -1, 0},  {3, 2, 0}, {3, 1, 0},
                           {0, 3, 0}, {-1, 1, 0}, {9, 9, 0}, {10, 9, 0}, {10, 10, 0}, {9, 10, 0}};
    for (const Vec3 p : points) mesh.add_vertex(p);
    must_add(mesh, {0, 1, 2});
    must_add(mesh, {1, 0, 4, 3});
    must_add(mesh, {2, 1, 6, 5});
    must_add(mesh, {0, 2, 7, 8});
    must_add(mesh, {9, 10, 11, 12});
    // Each spoke's ring is {inner edge, outer edge}; the tag walk runs
    // towards the triangle (and so tags it) when it starts from the outer
    // end, which depends on the parity of the marked edge's half-edges.
    const Topology& t = mesh.topology;
    const auto mark_spoke = [&](VertexId a, VertexId b, VertexId c, VertexId d, FaceId quad) {
        const EdgeId inner = edge(mesh, a, b);
        const EdgeId outer = edge(mesh, c, d);
        if (t.hcon[2 * inner + 1].face == quad) {
            mesh.edata.flags[inner] |= kEdgeRingMark;
        } else {
            ASSERT_NE(t.hcon[2 * outer + 1].face, quad) << "fixture cannot reach the triangle";
            mesh.edata.flags[outer] |= kEdgeRingMark;
        }
    };
    mark_spoke(0, 1, 4, 3, 1);
    mark_spoke(1, 2, 6, 5, 2);
    mark_spoke(2, 0, 7, 8, 3);
    mesh.edata.flags[edge(mesh, 9, 10)] |= kEdgeRingMark;
    compute_loop_tags(mesh);
    EXPECT_NE(mesh.fdata.loop_tags[0] & 0xFF, 0);
    EXPECT_NE(mesh.fdata.loop_tags[0] >> 8, 0);
    EXPECT_EQ(mesh.fdata.loop_tags[4], 0);
}

// --- Statistics ---------------------------------------------------------------------

TEST(MeshStats, Table) {
    struct Case {
        const char* name;
        Mesh (*make)();
        void (*flag)(Mesh&);
        MeshStats expected;
    };
    const Case cases[] = {
        {"cube", [] { return cube(); }, [](Mesh&) {}, {8, 12, 6, 8, 12, 6, 12, 8, 12, 6, 0, 0, 0, 0, 6, 0}},
        {"cube, all hidden, some selected",
         [] { return cube(); },
         [](Mesh& m) {
             for (auto& f : m.fdata.flags) f |= kFaceHidden;
             m.fdata.flags[2] |= kFaceSelected;
             m.vdata.flags[7] |= kVertexSelected;
             m.edata.flags[0] |= kEdgeSelected;
             m.edata.flags[1] |= kEdgeSelected | kEdgeSeam;
         },
         {8, 12, 6, 8, 12, 6, 12, 0, 0, 0, 1, 2, 1, 0, 6, 0}},
        {"pentagon",
         [] {
             return polygon({{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}});
         },
         [](Mesh&) {},
         {5, 5, 1, 5, 5, 1, 3, 5, 5, 1, 0, 0, 0, 0, 0, 1}},
        {"one hidden triangle of a fan",
         [] { return test_support::fan(4, false); },
         [](Mesh& m) { m.fdata.flags[0] |= kFaceHidden; },
         // Open fan of three triangles over rim 1 .. 4; hiding (0, 1, 2)
         // leaves rim vertex 1 and the edges 0-1, 1-2 without visible face.
         {5, 7, 3, 5, 7, 3, 3, 4, 5, 2, 0, 0, 0, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = c.make();
        c.flag(mesh);
        EXPECT_EQ(compute_mesh_stats(mesh, mesh), c.expected);
    }
}

TEST(MeshStats, BrokenLoopCountsNoSize) {
    Mesh mesh = grid(2, 1);
    Mesh preview = grid(2, 1);
    // Face 1's loop now runs into face 0's and never returns to its handle.
    mesh.topology.hcon[mesh.topology.fcon[1]].next = mesh.topology.fcon[0];
    preview.topology.hcon[preview.topology.fcon[1]].next = preview.topology.fcon[0];
    const MeshStats stats = compute_mesh_stats(mesh, preview);
    EXPECT_EQ(stats.quads, 1u);
    EXPECT_EQ(stats.triangles + stats.ngons, 0u);
    EXPECT_EQ(stats.preview_triangles, 2u);
    EXPECT_EQ(stats.visible_faces, 2u);
}

// --- Triangulated copies -----------------------------------------------------------

TEST(TriangulatedMesh, EmptyMeshHasNoTrianglesAndNoBvh) {
    const TriangulatedMesh copy = TriangulatedMesh::build(Mesh{});
    EXPECT_EQ(copy.triangle_count(), 0u);
    EXPECT_TRUE(copy.indices->empty());
    EXPECT_FALSE(copy.bvh.has_value());
    EXPECT_FALSE(MeshBvh::raycast(copy, {0, 0, 1}, {0, 0, -1}).has_value());
}

TEST(TriangulatedMesh, FacesSplitAsTheirLoopsSay) {
    Mesh mesh = grid(2, 1);
    // A pentagon and a triangle beside the two quads.
    const VertexId a = mesh.add_vertex({5, 0, 0}), b = mesh.add_vertex({7, 0, 0}), c = mesh.add_vertex({8, 1, 0}),
                   d = mesh.add_vertex({6, 2, 0}), e = mesh.add_vertex({4, 1, 0});
    must_add(mesh, {a, b, c, d, e});
    must_add(mesh, {b, a, mesh.add_vertex({6, -1, 0})});
    const TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    ASSERT_EQ(copy.triangle_count(), 2u + 2u + 3u + 1u);
    EXPECT_EQ(copy.triangle_faces, (std::vector<FaceId>{0, 0, 1, 1, 2, 2, 2, 3}));
    ASSERT_TRUE(copy.bvh.has_value());
    EXPECT_TRUE(copy.bvh->has_coarse_leaves());
    EXPECT_EQ(copy.bvh->leaf_size(), 24u);
    EXPECT_EQ(copy.bvh->shared_indices().get(), copy.indices.get());

    const Topology& t = mesh.topology;
    // Quads: the diagonal from the handle's corner to the third corner.
    const HalfEdgeId h0 = t.fcon[0], h1 = t.hcon[h0].next, h2 = t.hcon[h1].next, h3 = t.hcon[h2].next;
    EXPECT_EQ(copy.triangle_halfedges[0], (std::array<HalfEdgeId, 3>{h0, h1, h2}));
    EXPECT_EQ(copy.triangle_halfedges[1], (std::array<HalfEdgeId, 3>{h0, h2, h3}));
    for (std::uint32_t i = 0; i < copy.triangle_count(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const HalfEdgeId h = copy.triangle_halfedges[i][k];
            EXPECT_EQ(t.hcon[h].face, copy.triangle_faces[i]);
            EXPECT_EQ((*copy.indices)[3 * i + k], t.hcon[h].vertex);
        }
    }
}

TEST(TriangulatedMesh, RaycastReportsFaceHalfedgesAndNormal) {
    const Mesh mesh = grid(3, 3);
    const TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    struct Case {
        const char* name;
        Vec3 origin;
        Vec3 direction;
        FaceId face;
        float distance;
    };
    const Case cases[] = {
        {"down into face 4", {1.5f, 1.25f, 2}, {0, 0, -1}, 4, 2.0f},
        {"up into face 0, long direction", {0.5f, 0.75f, -3}, {0, 0, 2}, 0, 1.5f},
        {"oblique into face 8", {0.5f, 0.5f, 2}, {2.0f, 2.0f, -2}, 8, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = MeshBvh::raycast(copy, c.origin, c.direction);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->face, c.face);
        EXPECT_FLOAT_EQ(hit->distance, c.distance);
        EXPECT_EQ(hit->normal, (Vec3{0, 0, 1}));
        EXPECT_EQ(copy.triangle_halfedges[hit->triangle], hit->halfedges);
        EXPECT_NEAR(hit->w0 + hit->w1 + hit->w2, 1.0f, 1e-6f);
    }
    EXPECT_FALSE(MeshBvh::raycast(copy, {5, 5, 1}, {0, 0, -1}).has_value());
}

// --- Used tiles --------------------------------------------------------------------

TEST(UsedUdims, DistinctTilesSortedByVThenU) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh first = grid(1, 1);
    Mesh second = grid(1, 1);
    const Topology& t = first.topology;
    const HalfEdgeId h0 = t.fcon[0], h1 = t.hcon[h0].next, h2 = t.hcon[h1].next, h3 = t.hcon[h2].next;
    first.hdata.uvs[h0] = {1.5f, 0.5f};
    first.hdata.uvs[h1] = {0.2f, 1.7f};
    first.hdata.uvs[h2] = {2.0f, 0.0f};
    first.hdata.uvs[h3] = {nan, 0.5f};  // covers no tile
    // Boundary half-edges have no face: their UVs cover nothing.
    for (HalfEdgeId h = 0; h < first.halfedge_count(); ++h)
        if (t.hcon[h].face == kNone) first.hdata.uvs[h] = {-7.0f, -7.0f};
    for (const HalfEdgeId h : {h0, h1, h2, h3}) second.hdata.uvs[h] = {-0.5f, 1.0e12f};
    second.hdata.uvs[h0] = {1.25f, 0.75f};  // a tile the first mesh has
    second.hdata.uvs[h1] = {-0.5f, -0.5f};

    const std::vector<const Mesh*> meshes{&first, &second};
    EXPECT_EQ(compute_used_udims(meshes), (std::vector<UdimTile>{{-1, -1}, {1, 0}, {2, 0}, {0, 1}}));
    EXPECT_TRUE(compute_used_udims({}).empty());
}

// --- Corner normals ---------------------------------------------------------------

Vec3 decode_octahedral(Vec2 p) {
    Vec3 n{p.x, p.y, 1.0f - std::fabs(p.x) - std::fabs(p.y)};
    if (n.z < 0.0f) {
        n.x = (1.0f - std::fabs(p.y)) * (p.x >= 0.0f ? 1.0f : -1.0f);
        n.y = (1.0f - std::fabs(p.x)) * (p.y >= 0.0f ? 1.0f : -1.0f);
    }
    const float length = std::sqrt(dot(n, n));
    return n * (1.0f / length);
}

void expect_near(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(CornerNormals, SmoothAcrossSoftEdgesFlatAcrossSharpOnes) {
    for (const bool sharp : {false, true}) {
        SCOPED_TRACE(sharp ? "all edges sharp" : "smooth");
        Mesh mesh = cube();
        if (sharp)
            for (auto& f : mesh.edata.flags) f |= kEdgeSharp;
        mesh.compute_corner_normals();
        const Topology& t = mesh.topology;
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const FaceId f = t.hcon[h].face;
            ASSERT_NE(f, kNone);  // closed
            const Vec3 p = mesh.vdata.positions[t.hcon[h].vertex];
            const Vec3 smooth = Vec3{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f} * (2.0f / std::sqrt(3.0f));
            expect_near(decode_octahedral(mesh.hdata.normal[h]), sharp ? *mesh.face_normal(f) : smooth);
        }
    }
}

TEST(CornerNormals, FansEndAtBoundariesAndSharpEdges) {
    // A folded strip: face 0 in the xy plane, face 1 bent up along x = 1.
    Mesh mesh = grid(2, 1);
    mesh.vdata.positions[2].z = 1.0f;
    mesh.vdata.positions[5].z = 1.0f;
    mesh.hdata.normal.assign(mesh.halfedge_count(), Vec2{9.0f, 9.0f});
    const Vec3 n0 = *mesh.face_normal(0), n1 = *mesh.face_normal(1);
    const Vec3 sum = n0 + n1;
    const Vec3 blended = sum * (1.0f / std::sqrt(dot(sum, sum)));
    const Topology& t = mesh.topology;
    for (const bool sharp : {false, true}) {
        SCOPED_TRACE(sharp ? "sharp fold" : "soft fold");
        if (sharp) mesh.edata.flags[edge(mesh, 1, 4)] |= kEdgeSharp;
        mesh.compute_corner_normals();
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const FaceId f = t.hcon[h].face;
            if (f == kNone) {
                EXPECT_EQ(mesh.hdata.normal[h], (Vec2{9.0f, 9.0f}));  // untouched
                continue;
            }
            const VertexId v = t.hcon[h].vertex;
            const bool on_fold = v == 1 || v == 4;
            const Vec3 expected = (on_fold && !sharp) ? blended : (f == 0 ? n0 : n1);
            expect_near(decode_octahedral(mesh.hdata.normal[h]), expected);
        }
    }
}

TEST(CornerNormals, DegenerateFaceKeepsOldValues) {
    Mesh mesh = polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});  // collinear
    mesh.hdata.normal.assign(mesh.halfedge_count(), Vec2{0.25f, -0.5f});
    mesh.compute_corner_normals();
    for (const Vec2 n : mesh.hdata.normal) EXPECT_EQ(n, (Vec2{0.25f, -0.5f}));
}

// Above the parallel threshold (vertices spread over the pool) every corner
// still gets its own fan's sum, checked against a direct walk per corner.
TEST(CornerNormals, LargeMeshMatchesPerCornerSums) {
    Mesh mesh = grid(80, 80);
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        Vec3& p = mesh.vdata.positions[v];
        p.z = 0.3f * std::sin(0.37f * p.x) * std::cos(0.23f * p.y);
    }
    mesh.compute_corner_normals();
    const Topology& t = mesh.topology;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); h += 7) {
        if (t.hcon[h].face == kNone) continue;
        // Sum over the faces around the target, in rotation order from the
        // first corner after the boundary (or from any corner inside).
        Vec3 sum;
        HalfEdgeId c = h;
        do {
            sum = sum + *mesh.face_normal(t.hcon[c].face);
            c = twin(t.hcon[c].next);
        } while (c != h && t.hcon[c].face != kNone);
        if (c != h) {
            // Open fan: add the corners before h as well.
            c = t.hcon[twin(h)].prev;
            while (t.hcon[c].face != kNone) {
                sum = sum + *mesh.face_normal(t.hcon[c].face);
                c = t.hcon[twin(c)].prev;
            }
        }
        expect_near(decode_octahedral(mesh.hdata.normal[h]), sum * (1.0f / std::sqrt(dot(sum, sum))));
    }
}

// The pass that also gives the entering counts writes the normals of the
// plain pass and the counts of count_entering_halfedges: from its rotations
// where they reach every half-edge, counted apart where one misses some,
// whatever the face-normal scratch held.
TEST(CornerNormals, PassWithEnteringCountsMatchesSeparatePasses) {
    struct Row {
        const char* name;
        Mesh (*make)();
    };
    const Row rows[] = {
        {"cube", [] { return cube(); }},
        {"bowtie", [] { return two_triangles_sharing_vertex(); }},
        {"collinear", [] { return polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}); }},
        {"isolated_vertex",
         [] {
             Mesh mesh = grid(3, 2);
             mesh.add_vertex({5.0f, 5.0f, 0.0f});
             return mesh;
         }},
        // A damaged handle: the rotation reaches none of the corners.
        {"vertex_without_handle",
         [] {
             Mesh mesh = grid(3, 2);
             mesh.topology.vcon[5] = kNone;
             return mesh;
         }},
        {"bent_pentagon", [] { return polygon({{0, 0, 0}, {1, 0, 0.3f}, {1.5f, 1, 0}, {0.5f, 1.7f, 0.4f}, {-0.3f, 1, 0}}); }},
        // Bumpy quads, every third cut into two triangles.
        {"pooled_grid",
         [] {
             Mesh mesh = grid(80, 80);
             for (Vec3& p : mesh.vdata.positions) p.z = 0.3f * std::sin(0.37f * p.x) * std::cos(0.23f * p.y);
             const FaceId quads = mesh.face_count();
             for (FaceId f = 0; f < quads; f += 3) {
                 const Topology& t = mesh.topology;
                 const auto corners = t.face_halfedges(t.fcon[f]);
                 EXPECT_TRUE(mesh.split_face(f, t.hcon[corners[0]].vertex, t.hcon[corners[2]].vertex));
             }
             return mesh;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh plain = row.make();
        plain.hdata.normal.assign(plain.halfedge_count(), Vec2{0.25f, -0.5f});
        Mesh fused = plain.clone();
        plain.compute_corner_normals();
        std::vector<std::uint32_t> expected_counts;
        count_entering_halfedges(plain.topology, expected_counts);

        std::vector<Vec3> scratch(plain.face_count() + 5, Vec3{7.0f, 7.0f, 7.0f});
        std::vector<std::uint32_t> counts(3, 99);
        fused.compute_corner_normals(scratch, &counts);
        EXPECT_EQ(fused.hdata.normal, plain.hdata.normal);
        EXPECT_EQ(counts, expected_counts);
    }
}

}  // namespace
}  // namespace tv::editmesh
