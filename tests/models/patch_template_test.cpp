/*
 * Small hand-made records go through build_patch_template, and the resulting boundary loop,
 * corners, sides and edge rings are compared with values that can be worked out on paper. Further
 * records break the one-disk rule or sit on either side of the angle limit between side and corner
 * vertices. The last test bypasses the builder: it damages a copy of a good mesh and calls
 * internal::fill_mesh_tables directly, which must return an error rather than walk forever.
 */
#include "models/patch_template.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "models/internal/template_tables.h"
#include "models/template_records.h"

namespace tv::models {
namespace {

using test_records::parsed;
using test_records::RawRecord;

constexpr float kPi = std::numbers::pi_v<float>;

TEST(PatchTemplateTest, SingleQuadStartsAtTheSmallestXPlusZWithFourRightCorners) {
    auto tpl = build_patch_template(parsed(test_records::unit_quad()));
    ASSERT_TRUE(tpl);
    // Old vertex 2 at (-1, -1) is the start; the loop runs against the face
    // winding: 2, 3, 1, 0.
    ASSERT_EQ(tpl->boundary_polygon.size(), 4u);
    // The start minimises x + z: this vertex has -2, while the next two in the loop have 0 and 2.
    EXPECT_EQ(tpl->boundary_polygon[0], (base::Vec2{-1, -1}));
    EXPECT_EQ(tpl->boundary_polygon[1], (base::Vec2{1, -1}));
    EXPECT_EQ(tpl->boundary_polygon[2], (base::Vec2{1, 1}));
    EXPECT_EQ(tpl->corner_count, 4);
    for (const TemplateCorner& c : tpl->corners) {
        EXPECT_FLOAT_EQ(c.theta, kPi / 2);
        EXPECT_EQ(c.between, 0);
        // Since -0.0f == 0.0f holds, the comparison alone would accept either zero; signbit pins
        // the negative one.
        EXPECT_TRUE(c.turning == 0.0f && std::signbit(c.turning)) << "-0 for a side without vertices";
    }
    EXPECT_EQ(tpl->boundary_length, 4);
    EXPECT_EQ(tpl->interior_edge_count, 0);
    EXPECT_EQ(tpl->triangle_count, 0);
    EXPECT_EQ(tpl->corner_total, 4u);
    // A ring joins opposite edges across quads, so the four edges of a single quad fall into two
    // rings of two, and the rings must not share an edge.
    ASSERT_EQ(tpl->edge_rings.size(), 2u);
    for (const auto& ring : tpl->edge_rings) EXPECT_EQ(ring.size(), 2u);
    EXPECT_NE(tpl->edge_rings[0][0], tpl->edge_rings[1][0]);
    // The face's first half-edge leaves vertex 0.
    const auto& mesh = *tpl->mesh;
    // The vertex of a half-edge is the one it points to, so the origin of the first half-edge is
    // read from its twin. The face's vertex list puts that origin last.
    EXPECT_EQ(mesh.hcon[editmesh::twin(mesh.fcon[0])].vertex, 0u);
    EXPECT_EQ(tpl->face_vertices[0].back(), 0u);
}

TEST(PatchTemplateTest, StripOfTwoQuadsHasTwoSideVerticesHalfwayAndCrossingRings) {
    auto tpl = build_patch_template(parsed(test_records::quad_strip(2)));
    ASSERT_TRUE(tpl);
    // Two quads in a row have 6 vertices and 7 edges, 6 on the boundary and 1 shared.
    EXPECT_EQ(tpl->boundary_length, 6);
    EXPECT_EQ(tpl->corner_count, 4);
    EXPECT_EQ(tpl->interior_edge_count, 1);
    int sides = 0;
    for (const VertexClass& c : tpl->vertex_classes) {
        if (c.kind != VertexKind::Side) continue;
        ++sides;
        // The value is the position along the side from corner to corner; the middle vertex of a
        // side two edges long lies at one half.
        EXPECT_FLOAT_EQ(c.value, 0.5f);
    }
    EXPECT_EQ(sides, 2);
    ASSERT_EQ(tpl->sides.size(), 4u);
    std::size_t side_vertices = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        side_vertices += tpl->sides[i].side_vertices.size();
        EXPECT_EQ(tpl->corners[i].between, tpl->sides[i].side_vertices.size());
        EXPECT_EQ(tpl->vertex_classes[tpl->sides[i].corner].kind, VertexKind::Corner);
    }
    EXPECT_EQ(side_vertices, 2u);
    // One ring runs along the strip (3 edges), one crosses each quad (2 edges).
    std::vector<std::size_t> ring_sizes;
    for (const auto& ring : tpl->edge_rings) ring_sizes.push_back(ring.size());
    std::sort(ring_sizes.begin(), ring_sizes.end());
    // The sizes add up to 7, the number of edges, as each edge belongs to one ring. They are
    // sorted first so that the test does not depend on ring order.
    EXPECT_EQ(ring_sizes, (std::vector<std::size_t>{2, 2, 3}));
    for (const auto& n : tpl->vertex_neighbours) EXPECT_GE(n.size(), 2u);
}

TEST(PatchTemplateTest, RecordsThatAreNotOneDiskAreRejected) {
    struct Case {
        const char* name;
        RawRecord record;
        TemplateRejection why;
    };
    RawRecord apart;
    apart.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {6, 0, 1}, {5, 0, 1}};
    apart.face_sizes = {4, 4};
    apart.corners = {0, 3, 2, 1, 4, 7, 6, 5};
    RawRecord at_a_vertex;  // two quads sharing vertex 2 only
    at_a_vertex.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 1}, {2, 0, 2}, {1, 0, 2}};
    at_a_vertex.face_sizes = {4, 4};
    at_a_vertex.corners = {0, 3, 2, 1, 2, 6, 5, 4};
    // The quad itself is fine and has a single loop, yet the extra vertex alone is enough for a
    // rejection as NotOneLoop.
    RawRecord unused_vertex = test_records::unit_quad();
    unused_vertex.positions.push_back({0, 0, 0});
    RawRecord closed;  // a tetrahedron: no boundary at all
    closed.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    closed.face_sizes = {3, 3, 3, 3};
    // Each of the six edges is used once in each direction, for example 0 to 1 by the first face
    // and 1 to 0 by the second, so no half-edge is left for a boundary.
    closed.corners = {0, 1, 2, 0, 3, 1, 1, 3, 2, 0, 2, 3};
    const Case cases[] = {
        {"closed surface", closed, TemplateRejection::NoBoundary},
        {"two separate quads", apart, TemplateRejection::NotOneLoop},
        {"quads sharing a vertex", at_a_vertex, TemplateRejection::NotOneLoop},
        {"a vertex no face uses", unused_vertex, TemplateRejection::NotOneLoop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tpl = build_patch_template(parsed(c.record));
        ASSERT_FALSE(tpl);
        EXPECT_EQ(tpl.error(), c.why);
    }
}

// Two quads whose shared bottom vertex has the boundary angle `degrees`.
RawRecord bent_strip(float degrees) {
    // The second quad is turned about vertex 1 by what the angle lacks to 180. For 150 degrees the
    // turn is 30, vertex 2 lands at about (0.87, 0.5) and vertex 5 one unit square to that edge,
    // at about (0.37, 1.37).
    const float turn = (180.0f - degrees) * kPi / 180.0f;
    RawRecord r;
    const float c = std::cos(turn), s = std::sin(turn);
    r.positions = {{-1, 0, 0}, {0, 0, 0}, {c, 0, s}, {-1, 0, 1}, {0, 0, 1}, {c - s, 0, s + c}};
    r.face_sizes = {4, 4};
    r.corners = {0, 3, 4, 1, 1, 4, 5, 2};
    return r;
}

TEST(PatchTemplateTest, BoundaryVertexIsASideVertexWithinAbout31DegreesOfStraight) {
    struct Case {
        float degrees;
        VertexKind kind;
    };
    // The turns are 30 and 35 degrees, one on each side of the limit.
    for (const Case& c : {Case{150.0f, VertexKind::Side}, Case{145.0f, VertexKind::Corner}}) {
        SCOPED_TRACE(c.degrees);
        auto tpl = build_patch_template(parsed(bent_strip(c.degrees)));
        ASSERT_TRUE(tpl);
        // The bent vertex (old 1) is the only one at the origin.
        std::size_t found = 0;
        for (std::size_t v = 0; v < tpl->boundary_polygon.size(); ++v) {
            if (tpl->boundary_polygon[v] == base::Vec2{0, 0}) {
                EXPECT_EQ(tpl->vertex_classes[v].kind, c.kind);
                ++found;
            }
        }
        // Vertices are renumbered by the builder, so the bent one is found by position; without
        // this count a loop that matched nothing would pass unnoticed.
        EXPECT_EQ(found, 1u);
    }
}

TEST(PatchTemplateTest, WalksOverADamagedMeshEndWithAnError) {
    auto tpl = build_patch_template(parsed(test_records::quad_strip(2)));
    ASSERT_TRUE(tpl);
    struct Case {
        const char* name;
        void (*damage)(editmesh::Topology&);
    };
    const Case cases[] = {
        // next links that run into a cycle not through the start.
        {"face loop never closes",
         [](editmesh::Topology& t) {
             const auto h = t.fcon[0];
             // With the face loop h, h1, h2, h3, the link of h2 now leads back to h1. A walk from
             // h circles between h1 and h2 and never meets h again.
             t.hcon[t.hcon[t.hcon[h].next].next].next = t.hcon[h].next;
         }},
        {"rotation never closes",
         [](editmesh::Topology& t) {
             const auto h = t.vcon[0];
             // The half-edge becomes its own successor, so following next from it makes no
             // progress.
             t.hcon[editmesh::twin(h)].next = editmesh::twin(h);
         }},
        {"id out of range", [](editmesh::Topology& t) { t.hcon[t.fcon[1]].next = 1000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy; the mesh of the template stays whole for the next one.
        editmesh::Topology damaged = *tpl->mesh;
        c.damage(damaged);
        PatchTemplate tables;
        auto filled = internal::fill_mesh_tables(tables, damaged);
        ASSERT_FALSE(filled);
        EXPECT_EQ(filled.error(), TemplateRejection::BrokenTopology);
    }
}

}  // namespace
}  // namespace tv::models
